// The player's choice of head-related filters for the speaker test's placed
// words: the built-in set, a SOFA file or HRTF table of their own, or none
// (plain panning by direction).
#pragma once

enum class HrtfChoice { Builtin, None, File };

// Chooses; a File names its path. A path that is not a readable regular
// file gives one line on standard error and the built-in set. Returns the
// choice in effect.
HrtfChoice hrtfChoose(HrtfChoice choice, const char* path);
HrtfChoice hrtfChoice();
const char* hrtfChoicePath();

// Asked before 3D clips are loaded: false for plain panning. The player's
// own set is read here the first time; when it cannot be, one line on
// standard error says so and the built-in set is used.
bool hrtfChoiceReady();

// Back to the built-in set.
void resetHrtfChoice();
