#include "menus/learn_sounds.h"

SoundClip LearnClips[LearnClipCount] = {};
int32_t LearnIndex = 0;

int startLearnSounds() { return 0; }
int learnSoundsKey(int) { return 1; }
