// The learn-sounds menu entered from the main menu: captions, the four match
// sounds on Enter, and the way back.
#include "menus/learn_sounds.h"
#include "menus/main_menu.h"
#include "shell/modes.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Drives the learn-sounds mode through the real key routing on a virtual clock and judges it by
// what the captured output contains. The fixture starts headless sound, opens the menu with its
// music and walks to the learn item, but writes no learn clips, so a test must write them before
// it presses Enter. A test then notes the time of a key press, advances the clock and searches the
// capture from that time for the tones planned for each clip. The music start and the voice count
// taken in the menu are the baselines for later checks.
class LearnSoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        musicStart = enterMenuForTest();
        ASSERT_GE(musicStart, 0);
        walkMenuTo(MenuLearnSounds);
        // Counted before any learn clip is loaded, so a later count equal to this one means that
        // the mode has given back all its voices.
        voicesInMenu = heldVoiceCount();
    }
    void TearDown() override
    {
        releaseLearnClips();
        releaseMenuClips();
        removeDir(dir);
    }
    // Enter on the menu's learn-game-sounds item; the time of the press.
    int64_t enter()
    {
        // Read before the key is handled, so that a sound started by the handler cannot begin
        // earlier than the returned time.
        int64_t pressed = nowMs();
        EXPECT_EQ(routeKeyDown(KeyEnter), 1);
        return pressed;
    }
    int64_t press(int vk)
    {
        int64_t pressed = nowMs();
        routeKeyDown(vk);
        return pressed;
    }
    std::string dir;
    int64_t musicStart = 0;
    int voicesInMenu = 0;
};

TEST_F(LearnSoundsTest, EnteringSaysTheFirstCaptionOverTheMusic)
{
    writeLearnClips();
    int64_t pressed = enter();
    EXPECT_EQ(GameMode, ModeLearnSounds);
    EXPECT_EQ(LearnIndex, 0);
    advanceMs(400);
    EXPECT_LE(planOnset(learnClipPlan(0), pressed, nowMs()), pressed + 10);
    // The window opens 10 ms after the press, which leaves the menu's own speech that long to fall
    // silent.
    EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs()));
    // Measured from the music's original start, so a restart or a gap caused by entering the mode
    // would break the match with the loop.
    EXPECT_TRUE(musicFollowsLoop(musicStart, musicStart, nowMs()));
    for (int i = 1; i < LearnClipCount; i++)
        EXPECT_FALSE(planHeard(learnClipPlan(i), pressed, nowMs())) << i;
}

TEST_F(LearnSoundsTest, AMissingClipKeepsTheMenuSilentAndHoldsNothing)
{
    for (int missing = 0; missing < LearnClipCount; missing++) {
        // Rewriting the whole set restores the clip removed in the pass before, so exactly one is
        // missing each time.
        writeLearnClips();
        std::string name = LearnClipNames[missing];
        // Clip names are written with backslashes, while the path given to std::remove needs
        // forward slashes.
        for (char& c : name)
            if (c == '\\')
                c = '/';
        std::remove((dir + "/" + name).c_str());
        GameMode = ModeMenu;
        int64_t pressed = enter();
        EXPECT_EQ(GameMode, ModeMenu) << LearnClipNames[missing];
        // Clips that did load before the missing one was reached must not stay held after the
        // failed entry.
        EXPECT_EQ(heldVoiceCount(), voicesInMenu) << LearnClipNames[missing];
        advanceMs(300);
        EXPECT_TRUE(noMenuItemHeard(pressed + 10, nowMs()));
        for (int i = 0; i < LearnClipCount; i++)
            EXPECT_FALSE(planHeard(learnClipPlan(i), pressed, nowMs())) << LearnClipNames[missing];
    }
    EXPECT_TRUE(musicFollowsLoop(musicStart, musicStart, nowMs()));
}

