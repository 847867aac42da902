#include "menus/game_over.h"

SoundClip MessageClip = nullptr;

void startGameOver() {}
int gameOverKey(int) { return 1; }
void gameOverTick() {}
void playExitMessage() {}
