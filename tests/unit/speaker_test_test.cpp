// The speaker test chosen from the menu: four 3D clips in turn, a second of
// menu music after each, then the menu back.
#include "menus/main_menu.h"
#include "shell/modes.h"
#include "sound/speaker_test.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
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
