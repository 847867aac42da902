// Conversion of PCM sample data (8-bit unsigned or 16-bit signed, 1 or 2
// channels, any rate) to float at OutputRate, done once when a buffer is
// filled.
//
// Rates below OutputRate whose ratio to it is a fraction with a small
// numerator (22050, 32000, 44100, 11025, 16000, 24000, 8000 ... Hz) go
// through our own polyphase windowed-sinc converter; every other rate through
// libsamplerate's sinc converter. The converter's figures, for a rate R:
//   passband   0 .. 0.4 R (80% of R's band), flat within 0.01 dB;
//   stopband   from 0.6 R, at least 65 dB down, so every image of a sound
//              in the passband lies at least 65 dB below it (over 80 dB
//              for sounds below 0.38 R);
//   DC gain    exactly 1 at every phase.
#pragma once

#include <cstdint>

// Frames at OutputRate for inFrames at rate.
int64_t resampledFrames(int64_t inFrames, int rate);

// Converts inFrames frames of pcm into out (resampledFrames(...) * channels
// floats, interleaved). Returns 1 on success. Output frame j is the sound at
// input time j * rate / OutputRate, the data being one period of a repeating
// signal (so a looping clip wraps without a seam).
int resampleToOutput(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out);

// 1 when rate is converted by our own polyphase converter, 0 when it goes to
// libsamplerate (or needs no conversion).
int resampleUsesPolyphase(int rate);

// The system's converter for every rate the polyphase converter does not
// take (libsamplerate's sinc converters on Linux): inFrames interleaved float
// frames to at most outFrames at ratio (output rate / input rate), its best
// converter (best 1) or its fastest (best 0). The frames made, or -1.
int64_t resampleFloatOtherRate(const float* in, int64_t inFrames, float* out, int64_t outFrames, double ratio,
                               int channels, int best);

// The same conversion through libsamplerate alone, whatever the rate, with
// its best sinc converter (best 1) or its fastest (best 0): the references
// that the polyphase converter is measured against.
int resampleWithLibsamplerate(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out,
                              int best);
