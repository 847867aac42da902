// The bank of number and phrase clips: which file each index speaks, a
// missing file, and the two fixed messages that play to their end.
#include "speech/number_bank.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Checks the clip bank from file names to rendered sound. Tests that need clips write them first
// and then load the bank, since loading fails if a file is missing. Playing runs on the test
// clock, and planOnset and planHeard then look for a given clip in a span of the output.
class NumberBankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
    }
    void TearDown() override
    {
        // NumberBank is shared by all tests, so it is emptied here, or clips would remain for the
        // test that expects an empty bank.
        releaseNumberBank();
        removeDir(dir);
    }
    std::string dir;
};

TEST_F(NumberBankTest, ClipFilesFollowTheTable)
{
    // The rows take both ends of each run: 0 to 20 are named by their own index, 21 to 27 are the
    // tens from 30 to 90, and the phrases follow.
    const struct {
        int index;
        const char* file;
    } rows[] = {
        {0, "score\\0.bmc"},           {7, "score\\7.bmc"},
        {20, "score\\20.bmc"},         {21, "score\\30.bmc"},
        {27, "score\\90.bmc"},         {28, "score\\hundred.bmc"},
        {29, "score\\thousand.bmc"},   {30, "score\\say_final_score.bmc"},
        {31, "score\\score_arrows.bmc"}, {32, "score\\your_current_score.bmc"},
        {33, "score\\say_points.bmc"}, {34, "score\\SayLivesRemaining.bmc"},
        {35, "game\\return_to_menu.bmc"}, {36, "game\\made_it.bmc"},
        {37, "game\\not_enough.bmc"},
    };
    char name[64];
    for (const auto& row : rows) {
        ASSERT_EQ(numberBankClipName(row.index, name, sizeof name), 1);
        EXPECT_STREQ(name, row.file);
    }
    // The nearest indexes outside the table, one below 0 and one past 37, yield no name.
    EXPECT_EQ(numberBankClipName(-1, name, sizeof name), 0);
    EXPECT_EQ(numberBankClipName(38, name, sizeof name), 0);
}

TEST_F(NumberBankTest, EveryIndexSpeaksItsOwnFile)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    for (int i = 0; i < NumberBankSize; i++) {
        PlannedClip clip = numberBankClipPlan(i);
        int64_t start = nowMs();
        playClip(NumberBank[i], 0, 0);
        // Waits out the whole clip and a little more, so that it cannot run into the span of the
        // next index.
        advanceMs(clip.ms + 30);
        EXPECT_GE(planOnset(clip, start, start + 20), start) << "index " << i;
        if (i > 0) {
            // Neighbours must stay unheard, which would expose a bank filled one slot off.
            EXPECT_FALSE(planHeard(numberBankClipPlan(i - 1), start, nowMs())) << "index " << i;
        }
        if (i + 1 < NumberBankSize) {
            EXPECT_FALSE(planHeard(numberBankClipPlan(i + 1), start, nowMs())) << "index " << i;
        }
    }
}

TEST_F(NumberBankTest, MissingFileLeavesTheBankEmpty)
{
    writeNumberBankClips();
    // Takes a file from the middle of the bank. Loading is all or nothing, so the clips present
    // must not stay in their slots or keep voices.
    std::remove((dir + "/score/7.bmc").c_str());
    int before = heldVoiceCount();
    EXPECT_EQ(loadNumberBank(), 0);
    for (int i = 0; i < NumberBankSize; i++)
        EXPECT_EQ(NumberBank[i], nullptr) << "index " << i;
    EXPECT_EQ(heldVoiceCount(), before);
    releaseNumberBank();   // harmless on an empty bank
}

TEST_F(NumberBankTest, ReleaseEmptiesEverySlotAndTwiceIsHarmless)
{
    writeNumberBankClips();
    int before = heldVoiceCount();
    ASSERT_EQ(loadNumberBank(), 1);
    // A loaded bank holds one voice for each slot.
    EXPECT_EQ(heldVoiceCount(), before + NumberBankSize);
    releaseNumberBank();
    releaseNumberBank();
    EXPECT_EQ(heldVoiceCount(), before);
    for (int i = 0; i < NumberBankSize; i++)
        EXPECT_EQ(NumberBank[i], nullptr);
}

TEST_F(NumberBankTest, PlaceIsMadeItThenTheNumberEachToItsEnd)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    PlannedClip madeIt = numberBankClipPlan(36);
    PlannedClip three = numberBankClipPlan(3);
    int64_t start = nowMs();
    // Returns only when both clips are over, so the clock itself measures their length.
    speakPlace(3);
    int64_t back = nowMs();
    advanceMs(100);
    EXPECT_GE(back - start, madeIt.ms + three.ms);
    EXPECT_LE(back - start, madeIt.ms + three.ms + 40);
    int64_t first = planOnset(madeIt, start, back);
    int64_t second = planOnset(three, start, back);
    EXPECT_LE(first, start + 10);
    // The number starts as the phrase ends, neither over it nor after a long pause.
    EXPECT_NEAR((double)second, (double)(start + madeIt.ms), 20.0);
    EXPECT_FALSE(planHeard(three, back + 10, nowMs()));
}

TEST_F(NumberBankTest, PlaceOutsideTheNumberWordsSaysOnlyMadeIt)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    int64_t start = nowMs();
    // Index 36 is in the bank but is a phrase, not a number, and 99 is past its end. In both cases
    // only the phrase is spoken, so the two calls last at most two phrases.
    speakPlace(36);
    speakPlace(99);
    int64_t back = nowMs();
    EXPECT_LE(back - start, 2 * numberBankClipPlan(36).ms + 40);
    for (int i = 0; i < NumberBankSize; i++)
        if (i != 36) {
            EXPECT_FALSE(planHeard(numberBankClipPlan(i), start, back)) << i;
        }
}

TEST_F(NumberBankTest, NotEnoughPlaysToItsEnd)
{
    writeNumberBankClips();
    ASSERT_EQ(loadNumberBank(), 1);
    PlannedClip notEnough = numberBankClipPlan(37);
    int64_t start = nowMs();
    playNotEnough();
    int64_t back = nowMs();
    EXPECT_GE(back - start, notEnough.ms);
    // The lower bound shows that the call waits for the end, the upper one that it does not
    // linger.
    EXPECT_LE(back - start, notEnough.ms + 20);
    EXPECT_TRUE(planHeard(notEnough, start, back));
}

TEST_F(NumberBankTest, MessagesOnAnEmptyBankAreSilentAndDoNotWait)
{
    int64_t start = nowMs();
    playNotEnough();
    speakPlace(1);
    // The clock has not moved at all, so neither message waited for a clip that is not there.
    EXPECT_EQ(nowMs(), start);
}
