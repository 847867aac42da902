// The HTTP library is loaded by the first request, not at program start: a
// process that never sends a score never maps it (it cost every launch about
// 12 ms of dynamic loading), and the first request still works. The check
// runs in a fresh copy of this test program, so that no earlier test of the
// same process can have loaded the library already.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

// Set in the fresh copy that makes the check.
constexpr const char* FreshProcessVariable = "BRIMBLE_HTTP_LOADING_CHILD";

TEST(HttpLoading, TheLibraryComesWithTheFirstRequest)
{
    if (!getenv(FreshProcessVariable)) {
        std::string filter = std::string("--gtest_filter=") +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string variable = std::string(FreshProcessVariable) + "=1";
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(variable.data());
        env.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process failed the check";
        return;
    }
    EXPECT_FALSE(mapped("libcurl")) << "loaded at start";
    // Port 9 on loopback (discard): nothing listens, the request fails at once.
    EXPECT_EQ(httpGet("http://127.0.0.1:9/brimble/top1.php", nullptr, 0), -1);
    EXPECT_TRUE(mapped("libcurl")) << "the request did not load it";
}

}  // namespace
