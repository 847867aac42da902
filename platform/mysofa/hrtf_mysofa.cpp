// The HRTF set (platform/hrtf.h) through libmysofa. The filter set is opened
// at its own rate (the default set is 44.1 kHz: opening it at another rate
// makes libmysofa resample every filter, which takes seconds); each looked-up
// pair is then resampled to OutputRate here, cut to MixerFilterTaps taps with
// a short fade at the end, and scaled so a source straight ahead plays speech
// at about the level of a plain clip. The scale is one factor for the whole
// set, so the differences between directions (front from rear included) are
// those of the set itself.
//
// Any other set named, and the game's own table where the system's SOFA set
// is missing, is read as a table (platform/hrtf_table.h).
#include "platform/hrtf.h"

#include "platform/hrtf_table.h"

#include "platform/audio_output.h"

#include <mysofa.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

static const char* const DefaultSofaPath = "/usr/share/libmysofa/default.sofa";
static const char* SofaPath = DefaultSofaPath;
static char GameTablePath[1024] = "";
static bool ReadingTable = false;   // the set in use is a table
static constexpr float SofaRate = 44100.0f;
static constexpr int TailFadeTaps = 32;
static constexpr double SpeechKneeHz = 500.0;
// Speech from the side is up to 2 dB louder than from ahead (the near ear
// gains more than the far ear loses), so a source ahead is set this far
// under the plain level, to keep the placed words as a whole about it.
static constexpr double AheadUnderPlainDb = 0.5;

static MYSOFA_EASY* Sofa = nullptr;
static int SofaTaps = 0;
static bool SofaTried = false;
static float FilterScale = 1.0f;

void hrtfSetPath(const char* path)
{
    hrtfUnload();
    SofaPath = path ? path : DefaultSofaPath;
}

void hrtfSetGameTable(const char* path)
{
    snprintf(GameTablePath, sizeof GameTablePath, "%s", path ? path : "");
}

static bool namesSofaFile(const char* path)
{
    size_t n = strlen(path);
    return n >= 5 && strcasecmp(path + n - 5, ".sofa") == 0;
}

static void lookupRaw(float x, float y, float z, float* left, float* right)
{
    // Listener space (+x right, +y up, +z ahead) to SOFA (+x ahead, +y left, +z up).
    float sx = z, sy = -x, sz = y;
    float len = std::sqrt(sx * sx + sy * sy + sz * sz);
    if (!(len > 1e-6f)) {
        sx = 1.0f;
        sy = sz = 0.0f;
        len = 1.0f;
    }
    std::vector<float> irLeft(SofaTaps), irRight(SofaTaps);
    float delayLeft = 0.0f, delayRight = 0.0f;
    mysofa_getfilter_float(Sofa, sx / len, sy / len, sz / len, irLeft.data(), irRight.data(), &delayLeft,
                           &delayRight);

    const double ratio = (double)OutputRate / SofaRate;
    const int outTaps = (int)std::ceil(SofaTaps * ratio) + 16;
    std::vector<float> resampled(outTaps);
    const std::vector<float>* in[2] = {&irLeft, &irRight};
    float* out[2] = {left, right};
    for (int ear = 0; ear < 2; ear++) {
        // The delays are whole samples at the set's rate (0 for the default set).
        long delay = std::lround(ear == 0 ? delayLeft : delayRight);
        if (delay < 0)
            delay = 0;
        std::vector<float> shifted(SofaTaps, 0.0f);
        for (long i = 0; i + delay < SofaTaps; i++)
            shifted[i + delay] = (*in[ear])[i];
        SRC_DATA data;
        memset(&data, 0, sizeof data);
        data.data_in = shifted.data();
        data.input_frames = SofaTaps;
        data.data_out = resampled.data();
        data.output_frames = outTaps;
        data.src_ratio = ratio;
        data.end_of_input = 1;
        long got = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) == 0 ? data.output_frames_gen : 0;
        for (int j = 0; j < MixerFilterTaps; j++) {
            float v = j < got ? resampled[j] : 0.0f;
            int fromEnd = MixerFilterTaps - 1 - j;
            if (fromEnd < TailFadeTaps)
                v *= 0.5f - 0.5f * std::cos((float)M_PI * fromEnd / TailFadeTaps);
            out[ear][j] = v;
        }
    }
}

// The power gain of a filter pair (mean of the two ears) for sound with the
// long-term spectrum of speech: flat up to SpeechKneeHz, falling 12 dB an
// octave above it. Most of the power of speech lies below 1 kHz, where the
// filters of the default set pass 3 to 6 dB less than at 0 dB, and far less
// than at the ear's resonance (up to 14 dB more around 2 to 4 kHz); a gain
// taken over white noise leaves speech straight ahead 8 dB too quiet.
static double speechPowerGain(const float* left, const float* right)
{
    const int bins = 1024;  // every 23.4 Hz at 48 kHz
    double weighted = 0.0, weights = 0.0;
    for (int k = 1; k < bins; k++) {
        double hz = 0.5 * OutputRate * k / bins;
        double w = 1.0 / (1.0 + std::pow(hz / SpeechKneeHz, 4.0));
        const float* ir[2] = {left, right};
        for (int ear = 0; ear < 2; ear++) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < MixerFilterTaps; j++) {
                double ph = M_PI * k * j / bins;
                re += ir[ear][j] * std::cos(ph);
                im -= ir[ear][j] * std::sin(ph);
            }
            weighted += 0.5 * w * (re * re + im * im);
        }
        weights += w;
    }
    return weights > 0.0 ? weighted / weights : 0.0;
}

static bool openTable(const char* path)
{
    ReadingTable = hrtfTableOpen(path) == 1;
    return ReadingTable;
}

bool hrtfLoad()
{
    if (Sofa || ReadingTable)
        return true;
    if (SofaTried)
        return false;
    SofaTried = true;
    if (!namesSofaFile(SofaPath))
        return openTable(SofaPath);
    int err = 0, taps = 0;
    Sofa = mysofa_open(SofaPath, SofaRate, &taps, &err);
    if (!Sofa || err != MYSOFA_OK || taps <= 0) {
        if (Sofa)
            mysofa_close(Sofa);
        Sofa = nullptr;
        return SofaPath == DefaultSofaPath && GameTablePath[0] && openTable(GameTablePath);
    }
    SofaTaps = taps;
    FilterScale = 1.0f;
    float left[MixerFilterTaps], right[MixerFilterTaps];
    lookupRaw(0.0f, 0.0f, 1.0f, left, right);
    double gain = speechPowerGain(left, right);
    if (gain > 0.0)
        FilterScale = (float)(std::pow(10.0, -AheadUnderPlainDb / 20.0) / std::sqrt(gain));
    return true;
}

bool hrtfLoaded()
{
    return Sofa != nullptr || ReadingTable;
}

void hrtfUnload()
{
    if (Sofa)
        mysofa_close(Sofa);
    Sofa = nullptr;
    hrtfTableClose();
    ReadingTable = false;
    SofaTried = false;
}

void hrtfFilters(float x, float y, float z, float* left, float* right)
{
    if (ReadingTable) {
        hrtfTableFilters(x, y, z, left, right);
        return;
    }
    if (!Sofa) {
        memset(left, 0, sizeof(float) * MixerFilterTaps);
        memset(right, 0, sizeof(float) * MixerFilterTaps);
        left[0] = right[0] = 1.0f;
        return;
    }
    lookupRaw(x, y, z, left, right);
    for (int j = 0; j < MixerFilterTaps; j++) {
        left[j] *= FilterScale;
        right[j] *= FilterScale;
    }
}
