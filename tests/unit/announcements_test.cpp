// The spoken scores heard headless: the final score, which no key can cut
// short, and the best-score list walked as a ring with Up and Down.
#include "match/match.h"
#include "scores/best_scores.h"
#include "shell/modes.h"
#include "speech/announcements.h"
#include "speech/number_bank.h"
#include "support/match_support.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clips = std::vector<int>;

class AnnouncementsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        writeNumberBankClips();
        ASSERT_EQ(loadNumberBank(), 1);
        StraightArrows = 1;
        resetTickCount();
    }
    void TearDown() override
    {
        releaseNumberBank();
        releaseSoundDevice();
        removeDir(dir);
    }

    void storeScores(const std::vector<int32_t>& scores)
    {
        writeGameFile("best.dat", scrambleScoreBytes(plainScoreRecords(scores)));
    }

    void startList()
    {
        GameMode = ModeTopScores;
        startAnnouncement(AnnounceBestScores);
    }

    // Ticks while the announcement has something to say; the ticks taken.
    int speakOut(int maxTicks = 60)
    {
        int n = 0;
        int32_t mode = GameMode;
        while (ActiveFlag == 1 && GameMode == mode && n < maxTicks) {
            runTick();
            n++;
        }
        return n;
    }

    // A key, then the ticks that say what it started.
    void pressThenSpeak(int vk)
    {
        pressKey(vk);
        speakOut();
    }

    std::string dir;
};

// The bank clips heard in [fromMs, toMs), in the order they began.
Clips heardClips(int64_t fromMs, int64_t toMs)
{
    std::vector<std::pair<int64_t, int>> onsets;
    for (int i = 0; i < NumberBankSize; i++) {
        int64_t at = planOnset(numberBankClipPlan(i), fromMs, toMs);
        if (at >= 0)
            onsets.push_back({at, i});
    }
    std::sort(onsets.begin(), onsets.end());
    Clips clips;
    for (const auto& o : onsets)
        clips.push_back(o.second);
    return clips;
}

// How long clip i was heard after fromMs, in 10 ms windows.
int heardForMs(int i, int64_t fromMs, int64_t toMs)
{
    int ms = 0;
    for (int64_t t = fromMs; t + 10 <= toMs; t += 10)
        ms += planHeard(numberBankClipPlan(i), t, t + 10) ? 10 : 0;
    return ms;
}

TEST_F(AnnouncementsTest, FinalScoreIsSaidWholeWhateverIsPressedThenTheMenuReturnsAfterASecond)
{
    MatchScore = 25;
    GameMode = ModeFinalScore;
    int64_t start = nowMs();
    startAnnouncement(AnnounceFinalScore);
    const int keys[] = {KeyEsc, KeyEnter, KeyUp, KeyDown, KeyCtrl, KeyLeft, KeyRight, KeyN};
    int64_t pointsEnd = -1;
    int64_t pauseBegan = -1;
    for (int k = 0; k < 40 && GameMode == ModeFinalScore; k++) {
        EXPECT_EQ(announcementKey(keys[k % 8]), 1);
        int64_t before = nowMs();
        runTick();
        if (nowMs() - before >= 1100 && pauseBegan < 0) {
            pauseBegan = before;
            pointsEnd = before;
        }
    }
    EXPECT_EQ(GameMode, ModeMenu);
    ASSERT_GE(pauseBegan, 0);
    // Lead-in, twenty, five, points; every clip to its end.
    EXPECT_EQ(heardClips(start, nowMs()), (Clips{30, 20, 5, 33}));
    for (int i : {30, 20, 5, 33})
        EXPECT_GE(heardForMs(i, start, nowMs()), numberBankClipPlan(i).ms - 20) << "clip " << i;
    // The pause is silent, and the menu comes back when it is over.
    EXPECT_TRUE(heardClips(pointsEnd + 10, pointsEnd + 1000).empty());
}

