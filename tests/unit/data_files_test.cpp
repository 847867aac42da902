// Reading data files: every byte comes back, whether the file is read whole
// or in pieces, at sizes around the piece, and when it grew after it was
// opened.
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t bytes, int seed)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; i++)
        v[i] = (uint8_t)(i * 31 + (size_t)seed);
    return v;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
}

// Reads an open file in pieces of `piece` bytes as the score file does: a
// piece shorter than asked for is the end.
std::vector<uint8_t> readInPieces(int fd, long piece)
{
    std::vector<uint8_t> got, buffer((size_t)piece);
    for (;;) {
        long n = fileRead(fd, buffer.data(), piece);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        if (n < piece)
            break;
    }
    return got;
}

}  // namespace

TEST(DataFiles, EveryByteComesBackWholeOrInPiecesAtEverySizeAroundThePiece)
{
    std::string dir = makeTempGameDir();
    std::string path = dir + "/data.bin";
    const long piece = 512;
    for (size_t bytes : {(size_t)1, (size_t)511, (size_t)512, (size_t)513, (size_t)1024, (size_t)1536, (size_t)5000}) {
        std::vector<uint8_t> want = pattern(bytes, (int)bytes);
        writeFile(path, want);
        int fd = fileOpenRead(path.c_str());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readInPieces(fd, piece), want) << bytes << " bytes in pieces";
        fileClose(fd);

        std::vector<uint8_t> whole(bytes + 100);
        fd = fileOpenRead(path.c_str());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(fileRead(fd, whole.data(), (long)whole.size()), (long)bytes);
        whole.resize(bytes);
        EXPECT_EQ(whole, want) << bytes << " bytes whole";
        fileClose(fd);
    }
    removeDir(dir);
}

TEST(DataFiles, AFileThatGrewAfterItWasOpenedIsReadToItsEnd)
{
    std::string dir = makeTempGameDir();
    std::string path = dir + "/data.bin";
    std::vector<uint8_t> first = pattern(700, 1), more = pattern(900, 2);
    writeFile(path, first);
    int fd = fileOpenRead(path.c_str());
    ASSERT_GE(fd, 0);
    int append = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(append, 0);
    ASSERT_EQ(write(append, more.data(), more.size()), (ssize_t)more.size());
    close(append);
    std::vector<uint8_t> want = first;
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(readInPieces(fd, 512), want);
    fileClose(fd);
    removeDir(dir);
}
