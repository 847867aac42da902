// The clip operations as the game uses them, observed on the rendered output.
#include "platform/clock.h"
#include "platform/hrtf.h"
#include "platform/sound_device.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

// Plays short generated tones through a headless sound device and checks both what the clip
// functions report and what was rendered. The clips differ in frequency, so a tone level measured
// over a time window tells which of them sounded and on which side. Time is virtual: it moves on
// through advanceMs or a waiting playback, and windows are given in its milliseconds. The device
// has to be started before a clip is loaded, since loading without one yields null.
class ClipOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(1, startHeadlessSound());
        writeToneClip("game\\tone.bmc", 500, 300);        // 300 ms at 500 Hz
        writeToneClip("level1\\loop.bmc", 700, 200);      // a loop of 200 ms
        writeToneClip("TestSpk\\mono.bmc", 900, 300);
        // Two channels, for the load that 3D clips must refuse.
        writeToneClip("TestSpk\\stereo.bmc", 900, 300, 2);
    }
    void TearDown() override { removeDir(dir); }
    std::string dir;
};

TEST_F(ClipOps, NullClipIsAcceptedEverywhere)
{
    // A file that is not there loads as null, and that null then goes through every operation
    // below, so a missing sound needs no check by the caller.
    SoundClip none = loadClip("game\\missing.bmc");
    ASSERT_EQ(nullptr, none);
    playClip(none, 0, 0);
    loopClip(none, 0, 0);
    retuneClip(none, 0, 0);
    int64_t before = nowMs();
    playClipAndWait(none, 0, 0);
    // Waiting for a null clip takes no time at all.
    EXPECT_EQ(before, nowMs());
    stopClip(none);
    releaseClip(none);
    EXPECT_EQ(0, clipIsPlaying(none));
    EXPECT_EQ(0, clipIsLooping(none));
    EXPECT_EQ(nullptr, get3dControl(none));
    set3dPosition(nullptr, 1, 2, 3);
    release3dControl(nullptr);
    releaseListener(nullptr);
}

TEST_F(ClipOps, PlayOnceLoopAndStopReportTheirStatus)
{
    SoundClip tone = loadClip("game\\tone.bmc");
    ASSERT_NE(nullptr, tone);
    EXPECT_EQ(0, clipIsPlaying(tone));
    playClip(tone, 0, 0);
    EXPECT_EQ(1, clipIsPlaying(tone));
    EXPECT_EQ(0, clipIsLooping(tone));
    // 20 ms more than the tone lasts.
    advanceMs(320);
    EXPECT_EQ(0, clipIsPlaying(tone)) << "a clip played once stops at its end";
    EXPECT_TRUE(toneHeard(500, 50, 250));
    EXPECT_FALSE(toneHeard(500, 310, 320));

    SoundClip loop = loadClip("level1\\loop.bmc");
    loopClip(loop, 0, 0);
    // The two status calls exclude each other: a looping clip does not count as playing.
    EXPECT_EQ(0, clipIsPlaying(loop));
    EXPECT_EQ(1, clipIsLooping(loop));
    advanceMs(1000);
    EXPECT_EQ(1, clipIsLooping(loop)) << "a loop never ends by itself";
    // The loop began at 320 ms, so this window lies in its fifth pass of 200 ms.
    EXPECT_TRUE(toneHeard(700, 1200, 1300));
    stopClip(loop);
    EXPECT_EQ(0, clipIsLooping(loop));
}

TEST_F(ClipOps, PlayOnALoopingClipRestartsItAndEndsTheLooping)
{
    SoundClip loop = loadClip("level1\\loop.bmc");
    loopClip(loop, 0, 0);
    // Two passes and 50 ms. Had playing gone on from there, the clip would end after 150 ms, so
    // still playing at 190 ms proves the restart.
    advanceMs(450);
    playClip(loop, 0, 0);
    EXPECT_EQ(0, clipIsLooping(loop));
    EXPECT_EQ(1, clipIsPlaying(loop));
    advanceMs(190);
    EXPECT_EQ(1, clipIsPlaying(loop)) << "restarted from its beginning: 200 ms to go";
    advanceMs(20);
    EXPECT_EQ(0, clipIsPlaying(loop));
}

