// A match: eleven lanes across the stereo field, balls that come closer,
// the player's shifts and swings, the score, the level and the misses.
#pragma once

#include <cstdint>

extern int32_t MatchScore;

int startMatch();
int matchKey(int vk);
void matchKeyUp(int vk);
int matchTick();
