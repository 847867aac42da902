// Stand-ins until the portable converter and HRTF table of platform/builtin/
// are in: no other-rate conversion, and the plain-pan substitute for 3D.
#include "platform/hrtf.h"
#include "platform/resample.h"

int64_t resampleFloatOtherRate(const float*, int64_t, float*, int64_t, double, int, int)
{
    return -1;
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
