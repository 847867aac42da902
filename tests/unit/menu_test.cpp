// The intro and the main menu, driven headless through the shell's routing
// and heard in the virtual capture.
#include "match/match.h"
#include "menus/intro.h"
#include "menus/main_menu.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "support/match_support.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Each case runs against real clip files in a fresh temporary directory, with time moving on a
// clock the test itself advances. A case writes the clips it needs, puts the shell into a mode,
// sends keys through routeKeyDown or lets ticks run, and then asks the capture what sounded
// between two moments taken from nowMs. Clips, mode, menu index and score are globals shared by
// the whole program, so a case sets the ones it depends on before it acts. Expected sounds are
// described by plans, which carry the length that the timing checks use.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
    }
    void TearDown() override
    {
        releaseMenuClips();
        releaseNumberBank();
        removeDir(dir);
    }
    std::string dir;
};

// Clip names may use backslashes, which are not separators on the host, so they are turned into
// slashes: "a\b" becomes "a/b". A plain name comes back unchanged.
static std::string hostName(const char* name)
{
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    return n;
}

TEST_F(MenuTest, AMissingMenuClipHoldsNothing)
{
    // Voices held before loading are the baseline, so the checks measure what the load adds and
    // not an absolute count.
    int before = heldVoiceCount();
    for (int missing = 0; missing < MenuClipCount; missing++) {
        // The whole set is written again on every pass, because the previous pass deleted one
        // file. Exactly one clip is therefore missing each time.
        writeMenuClips();
        std::remove((dir + "/" + hostName(MenuClipNames[missing])).c_str());
        EXPECT_EQ(loadMenuClips(), 0) << MenuClipNames[missing];
        // Loading is all or nothing: clips read before the missing one must be given back too,
        // wherever in the order the gap falls.
        for (int i = 0; i < MenuClipCount; i++)
            EXPECT_EQ(MenuClips[i], nullptr) << MenuClipNames[missing];
        EXPECT_EQ(heldVoiceCount(), before) << MenuClipNames[missing];
    }
    writeMenuClips();
    EXPECT_EQ(loadMenuClips(), 1);
    EXPECT_EQ(heldVoiceCount(), before + MenuClipCount);
    releaseMenuClips();
    // The second release must be harmless, since TearDown also releases the clips after a test
    // that has already done so.
    releaseMenuClips();
    EXPECT_EQ(heldVoiceCount(), before);
}

TEST_F(MenuTest, IntroIgnoresEveryKeyButCtrlAndEndsIntoTheMenu)
{
    writeMenuClips();
    ASSERT_EQ(loadMenuClips(), 1);
    PlannedClip intro = introClipPlan();
    writePlannedClip(intro);
    StraightArrows = 1;
    GameMode = ModeIntro;
    ActiveFlag = 1;
    int64_t start = nowMs();
    playIntro();
    advanceMs(100);
    // The keys that drive the menu are tried here, Esc and Enter included. A result of 1 means the
    // shell goes on running, in contrast to the 0 that closing gives.
    for (int vk : {KeyEsc, KeyEnter, KeyDown, KeyUp, KeyLeft, KeyY}) {
        EXPECT_EQ(routeKeyDown(vk), 1);
        EXPECT_EQ(GameMode, ModeIntro);
    }
    // The limit of 30 ticks keeps a stuck intro from hanging the test; reaching it counts as
    // failure on the next line.
    int ticks = tickUntilModeIs(ModeMenu, 30);
    EXPECT_LT(ticks, 30);
    int64_t entered = nowMs();
    advanceMs(200);
    EXPECT_EQ(IntroClip, nullptr);
    // The intro was heard to its very end, then the menu began after it.
    EXPECT_TRUE(planHeard(intro, start + intro.ms - 30, start + intro.ms));
    // The 10 ms after the nominal end is slack for the edge of the clip; from there on the intro
    // must be silent.
    EXPECT_FALSE(planHeard(intro, start + intro.ms + 10, nowMs()));
    int64_t prompt = planOnset(menuClipPlan(MenuPrompt), start, nowMs());
    // The prompt may not overlap the intro and may lag its end by at most 110 ms. With a 2000 ms
    // intro started at 0, it has to begin between 2000 and 2110.
    EXPECT_GE(prompt, start + intro.ms);
    EXPECT_LE(prompt, start + intro.ms + 110);
    EXPECT_TRUE(steadyToneHeard(MusicHeadHz, entered, entered + 100));
}

