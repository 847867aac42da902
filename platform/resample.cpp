// Sample data is converted once, when a buffer is filled. Rates other than
// OutputRate go through libsamplerate's sinc converter. The data is treated
// as one period of a repeating signal: the converter sees the clip's own end
// before its start and its start after its end, so a looping clip wraps
// without a seam. (A clip played once gets, at most, a faint ringing of its
// last millisecond at its start.)
#include "platform/resample.h"

#include "platform/audio_output.h"

#include <samplerate.h>

#include <cstdlib>
#include <cstring>
#include <numeric>

static constexpr int ResampleQuality = SRC_SINC_FASTEST;

int64_t resampledFrames(int64_t inFrames, int rate)
{
    if (rate <= 0 || inFrames <= 0)
        return 0;
    return (inFrames * OutputRate + rate / 2) / rate;
}

static float pcmSample(const uint8_t* pcm, int64_t index, int bits)
{
    if (bits == 8)
        return ((int)pcm[index] - 128) * (1.0f / 128.0f);
    int16_t s = (int16_t)(pcm[2 * index] | (pcm[2 * index + 1] << 8));
    return s * (1.0f / 32768.0f);
}

// Context frames on each side: a whole number of output frames long, and long
// enough for the converter's filter; 0 when no such length is reasonable.
static int64_t contextFrames(int rate)
{
    int64_t step = rate / std::gcd(rate, OutputRate);
    if (step > OutputRate)
        return 0;
    int64_t need = 128;
    if (rate > OutputRate)
        need = 128 * (int64_t)rate / OutputRate + 1;
    return (need + step - 1) / step * step;
}

int resampleToOutput(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out)
{
    if (inFrames <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate <= 0)
        return 0;
    int64_t outFrames = resampledFrames(inFrames, rate);
    if (rate == OutputRate) {
        for (int64_t i = 0; i < inFrames * channels; i++)
            out[i] = pcmSample(pcm, i, bits);
        return 1;
    }

    int64_t context = contextFrames(rate);
    int64_t extFrames = inFrames + 2 * context;
    float* ext = (float*)malloc(sizeof(float) * extFrames * channels);
    int64_t extOutFrames = resampledFrames(extFrames, rate) + 64;
    float* extOut = (float*)malloc(sizeof(float) * extOutFrames * channels);
    if (!ext || !extOut) {
        free(ext);
        free(extOut);
        return 0;
    }
    for (int64_t f = 0; f < extFrames; f++) {
        int64_t src = ((f - context) % inFrames + inFrames) % inFrames;
        for (int c = 0; c < channels; c++)
            ext[f * channels + c] = pcmSample(pcm, src * channels + c, bits);
    }

    SRC_DATA data;
    memset(&data, 0, sizeof data);
    data.data_in = ext;
    data.data_out = extOut;
    data.input_frames = (long)extFrames;
    data.output_frames = (long)extOutFrames;
    data.src_ratio = (double)OutputRate / rate;
    data.end_of_input = 1;
    int err = src_simple(&data, ResampleQuality, channels);
    free(ext);
    if (err != 0) {
        free(extOut);
        return 0;
    }

    int64_t skip = context * OutputRate / rate;
    int64_t have = data.output_frames_gen - skip;
    if (have < 0)
        have = 0;
    int64_t copy = have < outFrames ? have : outFrames;
    memcpy(out, extOut + skip * channels, sizeof(float) * copy * channels);
    for (int64_t i = copy * channels; i < outFrames * channels; i++)
        out[i] = 0.0f;
    free(extOut);
    return 1;
}
