#include "match/match.h"

int32_t MatchScore = 0;

int startMatch() { return 0; }
int matchKey(int) { return 1; }
void matchKeyUp(int) {}
int matchTick() { return 1; }
