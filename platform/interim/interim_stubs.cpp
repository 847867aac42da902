// Stand-ins for the two portable backends that the Windows build takes from
// builtin/ (the game's own converter for other sample rates and its own
// HRTF table), until those land: a linear converter and no 3D filters, so
// that 3D clips use the plain-pan substitute.
#include "platform/hrtf.h"
#include "platform/resample.h"

int64_t resampleFloatOtherRate(const float* in, int64_t inFrames, float* out, int64_t outFrames, double ratio,
                               int channels, int)
{
    int64_t made = 0;
    for (; made < outFrames; made++) {
        double at = made / ratio;
        int64_t i = (int64_t)at;
        if (i >= inFrames)
            break;
        double f = at - (double)i;
        for (int c = 0; c < channels; c++) {
            float a = in[i * channels + c];
            float b = i + 1 < inFrames ? in[(i + 1) * channels + c] : a;
            out[made * channels + c] = (float)(a + (b - a) * f);
        }
    }
    return made;
}

bool hrtfLoad()
{
    return false;
}

bool hrtfLoaded()
{
    return false;
}

void hrtfUnload()
{
}

void hrtfFilters(float, float, float, float* left, float* right)
{
    for (int i = 0; i < MixerFilterTaps; i++)
        left[i] = right[i] = i == 0 ? 1.0f : 0.0f;
}

void hrtfSetPath(const char*)
{
}
