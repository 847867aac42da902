// The virtual output of headless runs: every virtual millisecond renders
// OutputFramesPerMs frames into an in-memory capture. Frame numbers count
// from virtual time 0, so frame f belongs to virtual ms f / OutputFramesPerMs
// even when the output is opened later. The capture keeps the last few
// minutes; older frames are dropped from its front, and
// virtualOutputFirstFrame says which frame capture[0] is. While the output
// is lost it hears nothing (silence in the capture) and the mixer goes on
// through the gap of output_gap.h, as on the real output.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/output_gap.h"

static constexpr size_t CaptureKeepFrames = (size_t)OutputRate * 180;
static constexpr size_t CaptureDropFrames = (size_t)OutputRate * 60;

static std::vector<float> Capture;
static size_t FirstFrame = 0;
static bool VirtualOpen = false;
static bool VirtualLost = false;

static void renderVirtualMs(int ms)
{
    float block[OutputFramesPerMs * OutputChannels];
    for (int i = 0; i < ms; i++) {
        if (VirtualLost) {
            outputGapCatchUp(clockNowMs());
            for (float& s : block)
                s = 0.0f;
        } else {
            mixerRender(block, OutputFramesPerMs);
            outputGapFadeIn(block, OutputFramesPerMs);
        }
        Capture.insert(Capture.end(), block, block + OutputFramesPerMs * OutputChannels);
    }
    if (Capture.size() > CaptureKeepFrames * OutputChannels) {
        Capture.erase(Capture.begin(), Capture.begin() + CaptureDropFrames * OutputChannels);
        FirstFrame += CaptureDropFrames;
    }
}

int outputVirtualOpen()
{
    Capture.clear();
    FirstFrame = clockIsVirtual() ? (size_t)clockNowMs() * OutputFramesPerMs : 0;
    VirtualOpen = true;
    VirtualLost = false;
    outputGapReset();
    clockSetAdvanceHook(renderVirtualMs);
    return 1;
}

void outputVirtualClose()
{
    if (!VirtualOpen)
        return;
    clockSetAdvanceHook(nullptr);
    VirtualOpen = false;
    VirtualLost = false;
    outputGapEnd();
}

void virtualOutputSetLost(bool lost)
{
    if (lost == VirtualLost)
        return;
    VirtualLost = lost;
    if (lost)
        outputGapBegin(clockNowMs());
    else
        outputGapEnd();
}

const std::vector<float>& virtualOutputCapture()
{
    return Capture;
}

void virtualOutputClearCapture()
{
    FirstFrame += Capture.size() / OutputChannels;
    Capture.clear();
}

size_t virtualOutputFirstFrame()
{
    return FirstFrame;
}
