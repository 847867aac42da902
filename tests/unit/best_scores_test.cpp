// best.dat as bytes on disk: fixtures scrambled with the file's published
// key, read back by a reader of the test's own, the entry rule of a match's
// score, and a recording killed at any moment.
#include "match/match.h"
#include "scores/best_scores.h"
#include "support/match_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Scores = std::vector<int32_t>;

// Checks how the best.dat score list is read, sorted, extended and saved, through real files in a
// temporary game directory. A test writes an image there, usually a scrambled one, sets globals
// such as MatchScore, ScoreTable and LastScoreIndex, and calls the game's score functions. It then
// inspects the bytes left on disk, mostly through readBestScoresIndependently, so a mistake shared
// by the game's own reader and writer still shows. SetUp itself only makes the directory, so a
// test has to set the globals it relies on.
class BestScoresTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempGameDir(); }
    void TearDown() override { removeDir(dir); }
    std::string dir;
};

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the string's full length, zero bytes included. A literal with zeros inside must come as
// std::string(text, 7), since a bare literal would end at its first zero.
Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Highest first, as the list is kept: descendingFrom(100, 10, 10) gives 100, 90, ... 10.
Scores descendingFrom(int32_t top, int count, int32_t step)
{
    Scores s;
    for (int i = 0; i < count; i++)
        s.push_back(top - i * step);
    return s;
}

// Every complete record of a plain image holds digits ended by a zero byte.
bool recordsAreWellFormed(const Bytes& plain)
{
    // A partial record at the end is not looked at, and an empty image passes.
    for (size_t at = 0; at + 7 <= plain.size(); at += 7) {
        size_t i = 0;
        // Stopping at six digits keeps plain[at + i] within the seven bytes of this record.
        while (i < 6 && plain[at + i] >= '0' && plain[at + i] <= '9')
            i++;
        // At least one digit is required. Bytes after the zero byte are filler and may hold
        // anything.
        if (i == 0 || plain[at + i] != 0)
            return false;
    }
    return true;
}

