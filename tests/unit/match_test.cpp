// A match heard headless on the virtual clock: when balls are launched and
// heard, how they approach and are missed, what the arrows and Ctrl do, how
// the level rises and how a match ends.
#include "match/lanes.h"
#include "match/match.h"
#include "menus/game_over.h"
#include "menus/main_menu.h"
#include "scores/best_scores.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "support/match_support.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const double FullBallDb = 20 * std::log10(BallAmplitude);   // volume 0, pan 0

class MatchTest : public ::testing::Test {
protected:
    void SetUp() override { setUpMatchGame(dir); }
    void TearDown() override
    {
        releaseSoundDevice();
        removeDir(dir);
    }

    // The part of tick k after the ramps of its changes have settled.
    int64_t settled(int k) const { return tickStartMs(k) + 20; }
    int64_t tickEnd(int k) const { return tickStartMs(k) + 100; }

    std::string dir;
};

TEST_F(MatchTest, FirstBallIsHeardFiveTicksAfterItsLaunchAndMissedInItsHundredAndSeventyNinth)
{
    seedForLanes({5, 5});
    ASSERT_EQ(startMatch(), 1);

    // Launched in tick 5 of the first match, first heard in tick 10 at -2900.
    runTicks(9);
    EXPECT_FALSE(ballHeard(0, nowMs()));
    runTick();
    int64_t onset = toneOnsetMs(BallHz, tickStartMs(10), tickEnd(10), -60);
    EXPECT_GE(onset, tickStartMs(10));
    EXPECT_LT(onset, tickStartMs(10) + 20);
    double first = ballDb(settled(10), tickEnd(10), 0);
    EXPECT_NEAR(first, FullBallDb - 29, 1.0);
    EXPECT_NEAR(ballDb(settled(10), tickEnd(10), 1), first, 0.2);   // lane 5 is centred

    // One step of +100 every sixth tick, and nothing in between.
    runTicks(6);
    EXPECT_NEAR(ballDb(settled(15), tickEnd(15), 0), first, 0.2);
    EXPECT_NEAR(ballDb(settled(16), tickEnd(16), 0) - first, 1.0, 0.2);

    // Tick 178 (t + 173) is its last step, at -100; tick 184 (t + 179) its miss.
    runTicks(177 - ticksRun(), false);
    runTicks(6);
    EXPECT_NEAR(ballDb(settled(178), tickEnd(178), 0) - first, 28.0, 0.3);
    EXPECT_FALSE(effectHeard(MissedHz, tickStartMs(178), nowMs()));
    runTick();
    int64_t missed = toneOnsetMs(MissedHz, tickStartMs(184), tickEnd(184));
    EXPECT_GE(missed, tickStartMs(184));
    EXPECT_LT(missed, tickStartMs(184) + 20);
    EXPECT_FALSE(ballHeard(settled(184), tickEnd(184)));
    EXPECT_EQ(MissCount, 1);
    EXPECT_FALSE(effectHeard(ReturnedHz, tickStartMs(178), nowMs()));
    EXPECT_FALSE(effectHeard(WrongSwingHz, tickStartMs(178), nowMs()));

    // The next ball comes at the next launch attempt, tick 185, heard in tick 190.
    runTicks(5);
    EXPECT_FALSE(ballHeard(settled(184), tickEnd(189)));
    runTick();
    EXPECT_TRUE(ballHeard(settled(190), tickEnd(190)));
    EXPECT_TRUE(toneHeard(BackgroundHz, settled(190), tickEnd(190)));
}

TEST_F(MatchTest, LaunchCountCarriesIntoTheNextMatch)
{
    seedForLanes({5, 5});
    ASSERT_EQ(startMatch(), 1);
    runTicks(7);   // a launch in tick 5, then two ticks towards the next
    pressKey(KeyEsc);
    ASSERT_EQ(GameMode, ModeGameOver);

    GameMode = ModePlaying;
    resetTickCount();
    ASSERT_EQ(startMatch(), 1);
    runTicks(8);
    // Launched in the third tick of this match, so first heard in its eighth.
    EXPECT_FALSE(ballHeard(tickStartMs(1), tickEnd(7)));
    EXPECT_TRUE(ballHeard(settled(8), tickEnd(8)));
}

