// The best-score list and its file, best.dat, scrambled at rest.
#pragma once

#include <cstdint>

constexpr int ScoreSlots = 11;
constexpr int32_t EmptyScoreSlot = -1;
constexpr int ScoreListCap = 10;   // the list grows to ten entries by itself

// Highest first; EmptyScoreSlot behind the last entry.
extern int32_t ScoreTable[ScoreSlots];
// The index of the last entry read: the number of entries minus one.
extern int32_t LastScoreIndex;

// 1 when the score of the last match could not be recorded (recordScore
// said why on standard error), 0 when it was; 0 before any match. The final
// score's announcement then tells the player.
extern int32_t ScoreNotSaved;

int loadScoreTable();   // 1, or 0 when best.dat cannot be opened
void recordScore();     // enters MatchScore in the list and saves it
void sortScores();      // descending, empty slots last
void saveScoreTable();  // replaces best.dat's records in one step
