// The game-over clip after a match and its hand-over to the final score,
// and the goodbye played to its end.
#include "menus/game_over.h"
#include "menus/main_menu.h"
#include "match/match.h"
#include "speech/number_bank.h"
#include "shell/modes.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

// Follows the game-over clip from startGameOver until a tick or Ctrl hands over to the final
// score, and the goodbye that playExitMessage plays before it returns. The clip in play is held in
// the global MessageClip, which must be null again afterwards, with the voice count back where it
// was. The fixture writes no clips, so a test that writes none is the missing-file case. Ticks get
// through only because SetUp opens the gate with ActiveFlag.
class GameOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        // Lets KeyLeft and KeyRight reach the mode unexchanged.
        StraightArrows = 1;
        // As a match leaves it: the gate open and the mode set by the match.
        ActiveFlag = 1;
        GameMode = ModeGameOver;
    }
    void TearDown() override
    {
        // Runs after every test, including those that loaded neither the menu clips nor the number
        // bank, so both releases must cope with nothing loaded.
        releaseMenuClips();
        releaseNumberBank();
        removeDir(dir);
    }
    std::string dir;
};

TEST_F(GameOverTest, ClipPlaysToItsEndThenTheFinalScoreFollows)
{
    PlannedClip over = gameOverClipPlan();
    writePlannedClip(over);
    int before = heldVoiceCount();
    int64_t start = nowMs();
    startGameOver();
    EXPECT_EQ(ActiveFlag, 1);
    advanceMs(100);
    // Ctrl is left out because it is the key that cuts the clip. These keys count as handled but
    // change nothing.
    for (int vk : {KeyEsc, KeyEnter, KeyUp, KeyDown, KeyLeft, KeyRight, KeyY}) {
        EXPECT_EQ(routeKeyDown(vk), 1);
        EXPECT_EQ(GameMode, ModeGameOver);
    }
    int ticks = tickUntilModeIs(ModeFinalScore, 20);
    EXPECT_LT(ticks, 20);
    int64_t left = nowMs();
    EXPECT_EQ(MessageClip, nullptr);
    EXPECT_EQ(heldVoiceCount(), before);
    EXPECT_GE(left, start + over.ms);
    // The mode changes at a tick, not at the very end of the clip, hence the slack: a 1000 ms clip
    // hands over between 1000 and 1200 ms.
    EXPECT_LE(left, start + over.ms + 200);
    EXPECT_LE(planOnset(over, start, left), start + 10);
    // Sound in the last 30 ms shows that none of the keys above cut the clip short.
    EXPECT_TRUE(planHeard(over, start + over.ms - 30, start + over.ms));
}

TEST_F(GameOverTest, CtrlCutsTheClipAndHandsOverAtOnce)
{
    PlannedClip over = gameOverClipPlan();
    writePlannedClip(over);
    int before = heldVoiceCount();
    startGameOver();
    advanceMs(200);
    int64_t cut = nowMs();
    EXPECT_EQ(routeKeyDown(KeyCtrl), 1);
    // No tick has run since the clip started, so the key press alone made the change.
    EXPECT_EQ(GameMode, ModeFinalScore);
    EXPECT_EQ(MessageClip, nullptr);
    EXPECT_EQ(heldVoiceCount(), before);
    advanceMs(300);
    // The first 10 ms after the cut are left out, to let the sound die away.
    EXPECT_FALSE(planHeard(over, cut + 10, nowMs()));
}

TEST_F(GameOverTest, MissingClipGoesOnToTheFinalScoreAtTheFirstTick)
{
    int64_t start = nowMs();
    startGameOver();
    EXPECT_EQ(MessageClip, nullptr);
    // The gate has to stay open even without a clip, since the tick below is what moves the game
    // on.
    EXPECT_EQ(ActiveFlag, 1);
    tickOnce();
    EXPECT_EQ(GameMode, ModeFinalScore);
    EXPECT_LT(rmsDb(start, nowMs()), -80.0);
}

TEST_F(GameOverTest, GoodbyePlaysToItsEndBeforeReturning)
{
    PlannedClip goodbye = exitClipPlan();
    writePlannedClip(goodbye);
    int before = heldVoiceCount();
    int64_t start = nowMs();
    playExitMessage();
    int64_t back = nowMs();
    EXPECT_GE(back - start, goodbye.ms);
    // An 800 ms goodbye has to return between 800 and 820 ms: neither before its end nor long
    // after it.
    EXPECT_LE(back - start, goodbye.ms + 20);
    EXPECT_TRUE(planHeard(goodbye, back - 30, back));
    EXPECT_EQ(MessageClip, nullptr);
    EXPECT_EQ(heldVoiceCount(), before);
}

TEST_F(GameOverTest, MissingGoodbyeReturnsAtOnce)
{
    int64_t start = nowMs();
    playExitMessage();
    // The clock must not move at all: with no clip there is nothing to wait for.
    EXPECT_EQ(nowMs(), start);
    EXPECT_EQ(MessageClip, nullptr);
}

TEST_F(GameOverTest, AfterAMatchTheScoreIsSaidAndTheMenuComesBackWithItsMusic)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    enterMenuForTest();
    // As a match leaves the menu: start game chosen, menu sound stopped.
    MenuIndex = MenuStartGame;
    stopMenuClips();
    stopMenuMusic();
    GameMode = ModeGameOver;
    // 21 is spoken as two clips, 20 and 1, so the checks below look for both between the lead-in
    // and the end.
    MatchScore = 21;
    PlannedClip over = gameOverClipPlan();
    writePlannedClip(over);
    int64_t start = nowMs();
    startGameOver();
    // The 80 ticks have to cover two modes, the game-over clip and then the spoken score.
    int ticks = tickUntilModeIs(ModeMenu, 80);
    EXPECT_LT(ticks, 80);
    // Time runs on after the menu is back, so that the start of the music falls before end, where
    // the searches stop.
    advanceMs(1300);
    int64_t end = nowMs();
    int64_t leadIn = planOnset(numberBankClipPlan(BankSayFinalScore), start, end);
    EXPECT_GE(leadIn, start + over.ms);
    EXPECT_LE(leadIn, start + over.ms + 110);
    EXPECT_TRUE(planHeard(numberBankClipPlan(20), leadIn, end));
    EXPECT_TRUE(planHeard(numberBankClipPlan(1), leadIn, end));
    int64_t points = planOnset(numberBankClipPlan(BankPoints), leadIn, end);
    ASSERT_GT(points, leadIn);
    // A second after the points the music begins again from its start,
    // with the start-game item.
    int64_t music = steadyToneOnsetMs(MusicHeadHz, start, end, -40.0);
    // With the points at 5000 ms and a clip of 400 ms, the music may start from 6390 to 6520 ms.
    EXPECT_GE(music, points + numberBankClipPlan(BankPoints).ms + 1000 - 10);
    EXPECT_LE(music, points + numberBankClipPlan(BankPoints).ms + 1000 + 120);
    // The body tone before this moment would mean that the old music had kept playing or was taken
    // up in the middle.
    EXPECT_FALSE(steadyToneHeard(MusicBodyHz, start, music));
    EXPECT_TRUE(musicFollowsLoop(music, music, end));
    EXPECT_LE(planOnset(menuClipPlan(MenuStartGame), music, end), music + 10);
    EXPECT_EQ(GameMode, ModeMenu);
}
