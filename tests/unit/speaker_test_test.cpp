// The speaker test chosen from the menu: four 3D clips in turn, a second of
// menu music after each, then the menu back.
#include "menus/main_menu.h"
#include "shell/modes.h"
#include "sound/clips.h"
#include "sound/speaker_test.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/menus_support.h"
#include "support/shell_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <string>

class SpeakerTestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        musicStart = enterMenuForTest();
        ASSERT_GE(musicStart, 0);
        walkMenuTo(MenuTestSpeakers);
        voicesInMenu = heldVoiceCount();
    }
    void TearDown() override
    {
        releaseMenuClips();
        removeDir(dir);
    }
    bool noTestClipHeard(int64_t from, int64_t to)
    {
        for (int i = 0; i < SpeakerTestClipCount; i++)
            if (steadyToneHeard(speakerClipPlan(i).hz, from, to))
                return false;
        return true;
    }
    void expectNothingHeld()
    {
        EXPECT_EQ(heldVoiceCount(), voicesInMenu);
        for (const SpeakerTestClip& record : SpeakerTestClips) {
            EXPECT_EQ(record.clip, nullptr);
            EXPECT_EQ(record.control, nullptr);
        }
    }
    // One run from the menu's Enter; checks the order, the pauses and the
    // menu coming back, and returns when the run began.
    int64_t runFromMenu()
    {
        int64_t pressed = nowMs();
        EXPECT_EQ(routeKeyDown(KeyEnter), 1);
        int64_t back = nowMs();
        advanceMs(500);
        EXPECT_EQ(GameMode, ModeMenu);
        EXPECT_EQ(MenuIndex, MenuTestSpeakers);

        int64_t expected = pressed;
        for (int i = 0; i < SpeakerTestClipCount; i++) {
            PlannedClip clip = speakerClipPlan(i);
            int64_t onset = steadyToneOnsetMs(clip.hz, pressed, back, -40.0);
            EXPECT_NEAR((double)onset, (double)expected, 20.0) << clip.name;
            int64_t end = expected + clip.ms;
            // The pause after it: only the menu music.
            EXPECT_TRUE(noTestClipHeard(end + 20, end + 980)) << clip.name;
            EXPECT_TRUE(noMenuItemHeard(pressed + 10, end + 980)) << clip.name;
            expected = end + SpeakerTestPauseMs;
        }
        EXPECT_NEAR((double)back, (double)expected, 20.0);
        // Then the test-speakers item is said again.
        EXPECT_LE(planOnset(menuClipPlan(MenuTestSpeakers), back, nowMs()), back + 10);
        EXPECT_TRUE(musicFollowsLoop(musicStart, musicStart, nowMs()));
        return pressed;
    }
    std::string dir;
    int64_t musicStart = 0;
    int voicesInMenu = 0;
};

TEST_F(SpeakerTestTest, FourClipsInOrderEachFollowedByASecondOfMusic)
{
    writeSpeakerClips();
    runFromMenu();
    expectNothingHeld();
}

TEST_F(SpeakerTestTest, EachClipComesFromItsSide)
{
    writeSpeakerClips();
    int64_t pressed = runFromMenu();
    int64_t t = pressed;
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        PlannedClip clip = speakerClipPlan(i);
        double left = toneDb(clip.hz, t + 30, t + clip.ms - 30, 0);
        double right = toneDb(clip.hz, t + 30, t + clip.ms - 30, 1);
        bool onTheLeft = (i % 2) == 0;
        if (onTheLeft)
            EXPECT_GT(left, right + 2.0) << clip.name << " left " << left << " right " << right;
        else
            EXPECT_GT(right, left + 2.0) << clip.name << " left " << left << " right " << right;
        t += clip.ms + SpeakerTestPauseMs;
    }
}

