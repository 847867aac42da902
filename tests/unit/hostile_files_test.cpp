// Hostile files in the game directory: broken clip files, best.dat full of
// junk, config.dat that is empty, huge, one endless line or full of zero
// bytes. The game must neither crash nor hang, must refuse what it cannot
// use without a sound, and must never destroy a good best.dat.
#include "match/match.h"
#include "menus/main_menu.h"
#include "scores/best_scores.h"
#include "scores/config_file.h"
#include "scores/online_defaults.h"
#include "scores/send_score.h"
#include "shell/modes.h"
#include "sound/clips.h"
#include "speech/number_bank.h"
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

// --- Clip files --------------------------------------------------------------

// The match's five clip files, each its own tone; the hostile clips are cut
// from a tone of their own, so that anything of them that sounds is told.
struct MatchFile {
    const char* name;
    double hz;
    int ms;
};
const MatchFile MatchFiles[5] = {
    {"level1\\bgrn.bmc", 7000, 1000},
    {"level1\\ball.bmc", 7200, 900},
    {"level1\\blow.bmc", 7400, 300},
    {"level1\\miss.bmc", 7600, 350},
    {"level1\\err.bmc", 7800, 250},
};
constexpr double HostileHz = 8700;
constexpr int HeadBytes = 32;      // the reversed head of a clip file
constexpr int DataSizeAt = 40;

void writeMatchFiles()
{
    for (const MatchFile& f : MatchFiles)
        writeToneClip(f.name, f.hz, f.ms);
}

void put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

// The bytes of a clip file as they lie on disk: the head reversed.
std::vector<uint8_t> stored(std::vector<uint8_t> plain)
{
    if (plain.size() >= (size_t)HeadBytes)
        std::reverse(plain.begin(), plain.begin() + HeadBytes);
    return plain;
}

struct HostileClip {
    std::string what;
    std::vector<uint8_t> bytes;   // as stored
};

// Every way a clip file is broken that the game must refuse.
std::vector<HostileClip> hostileClips()
{
    const std::vector<uint8_t> good = makeToneWave(HostileHz, 60);
    const std::vector<uint8_t> onDisk = stored(good);
    std::vector<HostileClip> rows;
    for (size_t cut = 0; cut <= 44; cut++)
        rows.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(onDisk.begin(), onDisk.begin() + (long)cut)});
    rows.push_back({"one sample byte short", std::vector<uint8_t>(onDisk.begin(), onDisk.end() - 1)});

    uint32_t held = (uint32_t)(good.size() - 44);
    for (uint32_t size : {held + 1, held + 2, 9999957u, 10000000u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        std::vector<uint8_t> v = good;
        put32(v, DataSizeAt, size);
        rows.push_back({"data size " + std::to_string(size), stored(v)});
    }
    std::vector<uint8_t> samples(good.begin() + 44, good.end());
    samples.resize(samples.size() / 12 * 12);   // whole frames for 1, 2 and 3 channels
    rows.push_back({"0 channels", stored(makeWave(samples, 0, 22050, 16))});
    rows.push_back({"3 channels", stored(makeWave(samples, 3, 22050, 16))});
    rows.push_back({"rate 0", stored(makeWave(samples, 1, 0, 16))});
    {
        // 0 channels whose block align and byte rate still claim mono
        std::vector<uint8_t> v = good;
        put16(v, 22, 0);
        rows.push_back({"0 channels, mono block", stored(v)});
    }
    {
        std::vector<uint8_t> v = good;
        put32(v, 24, 0);
        rows.push_back({"rate 0, mono byte rate", stored(v)});
    }
    return rows;
}

class HostileClips : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
    }
    void TearDown() override
    {
        releaseMenuClips();
        removeDir(dir);
    }
    std::string dir;
};

TEST_F(HostileClips, BothLoadersRefuseThemAndNothingSounds)
{
    for (const HostileClip& row : hostileClips()) {
        SCOPED_TRACE(row.what);
        writeGameFile("level1/ball.bmc", row.bytes);
        int64_t from = nowMs();
        SoundClip clip = loadClip("level1\\ball.bmc");
        SoundClip clip3d = load3dClip("Level1\\ball.bmc");
        EXPECT_EQ(nullptr, clip);
        EXPECT_EQ(nullptr, clip3d);
        playClip(clip, 0, 0);
        playClip(clip3d, 0, 0);
        advanceMs(100);
        EXPECT_LT(rmsDb(from, nowMs()), -90.0);
        EXPECT_EQ(0, heldVoiceCount());
        releaseClip(clip);
        releaseClip(clip3d);
    }
    // The device is unharmed: a good clip still loads and is heard.
    writeToneClip("level1\\ball.bmc", 7200, 200);
    SoundClip good = loadClip("level1\\ball.bmc");
    ASSERT_NE(nullptr, good);
    int64_t from = nowMs();
    playClip(good, 0, 0);
    advanceMs(200);
    EXPECT_TRUE(toneHeard(7200, from, nowMs()));
    releaseClip(good);
}

