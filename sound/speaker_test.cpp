#include "sound/speaker_test.h"

int runSpeakerTest() { return 0; }
int speakerTestKey(int) { return 1; }
