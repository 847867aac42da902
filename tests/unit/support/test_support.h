// Helpers for headless tests: a fresh game directory, the virtual clock and
// sound output, synthetic clip files, and measurements of what was heard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes a fresh temporary game directory and sets GameDirectory to it.
std::string makeTempGameDir();
void removeDir(const std::string& dir);

// Virtual clock + virtual output + createSoundDevice(); returns its result.
int startHeadlessSound();

// Advances the virtual clock (rendering the virtual output).
void advanceMs(int ms);
int64_t nowMs();

// A canonical PCM WAVE image (44-byte header) of a sine tone.
std::vector<uint8_t> makeToneWave(double freqHz, int ms, int channels = 1, int rate = 22050,
                                  int bits = 16, double amplitude = 0.5);
// The same layout around arbitrary sample bytes and format fields.
std::vector<uint8_t> makeWave(const std::vector<uint8_t>& samples, int channels, int rate, int bits);

// Writes image as a clip file (head reversed) at GameDirectory + name; the
// name may use '\' and its folders are created.
void writeClipFile(const std::string& name, std::vector<uint8_t> plainImage);
void writeToneClip(const std::string& name, double freqHz, int ms, int channels = 1, int rate = 22050);
void writeGameFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readGameFile(const std::string& name);

// Measurements over the virtual capture between two virtual times (ms).
// channel 0 left, 1 right, 2 both (mean of the two).
double rmsDb(int64_t fromMs, int64_t toMs, int channel = 2);
double toneDb(double freqHz, int64_t fromMs, int64_t toMs, int channel = 2);  // amplitude of that frequency, dBFS
bool toneHeard(double freqHz, int64_t fromMs, int64_t toMs, double thresholdDb = -40.0);
// Tones at multiples of 100 Hz are told apart exactly in 10 ms windows.
// The first virtual ms at or after fromMs at which freqHz is heard (10 ms windows), or -1.
int64_t toneOnsetMs(double freqHz, int64_t fromMs, int64_t toMs, double thresholdDb = -40.0);
