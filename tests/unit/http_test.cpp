#include "platform/clock.h"
#include "platform/http.h"
#include "support/online_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string urlOn(int port, const std::string& target)
{
    return "http://127.0.0.1:" + std::to_string(port) + target;
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { clearProxyEnvironment(); }
};

struct ReplyCase {
    int status;
    std::string body;
};

TEST_F(HttpTest, ReturnsTheBodyWhateverTheStatus)
{
    const ReplyCase cases[] = {{200, "7"}, {200, ""}, {404, "Not found"}, {500, "1\n"}, {400, ""}};
    ScoreServerStub stub;
    for (const ReplyCase& c : cases) {
        stub.setReply("/brimble/top2.php", {c.status, c.body, ""});
        std::vector<char> body(100);
        long n = httpGet(urlOn(stub.port(), "/brimble/top2.php?x=1").c_str(), body.data(), (long)body.size());
        ASSERT_EQ(n, (long)c.body.size()) << "status " << c.status;
        EXPECT_EQ(std::string(body.data(), (size_t)n), c.body) << "status " << c.status;
    }
}

TEST_F(HttpTest, SendsAPlainGetOfTheTargetAsWritten)
{
    ScoreServerStub stub;
    std::string target = "/brimble/top1.php?first_name=A%20B&last_name=%26x%3D&score=%40%A9";
    char body[8];
    ASSERT_EQ(httpGet(urlOn(stub.port(), target).c_str(), body, sizeof body), 0);
    std::vector<SeenRequest> seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, target);
    EXPECT_EQ(seen[0].host, "127.0.0.1:" + std::to_string(stub.port()));
    EXPECT_EQ(seen[0].userAgent, "");
    EXPECT_EQ(seen[0].params["first_name"], "A B");
    EXPECT_EQ(seen[0].params["last_name"], "&x=");
}

TEST_F(HttpTest, DoesNotFollowARedirect)
{
    ScoreServerStub stub;
    stub.setReply("/brimble/top2.php", {302, "moved", "/elsewhere"});
    stub.setReply("/elsewhere", {200, "3", ""});
    char body[64];
    long n = httpGet(urlOn(stub.port(), "/brimble/top2.php").c_str(), body, sizeof body);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::string(body, 5), "moved");
    std::vector<SeenRequest> seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/brimble/top2.php");
}

TEST_F(HttpTest, StoresNoMoreThanTheCapacity)
{
    std::string big(150000, 0);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)('a' + i % 23);
    ScoreServerStub stub;
    stub.setReply("/big", {200, big, ""});
    std::string url = urlOn(stub.port(), "/big");

    for (long capacity : {100000L, 150000L, 1L}) {
        std::vector<char> body((size_t)capacity + 16, '#');
        long n = httpGet(url.c_str(), body.data(), capacity);
        ASSERT_EQ(n, capacity);
        EXPECT_EQ(std::string(body.data(), (size_t)n), big.substr(0, (size_t)capacity));
        EXPECT_EQ(body[(size_t)capacity], '#') << "wrote past the capacity " << capacity;
    }
}

TEST_F(HttpTest, ThrowsTheReplyAwayWithoutABuffer)
{
    ScoreServerStub stub;
    stub.setReply("/brimble/top1.php", {200, std::string(50000, 'x'), ""});
    EXPECT_EQ(httpGet(urlOn(stub.port(), "/brimble/top1.php?a=b").c_str(), nullptr, 0), 0);
    EXPECT_EQ(stub.requests().size(), 1u);
}

TEST_F(HttpTest, FailsAtOnceWhenNothingListens)
{
    clockUseVirtual();
    char body[8];
    EXPECT_EQ(httpGet(urlOn(deadPort(), "/brimble/top1.php").c_str(), body, sizeof body), -1);
    EXPECT_LT(clockNowMs(), 100);
}

TEST_F(HttpTest, RefusesAnythingButPlainHttp)
{
    ScoreServerStub stub;
    char body[8];
    for (std::string scheme : {"https", "ftp", "file"}) {
        std::string url = scheme + "://127.0.0.1:" + std::to_string(stub.port()) + "/x";
        EXPECT_EQ(httpGet(url.c_str(), body, sizeof body), -1) << url;
    }
    EXPECT_EQ(stub.requests().size(), 0u);
}

// Virtual time runs on only while the request polls, so these limits are
// met without the real seconds passing.
TEST_F(HttpTest, AServerThatNeverAnswersTimesOutOnThePlatformClock)
{
    clockUseVirtual();
    int fd = -1;
    int port = openSilentPort(&fd);
    auto realStart = std::chrono::steady_clock::now();
    char body[8];
    EXPECT_EQ(httpGet(urlOn(port, "/brimble/top1.php").c_str(), body, sizeof body), -1);
    auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart).count();
    closeSilentPort(fd);
    EXPECT_GE(clockNowMs(), HttpTotalTimeoutMs);
    EXPECT_LE(clockNowMs(), HttpTotalTimeoutMs + 5);
    EXPECT_LT(realMs, HttpConnectTimeoutMs) << "the wait was not on the virtual clock";
}

TEST_F(HttpTest, AConnectionThatIsNeverMadeTimesOutAfterTheConnectLimit)
{
    clockUseVirtual();
    int fd = -1, filler = -1;
    int port = openFullPort(&fd, &filler);
    char body[8];
    EXPECT_EQ(httpGet(urlOn(port, "/brimble/top1.php").c_str(), body, sizeof body), -1);
    closeSilentPort(filler);
    closeSilentPort(fd);
    EXPECT_GE(clockNowMs(), HttpConnectTimeoutMs);
    EXPECT_LE(clockNowMs(), HttpConnectTimeoutMs + 5);
}

TEST_F(HttpTest, GoesThroughTheProxyOfTheEnvironment)
{
    ScoreServerStub proxy;
    std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    setenv("http_proxy", proxyUrl.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    proxy.setReply("http://scores.invalid:8642/brimble/top2.php", {200, "4", ""});

    char body[8];
    long n = httpGet("http://scores.invalid:8642/brimble/top2.php?first_name=A%20B", body, sizeof body);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(body[0], '4');
    std::vector<SeenRequest> seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "http://scores.invalid:8642/brimble/top2.php?first_name=A%20B");
    EXPECT_EQ(seen[0].host, "scores.invalid:8642");
}

} // namespace