TEST_F(MenuTest, CtrlCutsTheIntroAndStartsTheMenuAtOnce)
{
    writeMenuClips();
    ASSERT_EQ(loadMenuClips(), 1);
    PlannedClip intro = introClipPlan();
    writePlannedClip(intro);
    GameMode = ModeIntro;
    ActiveFlag = 1;
    playIntro();
    advanceMs(200);
    int64_t cut = nowMs();
    // The key handler itself makes the change: mode and IntroClip are checked with no tick in
    // between.
    EXPECT_EQ(routeKeyDown(KeyCtrl), 1);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(IntroClip, nullptr);
    advanceMs(150);
    EXPECT_FALSE(planHeard(intro, cut + 10, nowMs()));
    EXPECT_LE(planOnset(menuClipPlan(MenuPrompt), cut, nowMs()), cut + 10);
    // The first argument is the moment the loop began and the other two bound the stretch
    // examined, so this also proves that the music started from its beginning at the cut.
    EXPECT_TRUE(musicFollowsLoop(cut, cut, nowMs()));
}

TEST_F(MenuTest, MissingIntroMovesToTheMenuAtTheFirstTick)
{
    writeMenuClips();
    ASSERT_EQ(loadMenuClips(), 1);
    GameMode = ModeIntro;
    ActiveFlag = 1;
    int64_t start = nowMs();
    playIntro();
    // A missing file leaves no clip and is not an error. The mode stays with the intro until a
    // tick finds nothing playing.
    EXPECT_EQ(IntroClip, nullptr);
    tickOnce();
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_LE(planOnset(menuClipPlan(MenuPrompt), start, nowMs()), start + 10);
}

TEST_F(MenuTest, PromptEndingUntouchedSaysStartGameOnce)
{
    int64_t start = enterMenuForTest();
    PlannedClip prompt = menuClipPlan(MenuPrompt);
    PlannedClip startGame = menuClipPlan(MenuStartGame);
    // Ten ticks are enough for the prompt to run out and the start-game item to be chosen, after
    // which the menu closes the tick gate itself.
    tickTimes(10);
    EXPECT_EQ(ActiveFlag, 0);
    EXPECT_EQ(MenuIndex, MenuStartGame);
    // Ticks go on reaching the menu if another mode left the gate open.
    ActiveFlag = 1;
    tickTimes(10);
    int64_t end = nowMs();
    int64_t said = planOnset(startGame, start, end);
    EXPECT_GE(said, start + prompt.ms);
    EXPECT_LE(said, start + prompt.ms + 110);
    // Searching from just after the first utterance has ended catches a repeat without mistaking
    // the first one for it.
    EXPECT_FALSE(planHeard(startGame, said + startGame.ms + 10, end));
    // This range relies on the items being numbered in a row from speaker test to quit, directly
    // after start game.
    for (int i = MenuTestSpeakers; i <= MenuQuit; i++)
        EXPECT_FALSE(planHeard(menuClipPlan(i), start, end)) << "item " << i;
    EXPECT_TRUE(musicFollowsLoop(start, start, end));
}

