#include "scores/best_scores.h"

int32_t ScoreTable[ScoreSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t LastScoreIndex = 0;

int loadScoreTable() { return 0; }
void recordScore() {}
void sortScores() {}
void saveScoreTable() {}
