// The HRTF set of the Windows tests: on Windows the game's own table, which
// the game names at start-up from its data folder, is the only set there
// is, so every test starts with the table of the Linux build's data named,
// as a test on Linux starts with the system's SOFA set. The listener is put
// after the one that resets every test to the program's load-time state
// (tests/unit/support/fresh_start.cpp), once every file's has been installed.
#include "platform/hrtf.h"

#include <gtest/gtest.h>

namespace {

class DefaultTable : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { hrtfSetGameTable(BRIMBLE_GAME_DIR "/hrtf/default.hrtf"); }
};

class InstallLast : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(new DefaultTable);
    }
};

const bool Installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new InstallLast);
    return true;
}();

}  // namespace