TEST_F(LearnSoundsTest, UpAndDownWalkTheFiveItemsInARing)
{
    writeLearnClips();
    enter();
    advanceMs(50);
    // Starting from item 0, Up wraps to 4 and Down wraps back to 0; the rest walks the full ring
    // downwards and ends with two steps up, so both directions cross the seam.
    const struct {
        int key;
        int item;
    } steps[] = {{KeyUp, 4}, {KeyDown, 0}, {KeyDown, 1}, {KeyDown, 2}, {KeyDown, 3},
                 {KeyDown, 4}, {KeyDown, 0}, {KeyUp, 4}, {KeyUp, 3}};
    for (const auto& s : steps) {
        int64_t pressed = press(s.key);
        advanceMs(150);
        EXPECT_EQ(LearnIndex, s.item);
        EXPECT_LE(planOnset(learnClipPlan(s.item), pressed, nowMs()), pressed + 10) << s.item;
        for (int i = 0; i < LearnClipCount; i++)
            if (i != s.item) {
                EXPECT_FALSE(planHeard(learnClipPlan(i), pressed + 10, nowMs())) << s.item << " " << i;
            }
    }
}

TEST_F(LearnSoundsTest, BallSoundLoopsUntilTheNextKey)
{
    writeLearnClips();
    enter();
    advanceMs(100);
    // Clips 0 to 4 are the captions of the five items, and the ball sound at 5 is the first one
    // after them.
    PlannedClip ball = learnClipPlan(5);
    int64_t first = press(KeyEnter);
    advanceMs(3 * ball.ms);
    // Still heard well past its own length: it loops.
    EXPECT_TRUE(planHeard(ball, first + 2 * ball.ms + 20, first + 3 * ball.ms - 20));
    EXPECT_FALSE(planHeard(learnClipPlan(0), first + 10, nowMs()));

    // Keys other than Up, Down, Enter and Esc leave it sounding.
    for (int vk : {KeyLeft, KeyRight, KeyCtrl, KeyY})
        EXPECT_EQ(routeKeyDown(vk), 1);
    advanceMs(200);
    EXPECT_TRUE(planHeard(ball, nowMs() - 100, nowMs()));
    EXPECT_EQ(GameMode, ModeLearnSounds);

    // Moving on silences it and says the next caption.
    int64_t moved = press(KeyDown);
    advanceMs(300);
    EXPECT_FALSE(planHeard(ball, moved + 10, nowMs()));
    EXPECT_LE(planOnset(learnClipPlan(1), moved, nowMs()), moved + 10);
}

TEST_F(LearnSoundsTest, EnterAgainOnTheBallItemStartsItsLoopFromTheBeginning)
{
    // A ball loop whose first 100 ms are a tone of their own (7000 Hz, clear
    // of every other clip here), so that a start of the loop can be heard.
    writeLearnClips();
    PlannedClip ball = learnClipPlan(LearnFirstSound);
    const double HeadHz = 7000;
    const int HeadMs = 100;
    std::vector<uint8_t> head = makeToneWave(HeadHz, HeadMs, 1, 22050, 16, PlanAmplitude);
    std::vector<uint8_t> body = makeToneWave(ball.hz, ball.ms, 1, 22050, 16, PlanAmplitude);
    // Each tone comes as a WAV file with a 44-byte header. Only the samples are joined, and
    // makeWave then puts a single header before them; both parts must share one format for this to
    // work.
    std::vector<uint8_t> samples(head.begin() + 44, head.end());
    samples.insert(samples.end(), body.begin() + 44, body.end());
    writeClipFile(ball.name, makeWave(samples, 1, 22050, 16));
    enter();
    advanceMs(100);

    int64_t first = press(KeyEnter);
    advanceMs(HeadMs + 150);   // well into the body of the first pass
    int64_t again = press(KeyEnter);
    advanceMs(HeadMs + 100);
    EXPECT_LE(steadyToneOnsetMs(HeadHz, first, again, -40.0), first + 10);
    EXPECT_LE(steadyToneOnsetMs(HeadHz, again, nowMs(), -40.0), again + 10) << "the loop starts again";
    // From 20 to 80 ms after the second press only the head should sound. The body's tone here
    // would mean that the old pass went on.
    EXPECT_FALSE(steadyToneHeard(ball.hz, again + 20, again + HeadMs - 20)) << "and not where it stood";
    EXPECT_TRUE(steadyToneHeard(ball.hz, again + HeadMs + 20, nowMs()));
}

