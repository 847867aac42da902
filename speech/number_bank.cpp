#include "speech/number_bank.h"

SoundClip NumberBank[NumberBankSize] = {};

int loadNumberBank() { return 1; }
void releaseNumberBank() {}
void speakPlace(int) {}
void playNotEnough() {}
