// A match: eleven lanes across the stereo field, balls that come closer,
// the player's shifts and swings, the score, the level and the misses.
#pragma once

#include <cstdint>

// Points of the current or last match; never below 0; 0 at program start.
// It keeps its value after a match and when a new one cannot start.
extern int32_t MatchScore;

extern int32_t Level;          // 1..8, also the most balls in flight at once
extern int32_t BallsLaunched;  // balls launched in this match
extern int32_t MissCount;      // balls missed in this match
extern int32_t SpawnCounter;   // ticks towards the next launch attempt; kept across matches

int startMatch();        // 1 running, 0 when its sounds cannot be had
int matchKey(int vk);    // always 1
void matchKeyUp(int vk);
int matchTick();         // always 1

void endMatch();         // Esc or the tenth miss