// Front from back: a clip ahead on the left and one behind on the left
// reach the ears at about the same level difference, but the head and the
// outer ears colour them differently. Every test clip here is its plan tone
// plus a comb of tones across the range where that colouring lies, and each
// is heard as the same clip placed at its point by the listener's 3D
// rendering sounds, not as one at the mirror point across the ears' axis.
constexpr double CombHz[] = {1500, 3200, 4500, 5600, 6400, 8000, 10000};   // clear of the menu's tones

void writeSpeakerCombClips()
{
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        PlannedClip plan = speakerClipPlan(i);
        std::vector<uint8_t> samples;
        int frames = 22050 * plan.ms / 1000;
        for (int f = 0; f < frames; f++) {
            double v = PlanAmplitude * std::sin(2 * M_PI * plan.hz * f / 22050.0);
            for (double hz : CombHz)
                v += 0.04 * std::sin(2 * M_PI * hz * f / 22050.0 + hz);
            int16_t s16 = (int16_t)std::lround(v * 32767);
            samples.push_back((uint8_t)(s16 & 0xFF));
            samples.push_back((uint8_t)((s16 >> 8) & 0xFF));
        }
        writeClipFile(plan.name, makeWave(samples, 1, 22050, 16));
    }
}

// Each comb tone in each ear, dB, over [from, to).
std::vector<double> combHeard(int64_t from, int64_t to)
{
    std::vector<double> heard;
    for (int ear = 0; ear < 2; ear++)
        for (double hz : CombHz)
            heard.push_back(toneDb(hz, from, to, ear));
    return heard;
}

double widestDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double widest = 0;
    for (size_t i = 0; i < a.size(); i++)
        widest = std::max(widest, std::fabs(a[i] - b[i]));
    return widest;
}

// The clip file played once as a 3D clip at (x, 0, z), as the test places it.
std::vector<double> combPlacedAt(const char* file, int ms, float x, float z)
{
    SoundClip clip = load3dClip(file);
    Clip3dControl control = get3dControl(clip);
    EXPECT_NE(control, nullptr);
    set3dMinDistance(control, 10.0f);
    set3dPosition(control, x, 0.0f, z);
    int64_t start = nowMs();
    playClip(clip, 0, 0);
    advanceMs(ms + 50);
    release3dControl(control);
    releaseClip(clip);
    return combHeard(start + 50, start + ms - 50);
}

TEST_F(SpeakerTestTest, EachClipIsHeardAtItsOwnPointFrontAndBackIncluded)
{
    // Ahead a little to the left and right, behind on the left and right.
    const struct {
        float x, z;
    } points[SpeakerTestClipCount] = {{-1.0f, 5.0f}, {1.0f, 5.0f}, {-8.0f, -5.0f}, {8.0f, -5.0f}};
    writeSpeakerCombClips();
    int64_t t = runFromMenu();
    std::vector<std::vector<double>> run;
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        PlannedClip clip = speakerClipPlan(i);
        run.push_back(combHeard(t + 50, t + clip.ms - 50));
        t += clip.ms + SpeakerTestPauseMs;
    }
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        PlannedClip clip = speakerClipPlan(i);
        std::vector<double> there = combPlacedAt(clip.name, clip.ms, points[i].x, points[i].z);
        std::vector<double> mirror = combPlacedAt(clip.name, clip.ms, points[i].x, -points[i].z);
        EXPECT_LT(widestDifference(run[(size_t)i], there), 1.0) << clip.name;
        EXPECT_GT(widestDifference(run[(size_t)i], mirror), 3.0) << clip.name;
    }
}

TEST_F(SpeakerTestTest, TwoRunsInARowLeaveNothingHeld)
{
    writeSpeakerClips();
    runFromMenu();
    expectNothingHeld();
    runFromMenu();
    expectNothingHeld();
}

