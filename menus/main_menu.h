// The spoken main menu: the music bed, the opening prompt and the ring of
// seven items walked with Up and Down and chosen with Enter.
#pragma once

#include "sound/clips.h"

constexpr int MenuClipCount = 9;   // prompt, seven items, music
extern SoundClip MenuClips[MenuClipCount];
extern int32_t MenuIndex;

// Positions in MenuClips.
constexpr int MenuPrompt = 0;
constexpr int MenuStartGame = 1;
constexpr int MenuTestSpeakers = 2;
constexpr int MenuLearnSounds = 3;
constexpr int MenuFinalScore = 4;
constexpr int MenuViewTop10 = 5;
constexpr int MenuSendScore = 6;
constexpr int MenuQuit = 7;
constexpr int MenuMusic = 8;

extern const char* const MenuClipNames[MenuClipCount];

int loadMenuClips();       // 1 when all nine loaded; 0 and nothing held otherwise
void releaseMenuClips();
int startMenu();           // first entry: music and the opening prompt; always 1
int menuKey(int vk);       // 0 when the player quits
void menuTick();
void returnToMenu();       // a side mode hands back: music if needed, the item again

void speakMenuItem();      // says MenuClips[MenuIndex], cutting off any other item
void stopMenuClips();      // every menu clip but the music
void stopMenuMusic();