TEST_F(HostileClips, MatchWithABrokenLevelClipFailsAndLeavesTheMenu)
{
    writeMatchFiles();
    ASSERT_GE(enterMenuForTest(), 0);
    advanceMs(2000);   // the opening prompt has been said
    walkMenuTo(MenuStartGame);
    const int menuVoices = heldVoiceCount();
    const PlannedClip startItem = menuClipPlan(MenuStartGame);

    std::vector<HostileClip> rows = hostileClips();
    for (size_t i = 0; i < rows.size(); i++) {
        // Each row breaks another of the five files.
        const MatchFile& broken = MatchFiles[i % 5];
        SCOPED_TRACE(rows[i].what + " in " + broken.name);
        writeMatchFiles();
        std::string name = broken.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        writeGameFile(name, rows[i].bytes);

        MatchScore = 321;
        int64_t at = nowMs();
        EXPECT_EQ(1, routeKeyDown(KeyEnter));
        EXPECT_EQ(ModeMenu, GameMode);
        EXPECT_EQ(MenuStartGame, MenuIndex);
        EXPECT_EQ(321, MatchScore) << "a match that never began keeps the last score";
        tickTimes(5);
        int64_t to = nowMs();
        EXPECT_TRUE(planHeard(startItem, at, to)) << "the menu says its item again";
        EXPECT_FALSE(toneHeard(HostileHz, at, to));
        for (const MatchFile& f : MatchFiles)
            EXPECT_FALSE(toneHeard(f.hz, at, to)) << f.name;
        EXPECT_EQ(menuVoices, heldVoiceCount()) << "nothing of the match is left held";
    }

    // Once the files are whole again the same key starts the match.
    writeMatchFiles();
    int64_t at = nowMs();
    routeKeyDown(KeyEnter);
    EXPECT_EQ(ModePlaying, GameMode);
    tickTimes(3);
    EXPECT_TRUE(toneHeard(MatchFiles[0].hz, at, nowMs())) << "the background loop";
    routeKeyDown(KeyEsc);
}

TEST_F(HostileClips, MenuAndNumberBankRefuseABrokenClipWhole)
{
    const std::vector<HostileClip> rows = hostileClips();
    for (size_t i = 0; i < rows.size(); i += 7) {
        SCOPED_TRACE(rows[i].what);
        writeMenuClips();
        std::string menuName = MenuClipNames[i % MenuClipCount];
        std::replace(menuName.begin(), menuName.end(), '\\', '/');
        writeGameFile(menuName, rows[i].bytes);
        EXPECT_EQ(0, loadMenuClips());
        for (SoundClip clip : MenuClips)
            EXPECT_EQ(nullptr, clip);

        writeNumberBankClips();
        char name[64];
        ASSERT_EQ(1, numberBankClipName((int)(i % NumberBankSize), name, sizeof name));
        std::string bankName = name;
        std::replace(bankName.begin(), bankName.end(), '\\', '/');
        writeGameFile(bankName, rows[i].bytes);
        EXPECT_EQ(0, loadNumberBank());
        for (SoundClip clip : NumberBank)
            EXPECT_EQ(nullptr, clip);
        EXPECT_EQ(0, heldVoiceCount());
    }
}

// --- best.dat ----------------------------------------------------------------

// The published layout, read without the game's code: ten key bytes added
// over the first 100 bytes; 7-byte records of "%d" digits, a zero byte and
// filler; at most 11 records are read.
const uint8_t FileKey[10] = {31, 7, 113, 58, 200, 3, 77, 141, 19, 92};

std::vector<uint8_t> keyed(std::vector<uint8_t> bytes, int sign)
{
    for (size_t i = 0; i < bytes.size() && i < 100; i++)
        bytes[i] = (uint8_t)(bytes[i] + sign * FileKey[i % 10]);
    return bytes;
}

std::vector<uint8_t> bestFileOf(const std::vector<int32_t>& scores)
{
    std::vector<uint8_t> plain;
    for (int32_t s : scores) {
        std::string digits = std::to_string(s);
        digits.resize(7, '\0');
        plain.insert(plain.end(), digits.begin(), digits.end());
    }
    return keyed(plain, +1);
}