TEST_F(SpeakerTestTest, AClipThatCannotBeHadPlaysNothing)
{
    const struct {
        const char* why;
        bool stereoInstead;
    } cases[] = {{"missing", false}, {"two channels", true}};
    for (const auto& c : cases) {
        writeSpeakerClips();
        std::remove((dir + "/TestSpk/f_right1.bmc").c_str());
        if (c.stereoInstead)
            writeClipFile("TestSpk\\f_right1.bmc", makeToneWave(speakerClipPlan(3).hz, 300, 2));
        GameMode = ModeMenu;
        int64_t pressed = nowMs();
        EXPECT_EQ(routeKeyDown(KeyEnter), 1);
        EXPECT_EQ(nowMs(), pressed) << c.why;   // nothing played, nothing waited
        EXPECT_EQ(GameMode, ModeMenu) << c.why;
        advanceMs(600);
        EXPECT_TRUE(noTestClipHeard(pressed, nowMs())) << c.why;
        EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs())) << c.why;
        EXPECT_TRUE(musicFollowsLoop(musicStart, musicStart, nowMs())) << c.why;
        expectNothingHeld();
    }
}

TEST_F(SpeakerTestTest, KeysPressedAfterTheTestReachTheMenu)
{
    writeSpeakerClips();
    EXPECT_EQ(routeKeyDown(KeyEnter), 1);
    advanceMs(100);
    int64_t pressed = nowMs();
    routeKeyDown(KeyDown);
    advanceMs(200);
    EXPECT_EQ(MenuIndex, MenuLearnSounds);
    EXPECT_LE(planOnset(menuClipPlan(MenuLearnSounds), pressed, nowMs()), pressed + 10);
}

// The whole program on the fake window layer: keys pressed while the test
// holds the program wait, and reach the menu in order once it is over.
TEST(SpeakerTestInTheWindow, KeysPressedDuringTheTestReachTheMenuAfterItInOrder)
{
    std::string dir = makeTempGameDir();
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    installFakeWindow();
    installFakeJoystick();
    LocateGameDirectory = [] { return 1; };
    writeStartupClips();
    writeSpeakerClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(200, WindowEventKind::KeyDown, KeyCtrl);    // the intro cut short: the menu
    scriptEvent(300, WindowEventKind::KeyDown, KeyDown);    // start game
    scriptEvent(400, WindowEventKind::KeyDown, KeyDown);    // test speakers
    scriptEvent(500, WindowEventKind::KeyDown, KeyEnter);   // the test, until 6000 ms
    scriptEvent(1000, WindowEventKind::KeyDown, KeyDown);
    scriptEvent(2500, WindowEventKind::KeyDown, KeyCtrl);
    scriptEvent(3000, WindowEventKind::KeyDown, KeyDown);
    scriptEvent(8000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);

    // The four clips, each in its turn: the keys cut nothing short.
    int64_t expected = 500;
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        PlannedClip clip = speakerClipPlan(i);
        EXPECT_NEAR((double)steadyToneOnsetMs(clip.hz, expected - 50, expected + 100, -40.0), (double)expected, 20.0)
            << clip.name;
        EXPECT_TRUE(steadyToneHeard(clip.hz, expected + clip.ms - 40, expected + clip.ms - 10)) << clip.name;
        expected += clip.ms + SpeakerTestPauseMs;
    }
    // Then both Downs at once: learn sounds is passed over and the
    // final-score item (position 4, 700 Hz) is said as the test ends.
    const double TestSpeakersHz = 500, LearnSoundsHz = 600, FinalScoreHz = 700;
    EXPECT_EQ(steadyToneOnsetMs(TestSpeakersHz, 520, 8000, -40.0), -1);   // said at 400, cut at 500
    EXPECT_EQ(steadyToneOnsetMs(LearnSoundsHz, 0, 8000, -40.0), -1);
    int64_t said = steadyToneOnsetMs(FinalScoreHz, 0, 8000, -40.0);
    EXPECT_GE(said, expected - 20);
    EXPECT_LE(said, expected + 20);
    removeDir(dir);
}

