// The converter for other rates (platform/resample.h) on the systems
// without libsamplerate: our own windowed sinc (platform/resample_sinc.h).
#include "platform/resample.h"
#include "platform/resample_sinc.h"

int64_t resampleFloatOtherRate(const float* in, int64_t inFrames, float* out, int64_t outFrames, double ratio,
                               int channels, int best)
{
    return resampleSincFloat(in, inFrames, out, outFrames, ratio, channels, best);
}
