// The learn-sounds menu: each sound of a match on demand.
#pragma once

#include "sound/clips.h"

constexpr int LearnClipCount = 9;   // five captions, then the four match sounds
constexpr int LearnItemCount = 5;   // four sounds and the way back
constexpr int LearnFirstSound = 5;  // LearnClips index of item 0's sound
extern SoundClip LearnClips[LearnClipCount];
extern int32_t LearnIndex;
extern const char* const LearnClipNames[LearnClipCount];

int startLearnSounds();     // 1 when the mode runs; 0 and nothing held otherwise
int learnSoundsKey(int vk); // 0 once it has handed back to the main menu

void speakLearnItem();
void stopLearnClips();
void releaseLearnClips();
