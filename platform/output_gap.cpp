// Silent rendering on the platform clock while there is no device, and the
// fade-in when one is back (see output_gap.h).
#include "platform/output_gap.h"

#include "platform/audio_output.h"
#include "platform/mixer.h"

static bool GapActive = false;
static int64_t GapFromMs = 0;
static int64_t GapFrames = 0;  // rendered since GapFromMs
static int FadeDone = MixerRampFrames;
static float Scratch[OutputPeriodFrames * OutputChannels];

void outputGapBegin(int64_t fromMs)
{
    if (GapActive)
        return;
    GapActive = true;
    GapFromMs = fromMs;
    GapFrames = 0;
}

bool outputGapActive()
{
    return GapActive;
}

void outputGapCatchUp(int64_t nowMs)
{
    if (!GapActive)
        return;
    int64_t owed = (nowMs - GapFromMs) * OutputFramesPerMs - GapFrames;
    while (owed > 0) {
        int n = owed < OutputPeriodFrames ? (int)owed : OutputPeriodFrames;
        mixerRender(Scratch, n);
        GapFrames += n;
        owed -= n;
    }
}

void outputGapEnd()
{
    if (!GapActive)
        return;
    GapActive = false;
    FadeDone = 0;
}

void outputGapFadeIn(float* out, int frames)
{
    for (int i = 0; i < frames && FadeDone < MixerRampFrames; i++, FadeDone++) {
        float g = (float)FadeDone / MixerRampFrames;
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
    }
}
