// Hostile files in the game directory, the part that needs POSIX calls or
// a score server of the tests: config.dat that is empty, huge, one endless
// line or full of zero bytes, and files that are not regular (a directory,
// a named pipe, an endless stream) in a data file's place. The game must
// neither crash nor hang and must never destroy a good best.dat.
#include "match/match.h"
#include "menus/main_menu.h"
#include "scores/best_scores.h"
#include "scores/config_file.h"
#include "scores/online_defaults.h"
#include "scores/send_score.h"
#include "shell/modes.h"
#include "sound/clips.h"
#include "speech/number_bank.h"
#include "support/hostile_support.h"
#include "support/menus_support.h"
#include "support/online_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- config.dat and the good best.dat around it ------------------------------

constexpr double CheckConnectedHz = 2000, SendingHz = 2100, ConfigureFirstHz = 2200;
constexpr int CheckConnectedMs = 500, SendingMs = 300, ConfigureFirstMs = 400;
constexpr int32_t SentScore = 1234;

struct HostileConfig {
    std::string what;
    std::vector<uint8_t> bytes;
    bool usable;   // gives a text the submission can be built from
};

std::vector<HostileConfig> hostileConfigs()
{
    std::mt19937 random(7);
    std::vector<HostileConfig> rows;
    rows.push_back({"0 bytes", {}, false});
    rows.push_back({"a line feed alone", {'\n'}, false});
    rows.push_back({"zero bytes only", std::vector<uint8_t>(300, 0), false});
    {
        std::string t = "Ann";
        t += '\0';
        t += "Smith\nHigh Street\nUK\n";
        rows.push_back({"a zero byte in the first line", std::vector<uint8_t>(t.begin(), t.end()), true});
    }
    {
        std::vector<uint8_t> v(20000);
        for (uint8_t& b : v)
            b = (uint8_t)(1 + random() % 255);
        rows.push_back({"20000 random bytes", v, true});
    }
    {
        std::vector<uint8_t> v(20000);
        for (uint8_t& b : v)
            b = (uint8_t)random();
        v[0] = 'x';
        rows.push_back({"20000 random bytes with zero bytes", v, true});
    }
    {
        std::string t;
        for (int i = 0; t.size() < 20000; i++)
            t += "line " + std::to_string(i) + " &score=1&first_name=x%00`\r\n";
        rows.push_back({"20000 bytes of lines", std::vector<uint8_t>(t.begin(), t.end()), true});
    }
    rows.push_back({"one endless line", std::vector<uint8_t>(1000000, 'z'), true});
    rows.push_back({"back-quotes and line feeds only", std::vector<uint8_t>(5000, '`'), true});
    return rows;
}

class HostileConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        unsetenv("BRIMBLE_SCORE_KEY");
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        writeToneClip("game\\check_connected.bmc", CheckConnectedHz, CheckConnectedMs);
        writeToneClip("game\\sending_score.bmc", SendingHz, SendingMs);
        writeToneClip("game\\say_config_first.bmc", ConfigureFirstHz, ConfigureFirstMs);
        writeGameFile("best.dat", goodBest);
    }
    void TearDown() override
    {
        releaseSendClips();
        releaseMenuClips();
        removeDir(dir);
    }
    std::string dir;
    const std::vector<uint8_t> goodBest = bestFileOf({8800, 4400, 1200, 5});
};