TEST_F(ClipOps, RetuneKeepsTheLoopGoingAndRefusesAPanOutOfRange)
{
    SoundClip loop = loadClip("level1\\loop.bmc");
    retuneClip(loop, -10000, 0);   // from a stopped clip: starts the loop
    EXPECT_EQ(1, clipIsLooping(loop));
    advanceMs(100);
    EXPECT_LT(toneDb(700, 50, 100, 1), -90) << "full left silences the right";

    // The two settings are judged separately: a pan beyond 10000 is dropped, while the volume, in
    // hundredths of a decibel, still takes effect.
    retuneClip(loop, 10200, -2000);   // pan refused, volume applied
    advanceMs(100);
    EXPECT_EQ(1, clipIsLooping(loop));
    double left = toneDb(700, 150, 200, 0);
    EXPECT_NEAR(-6.0 - 20.0, left, 0.3) << "tone at 0.5 = -6 dB, then 20 dB down";
    EXPECT_LT(toneDb(700, 150, 200, 1), -90) << "the pan stayed at full left";
}

// A loop whose first 100 ms are a tone of their own, so that every pass's
// start can be heard: 100 ms at 600 Hz, then 300 ms at 800 Hz.
static void writeHeadedLoop(const char* name)
{
    std::vector<uint8_t> head = makeToneWave(600, 100);
    std::vector<uint8_t> body = makeToneWave(800, 300);
    // Each wave starts with a 44-byte header. Both are cut off so that the samples join without a
    // click of header bytes, and makeWave puts one new header in front.
    std::vector<uint8_t> samples(head.begin() + 44, head.end());
    samples.insert(samples.end(), body.begin() + 44, body.end());
    // Channels, rate and sample size must match what makeToneWave produced, or the pitches and
    // lengths would shift.
    writeClipFile(name, makeWave(samples, 1, 22050, 16));
}

TEST_F(ClipOps, RetuneNeverStartsTheLoopAgainFromItsBeginning)
{
    writeHeadedLoop("level1\\headed.bmc");
    SoundClip loop = loadClip("level1\\headed.bmc");
    ASSERT_NE(nullptr, loop);
    int64_t start = nowMs();
    loopClip(loop, 0, 0);
    // Retuned every 20 ms through the body, as a ball is while the field shifts.
    advanceMs(130);
    // Twelve steps of 20 ms lead from 130 ms to 370 ms, short of the pass's end at 400 ms, so any
    // head heard here means a restart.
    for (int i = 0; i < 12; i++) {
        // The pan runs from -2000 to 2400 and the volume cycles through 0, -100 and -200, so each
        // call changes something.
        retuneClip(loop, -2000 + 400 * i, -100 * (i % 3));
        advanceMs(20);
    }
    // Stopped at 370 ms into the pass and retuned 100 ms later: it goes on
    // from there, so its next head begins 30 ms after the retune.
    stopClip(loop);
    advanceMs(100);
    int64_t retuned = nowMs();
    retuneClip(loop, 0, 0);
    advanceMs(200);
    // The head at -6 dB, well above what a change of pan or volume smears
    // from the body into its 10 ms windows.
    const double headDb = -20.0;
    // The search begins at 110 ms to leave out the pass's own head, which ends at 100 ms.
    EXPECT_EQ(toneOnsetMs(600, start + 110, retuned, headDb), -1) << "no head before the end of the pass";
    EXPECT_TRUE(toneHeard(800, start + 130, start + 370));
    EXPECT_TRUE(toneHeard(800, retuned, retuned + 20)) << "on from where it stopped";
    int64_t head = toneOnsetMs(600, retuned, nowMs(), headDb);
    // 30 ms of the pass were left, give or take one 10 ms window.
    EXPECT_GE(head, retuned + 20);
    EXPECT_LE(head, retuned + 40);
}

TEST_F(ClipOps, ThreeDClipsAreHadAndPlacedWithoutTheFullHrtfAlgorithm)
{
    hrtfSetPath("/nonexistent/none.sofa");   // the substitute algorithm only
    SoundClip clip = load3dClip("TestSpk\\mono.bmc");
    ASSERT_NE(nullptr, clip);
    Clip3dControl control = get3dControl(clip);
    ASSERT_NE(nullptr, control);
    set3dMinDistance(control, 10.0f);
    set3dPosition(control, -8.0f, 0.0f, 5.0f);   // well to the left
    int64_t start = nowMs();
    playClip(clip, 0, 0);
    advanceMs(300);
    // The window keeps clear of the clip's start and end.
    double left = toneDb(900, start + 50, start + 250, 0);
    double right = toneDb(900, start + 50, start + 250, 1);
    EXPECT_GT(left, -20.0) << "heard";
    EXPECT_GT(left, right + 3.0) << "on the left";
    release3dControl(control);
    releaseClip(clip);
}