// The record as the game should write it: exactly "%d", then zero bytes.
bool canonicalRecord(const uint8_t* r, int32_t& value)
{
    std::string text;
    size_t i = 0;
    while (i < 7 && r[i] != 0)
        text += (char)r[i++];
    for (size_t k = i; k < 7; k++)
        if (r[k] != 0)
            return false;
    if (text.empty() || text.size() > 6)
        return false;
    try {
        size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size() && std::to_string(value) == text;
    } catch (...) {
        return false;
    }
}

// The leading records that are written as the game writes them.
std::vector<int32_t> canonicalList(const std::vector<uint8_t>& atRest)
{
    std::vector<uint8_t> plain = keyed(atRest, -1);
    std::vector<int32_t> list;
    int32_t v;
    for (size_t at = 0; at + 7 <= plain.size() && list.size() < 11 && canonicalRecord(&plain[at], v); at += 7)
        list.push_back(v);
    return list;
}

class HostileBestFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
    }
    void TearDown() override { removeDir(dir); }
    std::string dir;
};

TEST_F(HostileBestFile, RandomContentIsReplacedOnlyByAValidList)
{
    std::mt19937 random(20261218);
    for (size_t size : {0, 6, 7, 8, 77, 100, 10000}) {
        for (int round = 0; round < 4; round++) {
            SCOPED_TRACE("size " + std::to_string(size) + " round " + std::to_string(round));
            std::vector<uint8_t> junk(size);
            for (uint8_t& b : junk)
                b = (uint8_t)random();
            writeGameFile("best.dat", junk);

            ASSERT_EQ(1, loadScoreTable());
            int32_t entries = size / 7 == 0 ? 1 : (int32_t)std::min<size_t>(size / 7, 11);
            EXPECT_EQ(entries - 1, LastScoreIndex);
            for (int i = 0; i < ScoreSlots; i++) {
                if (i < entries) {
                    EXPECT_GE(ScoreTable[i], -99999);
                    EXPECT_LE(ScoreTable[i], 999999);
                } else {
                    EXPECT_EQ(EmptyScoreSlot, ScoreTable[i]);
                }
            }
            EXPECT_EQ(junk, readGameFile("best.dat")) << "reading leaves the file as it was";

            MatchScore = 4321 + round;
            recordScore();
            std::vector<uint8_t> after = readGameFile("best.dat");
            ASSERT_GE(after.size(), junk.size()) << "never shortened";
            EXPECT_LE(after.size(), std::max<size_t>(junk.size(), 77));
            for (size_t i = 100; i < junk.size(); i++)
                ASSERT_EQ(junk[i], after[i]) << "bytes beyond the list stay as they were, at " << i;
            std::vector<int32_t> list = canonicalList(after);
            ASSERT_GE(list.size(), 1u);
            EXPECT_TRUE(std::is_sorted(list.rbegin(), list.rend())) << "highest first";
            if (entries < 10) {
                EXPECT_NE(list.end(), std::find(list.begin(), list.end(), MatchScore));
            }
            EXPECT_FALSE(std::filesystem::exists(dir + "/best.dat.new"));

            // The game reads back just that list.
            ASSERT_EQ(1, loadScoreTable());
            for (size_t i = 0; i < list.size(); i++)
                EXPECT_EQ(list[i], ScoreTable[i]) << i;
        }
    }
}

// Names a save might once have used for its temporary file, planted
// beforehand, neither block the save nor are written: each save makes a
// name of its own.
TEST_F(HostileBestFile, PlantedTemporaryNamesNeitherBlockNorTakeTheSave)
{
    const std::vector<uint8_t> good = bestFileOf({900, 500, 20});
    writeGameFile("best.dat", good);
    std::filesystem::create_directory(dir + "/best.dat.new");   // in the way of a fixed name
    MatchScore = 700;
    recordScore();
    EXPECT_EQ((std::vector<int32_t>{900, 700, 500, 20}), canonicalList(readGameFile("best.dat")));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/best.dat.new"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/best.dat.new"));

    // A leftover temporary file from a save that was cut short is harmless.
    std::filesystem::remove(dir + "/best.dat.new");
    writeGameFile("best.dat.new", std::vector<uint8_t>(5000, 0xAB));
    recordScore();
    EXPECT_EQ((std::vector<int32_t>{900, 700, 700, 500, 20}), canonicalList(readGameFile("best.dat")));
    EXPECT_EQ(std::vector<uint8_t>(5000, 0xAB), readGameFile("best.dat.new"));
}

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