TEST_F(HostileConfigFile, SendScoreNeitherCrashesNorHangsNorSendsBeyondTheLimits)
{
    ScoreServerStub server;
    server.setReply("/brimble/top2.php", {200, "3", ""});
    useScoreServer(server.port());
    ASSERT_GE(enterMenuForTest(), 0);
    advanceMs(2000);
    walkMenuTo(MenuSendScore);
    const PlannedClip sendItem = menuClipPlan(MenuSendScore);

    size_t seen = 0;
    for (const HostileConfig& row : hostileConfigs()) {
        SCOPED_TRACE(row.what);
        writeGameFile("config.dat", row.bytes);
        MatchScore = SentScore;
        routeKeyDown(KeyEnter);
        ASSERT_EQ(ModeSendScore, GameMode);
        advanceMs(100);

        int64_t at = nowMs();
        routeKeyDown(KeyY);
        int64_t took = nowMs() - at;
        EXPECT_EQ(ModeMenu, GameMode);
        // The sending message, the fixed wait, two promptly answered requests and the
        // place: far below the two requests' own time limits.
        EXPECT_LT(took, 6000 + SendingMs + ConfigureFirstMs + 5000);
        advanceMs(600);
        EXPECT_TRUE(planHeard(sendItem, at, nowMs())) << "back in the menu, its item said again";

        std::vector<SeenRequest> requests = server.requests();
        std::vector<SeenRequest> mine(requests.begin() + (long)seen, requests.end());
        seen = requests.size();
        if (!row.usable) {
            EXPECT_TRUE(mine.empty());
            EXPECT_TRUE(toneHeard(ConfigureFirstHz, at, nowMs()));
            continue;
        }
        EXPECT_FALSE(toneHeard(ConfigureFirstHz, at, nowMs()));
        ASSERT_EQ(2u, mine.size());
        EXPECT_EQ("/brimble/top1.php", mine[0].path);
        EXPECT_EQ("/brimble/top2.php", mine[1].path);
        for (const SeenRequest& r : mine) {
            EXPECT_LT(r.target.size(), 2000u);
            ASSERT_EQ(5u, r.params.size()) << r.target;
            for (const char* key : {"first_name", "last_name", "addr", "country"}) {
                ASSERT_EQ(1u, r.params.count(key)) << key;
                EXPECT_LE(r.params.at(key).size(), 103u) << key;
                EXPECT_EQ(std::string::npos, r.params.at(key).find('\n')) << key;
                EXPECT_EQ(std::string::npos, r.params.at(key).find('`')) << key;
            }
            ASSERT_EQ(1u, r.params.count("score"));
            EXPECT_EQ(std::to_string(SentScore), unscrambleScore(r.params.at("score"), DefaultScoreTextKey));
        }
    }
    EXPECT_EQ(goodBest, readGameFile("best.dat")) << "the good best.dat is untouched";
}

TEST_F(HostileConfigFile, HostileFilesAroundAGoodBestFileLeaveItWhole)
{
    // A hostile config.dat, a level clip that breaks the match and a junk
    // leftover of a save beside a good best.dat: a failed match records
    // nothing, and the list still reads as it was.
    ScoreServerStub server;
    useScoreServer(server.port());
    writeGameFile("config.dat", std::vector<uint8_t>(20000, 0));
    writeMatchFiles();
    std::vector<uint8_t> cut = stored(makeToneWave(HostileHz, 60));
    cut.resize(30);
    writeGameFile("level1/blow.bmc", cut);
    writeGameFile("best.dat.new", std::vector<uint8_t>(300, 0xEE));
    ASSERT_GE(enterMenuForTest(), 0);
    advanceMs(2000);
    walkMenuTo(MenuStartGame);
    routeKeyDown(KeyEnter);
    EXPECT_EQ(ModeMenu, GameMode);
    tickTimes(3);

    MatchScore = 50;
    walkMenuTo(MenuSendScore);
    routeKeyDown(KeyEnter);
    ASSERT_EQ(ModeSendScore, GameMode);
    routeKeyDown(KeyY);
    EXPECT_EQ(ModeMenu, GameMode);
    EXPECT_TRUE(server.requests().empty());

    EXPECT_EQ(goodBest, readGameFile("best.dat"));
    ASSERT_EQ(1, loadScoreTable());
    EXPECT_EQ(3, LastScoreIndex);
    EXPECT_EQ(8800, ScoreTable[0]);
    EXPECT_EQ(4400, ScoreTable[1]);
    EXPECT_EQ(1200, ScoreTable[2]);
    EXPECT_EQ(5, ScoreTable[3]);
}

// --- Things that are not plain files ----------------------------------------

