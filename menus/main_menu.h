// The spoken main menu: the music bed, the opening prompt and the ring of
// seven items walked with Up and Down and chosen with Enter.
#pragma once

#include "sound/clips.h"

constexpr int MenuClipCount = 9;   // prompt, seven items, music
extern SoundClip MenuClips[MenuClipCount];
extern int32_t MenuIndex;

int loadMenuClips();
void releaseMenuClips();
int startMenu();
int menuKey(int vk);
void menuTick();
void returnToMenu();
