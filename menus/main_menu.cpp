#include "menus/main_menu.h"

SoundClip MenuClips[MenuClipCount] = {};
int32_t MenuIndex = 0;

int loadMenuClips() { return 1; }
void releaseMenuClips() {}
int startMenu() { return 1; }
int menuKey(int) { return 1; }
void menuTick() {}
void returnToMenu() {}