// The prompt is not part of the ring: either arrow leads from it to start game, and after that the
// items wrap in both directions. Seven Downs therefore make one entry step and six moves, ending
// on quit, and the eighth wraps to start game.
TEST_F(MenuTest, UpAndDownWalkTheRingOfSevenItems)
{
    const struct {
        std::vector<int> keys;
        int heard;
    } cases[] = {
        {{KeyUp}, MenuStartGame},                    // Up from the prompt: start game
        {{KeyDown}, MenuStartGame},
        {{KeyDown, KeyUp}, MenuQuit},                // Up on start game: quit
        {{KeyUp, KeyUp, KeyDown}, MenuStartGame},    // Down on quit: start game
        {{KeyDown, KeyDown}, MenuTestSpeakers},
        {{KeyUp, KeyUp, KeyUp}, MenuSendScore},
        {{KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown}, MenuQuit},
        {{KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown}, MenuStartGame},
    };
    int64_t musicStart = enterMenuForTest();
    for (const auto& c : cases) {
        // Starting the menu again puts every case back at the prompt with the music at its
        // beginning, so no case inherits the position of the one before.
        startMenu();
        musicStart = nowMs();
        advanceMs(50);
        for (int vk : c.keys) {
            EXPECT_EQ(routeKeyDown(vk), 1);
            advanceMs(30);
        }
        // Each key is followed by 30 ms, so stepping back 30 gives the moment of the last key
        // press.
        int64_t last = nowMs() - 30;
        advanceMs(250);
        PlannedClip item = menuClipPlan(c.heard);
        EXPECT_EQ(MenuIndex, c.heard);
        EXPECT_LE(planOnset(item, last, nowMs()), last + 10) << "item " << c.heard;
        // The prompt and the items passed on the way must have been cut off by the last key, not
        // left to finish under the new item.
        for (int i = 0; i < MenuMusic; i++)
            if (i != c.heard) {
                EXPECT_FALSE(planHeard(menuClipPlan(i), last + 10, nowMs())) << "item " << c.heard
                                                                               << " and " << i;
            }
        EXPECT_TRUE(musicFollowsLoop(musicStart, musicStart, nowMs())) << "item " << c.heard;
    }
}

TEST_F(MenuTest, KeysOutsideTheMenuDoNothing)
{
    int64_t start = enterMenuForTest();
    walkMenuTo(MenuLearnSounds);
    // Going up and back down lands on the same item but says it afresh, which gives an exact start
    // time for the checks below.
    routeKeyDown(KeyUp);
    routeKeyDown(KeyDown);   // says learn game sounds again
    int64_t said = nowMs();
    advanceMs(50);
    for (int vk : {KeyLeft, KeyRight, KeyCtrl, KeyY, KeyN, 65}) {
        EXPECT_EQ(routeKeyDown(vk), 1);
        advanceMs(10);
    }
    advanceMs(400);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(MenuIndex, MenuLearnSounds);
    PlannedClip item = menuClipPlan(MenuLearnSounds);
    // Hearing the last 30 ms proves that the ignored keys did not cut the item short, and the next
    // check that none of them made it start over.
    EXPECT_TRUE(planHeard(item, said + item.ms - 30, said + item.ms));
    EXPECT_FALSE(planHeard(item, said + item.ms + 10, nowMs()));
    EXPECT_TRUE(musicFollowsLoop(start, start, nowMs()));
}

TEST_F(MenuTest, EnterDuringThePromptStartsAMatchAndOneThatCannotStartBringsTheMenuBack)
{
    // No match clips exist here, so the match cannot start.
    int64_t start = enterMenuForTest();
    advanceMs(100);
    int64_t pressed = nowMs();
    EXPECT_EQ(routeKeyDown(KeyEnter), 1);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(MenuIndex, MenuStartGame);
    advanceMs(1500);
    // The prompt was cut off; the music began again from its start and
    // the start-game item was said at once.
    EXPECT_FALSE(planHeard(menuClipPlan(MenuPrompt), pressed + 10, nowMs()));
    EXPECT_LE(planOnset(menuClipPlan(MenuStartGame), pressed, nowMs()), pressed + 10);
    // The music is checked in two stretches with different loop starts: up to the key it follows
    // the old start, and from the key on it follows a new one.
    EXPECT_TRUE(musicFollowsLoop(start, start, pressed));
    EXPECT_TRUE(musicFollowsLoop(pressed, pressed, nowMs()));
}

TEST_F(MenuTest, EnterDuringThePromptStartsAMatchWhenItsSoundsAreThere)
{
    // The match clips are the one difference in set-up from the case above, and they decide
    // whether Enter leads to a match or back to the menu.
    writeMatchClips();
    enterMenuForTest();
    advanceMs(100);
    int64_t pressed = nowMs();
    EXPECT_EQ(routeKeyDown(KeyEnter), 1);
    EXPECT_EQ(GameMode, ModePlaying);
    EXPECT_EQ(MenuIndex, MenuStartGame);
    advanceMs(600);
    // The prompt and the music stop; the match's background begins at once.
    EXPECT_FALSE(planHeard(menuClipPlan(MenuPrompt), pressed + 10, nowMs()));
    EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs()));
    EXPECT_FALSE(steadyToneHeard(MusicHeadHz, pressed + 10, nowMs()));
    EXPECT_FALSE(steadyToneHeard(MusicBodyHz, pressed + 10, nowMs()));
    EXPECT_LE(steadyToneOnsetMs(BackgroundHz, pressed, nowMs(), -40.0), pressed + 10);
    // During a match Esc leads to the game-over mode, not straight out of the program as it does
    // in the menu.
    routeKeyDown(KeyEsc);
    EXPECT_EQ(GameMode, ModeGameOver);
}

