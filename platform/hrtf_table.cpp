// The game's own HRTF table (see hrtf_table.h): read whole through the data
// file calls, checked, and looked up by bilinear interpolation over
// azimuth (around, wrapping) and elevation (clamped to the grid's range).
#include "platform/hrtf_table.h"

#include "platform/audio_output.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/hrtf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static int16_t* Samples = nullptr;     // elevations x azimuths x 2 ears x taps
static float SampleScale = 0.0f;
static int Azimuths = 0, Elevations = 0;
static double LowestElevation = 0.0, ElevationStep = 0.0;   // degrees

static uint32_t readU32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t hrtfTableCheck(const uint8_t* bytes, int64_t count)
{
    uint32_t h = 2166136261u;
    for (int64_t i = 0; i < count; i++) {
        h ^= bytes[i];
        h *= 16777619u;
    }
    return h;
}

void hrtfTableClose()
{
    free(Samples);
    Samples = nullptr;
    Azimuths = Elevations = 0;
}

bool hrtfTableLoaded()
{
    return Samples != nullptr;
}

static int refuse(const char* path, const char* why)
{
    failureSet("%s is no HRTF table of this game: %s", path, why);
    return 0;
}

int hrtfTableOpen(const char* path)
{
    hrtfTableClose();
    int fd = fileOpenRead(path);
    if (fd < 0) {
        failureSet("cannot open the HRTF table %s", path);
        return 0;
    }
    uint8_t head[HrtfTableHeaderBytes];
    if (fileRead(fd, head, sizeof head) != (long)sizeof head) {
        fileClose(fd);
        return refuse(path, "too short");
    }
    uint32_t rate = readU32(head + 12), taps = readU32(head + 16), azimuths = readU32(head + 20);
    int32_t lowest = (int32_t)readU32(head + 24);
    uint32_t step = readU32(head + 28), elevations = readU32(head + 32), check = readU32(head + 40);
    float scale;
    memcpy(&scale, head + 36, sizeof scale);
    const char* wrong = nullptr;
    if (memcmp(head, HrtfTableMagic, sizeof HrtfTableMagic) != 0)
        wrong = "not a table";
    else if (readU32(head + 8) != HrtfTableVersion)
        wrong = "a version this game does not read";
    else if (rate != (uint32_t)OutputRate || taps != (uint32_t)MixerFilterTaps)
        wrong = "filters of another rate or length";
    else if (azimuths < 4 || azimuths > 3600 || elevations < 1 || elevations > 1800 || step < 1 ||
             lowest < -9000 || lowest + (int64_t)step * (elevations - 1) > 9000)
        wrong = "a grid out of range";
    else if (!(scale > 0.0f) || !std::isfinite(scale))
        wrong = "a bad sample scale";
    if (wrong) {
        fileClose(fd);
        return refuse(path, wrong);
    }
    const int64_t count = (int64_t)elevations * azimuths * 2 * MixerFilterTaps;
    const long bytes = (long)(count * 2);
    uint8_t* raw = (uint8_t*)malloc((size_t)bytes + 1);
    if (!raw) {
        fileClose(fd);
        return refuse(path, "no memory for it");
    }
    // One byte more than the grid asks for: a longer file is refused too.
    long got = fileRead(fd, raw, bytes + 1);
    fileClose(fd);
    if (got != bytes || hrtfTableCheck(raw, bytes) != check) {
        free(raw);
        return refuse(path, got < bytes ? "cut short" : got > bytes ? "longer than its grid" : "damaged");
    }
    Samples = (int16_t*)malloc((size_t)count * sizeof(int16_t));
    if (!Samples) {
        free(raw);
        return refuse(path, "no memory for it");
    }
    for (int64_t i = 0; i < count; i++)
        Samples[i] = (int16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
    free(raw);
    SampleScale = scale;
    Azimuths = (int)azimuths;
    Elevations = (int)elevations;
    LowestElevation = lowest / 100.0;
    ElevationStep = step / 100.0;
    return 1;
}

void hrtfTableDirection(int e, int a, float* x, float* y, float* z)
{
    double elevation = (HrtfTableLowestElevation + e * HrtfTableElevationStep) / 100.0 * M_PI / 180.0;
    double azimuth = 360.0 * a / HrtfTableAzimuths * M_PI / 180.0;   // from ahead towards the left
    *x = (float)(-std::sin(azimuth) * std::cos(elevation));
    *y = (float)std::sin(elevation);
    *z = (float)(std::cos(azimuth) * std::cos(elevation));
}

void hrtfTableFilters(float x, float y, float z, float* left, float* right)
{
    memset(left, 0, sizeof(float) * MixerFilterTaps);
    memset(right, 0, sizeof(float) * MixerFilterTaps);
    if (!Samples)
        return;
    double len = std::sqrt((double)x * x + (double)y * y + (double)z * z);
    double azimuth = 0.0, elevation = 0.0;
    if (len > 1e-6) {
        azimuth = std::atan2(-(double)x, (double)z) * 180.0 / M_PI;
        elevation = std::asin(y / len) * 180.0 / M_PI;
    }
    if (azimuth < 0.0)
        azimuth += 360.0;
    double column = azimuth * Azimuths / 360.0;
    int a0 = (int)std::floor(column);
    double fa = column - a0;
    a0 %= Azimuths;
    int a1 = (a0 + 1) % Azimuths;
    double row = (elevation - LowestElevation) / ElevationStep;
    if (row < 0.0)
        row = 0.0;
    if (row > Elevations - 1)
        row = Elevations - 1;
    int e0 = (int)std::floor(row);
    int e1 = e0 + 1 < Elevations ? e0 + 1 : e0;
    double fe = row - e0;
    const struct {
        int e, a;
        double w;
    } corners[4] = {{e0, a0, (1 - fe) * (1 - fa)}, {e0, a1, (1 - fe) * fa}, {e1, a0, fe * (1 - fa)}, {e1, a1, fe * fa}};
    for (const auto& c : corners) {
        if (c.w <= 0.0)
            continue;
        const int16_t* pair = Samples + ((int64_t)c.e * Azimuths + c.a) * 2 * MixerFilterTaps;
        float w = (float)(c.w * SampleScale);
        for (int j = 0; j < MixerFilterTaps; j++) {
            left[j] += w * pair[j];
            right[j] += w * pair[MixerFilterTaps + j];
        }
    }
}
