#include "menus/intro.h"

SoundClip IntroClip = nullptr;

void playIntro() {}
void introKey(int) {}
void introTick() {}