TEST_F(MenuTest, EscAndQuitPlayTheWholeGoodbyeThenClose)
{
    PlannedClip goodbye = exitClipPlan();
    // Pass 0 presses Esc; pass 1 goes up twice, from the prompt to start game and on to quit, and
    // presses Enter.
    for (int viaQuitItem = 0; viaQuitItem < 2; viaQuitItem++) {
        releaseMenuClips();
        int64_t start = enterMenuForTest();
        writePlannedClip(goodbye);
        advanceMs(600);
        int64_t musicOn = nowMs();
        if (viaQuitItem) {
            routeKeyDown(KeyUp);
            routeKeyDown(KeyUp);
            advanceMs(50);
        }
        int64_t pressed = nowMs();
        // A result of 0 tells the shell to close. The call runs the clock through the goodbye
        // before returning, so the time it took is the length of the clip.
        EXPECT_EQ(routeKeyDown(viaQuitItem ? KeyEnter : KeyEsc), 0);
        int64_t closed = nowMs();
        advanceMs(100);
        EXPECT_GE(closed - pressed, goodbye.ms) << viaQuitItem;
        EXPECT_LE(closed - pressed, goodbye.ms + 20) << viaQuitItem;
        EXPECT_LE(planOnset(goodbye, pressed, closed), pressed + 10);
        EXPECT_TRUE(planHeard(goodbye, closed - 30, closed));
        EXPECT_TRUE(musicFollowsLoop(start, musicOn, pressed));
        // Every menu sound stopped when the goodbye began.
        EXPECT_FALSE(steadyToneHeard(MusicHeadHz, pressed + 10, nowMs()));
        EXPECT_FALSE(steadyToneHeard(MusicBodyHz, pressed + 10, nowMs()));
        EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs()));
    }
}

TEST_F(MenuTest, MissingGoodbyeClosesAtOnce)
{
    enterMenuForTest();
    advanceMs(100);
    int64_t pressed = nowMs();
    EXPECT_EQ(routeKeyDown(KeyEsc), 0);
    // With no goodbye to wait for, the clock must not have moved at all during the key.
    EXPECT_EQ(nowMs(), pressed);
}

TEST_F(MenuTest, SideModesThatCannotStartLeaveTheMenuSilentWithItsMusic)
{
    // No speaker-test, learn-sounds or send-score clips exist here.
    MatchScore = 250;
    int64_t start = enterMenuForTest();
    for (int item : {MenuTestSpeakers, MenuLearnSounds, MenuSendScore}) {
        walkMenuTo(item);
        int64_t pressed = nowMs();
        EXPECT_EQ(routeKeyDown(KeyEnter), 1) << "item " << item;
        EXPECT_EQ(GameMode, ModeMenu) << "item " << item;
        EXPECT_EQ(MenuIndex, item);
        advanceMs(500);
        EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs())) << "item " << item;
        // The loop start is the one from entering the menu, for all three items, so a failed side
        // mode may not restart the music either.
        EXPECT_TRUE(musicFollowsLoop(start, start, nowMs())) << "item " << item;
    }
}

TEST_F(MenuTest, AnnouncementItemsHandOverWithTheMusicPlayingOn)
{
    int64_t start = enterMenuForTest();
    const struct {
        int item;
        int32_t mode;
    } cases[] = {{MenuFinalScore, ModeFinalScore}, {MenuViewTop10, ModeTopScores}};
    for (const auto& c : cases) {
        // The previous case left the shell in an announcement mode, where the walking keys would
        // not reach the menu.
        GameMode = ModeMenu;
        walkMenuTo(c.item);
        routeKeyDown(KeyUp);
        routeKeyDown(KeyDown);   // the item is being said
        advanceMs(50);
        int64_t pressed = nowMs();
        EXPECT_EQ(routeKeyDown(KeyEnter), 1);
        EXPECT_EQ(GameMode, c.mode);
        advanceMs(300);
        EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs())) << "item " << c.item;
        EXPECT_TRUE(musicFollowsLoop(start, start, nowMs())) << "item " << c.item;
    }
}

