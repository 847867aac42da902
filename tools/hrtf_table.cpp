// Makes the game's own HRTF table (platform/hrtf_table.h) from a SOFA set:
// every grid direction's filter pair exactly as the game's SOFA reader gives
// it to the mixer, stored as 16-bit samples under one scale. Run at build
// time on Linux; the systems without libmysofa read only the table.
//
//   brimble-hrtf-table OUT.hrtf [SET.sofa]   (default: the system's set)
#include "platform/audio_output.h"
#include "platform/hrtf.h"
#include "platform/hrtf_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

static void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: brimble-hrtf-table OUT.hrtf [SET.sofa]\n");
        return 2;
    }
    if (argc == 3)
        hrtfSetPath(argv[2]);
    if (!hrtfLoad()) {
        fprintf(stderr, "brimble-hrtf-table: cannot read the SOFA set %s\n", argc == 3 ? argv[2] : "(default)");
        return 1;
    }
    const int pairs = HrtfTableElevations * HrtfTableAzimuths;
    std::vector<float> filters((size_t)pairs * 2 * MixerFilterTaps);
    float peak = 0.0f;
    for (int e = 0; e < HrtfTableElevations; e++)
        for (int a = 0; a < HrtfTableAzimuths; a++) {
            float x, y, z;
            hrtfTableDirection(e, a, &x, &y, &z);
            float* pair = filters.data() + ((size_t)e * HrtfTableAzimuths + a) * 2 * MixerFilterTaps;
            hrtfFilters(x, y, z, pair, pair + MixerFilterTaps);
        }
    for (float v : filters)
        peak = std::fmax(peak, std::fabs(v));
    if (!(peak > 0.0f)) {
        fprintf(stderr, "brimble-hrtf-table: the set gave silent filters\n");
        return 1;
    }
    const float scale = peak / 32767.0f;
    std::vector<uint8_t> out(HrtfTableHeaderBytes + filters.size() * 2, 0);
    for (size_t i = 0; i < filters.size(); i++) {
        long s = std::lround(filters[i] / scale);
        s = s > 32767 ? 32767 : s < -32767 ? -32767 : s;
        out[HrtfTableHeaderBytes + 2 * i] = (uint8_t)(s & 0xFF);
        out[HrtfTableHeaderBytes + 2 * i + 1] = (uint8_t)((s >> 8) & 0xFF);
    }
    memcpy(out.data(), HrtfTableMagic, sizeof HrtfTableMagic);
    putU32(&out[8], HrtfTableVersion);
    putU32(&out[12], OutputRate);
    putU32(&out[16], MixerFilterTaps);
    putU32(&out[20], HrtfTableAzimuths);
    putU32(&out[24], (uint32_t)HrtfTableLowestElevation);
    putU32(&out[28], HrtfTableElevationStep);
    putU32(&out[32], HrtfTableElevations);
    memcpy(&out[36], &scale, sizeof scale);
    putU32(&out[40], hrtfTableCheck(out.data() + HrtfTableHeaderBytes, (int64_t)(out.size() - HrtfTableHeaderBytes)));

    char temp[4096];
    snprintf(temp, sizeof temp, "%s.new", argv[1]);
    FILE* f = fopen(temp, "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0 || rename(temp, argv[1]) != 0) {
        fprintf(stderr, "brimble-hrtf-table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
