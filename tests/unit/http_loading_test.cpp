// The HTTP library is loaded by the first request, not at program start: a
// process that never sends a score never maps it (it cost every launch about
// 12 ms of dynamic loading), and the first request still works. (ctest runs
// every test in a process of its own, so nothing has loaded it before.)
#include "platform/http.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

TEST(HttpLoading, TheLibraryComesWithTheFirstRequest)
{
    EXPECT_FALSE(mapped("libcurl")) << "loaded at start";
    // Port 9 on loopback (discard): nothing listens, the request fails at once.
    EXPECT_EQ(httpGet("http://127.0.0.1:9/brimble/top1.php", nullptr, 0), -1);
    EXPECT_TRUE(mapped("libcurl")) << "the request did not load it";
}

}  // namespace
