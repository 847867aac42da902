// The bank of recorded number words and phrases the game speaks with.
#pragma once

#include "sound/clips.h"

constexpr int NumberBankSize = 38;
extern SoundClip NumberBank[NumberBankSize];

int loadNumberBank();
void releaseNumberBank();
void speakPlace(int n);
void playNotEnough();
