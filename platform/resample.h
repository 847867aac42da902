// Conversion of PCM sample data (8-bit unsigned or 16-bit signed, 1 or 2
// channels, any rate) to float at OutputRate, done once when a buffer is
// filled, with libsamplerate's band-limited converter.
#pragma once

#include <cstdint>

// Frames at OutputRate for inFrames at rate.
int64_t resampledFrames(int64_t inFrames, int rate);

// Converts inFrames frames of pcm into out (resampledFrames(...) * channels
// floats, interleaved). Returns 1 on success.
int resampleToOutput(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out);
