#include "scores/send_score.h"

int startSendScore() { return 0; }
int sendScoreKey(int) { return 1; }
