// The converter for other rates (platform/resample.h) through libsamplerate.
#include "platform/resample.h"

#include <samplerate.h>

#include <cstring>

// Converts the whole interleaved block in one src_simple call, so no converter state is carried
// between calls; an error from the library becomes -1.
int64_t resampleFloatOtherRate(const float* in, int64_t inFrames, float* out, int64_t outFrames, double ratio,
                               int channels, int best)
{
    SRC_DATA data;
    memset(&data, 0, sizeof data);
    data.data_in = in;
    data.data_out = out;
    data.input_frames = (long)inFrames;
    data.output_frames = (long)outFrames;
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (src_simple(&data, best ? SRC_SINC_BEST_QUALITY : SRC_SINC_FASTEST, channels) != 0)
        return -1;
    // The frames actually written, which can be fewer than outFrames.
    return data.output_frames_gen;
}
