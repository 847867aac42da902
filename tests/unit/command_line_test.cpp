// The game's command line: --help and --version answer with status 0 and
// no window; anything else is refused with the usage and status 2; no
// argument starts the game.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, AnswersHelpAndVersionAndRefusesTheRest)
{
    const struct {
        std::vector<const char*> args;
        int status;
        const char* out;   // a piece of standard output
        const char* err;   // a piece of standard error
    } rows[] = {
        {{"brimble"}, -1, "", ""},
        {{"brimble", "--help"}, 0, "usage: brimble", ""},
        {{"brimble", "-h"}, 0, "usage: brimble", ""},
        {{"brimble", "--version"}, 0, "brimble 1.0", ""},
        {{"brimble", "--fullscreen"}, 2, "", "brimble: unknown option: --fullscreen\nusage: brimble"},
        {{"brimble", "--version", "x"}, 2, "", "unknown option: x\n"},
        {{"brimble", "-"}, 2, "", "unknown option: -\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.size() > 1 ? row.args[1] : "(none)");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = handleCommandLine((int)row.args.size(), row.args.data());
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, row.status);
        EXPECT_NE(out.find(row.out), std::string::npos) << out;
        EXPECT_NE(err.find(row.err), std::string::npos) << err;
        if (row.status != 2) {
            EXPECT_EQ(err, "");
        }
        if (row.status != 0) {
            EXPECT_EQ(out, "");
        }
    }
}

}  // namespace
