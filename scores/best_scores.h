// The best-score list and its file, best.dat, scrambled at rest.
#pragma once

#include <cstdint>

constexpr int ScoreSlots = 11;
extern int32_t ScoreTable[ScoreSlots];
extern int32_t LastScoreIndex;

int loadScoreTable();
void recordScore();
void sortScores();
void saveScoreTable();
