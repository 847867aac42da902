#include "speech/sentence.h"

int32_t Sentence[SentenceLength] = {};
int32_t SentenceCursor = 0;

void buildSentence(int) {}
