// The request handler without a socket: the query rules and the rate limit's
// window, on an explicit clock.
#include <gtest/gtest.h>

#include "server/handler.h"
#include "server/rate_limit.h"
#include "server/storage.h"
#include "test_store.h"

namespace {

// Gives each test a fresh SQLite store and the default key. Store, key and rate limit are shared
// by the whole process: a key changed by one test is set back by the next SetUp, but the rate
// limit is not, so each test configures it before its first request.
class Requests : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(openFreshStore(StoreKind::Sqlite, reason)) << reason;
        configureScoreKey(defaultKey());
    }
    void TearDown() override { removeFreshStore(); }

    static std::string submission(int score)
    {
        return "/brimble/top1.php?" + gameQuery("Ann", "Lee", "Here", "NZ", score, defaultKey());
    }
};

TEST_F(Requests, TheWindowOpensAgainWhenItEnds)
{
    configureRateLimit(2, 60);
    EXPECT_EQ(handleRequest(submission(1), "10.0.0.1", 1000).status, 200);
    EXPECT_EQ(handleRequest(submission(2), "10.0.0.1", 2000).status, 200);
    Reply refused = handleRequest(submission(3), "10.0.0.1", 30500);
    EXPECT_EQ(refused.status, 429);
    // The window ends at 1000 + 60000 = 61000 ms, which leaves 30500 ms, rounded up to 31 s so
    // that a client waiting that long does not come back too early.
    EXPECT_EQ(refused.retryAfterSeconds, 31); // the window began at 1000 ms
    // Another address has a window of its own.
    EXPECT_EQ(handleRequest(submission(4), "10.0.0.2", 30500).status, 200);
    EXPECT_EQ(handleRequest(submission(5), "10.0.0.1", 60999).status, 429);
    EXPECT_EQ(handleRequest(submission(6), "10.0.0.1", 61000).status, 200);
    // Scores 1, 2, 4 and 6 were stored; the two requests answered 429 left nothing in the store.
    EXPECT_EQ(countSubmissions(), 4);
}

TEST_F(Requests, NoLimitWhenItIsZero)
{
    configureRateLimit(0, 60);
    for (int i = 1; i <= 50; ++i) ASSERT_EQ(handleRequest(submission(i), "10.0.0.1", 0).status, 200);
    EXPECT_EQ(countSubmissions(), 50);
}

TEST_F(Requests, ThePlusSignAndLowerCaseHexDecodeAsUsual)
{
    configureRateLimit(0, 60);
    // The fourth digit scrambles to a byte above 0x7F, sent as %A0 and the like.
    std::string score = gameEncode(gameScramble(1110, defaultKey()));
    // Guards the test itself: without a hex letter in the encoded score, the loop below would have
    // nothing to turn into lower case.
    ASSERT_NE(score.find("%A"), std::string::npos);
    for (std::size_t i = 0; i < score.size(); ++i)
        if (score[i] == '%') {
            score[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(score[i + 1])));
            score[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(score[i + 2])));
        }
    Reply reply = handleRequest("/brimble/top1.php?country=N+Z&score=" + score +
                                    "&first_name=Ann+Marie&addr=x&last_name=%c3%a9",
                                "10.0.0.1", 0);
    EXPECT_EQ(reply.status, 200);
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 1u);
    EXPECT_EQ((*players)[0].firstName, "Ann Marie");
    EXPECT_EQ((*players)[0].country, "N Z");
    EXPECT_EQ((*players)[0].score, 1110);
    // Asks for the same player and score, now with %20 for the spaces and upper-case hex in the
    // last name. Place 1 comes back only if both spellings decode to the same text.
    EXPECT_EQ(handleRequest("/brimble/top2.php?first_name=Ann%20Marie&last_name=%C3%A9&addr=&country=N%20Z&score=" +
                                score,
                            "10.0.0.1", 0)
                  .body,
              "1");
}

TEST_F(Requests, AnotherKeyReadsAnotherScore)
{
    configureRateLimit(0, 60);
    ScoreKey other = {1, 2, 3, 4, 5, 6};
    configureScoreKey(other);
    std::string query = gameQuery("Ann", "Lee", "Here", "NZ", 1234567, other);
    EXPECT_EQ(handleRequest("/brimble/top1.php?" + query, "a", 0).status, 200);
    // Read with the new key, a score scrambled with the default one gives no number, hence the
    // 400.
    EXPECT_EQ(handleRequest("/brimble/top1.php?" + gameQuery("Ann", "Lee", "Here", "NZ", 5, defaultKey()), "a", 0)
                  .status,
              400);
    EXPECT_EQ(handleRequest("/brimble/top2.php?" + query, "a", 0).body, "1");
}

TEST(Scores, UnscramblingTable)
{
    const ScoreKey key = defaultKey();
    // Seven digits are the most that is taken, so 12345678 gives -1. Failure cannot be reported as
    // 0, since 0 is a valid score.
    struct {
        std::string scrambled;
        int expected;
    } cases[] = {
        {"Ho<", 125}, // 125 as the game sends it with its default key: Ho%3C
        {gameScramble(0, key), 0},
        {gameScramble(5, key), 5},
        {gameScramble(1234567, key), 1234567},
        {gameScramble(12345678, key), -1},
        {"", -1},
        {"5", -1},
        {gameScramble(99, key).substr(0, 1) + "\x01", -1},
    };
    for (const auto& test : cases) EXPECT_EQ(unscrambleScore(test.scrambled, key), test.expected);
    // The key wraps after six bytes and is applied modulo 256.
    EXPECT_EQ(unscrambleScore(gameScramble(9999999, key), key), 9999999);
    // Digits have the codes 48 to 57, so shifting one by 250 in either direction leaves the byte
    // range. The round trip to 42 holds only when scrambling and unscrambling both wrap.
    ScoreKey high = {250, 250, 250, 250, 250, 250};
    EXPECT_EQ(unscrambleScore(gameScramble(42, high), high), 42);
}

} // namespace
