// Our own converter for any ratio of sample rates (resample_sinc.cpp): the
// stand-in for libsamplerate on the systems that lack it.
#pragma once

#include <cstdint>

// inFrames interleaved float frames (1 or 2 channels) to at most outFrames
// frames at ratio (output rate / input rate): output frame j is the input at
// time j / ratio. best 0 is the faster filter (about 95 dB of stopband), 1
// the sharper one. The frames made, or -1 for input it cannot take.
int64_t resampleSincFloat(const float* in, int64_t inFrames, float* out, int64_t outFrames, double ratio, int channels,
                          int best);