// A score that could not be recorded is told after the final score: a
// sentence's pause after "points", the warning to its end, then the usual
// second. A recorded score, or a game directory without the warning, hears
// the final score and its pause as ever.
TEST_F(AnnouncementsTest, AScoreNotSavedIsToldAfterTheFinalScore)
{
    const double WarningHz = 2900;   // no other planned clip uses it
    const int WarningMs = 700;
    const struct {
        const char* what;
        int32_t notSaved;
        bool clipThere;
        bool told;
    } cases[] = {
        {"saved", 0, true, false},
        {"not saved", 1, true, true},
        {"not saved, no warning clip", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir + "/game/score_not_saved.bmc";
        std::remove(path.c_str());
        if (c.clipThere)
            writeToneClip(NotSavedClipName, WarningHz, WarningMs);
        ScoreNotSaved = c.notSaved;
        MatchScore = 25;
        GameMode = ModeFinalScore;
        startAnnouncement(AnnounceFinalScore);
        int64_t ended = -1, menuAt = -1;
        for (int k = 0; k < 40 && GameMode == ModeFinalScore; k++) {
            int64_t before = nowMs();
            runTick();
            if (GameMode == ModeMenu) {
                ended = before;
                menuAt = nowMs() - 100;   // runTick's own 100 ms after the tick
            }
        }
        ASSERT_EQ(GameMode, ModeMenu);
        ASSERT_GE(ended, 0);
        int64_t heardAt = steadyToneOnsetMs(WarningHz, ended - 200, nowMs(), -40.0);
        if (c.told) {
            EXPECT_NEAR((double)heardAt, (double)(ended + NotSavedLeadMs), 10.0);
            EXPECT_TRUE(steadyToneHeard(WarningHz, heardAt, heardAt + WarningMs - 20));
            EXPECT_NEAR((double)menuAt, (double)(ended + NotSavedLeadMs + WarningMs + EndOfSentencePauseMs), 10.0);
        } else {
            EXPECT_EQ(heardAt, -1);
            EXPECT_NEAR((double)menuAt, (double)(ended + EndOfSentencePauseMs), 10.0);
        }
        EXPECT_EQ(heldVoiceCount(), 38) << "the number bank alone: the warning is released";
        advanceMs(500);
    }
}

TEST_F(AnnouncementsTest, WithOneStoredScoreUpAndDownAlternateBetweenItAndTheClosingEntry)
{
    storeScores({120});
    int64_t start = nowMs();
    startList();
    speakOut();
    EXPECT_EQ(heardClips(start, nowMs()), (Clips{31, 1, 28, 20, 33}));
    EXPECT_EQ(GameMode, ModeTopScores);

    const struct {
        int vk;
        Clips heard;
    } steps[] = {
        {KeyDown, {35}},             // past the last entry: the closing entry
        {KeyDown, {1, 28, 20, 33}},  // round to entry 0, without the lead-in
        {KeyUp, {35}},               // up from entry 0: the closing entry
        {KeyUp, {1, 28, 20, 33}},
        {KeyLeft, {1, 28, 20, 33}},  // any other key says the entry again
        {KeyCtrl, {1, 28, 20, 33}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.vk);
        int64_t at = nowMs();
        pressThenSpeak(step.vk);
        advanceMs(400);
        EXPECT_EQ(heardClips(at, nowMs()), step.heard);
        EXPECT_EQ(GameMode, ModeTopScores);
    }
}

TEST_F(AnnouncementsTest, EscDuringTheLeadInSkipsToTheFirstEntryAndASecondEscLeaves)
{
    storeScores({7, 3});
    int64_t start = nowMs();
    startList();
    advanceMs(60);
    EXPECT_EQ(announcementKey(KeyEsc), 1);
    int64_t skipped = nowMs();
    speakOut();
    EXPECT_EQ(GameMode, ModeTopScores);
    EXPECT_LE(heardForMs(31, start, nowMs()), 80);
    EXPECT_EQ(heardClips(skipped + 10, nowMs()), (Clips{7, 33}));

    int64_t left = nowMs();
    EXPECT_EQ(announcementKey(KeyEsc), 0);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(ActiveFlag, 0);
    runTicks(5);
    EXPECT_TRUE(heardClips(left, nowMs()).empty());
}

TEST_F(AnnouncementsTest, EnterCutsOffAWordOfAnEntryAndLeavesOnlyFromTheClosingEntry)
{
    storeScores({120, 7});
    startList();
    // Through the lead-in to the first number word.
    for (int k = 0; k < 20; k++) {
        routeTick(TickTimerId);
        if (clipIsPlaying(NumberBank[1]))
            break;
        advanceMs(100);
    }
    ASSERT_TRUE(clipIsPlaying(NumberBank[1]));
    int64_t cut = nowMs();
    advanceMs(20);
    EXPECT_EQ(announcementKey(KeyEnter), 1);
    speakOut();
    EXPECT_EQ(GameMode, ModeTopScores);
    EXPECT_LE(heardForMs(1, cut, nowMs()), 40);
    EXPECT_EQ(heardClips(cut + 30, nowMs()), (Clips{28, 20, 33}));

    // Enter after the entry has been said: nothing is heard, the list stays.
    int64_t at = nowMs();
    EXPECT_EQ(announcementKey(KeyEnter), 1);
    runTicks(5);
    EXPECT_TRUE(heardClips(at, nowMs()).empty());
    EXPECT_EQ(GameMode, ModeTopScores);

    pressThenSpeak(KeyDown);   // entry 1
    pressThenSpeak(KeyDown);   // the closing entry
    advanceMs(400);
    EXPECT_EQ(announcementKey(KeyEnter), 0);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(ActiveFlag, 0);
}

TEST_F(AnnouncementsTest, EmptyOrMissingFileIsHeardAsZeroPoints)
{
    const struct {
        const char* what;
        bool file;
    } rows[] = {
        {"an empty best.dat", true},
        {"no best.dat", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove((dir + "/best.dat").c_str());
        if (row.file)
            writeGameFile("best.dat", {});
        int64_t start = nowMs();
        startList();
        speakOut();
        EXPECT_EQ(heardClips(start, nowMs()), (Clips{31, 0, 33}));
        int64_t at = nowMs();
        pressThenSpeak(KeyDown);
        advanceMs(400);
        EXPECT_EQ(heardClips(at, nowMs()), (Clips{35}));
        announcementKey(KeyEsc);
    }
}

}  // namespace
