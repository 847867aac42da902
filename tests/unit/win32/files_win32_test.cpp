// The Windows files backend on the system's own terms: a read-only best.dat
// and one that another program holds open without sharing are reported and
// left as they were; a save leaves no temporary file behind, also in a
// folder named in other languages; device names and folders are no data files.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p)
{
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string contentOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

class FilesWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A name in other languages, of this process alone (shards run side by side).
        dir = fs::temp_directory_path() / fs::path(u8"brimble-files Zoë 游戏 " + std::u8string(
            (const char8_t*)std::to_string(GetCurrentProcessId()).c_str()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "best.dat";
        put(file, "old content");
    }
    void TearDown() override
    {
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }
    int replace(const std::string& text)
    {
        why[0] = 0;
        return fileReplaceContent(utf8(file).c_str(), text.data(), (long)text.size(), why, sizeof why);
    }
    fs::path dir, file;
    char why[512];
};

TEST_F(FilesWin32, ASaveReplacesTheFileAndLeavesNothingElse)
{
    ASSERT_EQ(1, replace("new")) << why;
    EXPECT_EQ("new", contentOf(file));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(1, entries);
}

TEST_F(FilesWin32, AReadOnlyFileIsReportedAndKept)
{
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(0, replace("new"));
    EXPECT_NE(std::string(why).find("read-only"), std::string::npos) << why;
    EXPECT_EQ("old content", contentOf(file));
}

TEST_F(FilesWin32, AFileHeldWithoutSharingIsReportedAndKept)
{
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(0, replace("new"));
    EXPECT_NE(std::string(why).find("another program"), std::string::npos) << why;
    CloseHandle(held);
    EXPECT_EQ("old content", contentOf(file));
}

TEST_F(FilesWin32, DevicesAndFoldersAreNoDataFiles)
{
    for (const char* name : {"NUL", "CON", "\\\\.\\NUL"}) {
        int fd = fileOpenRead(name);
        EXPECT_EQ(-1, fd) << name;
        fileClose(fd);
    }
    EXPECT_EQ(-1, fileOpenRead(utf8(dir).c_str()));
    int fd = fileOpenRead(utf8(file).c_str());
    ASSERT_GE(fd, 0);
    char buf[64];
    EXPECT_EQ(11, fileRead(fd, buf, sizeof buf));
    fileClose(fd);
}

}  // namespace
