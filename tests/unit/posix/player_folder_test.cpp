// The per-user folder on Linux, as the XDG base directories name it.
#include "platform/posix/player_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlayerFolder, XdgDataHomeThenHome)
{
    const struct {
        const char* what;
        const char* xdg;   // XDG_DATA_HOME (null: unset)
        const char* home;
        const char* folder;   // expected, or null for none
    } rows[] = {
        {"XDG_DATA_HOME first", "/x", "/home/ann", "/x/brimble/"},
        {"without XDG_DATA_HOME: under HOME", nullptr, "/home/ann", "/home/ann/.local/share/brimble/"},
        {"a relative XDG_DATA_HOME is ignored", "rel/data", "/home/ann/", "/home/ann/.local/share/brimble/"},
        {"an empty XDG_DATA_HOME is ignored", "", "/home/ann", "/home/ann/.local/share/brimble/"},
        {"neither names a folder", "", "", nullptr},
        {"a relative HOME names none", nullptr, "home/ann", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        char out[1024] = "";
        int ok = playerFolderOf(row.xdg, row.home, out, sizeof out);
        EXPECT_EQ(ok, row.folder ? 1 : 0);
        if (row.folder) {
            EXPECT_EQ(std::string(out), row.folder);
        }
    }
}

}  // namespace
