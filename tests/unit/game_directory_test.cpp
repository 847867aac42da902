// Where the game finds its data and keeps the player's files, for the
// layouts a player meets: the build tree or a portable copy, an installed
// game whose executable sits in games/ apart from share/games/brimble/, and
// the system's per-user folder.
#include "shell/game_directory.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    FILE* f = fopen(p.string().c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    fclose(f);
}

TEST(GameDirectories, DataBesideTheExecutableFirstThenTheInstalledFolder)
{
    std::string root = makeTempGameDir();
    const struct {
        const char* what;
        const char* exe;           // the executable's folder, under root
        const char* dataAt;        // where resources/splash.bmp lies, or null
        const char* perUser;       // the system's per-user folder ("" for none)
        bool ok;
        const char* game;          // expected, under root ("" for none)
        const char* player;
    } rows[] = {
        {"a portable copy: both beside the executable", "copy/", "copy/", "/x/brimble/", true, "copy/", "copy/"},
        {"installed: data in share/games/brimble, player per user", "usr/games/", "usr/share/games/brimble/",
         "/x/brimble/", true, "usr/share/games/brimble/", "=/x/brimble/"},
        {"a per-user folder without its closing separator gets one", "usr/games/", "usr/share/games/brimble/",
         "/home/ann/.local/share/brimble", true, "usr/share/games/brimble/", "=/home/ann/.local/share/brimble/"},
        {"beside the executable wins over an installed folder", "usr/games/", "usr/games/", "/x/brimble/", true,
         "usr/games/", "usr/games/"},
        {"no data anywhere: the executable's folder, as ever", "bare/", nullptr, "/x/brimble/", true, "bare/",
         "bare/"},
        {"installed, and no folder to keep the player's files", "usr/games/", "usr/share/games/brimble/", "", false,
         "", ""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::path base = fs::path(root) / std::to_string(n++);
        fs::create_directories(base / row.exe);
        if (row.dataAt)
            touch(base / row.dataAt / "resources/splash.bmp");
        std::string exe = (base / row.exe).string();
        char game[PathBufferBytes] = "", player[PathBufferBytes] = "";
        int perUser = -1;
        int ok = chooseGameDirectories(exe.c_str(), row.perUser, game, player, sizeof game, &perUser);
        EXPECT_EQ(ok, row.ok ? 1 : 0);
        if (!row.ok)
            continue;
        EXPECT_EQ(fs::weakly_canonical(game), fs::weakly_canonical(base / row.game));
        if (row.player[0] == '=') {
            EXPECT_EQ(std::string(player), std::string(row.player + 1));
            EXPECT_EQ(perUser, 1);
        } else {
            EXPECT_EQ(std::string(player), (base / row.player).string());
            EXPECT_EQ(perUser, 0);
        }
    }
    removeDir(root);
}

}  // namespace
