// Routing of keys and ticks to the mode in charge, heard or seen through the
// real modes: the tick gate, the arrow exchange, the quit result.
#include "match/lanes.h"
#include "match/match.h"
#include "menus/main_menu.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "support/match_support.h"
#include "support/menus_support.h"
#include "support/shell_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

// Sends keys and ticks in through routeKeyDown, routeTick and mainWindowEvent and reads the
// outcome from the globals GameMode, MenuIndex and MainWindowClosing, or from the sound produced.
// The fixture writes the menu, number and goodbye clips before it loads the menu and the number
// bank, since loading reads those files. Routing follows GameMode, so a test picks the mode in
// charge by setting it or by walking the menu. The arrow test needs a running match and makes its
// own set-up without the fixture.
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
    // One condition changes at a time: the right timer with the gate shut, the gate open with a
    // wrong timer, then both right.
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
    // Stays 0 to the end of the test, so each key below gets through with the tick gate shut.
    ActiveFlag = 0;
    EXPECT_EQ(1, routeKeyDown(KeyEsc));
    EXPECT_EQ(ModeIntro, GameMode) << "the intro ignores Esc";
    EXPECT_EQ(1, routeKeyDown(KeyCtrl));
    EXPECT_EQ(ModeMenu, GameMode);
    EXPECT_EQ(0, MenuIndex);
    // MenuIndex goes from 0 to 1 only if the mode is looked up anew for this key, not remembered
    // from the one before.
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
        // The modes are set directly, without being entered, so any sound in these 500 ms would
        // come from a tick.
        EXPECT_LT(rmsDb(from, nowMs()), -90) << mode;
    }
}

TEST_F(Dispatch, QuitFromTheMenuClosesOnlyAfterTheGoodbyeHasPlayed)
{
    enterMenuForTest();
    int64_t start = nowMs();
    // 0 is the result that closes the window. The call itself lets the goodbye play, so the clock
    // has moved on when it returns.
    EXPECT_EQ(0, routeKeyDown(KeyEsc));
    PlannedClip goodbye = exitClipPlan();
    EXPECT_GE(nowMs() - start, goodbye.ms) << "the goodbye played to its end first";
    // The 20 ms margins keep the clip's edges out of the check: a 500 ms goodbye is looked for
    // from 20 to 480 ms after the key.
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

// Every way out of a side mode hands back to the menu, and none of them, nor
// any key pressed meanwhile, closes the window: the side modes' results are
// not the menu's.
TEST_F(Dispatch, NoKeyOfASideModeClosesTheWindow)
{
    const struct {
        const char* what;
        int item;
        std::vector<int> keys;
    } rows[] = {
        {"Esc in learn sounds", MenuLearnSounds, {KeyEsc}},
        {"keys during the final score", MenuFinalScore, {KeyEsc, KeyEnter, KeyDown}},
        {"Esc twice in the best-score list", MenuViewTop10, {KeyEsc, KeyEsc}},
        {"Enter on the best-score list's closing entry", MenuViewTop10, {KeyEsc, KeyUp, KeyEnter}},
        {"N in the send-score dialogue", MenuSendScore, {KeyN}},
        {"Esc in the send-score dialogue", MenuSendScore, {KeyEnter, KeyEsc}},
        {"Y in the send-score dialogue without config.dat", MenuSendScore, {KeyY}},
    };
    writeLearnClips();
    writeToneClip("game\\check_connected.bmc", 7000, 300);
    writeToneClip("game\\sending_score.bmc", 7100, 300);
    writeToneClip("game\\say_config_first.bmc", 7200, 300);
    writeGameFile("best.dat", {});
    installFakeWindow();
    MatchScore = 40;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // These globals and the menu clips outlive a row, so each row starts from an open window
        // and a menu entered anew.
        MainWindowClosing = 0;
        releaseMenuClips();
        enterMenuForTest();
        walkMenuTo(row.item);
        int64_t from = nowMs();
        // Keys come in at the window's event handler here, not at routeKeyDown, so the row also
        // covers what the window does with each result.
        mainWindowEvent(WindowEvent{WindowEventKind::KeyDown, KeyEnter});
        EXPECT_NE(GameMode, ModeMenu);
        for (int vk : row.keys) {
            advanceMs(50);
            mainWindowEvent(WindowEvent{WindowEventKind::KeyDown, vk});
        }
        // Some ways out need ticks to finish. A count of 100 means the menu never came back.
        EXPECT_LT(tickUntilModeIs(ModeMenu, 100), 100) << "back in the menu";
        // Gives a late close or a late goodbye time to show before both are checked.
        advanceMs(200);
        EXPECT_EQ(MainWindowClosing, 0);
        // The search starts before the Enter that opened the mode, so it covers the whole visit.
        EXPECT_FALSE(planHeard(exitClipPlan(), from, nowMs())) << "no goodbye";
    }
}

TEST(DispatchArrows, LeftAndRightAreExchangedOnlyUntilStartUpSucceeds)
{
    // Without the fixture there is no TearDown: setUpMatchGame fills in the directory and the test
    // removes it at its end.
    std::string dir;
    setUpMatchGame(dir);
    GameMode = ModePlaying;
    ASSERT_EQ(1, startMatch());
    // The checks are relative to the pan the match starts with, so they do not depend on its
    // value.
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
    // Two unexchanged Left presses add 200 each: from home - 200 through home to home + 200. The
    // Right press below takes 200 off again.
    EXPECT_EQ(home + 200, Lanes[0].pan);
    routeKeyDown(KeyRight);
    EXPECT_EQ(home, Lanes[0].pan);
    removeDir(dir);
}
