// Game over after a match, and the goodbye when the player quits.
#pragma once

#include "sound/clips.h"

extern SoundClip MessageClip;

void startGameOver();
int gameOverKey(int vk);
void gameOverTick();
void playExitMessage();