// Each reader of the game directory, by the name of the file it opens.
struct DataReader {
    const char* file;
    int (*read)();
};
const DataReader DataReaders[] = {
    {"config.dat", [] { return readConfigFile(); }},
    {"best.dat", [] { return loadScoreTable(); }},
    {"level1/ball.bmc", [] { return loadClip("level1\\ball.bmc") ? 1 : 0; }},
};

class HostileNonRegularFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        std::filesystem::create_directories(dir + "/level1");
    }
    void TearDown() override { removeDir(dir); }
    std::string dir;
};

TEST_F(HostileNonRegularFiles, ADirectoryInPlaceOfADataFileIsRefused)
{
    for (const DataReader& reader : DataReaders) {
        SCOPED_TRACE(reader.file);
        std::filesystem::create_directory(dir + "/" + reader.file);
        int result = reader.read();
        if (std::string(reader.file) == "best.dat") {
            // No record can be read: the list is the single entry 0, and
            // nothing replaces the directory.
            EXPECT_EQ(0, LastScoreIndex);
            MatchScore = 10;
            recordScore();
            EXPECT_TRUE(std::filesystem::is_directory(dir + "/best.dat"));
        } else {
            EXPECT_EQ(0, result);
        }
        std::filesystem::remove(dir + "/" + reader.file);
    }
}

// A named pipe that nobody writes to: opening it for reading waits for a
// writer, so a reader that opens it as it stands never returns. The test
// gives each reader a few seconds of real time and then unblocks it by
// opening the pipe for writing itself.
TEST_F(HostileNonRegularFiles, ANamedPipeInPlaceOfADataFileDoesNotHang)
{
    for (const DataReader& reader : DataReaders) {
        SCOPED_TRACE(reader.file);
        std::string path = dir + "/" + reader.file;
        ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
        std::future<int> done = std::async(std::launch::async, reader.read);
        bool returned = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the reader still waits for a writer on the pipe";
        if (!returned) {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        int result = done.get();
        if (std::string(reader.file) != "best.dat") {
            EXPECT_EQ(0, result) << "nothing usable was read";
        }
        unlink(path.c_str());
    }
}

// An endless source in place of a data file (a pipe that is written to for
// as long as anyone reads it, as a link to /dev/zero would be): each reader
// must stop after what it can use. The pipe is fed up to FeedLimit bytes.
TEST_F(HostileNonRegularFiles, AnEndlessDataFileIsReadOnlyAsFarAsItIsUsed)
{
    constexpr long FeedLimit = 64L << 20;
    constexpr long Slack = 1L << 20;   // what the pipe and the first reads hold beyond
    struct Limit {
        const char* file;
        long mostRead;
    };
    const Limit limits[] = {{"config.dat", 10000 + Slack}, {"best.dat", 100 + Slack},
                            {"level1/ball.bmc", 10000000 + Slack}};
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t i = 0; i < 3; i++) {
        const DataReader& reader = DataReaders[i];
        SCOPED_TRACE(reader.file);
        ASSERT_EQ(std::string(reader.file), limits[i].file);
        std::string path = dir + "/" + reader.file;
        ASSERT_EQ(0, mkfifo(path.c_str(), 0644));

        std::atomic<bool> readerDone{false};
        std::atomic<long> fed{0};
        std::thread feeder([&] {
            int fd = -1;
            while (fd < 0 && !readerDone) {
                fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);   // only once someone reads
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            std::vector<char> zeros(65536, 0);
            while (fed < FeedLimit) {
                ssize_t n = write(fd, zeros.data(), zeros.size());
                if (n <= 0)
                    break;   // the reader has closed its end
                fed += n;
            }
            close(fd);
        });
        std::future<int> done = std::async(std::launch::async, [&] {
            int r = reader.read();
            readerDone = true;
            return r;
        });
        bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(returned);
        if (!returned) {
            int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);   // lets a waiting feeder go on
            done.wait();
            if (fd >= 0)
                close(fd);
        }
        feeder.join();
        done.get();
        EXPECT_LE(fed.load(), limits[i].mostRead) << "bytes taken from an endless " << reader.file;
        unlink(path.c_str());
    }
}

}  // namespace