TEST_F(BestScoresTest, AMatchScoreEntersTheListByTheRule)
{
    // The first row ends as {40, 0} because an empty file already counts as one entry of 0, and
    // that entry stays beside the new score.
    const struct {
        const char* what;
        Bytes plainFile;
        int32_t score;
        Scores after;
    } rows[] = {
        {"an empty file and a score", {}, 40, {40, 0}},
        {"an empty file and a score of 0", {}, 0, {0, 0}},
        {"fewer than ten entries take any score", plainScoreRecords({30, 20}), 0, {30, 20, 0}},
        {"ten entries and a score equal to the lowest", plainScoreRecords(descendingFrom(100, 10, 10)), 10,
         descendingFrom(100, 10, 10)},
        {"ten entries and one point more than the lowest", plainScoreRecords(descendingFrom(100, 10, 10)), 11,
         {100, 90, 80, 70, 60, 50, 40, 30, 20, 11}},
        {"eleven records: the eleventh is the one compared", plainScoreRecords(descendingFrom(110, 11, 10)), 15,
         {110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 15}},
        {"eleven records and a score equal to the eleventh", plainScoreRecords(descendingFrom(110, 11, 10)), 10,
         descendingFrom(110, 11, 10)},
        {"a partial last record is ignored", concat(plainScoreRecords({50, 20}), bytesOf("9")), 30, {50, 30, 20}},
        {"a seven-digit score is kept as 999999", plainScoreRecords({5}), 1234567, {999999, 5}},
        {"filler bytes after the zero byte carry nothing",
         concat(bytesOf(std::string("12345\0\xff", 7)), bytesOf(std::string("7\0" "98765", 7))), 8, {12345, 8, 7}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeGameFile("best.dat", scrambleScoreBytes(row.plainFile));
        MatchScore = row.score;
        recordScore();
        Bytes atRest = readGameFile("best.dat");
        EXPECT_EQ(readBestScoresIndependently(atRest), row.after);
        EXPECT_TRUE(recordsAreWellFormed(unscrambleScoreBytes(atRest)));
        // A save that forgot to scramble would still hold well-formed digits, so the bytes at rest
        // must also differ from the plain records.
        EXPECT_NE(atRest, plainScoreRecords(row.after));
    }
}

TEST_F(BestScoresTest, LoadingReadsRecordsUpToTheirZeroByteOrSixthDigit)
{
    const struct {
        const char* what;
        Bytes plainFile;
        Scores table;   // all eleven slots
        // The index of the last filled slot, not a count: one entry gives 0, eleven give 10.
        int32_t last;
    } rows[] = {
        {"an empty file stands for one entry 0", {}, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"a file shorter than one record", bytesOf("12"), {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"a record of seven digits reads as its first six", bytesOf("1234567"),
         {123456, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"white space before the digits", concat(bytesOf(std::string(" 42\0\0\0\0", 7)), plainScoreRecords({3})),
         {42, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 1},
        {"at most eleven records", plainScoreRecords(descendingFrom(130, 13, 10)),
         descendingFrom(130, 11, 10), 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeGameFile("best.dat", scrambleScoreBytes(row.plainFile));
        ASSERT_EQ(loadScoreTable(), 1);
        EXPECT_EQ(Scores(ScoreTable, ScoreTable + ScoreSlots), row.table);
        EXPECT_EQ(LastScoreIndex, row.last);
        // Reading leaves the file exactly as it was.
        EXPECT_EQ(readGameFile("best.dat"), scrambleScoreBytes(row.plainFile));
    }
}

TEST_F(BestScoresTest, WithoutTheFileNothingIsReadOrCreated)
{
    // Marker values: the failed load must reset the table to -1, but leave LastScoreIndex at 3.
    LastScoreIndex = 3;
    ScoreTable[0] = 77;
    EXPECT_EQ(loadScoreTable(), 0);
    EXPECT_EQ(Scores(ScoreTable, ScoreTable + ScoreSlots), Scores(11, -1));
    EXPECT_EQ(LastScoreIndex, 3);

    MatchScore = 50;
    recordScore();
    // A valid table of one entry, so that saveScoreTable has something to write and holds back
    // only because the file is absent.
    ScoreTable[0] = 50;
    LastScoreIndex = 0;
    saveScoreTable();
    EXPECT_NE(access((dir + "/best.dat").c_str(), F_OK), 0);
}

TEST_F(BestScoresTest, AScoreThatDoesNotEnterLeavesTheRecordsAsTheyWere)
{
    Bytes plain = plainScoreRecords(descendingFrom(100, 10, 10));
    writeGameFile("best.dat", scrambleScoreBytes(plain));
    MatchScore = 10;
    recordScore();
    // Comparing whole images rather than parsed scores also catches changed filler bytes.
    EXPECT_EQ(unscrambleScoreBytes(readGameFile("best.dat")), plain);
}

TEST_F(BestScoresTest, BytesBeyondTheRecordsAreKeptAndOnlyTheFirstHundredAreScrambled)
{
    // Eleven records (77 bytes) and 40 bytes more: 77..99 are scrambled at
    // rest like the records, 100..116 are plain.
    Bytes plain = plainScoreRecords(descendingFrom(110, 11, 10));
    for (int i = 0; i < 40; i++)
        plain.push_back((uint8_t)('a' + i % 26));
    Bytes before = scrambleScoreBytes(plain);
    writeGameFile("best.dat", before);
    MatchScore = 500;
    recordScore();
    Bytes after = readGameFile("best.dat");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Bytes(after.begin() + 77, after.end()), Bytes(before.begin() + 77, before.end()));
    // 500 beats the eleventh record, 10, and takes its place; the sort then moves it to the front.
    EXPECT_EQ(readBestScoresIndependently(after), (Scores{500, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20}));
}

TEST_F(BestScoresTest, ASavedTableReadsBackThroughAnIndependentReader)
{
    // The scores run from six digits down to one, and the real entry 0 has to stay distinct from
    // the empty slots, which hold -1.
    const Scores table = {999999, 123456, 20000, 1000, 105, 20, 7, 0, -1, -1, -1};
    // The file has to exist first, because saving does not create it.
    writeGameFile("best.dat", {});
    std::copy(table.begin(), table.end(), ScoreTable);
    LastScoreIndex = 7;
    saveScoreTable();
    Bytes atRest = readGameFile("best.dat");
    // LastScoreIndex 7 means eight entries of seven bytes, 56 in all; the empty slots are not
    // written.
    EXPECT_EQ(atRest.size(), 8u * 7u);
    EXPECT_EQ(readBestScoresIndependently(atRest), Scores(table.begin(), table.begin() + 8));
    EXPECT_TRUE(recordsAreWellFormed(unscrambleScoreBytes(atRest)));

    ASSERT_EQ(loadScoreTable(), 1);
    EXPECT_EQ(Scores(ScoreTable, ScoreTable + ScoreSlots), table);
    EXPECT_EQ(LastScoreIndex, 7);
}

TEST_F(BestScoresTest, SortingPutsTheHighestFirstAndEmptySlotsLast)
{
    // The first row has equal scores, which must both survive, and zeros, which rank above empty
    // slots. In the second, 40 has to travel from the last slot to the first.
    const struct {
        Scores in;
        Scores out;
    } rows[] = {
        {{-1, 5, 0, 7, -1, 7, 100, 3, -1, 0, 1}, {100, 7, 7, 5, 3, 1, 0, 0, -1, -1, -1}},
        {{0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 40}, {40, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto& row : rows) {
        std::copy(row.in.begin(), row.in.end(), ScoreTable);
        sortScores();
        EXPECT_EQ(Scores(ScoreTable, ScoreTable + ScoreSlots), row.out);
    }
}

// The list after one more entry, by the rule as a player would state it.
Scores entered(Scores list, int32_t score)
{
    // The list must come in sorted highest first, so that back() is the lowest. With 100 ... 10
    // and a score of 11, the 10 is replaced; a score of 10 changes nothing.
    if (list.size() < 10)
        list.push_back(score);
    else if (score > list.back())
        list.back() = score;
    std::sort(list.begin(), list.end(), std::greater<int32_t>());
    return list;
}

long microsSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s is 1000000
    // - 800000 = 200000.
    return (now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000;
}

// The parent works out the list after each possible number of finished recordings, lets a child
// process make them, kills it part way, and looks up the list found on disk among those states.
TEST_F(BestScoresTest, ARecordingKilledAtAnyMomentLeavesAWholeScrambledList)
{
    writeGameFile("best.dat", scrambleScoreBytes(plainScoreRecords({500, 400, 300})));

    // How long one recording takes here, to spread the kills over it.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    MatchScore = 0;
    for (int i = 0; i < 5; i++)
        recordScore();
    // The added microsecond keeps the estimate above zero however fast a recording is.
    long oneRecordingUs = microsSince(start) / 5 + 1;
    // Removes the zeros that the timing runs entered.
    writeGameFile("best.dat", scrambleScoreBytes(plainScoreRecords({500, 400, 300})));

    const int rounds = 120;
    const int perChild = 400;   // more than a child gets through before its kill
    std::map<int, int> completedCounts;
    for (int round = 0; round < rounds; round++) {
        // Rounds build on one another: each starts from what the last kill left.
        Scores old = readBestScoresIndependently(readGameFile("best.dat"));
        // Each child records base, base + 1, ... until it is killed; every
        // prefix of that sequence is a list the file may hold.
        int32_t base = 1000 + round * 1000;
        // Maps each list to the number of recordings that lead to it. Every round's scores are
        // higher than all before, so each recording changes the list and no two states coincide.
        // The highest, 120399, stays below the cap of 999999.
        std::map<Scores, int> states;
        Scores s = old;
        states[s] = 0;
        for (int j = 0; j < perChild; j++) {
            s = entered(s, base + j);
            states[s] = j + 1;
        }

        // Multiplying before dividing keeps tenths of a recording: at 200 us each, round 5 waits
        // 100 us.
        long delayUs = oneRecordingUs * (round % 40) / 10;   // 0 .. 4 recordings
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            char go = 1;
            if (write(ready[1], &go, 1) != 1)
                _exit(1);
            for (int j = 0; j < perChild; j++) {
                MatchScore = base + j;
                recordScore();
            }
            // _exit keeps the child from running on into the parent's test code and exit handlers.
            _exit(0);
        }
        // The delay counts from the moment the child is about to record.
        close(ready[1]);
        char go = 0;
        // Waits for the child's byte. With the parent's own write end closed, a child that died
        // early makes this return 0 instead of blocking forever.
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        clock_gettime(CLOCK_MONOTONIC, &start);
        // Spins because a sleep could overrun a delay of a few microseconds.
        while (microsSince(start) < delayUs) {
        }
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read.
        waitpid(child, &status, 0);

        Bytes atRest = readGameFile("best.dat");
        Scores now = readBestScoresIndependently(atRest);
        ASSERT_EQ(atRest.size() % 7, 0u) << "round " << round;
        ASSERT_TRUE(recordsAreWellFormed(unscrambleScoreBytes(atRest))) << "round " << round;
        ASSERT_EQ(states.count(now), 1u) << "round " << round << ": not a list the recordings could leave";
        completedCounts[states[now]]++;
    }
    // The kills fell at different points of the sequence.
    EXPECT_GE(completedCounts.size(), 2u);
}

}  // namespace

namespace {

// A best.dat far larger than any list is not read whole nor rewritten: the
// match's score is not recorded and the file stays exactly as it was.
TEST_F(BestScoresTest, AnOversizedFileIsLeftAlone)
{
    Bytes big = scrambleScoreBytes(plainScoreRecords({500, 400}));
    // One byte over 1 MiB. The two valid records stay in front, so a reader that ignored the size
    // would find a list that 900 enters.
    big.resize((size_t)(1 << 20) + 1, 'x');
    writeGameFile("best.dat", big);
    EXPECT_EQ(0, loadScoreTable());
    MatchScore = 900;
    recordScore();
    EXPECT_EQ(big, readGameFile("best.dat"));
}

} // namespace
