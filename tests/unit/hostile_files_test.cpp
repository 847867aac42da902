// Hostile files in the game directory: broken clip files and best.dat full
// of junk. The game must neither crash nor hang, must refuse what it cannot
// use without a sound, and must never destroy a good best.dat. (config.dat
// and files that are not regular: posix/hostile_files_posix_test.cpp.)
#include "match/match.h"
#include "menus/main_menu.h"
#include "scores/best_scores.h"
#include "shell/modes.h"
#include "sound/clips.h"
#include "speech/number_bank.h"
#include "support/hostile_support.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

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

}  // namespace
