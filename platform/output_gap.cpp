// Silent rendering on the platform clock while there is no device, the
// fade-in when one is back, and the model of what a playing device holds
// (see output_gap.h).
#include "platform/output_gap.h"

#include "platform/audio_output.h"
#include "platform/mixer.h"

#include <cstring>

static bool GapActive = false;
static int64_t GapFromMs = 0;
static int64_t GapFrames = 0;  // rendered since GapFromMs
static int FadeDone = MixerRampFrames;
static float Scratch[OutputPeriodFrames * OutputChannels];

// The device's queue: the frame on the clock's timeline (ms * OutputFramesPerMs)
// at which what it holds runs out.
static int64_t QueueEndFrame = 0;
static bool Quiet = false;
static int64_t QuietFromMs = -1;   // the quiet start's first period, -1 before it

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

void outputGapReset()
{
    GapActive = false;
    GapFromMs = 0;
    GapFrames = 0;
    FadeDone = MixerRampFrames;
    QueueEndFrame = 0;
    Quiet = false;
    QuietFromMs = -1;
}

void outputGapFadeIn(float* out, int frames)
{
    for (int i = 0; i < frames && FadeDone < MixerRampFrames; i++, FadeDone++) {
        float g = (float)FadeDone / MixerRampFrames;
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
    }
}

void outputGapDeviceOpened(int64_t nowMs, bool quiet)
{
    QueueEndFrame = nowMs * OutputFramesPerMs;
    Quiet = quiet;
    QuietFromMs = -1;
}

void outputGapFillPeriod(float* out, int frames, int64_t nowMs)
{
    int64_t now = nowMs * OutputFramesPerMs;
    int64_t heardFrom = QueueEndFrame > now ? QueueEndFrame : now;   // after what the device holds
    QueueEndFrame = heardFrom + frames;
    if (Quiet) {
        if (QuietFromMs < 0)
            QuietFromMs = nowMs;
        Quiet = nowMs - QuietFromMs < GapQuietMs;
    }
    if (Quiet) {
        // The time this silence plays is time the mix goes on through.
        outputGapBegin(heardFrom / OutputFramesPerMs);
        memset(out, 0, sizeof(float) * OutputChannels * (size_t)frames);
        return;
    }
    if (GapActive) {
        // The mix is picked up where the voices stand when this period is heard.
        outputGapCatchUp(heardFrom / OutputFramesPerMs);
        outputGapEnd();
    }
    mixerRender(out, frames);
    outputGapFadeIn(out, frames);
}

int64_t outputGapDeviceDryMs()
{
    return QueueEndFrame / OutputFramesPerMs;
}

bool outputGapWatch(int64_t nowMs)
{
    if (!GapActive && nowMs > outputGapDeviceDryMs() + GapStallMs)
        outputGapBegin(outputGapDeviceDryMs());
    outputGapCatchUp(nowMs);
    return GapActive;
}
