// PCM WAVE files and clip files as the recording tools see them.
//
// A WAVE file may hold its chunks in any order and carry chunks the game
// does not know (LIST, fact, cue ...). The tools read such a file into a
// WaveSound and write it back out in the canonical 44-byte layout, either
// as a plain WAVE file or as a clip file with its head reversed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WaveSound {
    int channels = 0;            // 1 or 2
    int sampleRate = 0;          // frames per second
    int bitsPerSample = 0;       // 8 or 16
    std::vector<uint8_t> data;   // the sample bytes, channels interleaved
};

// The result of a read: ok, or a message for the person running the tool.
struct WaveReadResult {
    bool ok = false;
    std::string message;
    WaveSound sound;
};

std::vector<uint8_t> readWholeFile(const std::string& path, bool* ok);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Parses any PCM WAVE file image. Refuses what the game would refuse.
WaveReadResult parseWave(const std::vector<uint8_t>& bytes);

// Parses a clip file image (head reversed, canonical layout, exact size).
WaveReadResult parseClip(const std::vector<uint8_t>& bytes);

// The canonical 44-byte-header WAVE image of a sound.
std::vector<uint8_t> canonicalWave(const WaveSound& sound);

// The clip file image of a sound: the canonical image with its head reversed.
std::vector<uint8_t> clipImage(const WaveSound& sound);

// 16-bit helpers for the tools that make sound.
WaveSound sound16(int channels, int sampleRate, const std::vector<int16_t>& samples);
std::vector<int16_t> samples16(const WaveSound& sound);
