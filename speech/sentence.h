// A spoken number: a list of number-bank indices ended by -1.
#pragma once

#include <cstdint>

constexpr int SentenceLength = 20;
extern int32_t Sentence[SentenceLength];
extern int32_t SentenceCursor;

void buildSentence(int kind);
