// A spoken number: a list of number-bank indices ended by -1. Entry 0 is the
// lead-in (or the return-to-menu clip on the closing entry of the best-score
// list), the number words follow, and the last word is the points clip.
#pragma once

#include <cstdint>

constexpr int SentenceLength = 20;
extern int32_t Sentence[SentenceLength];
extern int32_t SentenceCursor;

// The highest number the bank can say ("twenty hundred thousand ninety nine
// thousand nine hundred ninety nine"); larger numbers are said as this one.
constexpr int32_t SentenceMaxNumber = 2099999;

// Kind 1: the final score (MatchScore). Kind 2: the best-score list entry
// at BrowseIndex, or the closing entry one past LastScoreIndex.
void buildSentence(int kind);

// Fills out (SentenceLength entries) with the sentence of number n after the
// lead-in clip; what buildSentence does once it knows both.
void composeSentence(int32_t leadIn, int32_t n, int32_t* out);

// One tick of speaking the sentence from SentenceCursor on:
//   SentenceOver      entry SentenceCursor is -1; nothing is played
//   SentenceSpeaking  the current word still plays, or the next word started
//   SentenceEnded     the last word has just finished; the caller's end step follows
constexpr int SentenceOver = 0;
constexpr int SentenceSpeaking = 1;
constexpr int SentenceEnded = 2;
int speakSentenceStep();
