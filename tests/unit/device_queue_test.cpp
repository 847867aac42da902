// What a playing device holds, and when it counts as stalled: a simulated
// sound server that buffers N ms and asks for more whenever a share of its
// buffer is free, fed through output_gap.h exactly as the SDL output feeds a
// real one, with the keeper's watch beside it every 5 ms. The mixer plays one voice
// whose position tells how far the mix went, or whose samples tell which
// moment of it was handed over.
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/output_gap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int64_t F = OutputFramesPerMs;

// A server's stream: it takes periods while a request's worth of its buffer
// is free (in one burst, as SDL's drivers do), and plays what it holds in
// real time from playsFromMs on (a server that has just started plays later).
struct Server {
    int bufferMs;
    int requestMs;
    int periodFrames;
    int64_t playsFromMs;
    int64_t delivered = 0;     // frames handed over
    int64_t played = 0;        // frames played
    int64_t dryFrames = 0;     // frames of real time in which it had nothing to play
    std::vector<float> stream; // everything handed over, interleaved
};

Server server(int bufferMs, int requestMs, int periodFrames, int64_t playsFromMs)
{
    Server s;
    s.bufferMs = bufferMs;
    s.requestMs = requestMs;
    s.periodFrames = periodFrames;
    s.playsFromMs = playsFromMs;
    return s;
}

struct Watch {
    int64_t nextMs = 0;
    int gaps = 0;      // gaps begun
    bool wasGap = false;
};

// Runs the server and the keeper's watch over [fromMs, toMs). The thread that
// answers the server's requests is held (a loaded machine) over
// [holdFromMs, holdToMs).
void run(Server* s, Watch& w, int64_t fromMs, int64_t toMs, int64_t holdFromMs = -1, int64_t holdToMs = -1)
{
    std::vector<float> period;
    for (int64_t t = fromMs; t < toMs; t++) {
        bool held = t >= holdFromMs && t < holdToMs;
        if (s && !held && s->bufferMs * F - (s->delivered - s->played) >= s->requestMs * F) {
            while (s->bufferMs * F - (s->delivered - s->played) >= s->periodFrames) {
                period.assign((size_t)s->periodFrames * OutputChannels, 1.0f);
                outputGapFillPeriod(period.data(), s->periodFrames, t);
                s->stream.insert(s->stream.end(), period.begin(), period.end());
                s->delivered += s->periodFrames;
            }
        }
        if (s && t >= s->playsFromMs) {
            int64_t can = s->delivered - s->played;
            s->played += can < F ? can : F;
            s->dryFrames += can < F ? F - can : 0;
        }
        if (t >= w.nextMs) {
            outputGapWatch(t);
            w.nextMs = t + 5;   // the SDL keeper's pace in a gap, and the strictest watch of a device
        }
        if (outputGapActive() && !w.wasGap)
            w.gaps++;
        w.wasGap = outputGapActive();
    }
}

struct DeviceQueueTest : ::testing::Test {
    int voice = -1;
    std::vector<float> ramp;

    void SetUp() override
    {
        mixerReset();
        outputGapEnd();
        outputGapDeviceOpened(0, false);
        voice = mixerOpenVoice(false);
        ASSERT_GE(voice, 0);
        mixerSetGains(voice, 1.0f, 1.0f);
    }
    void TearDown() override { mixerReset(); }

    // A voice of silence as long as the test: only its position is read.
    void playPositionVoice()
    {
        mixerSwapData(voice, nullptr, MixerSamples::Float, 1, (int64_t)OutputRate * 60);
        mixerPlay(voice, false);
    }
    // A rising ramp over RampSeconds: a sample's value says which moment of
    // the voice it is (value * RampFrames frames after its start).
    static constexpr int64_t RampFrames = (int64_t)OutputRate * 10;
    void playRampVoice()
    {
        ramp.resize(RampFrames);
        for (int64_t i = 0; i < RampFrames; i++)
            ramp[(size_t)i] = (float)i / RampFrames;
        mixerSwapData(voice, ramp.data(), MixerSamples::Float, 1, RampFrames);
        mixerPlay(voice, false);
    }
};

