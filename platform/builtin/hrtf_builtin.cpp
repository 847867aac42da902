// The HRTF set (platform/hrtf.h) on the systems without libmysofa: only the
// game's own tables (platform/hrtf_table.h), the one installed with the
// recordings unless another is named. A SOFA file named is refused, and the
// voices are then panned as for any missing set.
#include "platform/hrtf.h"

#include "platform/hrtf_table.h"

#include <cstdio>
#include <cstring>

static char GameTablePath[1024] = "";
static char NamedPath[1024] = "";
static bool Tried = false;

void hrtfSetPath(const char* path)
{
    hrtfUnload();
    snprintf(NamedPath, sizeof NamedPath, "%s", path ? path : "");
}

void hrtfSetGameTable(const char* path)
{
    snprintf(GameTablePath, sizeof GameTablePath, "%s", path ? path : "");
}

bool hrtfLoad()
{
    if (hrtfTableLoaded())
        return true;
    if (Tried)
        return false;
    Tried = true;
    const char* path = NamedPath[0] ? NamedPath : GameTablePath;
    return path[0] && hrtfTableOpen(path) == 1;
}

bool hrtfLoaded()
{
    return hrtfTableLoaded();
}

void hrtfUnload()
{
    hrtfTableClose();
    Tried = false;
}

void hrtfFilters(float x, float y, float z, float* left, float* right)
{
    if (!hrtfTableLoaded()) {
        memset(left, 0, sizeof(float) * MixerFilterTaps);
        memset(right, 0, sizeof(float) * MixerFilterTaps);
        left[0] = right[0] = 1.0f;
        return;
    }
    hrtfTableFilters(x, y, z, left, right);
}
