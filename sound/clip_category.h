// Which of the player's volumes a clip plays under (speech, music or
// effects), by its folder and file name.
#pragma once

// The mixer's groups of voices (platform/mixer.h): group 0 is left to clips
// of no category, which only the master volume reaches.
enum ClipCategory { ClipUncategorised = 0, ClipSpeech = 1, ClipMusic = 2, ClipEffects = 3 };

// The category of a game path such as "menu\\bgrn.bmc" (letter case aside).
ClipCategory clipCategoryOf(const char* name);