TEST_F(MatchTest, SwingScoresByLevelAndNeverDropsBelowZero)
{
    const struct {
        const char* what;
        int lane;
        int level;
        int scoreBefore;
        int swingAfterTick;
        bool returned;
        int scoreAfter;
    } rows[] = {
        {"a hit at level 1", 5, 1, 0, 12, true, 10},
        {"a hit at level 8", 5, 8, 30, 12, true, 110},
        {"a hit on a ball not yet heard", 5, 1, 0, 5, true, 10},
        {"a wrong swing at level 2", 0, 2, 10, 12, false, 8},
        {"a wrong swing at level 5 from 3", 0, 5, 3, 12, false, 0},
        {"a swing with no ball in flight", 5, 3, 7, 4, false, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshMatchDir(dir);
        seedForLanes({row.lane, 10});
        ASSERT_EQ(startMatch(), 1);
        Level = row.level;
        MatchScore = row.scoreBefore;
        runTicks(row.swingAfterTick);
        bool heardBefore = ballHeard(settled(row.swingAfterTick), tickEnd(row.swingAfterTick));
        int64_t swingAt = nowMs();
        pressKey(KeyCtrl);
        advanceMs(60);

        EXPECT_EQ(MatchScore, row.scoreAfter);
        EXPECT_EQ(effectHeard(ReturnedHz, swingAt, swingAt + 20), row.returned);
        EXPECT_EQ(effectHeard(WrongSwingHz, swingAt, swingAt + 20), !row.returned);
        if (row.returned) {
            // The ball falls silent and is not heard again before the next launch's first step.
            EXPECT_FALSE(ballHeard(swingAt + 20, swingAt + 60));
        } else {
            EXPECT_EQ(ballHeard(swingAt + 20, swingAt + 60), heardBefore);
        }
        pressKey(KeyEsc);
        removeDir(dir);
    }
}

TEST_F(MatchTest, TwoLanesInReachReturnOnlyTheLowerNumbered)
{
    seedForLanes({4, 5});
    ASSERT_EQ(startMatch(), 1);
    Level = 2;
    runTicks(10);          // lane 4 launched in tick 5, lane 5 in tick 10
    pressKey(KeyLeft, 2);  // offset +400: lane 4 at -600, lane 5 at +400
    runTicks(2);
    int64_t swingAt = nowMs();
    pressKey(KeyCtrl);
    advanceMs(80);
    EXPECT_EQ(MatchScore, 20);
    EXPECT_TRUE(effectHeard(ReturnedHz, swingAt, swingAt + 20));
    // What is left sounds 4 dB weaker on the left: the ball at +400 in lane 5.
    EXPECT_NEAR(ballDb(swingAt + 20, swingAt + 80, 0) - ballDb(swingAt + 20, swingAt + 80, 1), -4.0, 0.3);

    swingAt = nowMs();
    pressKey(KeyCtrl);
    advanceMs(60);
    EXPECT_EQ(MatchScore, 40);
    EXPECT_FALSE(ballHeard(swingAt + 20, swingAt + 60));
}

TEST_F(MatchTest, ShiftingStopsOneShiftPastTheCentreForTheOuterLanes)
{
    const struct {
        const char* what;
        int vk;
        int presses;
        int lane;
        double leftOverRightDb;   // -pan / 100: where the ball is heard
        bool returned;
    } rows[] = {
        {"Left 21 times puts lane 0 at -800", KeyLeft, 21, 0, 8, false},
        {"Left 22 times puts lane 0 at -600", KeyLeft, 22, 0, 6, true},
        {"Left stops with lane 0 at +200", KeyLeft, 29, 0, -2, true},
        {"Right 21 times puts lane 10 at +800", KeyRight, 21, 10, -8, false},
        {"Right stops with lane 10 at -200", KeyRight, 29, 10, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshMatchDir(dir);
        seedForLanes({row.lane});
        ASSERT_EQ(startMatch(), 1);
        runTicks(5);
        pressKey(row.vk, row.presses);
        int64_t at = nowMs();
        advanceMs(40);
        EXPECT_NEAR(ballDb(at + 10, at + 40, 0) - ballDb(at + 10, at + 40, 1), row.leftOverRightDb, 0.3);
        int64_t swingAt = nowMs();
        pressKey(KeyCtrl);
        advanceMs(30);
        EXPECT_EQ(effectHeard(ReturnedHz, swingAt, swingAt + 20), row.returned);
        EXPECT_EQ(MatchScore, row.returned ? 10 : 0);
        pressKey(KeyEsc);
        removeDir(dir);
    }
}

TEST_F(MatchTest, ShiftingMakesAWaitingBallHeardAtOnceAndMovesItTheOtherWay)
{
    seedForLanes({2});
    ASSERT_EQ(startMatch(), 1);
    runTicks(5);   // launched in lane 2 (-3000), first step due in tick 10
    EXPECT_FALSE(ballHeard(0, nowMs()));

    int64_t at = nowMs();
    pressKey(KeyLeft);   // the ball moves right, to -2800
    advanceMs(40);
    EXPECT_NEAR(ballDb(at + 10, at + 40, 0), FullBallDb - 30, 1.0);
    EXPECT_NEAR(ballDb(at + 10, at + 40, 0) - ballDb(at + 10, at + 40, 1), 28.0, 0.5);

    at = nowMs();
    pressKey(KeyRight, 2);   // and left again, to -3200
    advanceMs(40);
    EXPECT_NEAR(ballDb(at + 10, at + 40, 0) - ballDb(at + 10, at + 40, 1), 32.0, 0.5);
}

TEST_F(MatchTest, ALaneShiftedBeyondFullSideKeepsSoundingAtItsLastPanInRange)
{
    const struct {
        const char* what;
        int vk;
        int lane;
        int loud;   // the channel the lane ends up on
    } rows[] = {
        {"lane 10 after 26 shifts Left, at +10200", KeyLeft, 10, 1},
        {"lane 0 after 26 shifts Right, at -10200", KeyRight, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshMatchDir(dir);
        seedForLanes({row.lane});
        ASSERT_EQ(startMatch(), 1);
        runTicks(5);
        pressKey(row.vk, 26);
        runTicks(4);   // ticks 6..9: still at -3000
        double before = ballDb(settled(9), tickEnd(9), row.loud);
        EXPECT_NEAR(before, FullBallDb - 30, 1.0);
        EXPECT_LT(ballDb(settled(9), tickEnd(9), 1 - row.loud), -100);   // full side
        runTick();     // tick 10: its first step still changes the loudness
        EXPECT_NEAR(ballDb(settled(10), tickEnd(10), row.loud) - before, 1.0, 0.2);
        EXPECT_LT(ballDb(settled(10), tickEnd(10), 1 - row.loud), -100);
        pressKey(KeyEsc);
        removeDir(dir);
    }
}

// Plays a match through the given ending and returns the tick it ended in.
using MatchEnding = int (*)();

int endByEsc()
{
    runTicks(8);
    pressKey(KeyEsc);
    return ticksRun();
}

int endByTenthMiss()
{
    // At level 1 one ball flies at a time: a launch every 180 ticks from
    // tick 185 on, each missed 179 ticks after its launch.
    while (MissCount < 9 && ticksRun() < 3000)
        runTicks(1, false);
    int ninth = ticksRun();
    while (GameMode == ModePlaying && ticksRun() < ninth + 200)
        runTick();
    return ticksRun();
}

TEST_F(MatchTest, EscAndTheTenthMissBothEndTheMatchAndRecordItsScore)
{
    const struct {
        const char* what;
        MatchEnding end;
    } rows[] = {
        {"Esc", endByEsc},
        {"the tenth miss", endByTenthMiss},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshMatchDir(dir);
        writePlannedClip(gameOverClipPlan());
        seedForLanes({5});
        ASSERT_EQ(startMatch(), 1);
        runTicks(5);
        pressKey(KeyCtrl);   // the first ball returned: 10 points
        ASSERT_EQ(MatchScore, 10);

        int last = row.end();
        int64_t endedAt = nowMs();
        EXPECT_EQ(GameMode, ModeGameOver);
        EXPECT_EQ(MatchScore, 10);
        if (row.end == endByTenthMiss) {
            // The match ends in the tick of the tenth miss, whose clip is
            // stopped with all the others at once.
            EXPECT_EQ(MissCount, 10);
            endedAt = tickStartMs(last);
            EXPECT_TRUE(toneHeard(BackgroundHz, tickStartMs(last - 1) + 20, endedAt));
        }
        advanceMs(200);
        // The match falls silent and the game-over clip starts.
        EXPECT_FALSE(toneHeard(BackgroundHz, endedAt + 20, endedAt + 200));
        EXPECT_FALSE(ballHeard(endedAt + 20, endedAt + 200));
        EXPECT_TRUE(planHeard(gameOverClipPlan(), endedAt, endedAt + 30));
        // An empty best.dat becomes the list 10, 0.
        EXPECT_EQ(readBestScoresIndependently(readGameFile("best.dat")), (std::vector<int32_t>{10, 0}));
        releaseClip(MessageClip);
        MessageClip = nullptr;
        removeDir(dir);
    }
}

TEST_F(MatchTest, TheTenthMissEndsTheTickAndNoLaterLaneIsVisited)
{
    writePlannedClip(gameOverClipPlan());
    seedForLanes({5});
    ASSERT_EQ(startMatch(), 1);
    runTicks(5);
    pressKey(KeyCtrl);   // 10 points
    ASSERT_EQ(MatchScore, 10);
    // Nine misses so far; in the next tick the balls of lanes 2 and 7 both
    // reach the player and the one of lane 9 takes a step.
    MissCount = 9;
    for (int lane : {2, 7, 9}) {
        Lanes[lane].active = 1;
        Lanes[lane].volume = lane == 9 ? -1000 : -100;
        Lanes[lane].stepCounter = TicksPerStep - 1;
    }
    int64_t at = nowMs();
    runTick();
    EXPECT_EQ(GameMode, ModeGameOver);
    EXPECT_EQ(MissCount, 10);
    EXPECT_TRUE(planHeard(gameOverClipPlan(), at, at + 30));
    // One end of the match, so one entry of its score on disk.
    EXPECT_EQ(readBestScoresIndependently(readGameFile("best.dat")), (std::vector<int32_t>{10, 0}));
    for (int lane : {7, 9}) {
        EXPECT_EQ(Lanes[lane].stepCounter, TicksPerStep - 1) << "lane " << lane;
        EXPECT_EQ(Lanes[lane].volume, lane == 9 ? -1000 : -100) << "lane " << lane;
    }
    releaseClip(MessageClip);
    MessageClip = nullptr;
}

TEST_F(MatchTest, AMatchOfNoPointsIsRecordedToo)
{
    const struct {
        const char* what;
        std::vector<int32_t> before;
        bool wrongSwing;
        std::vector<int32_t> after;
    } rows[] = {
        {"Esc at once, an empty best.dat", {}, false, {0, 0}},
        {"Esc at once, a list of two", {50, 20}, false, {50, 20, 0}},
        {"a wrong swing at no points, then Esc", {50, 20}, true, {50, 20, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshMatchDir(dir);
        if (!row.before.empty())
            writeGameFile("best.dat", scrambleScoreBytes(plainScoreRecords(row.before)));
        ASSERT_EQ(startMatch(), 1);
        if (row.wrongSwing)
            pressKey(KeyCtrl);
        pressKey(KeyEsc);
        EXPECT_EQ(GameMode, ModeGameOver);
        EXPECT_EQ(MatchScore, 0);
        EXPECT_EQ(readBestScoresIndependently(readGameFile("best.dat")), row.after);
        removeDir(dir);
    }
}

TEST_F(MatchTest, AFailedStartKeepsTheLastScoreAndHoldsNoSound)
{
    int idle = heldVoiceCount();
    seedForLanes({5});
    ASSERT_EQ(startMatch(), 1);
    runTicks(5);
    pressKey(KeyCtrl);
    pressKey(KeyEsc);
    ASSERT_EQ(MatchScore, 10);
    EXPECT_EQ(heldVoiceCount(), idle);

    std::remove((dir + "/level1/err.bmc").c_str());
    GameMode = ModePlaying;
    int64_t at = nowMs();
    EXPECT_EQ(startMatch(), 0);
    advanceMs(200);
    EXPECT_EQ(MatchScore, 10);
    EXPECT_EQ(heldVoiceCount(), idle);
    EXPECT_FALSE(toneHeard(BackgroundHz, at, at + 200));
}

TEST_F(MatchTest, LevelRisesWithTheBallsLaunchedAndCapsTheBallsInFlight)
{
    // A player who hears each ball at its launch, centres it and returns it,
    // so one ball is launched at every attempt: ball n in tick 5n.
    const int returnedBalls = 172;
    std::vector<int> lanes = lanesForSeed(4242, returnedBalls);
    ASSERT_EQ(startMatch(), 1);
    std::vector<int> worth(returnedBalls + 1, 0);
    for (int n = 1; n <= returnedBalls; n++) {
        runTicks(5, false);
        int before = MatchScore;
        centreLane(lanes[(size_t)n - 1]);
        pressKey(KeyCtrl);
        worth[(size_t)n] = MatchScore - before;
    }
    const struct {
        int ball;
        int points;
    } rows[] = {
        {1, 10},  {5, 10},  {6, 20},  {20, 20},  {21, 30},  {40, 30},  {41, 40},  {60, 40},
        {61, 50}, {90, 50}, {91, 60}, {130, 60}, {131, 70}, {170, 70}, {171, 80}, {172, 80},
    };
    for (const auto& row : rows)
        EXPECT_EQ(worth[(size_t)row.ball], row.points) << "ball " << row.ball;
    EXPECT_EQ(MissCount, 0);

    // Left alone at level 8, the field fills to eight balls and no more.
    runTicks(60, false);
    EXPECT_EQ(Level, 8);
    EXPECT_EQ(countActiveBalls(), 8);
    EXPECT_EQ(BallsLaunched, returnedBalls + 8);
}

// Runs ticks until GameMode is mode (at most n); true when it got there.
bool tickUntilMode(int32_t mode, int n)
{
    for (int i = 0; i < n && GameMode != mode; i++)
        runTick();
    return GameMode == mode;
}

TEST_F(MatchTest, AMatchPlayedFromTheMenuIsAnnouncedKeptAndBrowsable)
{
    // Each ending returns the virtual time at which the match ended.
    const struct {
        const char* what;
        int64_t (*end)();
    } rows[] = {
        {"Esc",
         [] {
             runTicks(3);
             int64_t at = nowMs();
             pressKey(KeyEsc);
             return at;
         }},
        {"the tenth miss", [] { return tickStartMs(endByTenthMiss()); }},
    };
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        freshMatchDir(dir);
        GameMode = ModeMenu;
        writePlannedClip(gameOverClipPlan());
        releaseMenuClips();
        ASSERT_GE(enterMenuForTest(), 0);
        runTicks(30);   // the opening prompt
        seedForLanes({5});

        // Enter on the start-game item: the match begins with its background.
        resetTickCount();
        routeKeyDown(KeyEnter);
        ASSERT_EQ(GameMode, ModePlaying);
        runTicks(5);
        EXPECT_TRUE(toneHeard(BackgroundHz, settled(1), tickEnd(5)));
        pressKey(KeyCtrl);   // lane 5, centred: 10 points
        int64_t endedAt = row.end();
        EXPECT_EQ(GameMode, ModeGameOver);

        // Game over, then the final score by itself, then the menu.
        ASSERT_TRUE(tickUntilMode(ModeFinalScore, 20));
        EXPECT_TRUE(planHeard(gameOverClipPlan(), endedAt, endedAt + 30));
        int64_t announced = nowMs() - 100;
        ASSERT_TRUE(tickUntilMode(ModeMenu, 60));
        int64_t back = nowMs();
        advanceMs(400);
        std::vector<int> said;
        for (int i : {30, 10, 33, 0, 1})
            said.push_back(planOnset(numberBankClipPlan(i), announced, nowMs()) >= 0);
        EXPECT_EQ(said, (std::vector<int>{1, 1, 1, 0, 0}));   // "ten points"
        EXPECT_FALSE(toneHeard(BackgroundHz, endedAt + 20, nowMs()));
        EXPECT_EQ(readBestScoresIndependently(readGameFile("best.dat")), (std::vector<int32_t>{10, 0}));
        // The menu is back with its music, and says its current item.
        EXPECT_EQ(MenuIndex, MenuStartGame);
        EXPECT_LE(planOnset(menuClipPlan(MenuStartGame), back - 100, nowMs()), back + 10);
        EXPECT_TRUE(steadyToneHeard(MusicBodyHz, back + 250, nowMs()) || steadyToneHeard(MusicHeadHz, back + 250, nowMs()));

        // The best-score item speaks the list from the file.
        walkMenuTo(MenuViewTop10);
        int64_t browsed = nowMs();
        routeKeyDown(KeyEnter);
        ASSERT_EQ(GameMode, ModeTopScores);
        for (int i = 0; i < 40 && ActiveFlag == 1; i++)
            runTick();
        EXPECT_TRUE(planHeard(numberBankClipPlan(31), browsed, nowMs()));
        EXPECT_TRUE(planHeard(numberBankClipPlan(10), browsed, nowMs()));
        routeKeyDown(KeyEsc);
        EXPECT_EQ(GameMode, ModeMenu);
        releaseClip(MessageClip);
        MessageClip = nullptr;
        removeDir(dir);
    }
    releaseNumberBank();
    releaseMenuClips();
}

}  // namespace
