// The clip reader: one read of a whole clip file into the shared buffer,
// head restored, from the game directory, names matched without case.
#include "shell/game_directory.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

// Checks the clip reader by writing files into a temporary game directory, made afresh for each
// test, and reading them back with readClipFile. A result of 1 means that the clip's bytes are in
// the shared ClipReadBuffer and their count in ClipReadLength, 0 that nothing was read. Since the
// next read reuses the buffer, a test has to look at it before reading again. The last test goes
// one level up to loadClip, which also needs the headless sound started first.
class ClipReader : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempGameDir(); }
    void TearDown() override { removeDir(dir); }
    std::string dir;
};

TEST_F(ClipReader, WaveTurnedIntoClipFileReadsBackByteForByte)
{
    std::vector<uint8_t> wave = makeToneWave(440, 50);
    writeClipFile("menu\\arrows.bmc", wave);
    std::vector<uint8_t> stored = readGameFile("menu/arrows.bmc");
    // Has to stop the test on a mismatch, because the comparisons below take their lengths from
    // wave and would run past a shorter stored.
    ASSERT_EQ(stored.size(), wave.size());
    EXPECT_NE(0, memcmp(stored.data(), wave.data(), ClipHeadBytes)) << "the head is stored reversed";
    EXPECT_EQ(0, memcmp(stored.data() + ClipHeadBytes, wave.data() + ClipHeadBytes, wave.size() - ClipHeadBytes));

    ASSERT_EQ(1, readClipFile("menu\\arrows.bmc"));
    EXPECT_EQ(0, memcmp(ClipReadBuffer, wave.data(), wave.size()));
    EXPECT_EQ((long)wave.size(), ClipReadLength);
}

TEST_F(ClipReader, ReadsAtMostTheBufferSize)
{
    // The second size is one byte too long: the read still succeeds, and the extra byte is
    // dropped.
    for (long size : {ClipReadBufferBytes, ClipReadBufferBytes + 1}) {
        std::vector<uint8_t> big((size_t)size);
        // The bytes run 3, 10, 17 and so on, repeating only after 256, so a read shifted by a few
        // bytes shows.
        for (size_t i = 0; i < big.size(); i++)
            big[i] = (uint8_t)(i * 7 + 3);
        writeGameFile("level1/big.bmc", big);
        ASSERT_EQ(1, readClipFile("level1\\big.bmc"));
        EXPECT_EQ(ClipReadBufferBytes, ClipReadLength) << size;
        EXPECT_EQ(big[(size_t)ClipReadBufferBytes - 1], ClipReadBuffer[ClipReadBufferBytes - 1]);
        // writeGameFile stored the head unreversed, so the reader's reversal brings the head's
        // last byte to the front.
        EXPECT_EQ(big[ClipHeadBytes - 1], ClipReadBuffer[0]);
    }
}

TEST_F(ClipReader, EmptyAndMissingFilesGiveNothing)
{
    writeGameFile("game/empty.bmc", {});
    EXPECT_EQ(0, readClipFile("game\\empty.bmc"));
    EXPECT_EQ(0, readClipFile("game\\missing.bmc"));
    EXPECT_EQ(0, readClipFile("nofolder\\missing.bmc"));
}

TEST_F(ClipReader, NamesMatchWithoutRegardToCase)
{
    std::vector<uint8_t> wave = makeToneWave(300, 20);
    writeClipFile("level1\\ball.bmc", wave);
    for (const char* name : {"level1\\ball.bmc", "Level1\\ball.bmc", "LEVEL1\\Ball.BMC"}) {
        // Every name reads the same wave, so without clearing, the bytes of the previous round
        // would satisfy the comparison.
        memset(ClipReadBuffer, 0, 64);
        ASSERT_EQ(1, readClipFile(name)) << name;
        EXPECT_EQ(0, memcmp(ClipReadBuffer, wave.data(), wave.size())) << name;
    }
    writeClipFile("TestSpk\\f_left.bmc", wave);
    EXPECT_EQ(1, readClipFile("testspk\\F_LEFT.bmc"));
}

TEST_F(ClipReader, ReadsFromTheGameDirectoryWhateverTheWorkingDirectory)
{
    writeClipFile("TestSpk\\f_left.bmc", makeToneWave(500, 20));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir("/"));
    // The result is kept and checked only after chdir back, so a failed read cannot leave later
    // tests running in "/".
    int got = readClipFile("TestSpk\\f_left.bmc");
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(1, got);
}

TEST_F(ClipReader, PathLongerThanThePathBufferIsRefusedNotCut)
{
    // A name that only fits when cut would open the shorter file.
    writeClipFile("menu\\a.bmc", makeToneWave(440, 20));
    std::string name = "menu\\a.bmc";
    std::string longName = name + std::string(PathBufferBytes, 'x');
    EXPECT_EQ(0, readClipFile(longName.c_str()));
    // Leaves one byte for the closing zero: with a 100-byte buffer and a 30-character directory
    // the name gets 69 characters, the longest that fits.
    std::string exact(PathBufferBytes - 1 - strlen(GameDirectory), 'y');
    EXPECT_EQ(0, readClipFile(exact.c_str())) << "fits, but does not exist";
}

// The loaders refuse files whose header or stated data size they do not hold.
TEST_F(ClipReader, LoaderRefusesShortAndOverstatedFiles)
{
    ASSERT_EQ(1, startHeadlessSound());
    std::vector<uint8_t> good = makeToneWave(440, 100);
    writeClipFile("game\\good.bmc", good);
    ASSERT_NE(nullptr, loadClip("game\\good.bmc"));

    // A plain PCM wave header takes 44 bytes, so 43 bytes lack its last one.
    std::vector<uint8_t> shortFile(good.begin(), good.begin() + 43);
    writeClipFile("game\\short.bmc", shortFile);
    EXPECT_EQ(nullptr, loadClip("game\\short.bmc"));

    std::vector<uint8_t> overstated = good;
    overstated.resize(good.size() - 2);   // states two bytes more than it holds
    writeClipFile("game\\over.bmc", overstated);
    EXPECT_EQ(nullptr, loadClip("game\\over.bmc"));

    // An earlier, longer file in the buffer must not make up the difference.
    ASSERT_NE(nullptr, loadClip("game\\good.bmc"));
    EXPECT_EQ(nullptr, loadClip("game\\over.bmc"));
}
