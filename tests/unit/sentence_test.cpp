// How a score becomes a list of number-bank clips, and how that list is
// spoken one word per tick.
#include "match/match.h"
#include "scores/best_scores.h"
#include "speech/announcements.h"
#include "speech/number_bank.h"
#include "speech/sentence.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> spokenList()
{
    std::vector<int32_t> words;
    for (int i = 0; i < SentenceLength && Sentence[i] != -1; i++)
        words.push_back(Sentence[i]);
    return words;
}

bool restIsEnd(size_t from)
{
    for (size_t i = from; i < SentenceLength; i++)
        if (Sentence[i] != -1)
            return false;
    return true;
}

struct NumberCase {
    int32_t number;
    std::vector<int32_t> words;   // after the lead-in, points included
};

const NumberCase NumberCases[] = {
    {0, {0, 33}},
    {7, {7, 33}},
    {10, {10, 33}},
    {15, {15, 33}},
    {20, {20, 33}},
    {21, {20, 1, 33}},
    {40, {22, 33}},
    {99, {27, 9, 33}},
    {100, {1, 28, 33}},
    {105, {1, 28, 5, 33}},
    {1000, {1, 29, 33}},
    {1234, {1, 29, 2, 28, 21, 4, 33}},
    {15000, {15, 29, 33}},
    {19999, {19, 29, 9, 28, 27, 9, 33}},
    {20000, {20, 29, 33}},
    {21000, {20, 1, 29, 33}},
    {20500, {20, 29, 5, 28, 33}},
    {99999, {27, 9, 29, 9, 28, 27, 9, 33}},
    {100000, {1, 28, 29, 33}},
    {100500, {1, 28, 29, 5, 28, 33}},
    {120000, {1, 28, 20, 29, 33}},
    {123456, {1, 28, 20, 3, 29, 4, 28, 23, 6, 33}},
    {1000000, {10, 28, 29, 33}},
    {2099999, {20, 28, 27, 9, 29, 9, 28, 27, 9, 33}},
    // Beyond the bank's reach: said as the highest number it can say.
    {2100000, {20, 28, 27, 9, 29, 9, 28, 27, 9, 33}},
    {2147483647, {20, 28, 27, 9, 29, 9, 28, 27, 9, 33}},
    // Below zero: said as zero.
    {-5, {0, 33}},
};

std::vector<int32_t> withLeadIn(int32_t leadIn, const std::vector<int32_t>& words)
{
    std::vector<int32_t> all{leadIn};
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

}  // namespace

TEST(Sentence, FinalScoreIsSpokenAsTabled)
{
    for (const NumberCase& c : NumberCases) {
        for (int32_t& e : Sentence)
            e = 77;
        MatchScore = c.number;
        buildSentence(1);
        EXPECT_EQ(spokenList(), withLeadIn(30, c.words)) << "score " << c.number;
        EXPECT_TRUE(restIsEnd(c.words.size() + 1)) << "score " << c.number;
    }
}

TEST(Sentence, BestScoreEntryUsesTheListLeadIn)
{
    LastScoreIndex = 10;
    for (const NumberCase& c : NumberCases) {
        BrowseIndex = 3;
        ScoreTable[3] = c.number;
        buildSentence(2);
        EXPECT_EQ(spokenList(), withLeadIn(31, c.words)) << "entry " << c.number;
        EXPECT_TRUE(restIsEnd(c.words.size() + 1)) << "entry " << c.number;
    }
}

TEST(Sentence, EmptyBestScoreSlotIsZeroPoints)
{
    ScoreTable[0] = 1234;
    ScoreTable[1] = -1;
    LastScoreIndex = 1;
    BrowseIndex = 1;
    buildSentence(2);
    EXPECT_EQ(spokenList(), (std::vector<int32_t>{31, 0, 33}));
}

TEST(Sentence, ClosingEntryOfTheListIsOnlyReturnToMenu)
{
    for (int32_t& e : Sentence)
        e = 77;
    ScoreTable[0] = 500;
    ScoreTable[1] = 400;
    LastScoreIndex = 1;
    BrowseIndex = 2;
    buildSentence(2);
    EXPECT_EQ(Sentence[0], 35);
    EXPECT_EQ(Sentence[1], -1);
    for (int i = 2; i < SentenceLength; i++)
        EXPECT_EQ(Sentence[i], 77) << "entry " << i << " was touched";
}

TEST(Sentence, NoNumberReadsOutsideTheBank)
{
    for (int32_t n : {0, 1, 19, 20, 99, 999, 19999, 99999, 999999, 1999999, 2099999, 2100000,
                      5000000, 2147483647}) {
        MatchScore = n;
        buildSentence(1);
        int words = 0;
        for (int i = 0; i < SentenceLength && Sentence[i] != -1; i++, words++) {
            EXPECT_GE(Sentence[i], 0) << n;
            EXPECT_LT(Sentence[i], NumberBankSize) << n;
        }
        EXPECT_LE(words, 11) << n;
    }
}

// Speaking: each word starts at the first tick after the previous one ended.
class SentenceAloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        writeNumberBankClips();
        ASSERT_EQ(loadNumberBank(), 1);
    }
    void TearDown() override
    {
        releaseNumberBank();
        removeDir(dir);
    }
    std::string dir;
};

TEST_F(SentenceAloud, WordsFollowOnePerTickUntilTheEnd)
{
    MatchScore = 21;   // say final score, twenty, one, points
    buildSentence(1);
    SentenceCursor = 0;
    int64_t start = nowMs();
    playClip(NumberBank[30], 0, 0);

    std::vector<int> results;
    for (int tick = 0; tick < 40; tick++) {
        results.push_back(speakSentenceStep());
        if (results.back() == SentenceEnded)
            break;
        advanceMs(100);
    }
    ASSERT_EQ(results.back(), SentenceEnded);
    EXPECT_EQ(speakSentenceStep(), SentenceOver);
    EXPECT_EQ(speakSentenceStep(), SentenceOver);
    advanceMs(300);
    int64_t end = nowMs();

    // Each word starts within one tick of the previous word's end, in order.
    const int words[] = {30, 20, 1, 33};
    int64_t expected = start;
    for (int w : words) {
        PlannedClip clip = numberBankClipPlan(w);
        int64_t onset = planOnset(clip, start, end);
        EXPECT_GE(onset, expected - 10) << "word " << w;
        EXPECT_LE(onset, expected + 110) << "word " << w;
        expected = onset + clip.ms;
    }
    // Nothing else from the bank was said.
    for (int i = 0; i < NumberBankSize; i++)
        if (i != 30 && i != 20 && i != 1 && i != 33) {
            EXPECT_FALSE(planHeard(numberBankClipPlan(i), start, end)) << "bank clip " << i;
        }
}

TEST_F(SentenceAloud, StoppingTheCurrentWordMovesOnAtTheNextTick)
{
    MatchScore = 7;
    buildSentence(1);
    SentenceCursor = 0;
    playClip(NumberBank[30], 0, 0);
    advanceMs(50);
    EXPECT_EQ(speakSentenceStep(), SentenceSpeaking);
    EXPECT_EQ(SentenceCursor, 0);
    stopClip(NumberBank[30]);
    int64_t cut = nowMs();
    EXPECT_EQ(speakSentenceStep(), SentenceSpeaking);
    EXPECT_EQ(SentenceCursor, 1);
    advanceMs(100);
    int64_t onset = planOnset(numberBankClipPlan(7), cut, nowMs());
    EXPECT_GE(onset, cut);
    EXPECT_LE(onset, cut + 20);
}