TEST_F(ClipOps, PlayAndWaitReturnsAtTheEndOfTheClip)
{
    SoundClip loop = loadClip("level1\\loop.bmc");
    loopClip(loop, 0, 0);
    // 70 ms of the pass remain here, so a wait of 200 ms shows that the clip began again.
    advanceMs(130);
    int64_t start = nowMs();
    playClipAndWait(loop, 0, 0);   // once from the start, even if looping
    EXPECT_NEAR(200, (double)(nowMs() - start), 3);
    EXPECT_EQ(0, clipIsPlaying(loop));
    EXPECT_EQ(0, clipIsLooping(loop));
}

TEST_F(ClipOps, WhileTheWindowIsInactiveClipsAreSilentButAdvance)
{
    SoundClip tone = loadClip("game\\tone.bmc");
    audioSetWindowActive(false);
    int64_t start = nowMs();
    playClipAndWait(tone, 0, 0);
    // The full length passes although nothing is heard: the clip moves on in silence instead of
    // pausing.
    EXPECT_NEAR(300, (double)(nowMs() - start), 3);
    EXPECT_LT(rmsDb(start, nowMs()), -90);
    audioSetWindowActive(true);
    // The same clip sounds again once the window is active, so the silence does not stick to it.
    playClip(tone, 0, 0);
    advanceMs(100);
    EXPECT_TRUE(toneHeard(500, nowMs() - 50, nowMs()));
}

TEST_F(ClipOps, AWaitOnAnOutputThatNoLongerAdvancesEndsAfterTheClipAndASecond)
{
    SoundClip tone = loadClip("game\\tone.bmc");
    clockSetAdvanceHook(nullptr);   // the output vanished: nothing renders
    int64_t start = nowMs();
    playClipAndWait(tone, 0, 0);
    EXPECT_GE(nowMs() - start, 300);
    // The clip's 300 ms plus a second, with 2 ms to spare. Without such a limit the wait would not
    // return, because the clip never reaches its end.
    EXPECT_LE(nowMs() - start, 1300 + 2);
}

TEST_F(ClipOps, ThreeDClipsAreMonoOnlyAndIgnoreThePan)
{
    EXPECT_EQ(nullptr, load3dClip("TestSpk\\stereo.bmc"));
    SoundClip clip = load3dClip("TestSpk\\mono.bmc");
    ASSERT_NE(nullptr, clip);
    Clip3dControl control = get3dControl(clip);
    ASSERT_NE(nullptr, control);
    set3dMinDistance(control, 10.0f);
    set3dPosition(control, 1.0f, 0.0f, 5.0f);   // ahead, a little to the right
    int64_t start = nowMs();
    // The pan asks for the side opposite to the position, so the louder channel shows which of
    // them was obeyed.
    playClip(clip, -10000, 0);                  // full left asked: ignored
    advanceMs(300);
    EXPECT_GT(toneDb(900, start + 50, start + 250, 1), toneDb(900, start + 50, start + 250, 0))
        << "heard where its position puts it, not at the pan";
    EXPECT_EQ(nullptr, get3dControl(loadClip("game\\tone.bmc"))) << "a plain clip has no 3D control";
    release3dControl(control);
    releaseClip(clip);
}

TEST_F(ClipOps, TheListenerIsHadWhileTheDeviceLives)
{
    SoundListener first = acquireListener();
    ASSERT_NE(nullptr, first);
    releaseListener(first);
    // Acquired a second time, to show that a release does not use the listener up.
    SoundListener second = acquireListener();
    EXPECT_NE(nullptr, second);
    releaseListener(second);
}

// Stands outside the fixture, whose SetUp would start a device.
TEST(ClipOpsNoDevice, WithoutADeviceEveryLoadYieldsNull)
{
    std::string dir = makeTempGameDir();
    // The file does exist, so the null results come from the lack of a device.
    writeToneClip("game\\tone.bmc", 500, 100);
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::None);
    EXPECT_EQ(0, createSoundDevice());
    EXPECT_EQ(nullptr, loadClip("game\\tone.bmc"));
    EXPECT_EQ(nullptr, load3dClip("game\\tone.bmc"));
    EXPECT_EQ(nullptr, acquireListener());
    // Called although no device was created: releasing then has to be harmless.
    releaseSoundDevice();
    removeDir(dir);
}