TEST_F(MenuTest, SendScoreWithoutAScoreOnlySaysNotEnough)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    MatchScore = 0;
    int64_t start = enterMenuForTest();
    walkMenuTo(MenuSendScore);
    int64_t pressed = nowMs();
    EXPECT_EQ(routeKeyDown(KeyEnter), 1);
    int64_t back = nowMs();
    PlannedClip notEnough = numberBankClipPlan(BankNotEnough);
    // Enter does not return until the message has been spoken, so the time across the call must
    // match the clip's length within 20 ms.
    EXPECT_GE(back - pressed, notEnough.ms);
    EXPECT_LE(back - pressed, notEnough.ms + 20);
    advanceMs(200);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(MenuIndex, MenuSendScore);
    EXPECT_LE(planOnset(notEnough, pressed, back), pressed + 10);
    EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs()));
    EXPECT_TRUE(musicFollowsLoop(start, start, nowMs()));
    // The menu walks on from the same item.
    routeKeyDown(KeyDown);
    EXPECT_EQ(MenuIndex, MenuQuit);
}

TEST_F(MenuTest, ReturnToMenuRestartsOnlyAStoppedMusicAndRepeatsTheItem)
{
    int64_t start = enterMenuForTest();
    walkMenuTo(MenuViewTop10);
    // Setting the mode by hand stands for a visit to the top scores that left the music playing.
    GameMode = ModeTopScores;
    advanceMs(300);
    int64_t back = nowMs();
    returnToMenu();
    advanceMs(600);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(MenuIndex, MenuViewTop10);
    EXPECT_LE(planOnset(menuClipPlan(MenuViewTop10), back, nowMs()), back + 10);
    // Still measured from the first start: returning while the music plays must not disturb its
    // loop.
    EXPECT_TRUE(musicFollowsLoop(start, start, nowMs()));

    stopMenuMusic();
    advanceMs(100);
    int64_t again = nowMs();
    returnToMenu();
    advanceMs(1500);
    // Once the music was stopped, the return has to begin it anew, so the loop is now measured
    // from the second return.
    EXPECT_TRUE(musicFollowsLoop(again, again, nowMs()));
}

TEST_F(MenuTest, FinalScoreItemSpeaksTheScoreThenTheMenuSaysTheItemAgain)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    // A single-digit score needs just one number clip, the one at index 7, between the lead-in and
    // the word for points.
    MatchScore = 7;
    int64_t start = enterMenuForTest();
    walkMenuTo(MenuFinalScore);
    int64_t pressed = nowMs();
    EXPECT_EQ(routeKeyDown(KeyEnter), 1);
    EXPECT_EQ(GameMode, ModeFinalScore);
    int ticks = tickUntilModeIs(ModeMenu, 60);
    EXPECT_LT(ticks, 60);
    int64_t back = nowMs();
    advanceMs(400);
    // Lead-in, seven, points, a second of music, then the item again.
    int64_t leadIn = planOnset(numberBankClipPlan(BankSayFinalScore), pressed, back);
    int64_t seven = planOnset(numberBankClipPlan(7), pressed, back);
    int64_t points = planOnset(numberBankClipPlan(BankPoints), pressed, back);
    EXPECT_LE(leadIn, pressed + 10);
    EXPECT_GT(seven, leadIn);
    EXPECT_GT(points, seven);
    // The search starts after the key, since the same item may have been sounding when Enter cut
    // it off.
    int64_t item = planOnset(menuClipPlan(MenuFinalScore), pressed + 10, nowMs());
    // The wait counts from the end of the points clip. If that clip began at 2000 and lasts 500
    // ms, the item must start between 3490 and 3620.
    EXPECT_GE(item, points + numberBankClipPlan(BankPoints).ms + 1000 - 10);
    EXPECT_LE(item, points + numberBankClipPlan(BankPoints).ms + 1000 + 120);
    EXPECT_EQ(MenuIndex, MenuFinalScore);
    EXPECT_TRUE(musicFollowsLoop(start, start, nowMs()));
}
