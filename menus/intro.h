// The intro: the welcome clip after start-up, skipped with Ctrl.
#pragma once

#include "sound/clips.h"

extern SoundClip IntroClip;

void playIntro();
void introKey(int vk);
void introTick();
