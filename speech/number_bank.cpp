/*
 * Keeps the spoken words and phrases in one array whose index is the word, so a sentence can be a
 * list of indexes. loadNumberBank builds each file name from its index and fills the whole bank or
 * leaves it empty. The speak functions wait until their clips have ended.
 */
#include "speech/number_bank.h"
#include "sound/clip_table.h"

#include <stdio.h>

SoundClip NumberBank[NumberBankSize] = {};

// The named clips after the number words, index 28 onwards.
static const char* const NamedBankClips[NumberBankSize - BankHundred] = {
    "score\\hundred.bmc",
    "score\\thousand.bmc",
    "score\\say_final_score.bmc",
    "score\\score_arrows.bmc",
    "score\\your_current_score.bmc",
    "score\\say_points.bmc",
    "score\\SayLivesRemaining.bmc",
    "game\\return_to_menu.bmc",
    "game\\made_it.bmc",
    "game\\not_enough.bmc",
};

// Index 7 gives "score\7.bmc", index 21 gives (21 - 18) * 10 = 30 and so "score\30.bmc", and index
// 28 takes the first named clip.
int numberBankClipName(int index, char* out, int outSize)
{
    int n;
    if (index < 0 || index >= NumberBankSize)
        return 0;
    if (index <= 20)
        n = snprintf(out, (size_t)outSize, "score\\%d.bmc", index);
    else if (index < BankHundred)
        n = snprintf(out, (size_t)outSize, "score\\%d.bmc", (index - BankTensOffset) * 10);
    else
        n = snprintf(out, (size_t)outSize, "%s", NamedBankClips[index - BankHundred]);
    // snprintf returns the length the whole name needs, so a result of outSize or more means it
    // was cut short.
    return n >= 0 && n < outSize;
}

int loadNumberBank()
{
    char name[64];
    releaseNumberBank();   // a second load never leaves the first one held
    for (int i = 0; i < NumberBankSize; i++) {
        NumberBank[i] = numberBankClipName(i, name, sizeof name) ? loadClip(name) : nullptr;
        if (!NumberBank[i]) {
            releaseNumberBank();
            return 0;
        }
    }
    return 1;
}

void releaseNumberBank()
{
    releaseClipTable(NumberBank, NumberBankSize);
}

void speakPlace(int n)
{
    playClipAndWait(NumberBank[BankMadeIt], 0, 0);
    if (n >= 0 && n <= 20)   // only the number words; nothing else is a place
        playClipAndWait(NumberBank[n], 0, 0);
}

void playNotEnough()
{
    playClipAndWait(NumberBank[BankNotEnough], 0, 0);
}
