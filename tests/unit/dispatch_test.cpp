// Routing of keys and ticks to the mode in charge, heard or seen through the
// real modes: the tick gate, the arrow exchange, the quit result.
#include "match/lanes.h"
#include "match/match.h"
#include "menus/main_menu.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "support/match_support.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(1, startHeadlessSound());
        writeMenuClips();
        writeNumberBankClips();
        writePlannedClip(exitClipPlan());
        ASSERT_EQ(1, loadMenuClips());
        ASSERT_EQ(1, loadNumberBank());
    }
    void TearDown() override { removeDir(dir); }
    std::string dir;
};

TEST_F(Dispatch, TicksReachTheModeOnlyThroughTheTickTimerWhileActive)
{
    // The intro without its clip moves on to the menu at its first tick.
    GameMode = ModeIntro;
    ActiveFlag = 0;
    routeTick(TickTimerId);
    EXPECT_EQ(ModeIntro, GameMode) << "no tick while ActiveFlag is 0";
    ActiveFlag = 1;
    routeTick(2);
    EXPECT_EQ(ModeIntro, GameMode) << "only timer 1 is a tick";
    routeTick(TickTimerId);
    EXPECT_EQ(ModeMenu, GameMode);
}

TEST_F(Dispatch, KeysAreDispatchedWhateverTheTickGateAndTheNextEventGoesToTheNewMode)
{
    GameMode = ModeIntro;
    ActiveFlag = 0;
    EXPECT_EQ(1, routeKeyDown(KeyEsc));
    EXPECT_EQ(ModeIntro, GameMode) << "the intro ignores Esc";
    EXPECT_EQ(1, routeKeyDown(KeyCtrl));
    EXPECT_EQ(ModeMenu, GameMode);
    EXPECT_EQ(0, MenuIndex);
    EXPECT_EQ(1, routeKeyDown(KeyDown));
    EXPECT_EQ(1, MenuIndex) << "the key after the change went to the menu";
}

TEST_F(Dispatch, TicksDoNothingInTheModesWithoutATickHandler)
{
    for (int32_t mode : {ModeTestSpeakers, ModeLearnSounds, ModeSendScore}) {
        GameMode = mode;
        ActiveFlag = 1;
        int64_t from = nowMs();
        for (int i = 0; i < 5; i++) {
            routeTick(TickTimerId);
            advanceMs(100);
        }
        EXPECT_EQ(mode, GameMode);
        EXPECT_LT(rmsDb(from, nowMs()), -90) << mode;
    }
}

TEST_F(Dispatch, QuitFromTheMenuClosesOnlyAfterTheGoodbyeHasPlayed)
{
    enterMenuForTest();
    int64_t start = nowMs();
    EXPECT_EQ(0, routeKeyDown(KeyEsc));
    PlannedClip goodbye = exitClipPlan();
    EXPECT_GE(nowMs() - start, goodbye.ms) << "the goodbye played to its end first";
    EXPECT_TRUE(planHeard(goodbye, start + 20, start + goodbye.ms - 20));
}

TEST_F(Dispatch, LeavingASideModeNeverClosesTheWindow)
{
    writeLearnClips();
    enterMenuForTest();
    walkMenuTo(3);
    EXPECT_EQ(1, routeKeyDown(KeyEnter));
    ASSERT_EQ(ModeLearnSounds, GameMode);
    EXPECT_EQ(1, routeKeyDown(KeyEsc)) << "learnSoundsKey's 0 does not close";
    EXPECT_EQ(ModeMenu, GameMode);
}

TEST(DispatchArrows, LeftAndRightAreExchangedOnlyUntilStartUpSucceeds)
{
    std::string dir;
    setUpMatchGame(dir);
    GameMode = ModePlaying;
    ASSERT_EQ(1, startMatch());
    int32_t home = Lanes[0].pan;

    StraightArrows = 0;
    routeKeyDown(KeyLeft);   // arrives as Right: the field moves left
    EXPECT_EQ(home - 200, Lanes[0].pan);
    routeKeyUp(KeyLeft);     // releases do nothing
    routeKeyDown(KeyUp);     // never exchanged, and no effect in a match
    EXPECT_EQ(home - 200, Lanes[0].pan);

    StraightArrows = 1;
    routeKeyDown(KeyLeft);
    routeKeyDown(KeyLeft);
    EXPECT_EQ(home + 200, Lanes[0].pan);
    routeKeyDown(KeyRight);
    EXPECT_EQ(home, Lanes[0].pan);
    removeDir(dir);
}
