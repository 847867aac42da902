// The bank of recorded number words and phrases the game speaks with.
// Index 0 to 20 are the numbers zero to twenty, 21 to 27 the tens thirty to
// ninety (a tens word 20..90 has the index tens digit + 18), then hundred,
// thousand and the phrase clips below.
#pragma once

#include "sound/clips.h"

constexpr int NumberBankSize = 38;
extern SoundClip NumberBank[NumberBankSize];

constexpr int BankTensOffset = 18;           // index of a tens word = tens digit + 18
constexpr int BankHundred = 28;
constexpr int BankThousand = 29;
constexpr int BankSayFinalScore = 30;        // lead-in of the final score
constexpr int BankScoreArrows = 31;          // lead-in of the best-score list
constexpr int BankYourCurrentScore = 32;     // loaded, never spoken
constexpr int BankPoints = 33;
constexpr int BankLivesRemaining = 34;       // loaded, never spoken
constexpr int BankReturnToMenu = 35;         // closing entry of the best-score list
constexpr int BankMadeIt = 36;
constexpr int BankNotEnough = 37;

// The clip file of a bank index into out ("score\7.bmc"); 0 for an index
// outside the bank or a buffer too small.
int numberBankClipName(int index, char* out, int outSize);

int loadNumberBank();        // 1 when all 38 loaded; 0 and an empty bank otherwise
void releaseNumberBank();    // releases every loaded slot once and empties it
void speakPlace(int n);      // "made it", then the number n, each to its end
void playNotEnough();        // the not-enough message, to its end