TEST_F(LearnSoundsTest, EnterPlaysEachSoundOnceAndAgainCutsItOff)
{
    writeLearnClips();
    enter();
    advanceMs(50);
    // Items 1 to 3 have sounds that play once; item 0 loops and item 4 leads back to the menu.
    for (int item = 1; item <= 3; item++) {
        press(KeyDown);
        advanceMs(learnClipPlan(item).ms + 20);
        PlannedClip sound = learnClipPlan(LearnFirstSound + item);
        int64_t first = press(KeyEnter);
        // The second press comes halfway through. With a sound of 200 ms, the first playing would
        // end 100 ms after that press, so hearing it at 170 to 200 ms proves a restart.
        advanceMs(sound.ms / 2);
        int64_t again = press(KeyEnter);
        advanceMs(sound.ms + 200);
        EXPECT_LE(planOnset(sound, first, again), first + 10) << item;
        // Heard a second time from its start, to the end of its own length only.
        EXPECT_TRUE(planHeard(sound, again + sound.ms - 30, again + sound.ms)) << item;
        EXPECT_FALSE(planHeard(sound, again + sound.ms + 10, nowMs())) << item;
        for (int i = 0; i < LearnClipCount; i++)
            if (i != LearnFirstSound + item) {
                EXPECT_FALSE(planHeard(learnClipPlan(i), first + 10, nowMs())) << item << " " << i;
            }
    }
}

TEST_F(LearnSoundsTest, EscAndTheLastItemReturnToTheMenuWhichSaysTheItemAgain)
{
    writeLearnClips();
    for (int viaLastItem = 0; viaLastItem < 2; viaLastItem++) {
        GameMode = ModeMenu;
        enter();
        advanceMs(50);
        press(KeyEnter);   // the ball loop is sounding when we leave
        advanceMs(100);
        if (viaLastItem) {
            // The mode opens on item 0, so one Up wraps to the last item, where Enter leaves.
            press(KeyUp);
            advanceMs(50);
        }
        int64_t left = nowMs();
        // Called directly because the handler's own result, 0 on leaving, does not show through
        // routeKeyDown.
        EXPECT_EQ(learnSoundsKey(viaLastItem ? KeyEnter : KeyEsc), 0);
        EXPECT_EQ(GameMode, ModeMenu);
        EXPECT_EQ(MenuIndex, MenuLearnSounds);
        EXPECT_EQ(heldVoiceCount(), voicesInMenu);
        for (int i = 0; i < LearnClipCount; i++)
            EXPECT_EQ(LearnClips[i], nullptr);
        advanceMs(400);
        EXPECT_LE(planOnset(menuClipPlan(MenuLearnSounds), left, nowMs()), left + 10);
        for (int i = 0; i < LearnClipCount; i++)
            EXPECT_FALSE(planHeard(learnClipPlan(i), left + 10, nowMs())) << i;
        EXPECT_TRUE(musicFollowsLoop(musicStart, musicStart, nowMs()));
    }
}

TEST_F(LearnSoundsTest, LeavingThroughTheShellKeepsTheWindowOpen)
{
    writeLearnClips();
    enter();
    // The shell answers 1 for the same Esc on which the mode's handler returns 0: the key leaves
    // the mode, not the program.
    EXPECT_EQ(routeKeyDown(KeyEsc), 1);
    EXPECT_EQ(GameMode, ModeMenu);
}