// A late answer to the server that the server's buffer covers is no stall:
// no gap begins (no fade-in starts again) and the mix has gone exactly as
// far as what was handed over; a late answer beyond the buffer begins one
// gap, from the moment the buffer ran dry, so the mix stays in time.
TEST_F(DeviceQueueTest, AStallCountsOnlyPastWhatTheDeviceHolds)
{
    struct Case {
        const char* what;
        int bufferMs, requestMs, periodFrames, holdMs;
        int gaps;
    } cases[] = {
        {"80 ms buffer, 5 ms periods, 65 ms late", 80, 20, 240, 65, 0},
        {"80 ms buffer, 5 ms periods, 90 ms late", 80, 20, 240, 90, 0},
        {"80 ms buffer, 20 ms periods, 90 ms late", 80, 20, 960, 90, 0},
        {"40 ms cycles of one period, 45 ms late", 40, 40, 1920, 45, 0},
        {"80 ms buffer, 5 ms periods, 300 ms late", 80, 20, 240, 300, 1},
        {"40 ms cycles of one period, 200 ms late", 40, 40, 1920, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        playPositionVoice();
        Server s = server(c.bufferMs, c.requestMs, c.periodFrames, 0);
        Watch w;
        run(&s, w, 0, 3000, 1000, 1000 + c.holdMs);
        EXPECT_EQ(w.gaps, c.gaps);
        if (c.gaps == 0) {
            EXPECT_EQ(mixerPosition(voice), s.delivered);
        } else {
            // Handed over, plus the time the server had nothing to play.
            EXPECT_NEAR((double)mixerPosition(voice), (double)(s.delivered + s.dryFrames), (double)F);
            EXPECT_NEAR((double)mixerPosition(voice), (double)outputGapDeviceDryMs() * F, (double)F);
        }
        EXPECT_FALSE(outputGapActive());
        TearDown();
    }
}

// The frames heard at stream frame k of a server that played without a
// dropout from playsFromMs: the moment of the voice each one is, against the
// moment it is heard, and the largest step between neighbours.
struct Heard {
    int64_t firstSoundMs = -1;
    double worstLagMs = 0;   // how far what is heard lags (or leads) the voice's own time
    double largestStep = 0;
};

Heard listen(const Server& s, int64_t voiceStartMs)
{
    Heard h;
    float before = 0.0f;
    int sounding = 0;   // frames since the silence before: the first ones fade in
    for (size_t k = 0; k < s.stream.size() / OutputChannels; k++) {
        float v = s.stream[k * OutputChannels];
        double step = std::fabs(v - before);
        if (step > h.largestStep)
            h.largestStep = step;
        before = v;
        sounding = v == 0.0f ? 0 : sounding + 1;
        if (v == 0.0f)
            continue;
        double heardMs = (double)s.playsFromMs + (double)k / F;
        if (h.firstSoundMs < 0)
            h.firstSoundMs = (int64_t)heardMs;
        if (sounding <= MixerRampFrames)
            continue;
        double voiceMs = (double)v * (double)OutputRate * 10 / F + (double)voiceStartMs;
        double lag = std::fabs(heardMs - voiceMs);
        if (lag > h.worstLagMs)
            h.worstLagMs = lag;
    }
    return h;
}

// A device opened again after a loss, on a server that plays at once or
// only two seconds after it started (PulseAudio's null sink): nothing it is
// handed is older than its own buffer when it is heard, the sound comes
// back within the quiet start and the buffer, and it comes back without a
// step larger than the fade-in's.
TEST_F(DeviceQueueTest, AReopenedDeviceIsHandedNothingStale)
{
    for (int64_t lateMs : {0, 2000}) {
        SCOPED_TRACE(lateMs ? "the server plays 2 s after the open" : "the server plays at once");
        SetUp();
        playRampVoice();
        Watch w;
        Server first = server(80, 20, 960, 0);
        run(&first, w, 0, 1000);
        run(nullptr, w, 1000, 3000);   // the server is gone; the mix goes on
        outputGapDeviceOpened(3000, true);
        Server again = server(80, 20, 960, 3000 + lateMs);
        run(&again, w, 3000, 6000);

        Heard h = listen(again, 0);
        EXPECT_LE(h.worstLagMs, 80.0 + 1.0);
        EXPECT_GE(h.firstSoundMs, again.playsFromMs);
        EXPECT_LE(h.firstSoundMs, again.playsFromMs + GapQuietMs + 20 + 80 + 1);
        EXPECT_LT(h.largestStep, 1.0 / MixerRampFrames + 1e-3);
        EXPECT_EQ(again.dryFrames, 0);
        TearDown();
    }
}

// The first device of the program plays the mix from its first period: the
// launch waits for no quiet start.
TEST_F(DeviceQueueTest, TheFirstDevicePlaysAtOnce)
{
    playRampVoice();
    Watch w;
    Server s = server(80, 20, 960, 0);
    run(&s, w, 0, 500);
    Heard h = listen(s, 0);
    EXPECT_EQ(h.firstSoundMs, 0);
    EXPECT_LE(h.worstLagMs, 0.1);
    EXPECT_EQ(w.gaps, 0);
}

}  // namespace
