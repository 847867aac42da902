// The layout of best.dat. At rest the file is scrambled: its first
// ScoreFileScrambledBytes bytes carry ScoreFileKey added modulo 256, the key
// position restarting at the file's first byte. Plain, it is a sequence of
// ScoreRecordBytes-byte records, highest score first: the decimal digits,
// a zero byte, filler. See docs/best-score-file.md.
#pragma once

#include <cstdint>
#include <vector>

constexpr int ScoreRecordBytes = 7;
constexpr int ScoreFileScrambledBytes = 100;
constexpr int ScoreKeyLength = 10;
constexpr int32_t LargestStoredScore = 999999;   // six digits and the zero byte

extern const uint8_t ScoreFileKey[ScoreKeyLength];

// Add or take away the key over the scrambled head of a file image in memory.
void protectScoreFile(uint8_t* image, long bytes);
void unprotectScoreFile(uint8_t* image, long bytes);

// The value of one plain record: its digits up to the zero byte, or at the
// latest its sixth byte; leading white space and a sign are allowed.
int32_t parseScoreRecord(const uint8_t* record);

// One plain record for value (clamped to LargestStoredScore): digits, zero, filler.
void formatScoreRecord(int32_t value, uint8_t* record);

// A best.dat larger than this is not a list the game wrote: it is left
// alone (never read whole into memory, never rewritten).
constexpr long LargestScoreFileBytes = 1L << 20;

// The whole file as it lies on disk, into image; 0 when it cannot be opened
// or is larger than LargestScoreFileBytes.
int readScoreFile(const char* path, std::vector<uint8_t>& image);
