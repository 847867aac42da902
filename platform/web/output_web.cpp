// The system's output (platform/audio_output.h) in a web page: the page's
// AudioWorklet (page/worklet.js) plays periods that the page renders here on
// the main thread, from brimbleWebRender, whenever the worklet has taken some
// (one message per render quantum group); the game's own code is then always
// suspended in a wait, so the mixer and the game take turns on one thread.
// When the worklet stops asking (the audio context is suspended or its
// device is gone), the page calls brimbleWebGap and the mixer goes on in
// time through output_gap.h.
#include "platform/audio_output.h"

#include "platform/clock.h"
#include "platform/output_gap.h"
#include "platform/timing_trace.h"
#include "platform/web/web_imports.h"

#include <emscripten/emscripten.h>

static int Open = 0;

int outputSystemOpen()
{
    traceStart();
    Open = brimble_audio_open();
    return Open;
}

void outputSystemClose()
{
    if (Open)
        brimble_audio_close();
    Open = 0;
}

// Renders frames into out (interleaved stereo floats) for the worklet.
extern "C" EMSCRIPTEN_KEEPALIVE void brimbleWebRender(float* out, int frames)
{
    traceMark(TracePeriodBegin);
    outputGapEnd();
    mixerRender(out, frames);
    outputGapFadeIn(out, frames);
    traceMark(TracePeriodEnd);
}

// No period was asked for lately: the mixer is pulled silently up to now.
extern "C" EMSCRIPTEN_KEEPALIVE void brimbleWebGap(double lastPeriodMs)
{
    outputGapBegin((int64_t)lastPeriodMs);
    outputGapCatchUp(clockNowMs());
}

// A buffer the page renders into, owned here.
extern "C" EMSCRIPTEN_KEEPALIVE float* brimbleWebRenderBuffer(int frames)
{
    static float* Buffer = nullptr;
    static int BufferFrames = 0;
    if (frames > BufferFrames) {
        delete[] Buffer;
        Buffer = new float[(size_t)frames * OutputChannels];
        BufferFrames = frames;
    }
    return Buffer;
}

// The timing trace (timing_trace.h) for the page's benchmark mode, which
// turns it on through the environment; seconds are performance.now()'s.
extern "C" EMSCRIPTEN_KEEPALIVE int brimbleWebTraceCount()
{
    return traceCount();
}

extern "C" EMSCRIPTEN_KEEPALIVE int brimbleWebTraceKind(int i)
{
    return traceKindAt(i);
}

extern "C" EMSCRIPTEN_KEEPALIVE double brimbleWebTraceSeconds(int i)
{
    return traceSecondsAt(i);
}
