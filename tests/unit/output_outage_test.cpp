// The sound while the device is gone (a sound server that died), on the
// virtual clock: clips go on in time, silently, and are heard again from
// where they then stand, fading in.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct OutageTest : ::testing::Test {
    std::string dir;

    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
    }
    void TearDown() override
    {
        releaseSoundDevice();
        removeDir(dir);
    }
};

// 16-bit mono samples at the output rate, so that the capture holds them
// unchanged at full volume and centre pan.
template <typename F>
void writeClip48k(const std::string& name, int frames, F signal)
{
    std::vector<uint8_t> pcm;
    for (int i = 0; i < frames; i++) {
        int s = (int)std::lround(signal(i) * 32767.0);
        pcm.push_back((uint8_t)(s & 0xFF));
        pcm.push_back((uint8_t)((s >> 8) & 0xFF));
    }
    writeClipFile(name, makeWave(pcm, 1, OutputRate, 16));
}

// A rising sweep: every stretch of it differs from every other.
void writeSweep(const std::string& name, int frames)
{
    writeClip48k(name, frames, [](int i) {
        double t = (double)i / OutputRate;
        return 0.5 * std::sin(2 * M_PI * (200.0 * t + 400.0 * t * t));
    });
}

std::vector<float> captureFrom(size_t frame, size_t count)
{
    const std::vector<float>& c = virtualOutputCapture();
    size_t at = (frame - virtualOutputFirstFrame()) * OutputChannels;
    return std::vector<float>(c.begin() + (long)at, c.begin() + (long)(at + count * OutputChannels));
}

size_t frameAtMs(int64_t ms)
{
    return (size_t)ms * OutputFramesPerMs;
}

TEST_F(OutageTest, ClipsEndOnTimeWhileTheDeviceIsGone)
{
    writeToneClip("a.bmc", 440, 700);   // 700 ms
    writeToneClip("b.bmc", 660, 300);   // 300 ms
    SoundClip before = loadClip("a.bmc");
    SoundClip during = loadClip("b.bmc");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(during, nullptr);

    // One started before the device goes and ending in the gap; one started
    // in the gap; one played to its end in the gap.
    playClip(before, 0, 0);
    advanceMs(200);
    virtualOutputSetLost(true);
    playClip(during, 0, 0);
    struct Check {
        int64_t atMs;   // since the first clip started
        int before, during;
    };
    const Check checks[] = {{290, 1, 1}, {495, 1, 1}, {505, 1, 0}, {695, 1, 0}, {705, 0, 0}};
    int64_t now = 200;
    for (const Check& c : checks) {
        advanceMs((int)(c.atMs - now));
        now = c.atMs;
        SCOPED_TRACE(c.atMs);
        EXPECT_EQ(clipIsPlaying(before), c.before);
        EXPECT_EQ(clipIsPlaying(during), c.during);
    }
    int64_t start = nowMs();
    playClipAndWait(before, 0, 0);
    EXPECT_NEAR((double)(nowMs() - start), 700.0, 6.0);
    EXPECT_EQ(clipIsPlaying(before), 0);
    // Nothing was heard meanwhile.
    EXPECT_LT(rmsDb(250, nowMs()), -120.0);
    virtualOutputSetLost(false);
    releaseClip(before);
    releaseClip(during);
}

// The same loop with and without a gap of 2.5 s: once the device is back
// (and its fade-in is over) the two are heard sample for sample alike.
TEST_F(OutageTest, LoopGoesOnFromWhereItWouldHaveBeen)
{
    writeSweep("loop.bmc", OutputRate * 7 / 10);   // 0.7 s, so the gap ends mid-pass
    SoundClip loop = loadClip("loop.bmc");
    ASSERT_NE(loop, nullptr);

    struct Run {
        bool gap;
        std::vector<float> heard;
    } runs[] = {{false, {}}, {true, {}}};
    for (Run& run : runs) {
        SCOPED_TRACE(run.gap);
        int64_t start = nowMs();
        loopClip(loop, 0, 0);
        advanceMs(300);
        if (run.gap)
            virtualOutputSetLost(true);
        advanceMs(2500);
        virtualOutputSetLost(false);
        advanceMs(200);
        EXPECT_EQ(clipIsLooping(loop), 1);
        // From 10 ms after the device came back, for 150 ms.
        run.heard = captureFrom(frameAtMs(start + 2810), frameAtMs(150));
        stopClip(loop);
        advanceMs(20);
    }
    ASSERT_EQ(runs[0].heard.size(), runs[1].heard.size());
    double worst = 0, level = 0;
    for (size_t i = 0; i < runs[0].heard.size(); i++) {
        worst = std::max(worst, (double)std::fabs(runs[0].heard[i] - runs[1].heard[i]));
        level = std::max(level, (double)std::fabs(runs[0].heard[i]));
    }
    EXPECT_GT(level, 0.4);
    EXPECT_LT(worst, 1e-6);
    releaseClip(loop);
}

TEST_F(OutageTest, SoundFadesInWhenTheDeviceIsBack)
{
    writeClip48k("level.bmc", OutputRate, [](int) { return 0.5; });   // a steady level
    SoundClip steady = loadClip("level.bmc");
    ASSERT_NE(steady, nullptr);
    loopClip(steady, 0, 0);
    advanceMs(100);
    virtualOutputSetLost(true);
    advanceMs(1000);
    int64_t back = nowMs();
    virtualOutputSetLost(false);
    advanceMs(20);
    std::vector<float> heard = captureFrom(frameAtMs(back) - 1, frameAtMs(20) + 1);
    double step = 0;
    for (size_t i = 1; i < heard.size() / OutputChannels; i++)
        step = std::max(step, (double)std::fabs(heard[2 * i] - heard[2 * (i - 1)]));
    EXPECT_NEAR(heard[heard.size() - 2], 0.5, 0.001);   // back at full level
    EXPECT_LT(step, 0.01);                              // no jump from silence to 0.5
    releaseClip(steady);
}

// An output closed while its fade-in was under way leaves none of it to the
// next one: a fresh output plays at full level from its first frame.
TEST_F(OutageTest, AFreshOutputKeepsNoFadeInOfTheLastOne)
{
    writeClip48k("level.bmc", OutputRate, [](int) { return 0.5; });
    virtualOutputSetLost(true);
    advanceMs(50);
    virtualOutputSetLost(false);   // the fade-in is due, and never rendered
    releaseSoundDevice();
    ASSERT_EQ(startHeadlessSound(), 1);
    SoundClip steady = loadClip("level.bmc");
    ASSERT_NE(steady, nullptr);
    int64_t start = nowMs();
    loopClip(steady, 0, 0);
    advanceMs(5);
    std::vector<float> heard = captureFrom(frameAtMs(start), frameAtMs(1));
    EXPECT_NEAR(heard[0], 0.5, 0.001);
    releaseClip(steady);
}

}  // namespace
