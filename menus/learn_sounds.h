// The learn-sounds menu: each sound of a match on demand.
#pragma once

#include "sound/clips.h"

constexpr int LearnClipCount = 9;
extern SoundClip LearnClips[LearnClipCount];
extern int32_t LearnIndex;

int startLearnSounds();
int learnSoundsKey(int vk);
