// The score server over real HTTP on loopback, against both kinds of store.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "server/handler.h"
#include "server/http_server.h"
#include "server/rate_limit.h"
#include "server/storage.h"
#include "test_store.h"

namespace {

class ScoreServer : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(openFreshStore(GetParam(), reason)) << reason;
        configureScoreKey(defaultKey());
        configureRateLimit(0, 60);
        port = startHttpServer("127.0.0.1", 0, 4);
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        stopHttpServer();
        removeFreshStore();
    }

    httplib::Result get(const std::string& target)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return client.Get(target.c_str());
    }

    // Sends one submission as the game does; returns the HTTP status.
    int submit(const std::string& first, const std::string& last, const std::string& country, int score,
               const std::string& address = "1 Main Street")
    {
        auto result = get("/brimble/top1.php?" + gameQuery(first, last, address, country, score, defaultKey()));
        return result ? result->status : -1;
    }

    // The body of the place query, as the game reads it.
    std::string place(const std::string& first, const std::string& last, const std::string& country, int score)
    {
        auto result =
            get("/brimble/top2.php?" + gameQuery(first, last, "1 Main Street", country, score, defaultKey()));
        EXPECT_TRUE(result);
        if (!result) return "<no reply>";
        EXPECT_EQ(result->status, 200);
        return result->body;
    }

    std::string topTenJson()
    {
        auto result = get("/brimble/top10.json");
        EXPECT_TRUE(result);
        return result ? result->body : "";
    }

    int port = 0;
};

TEST_P(ScoreServer, FieldsArriveByteForByteAndTheScoreDecodes)
{
    const std::string first = "Ann-Marie O'Neil & co";
    const std::string last = "Per%cent `quoted`";
    const std::string country = "Espa\xc3\xb1" "a \xe9t\xe9";
    ASSERT_EQ(submit(first, last, country, 4711, "12 Rue du Lac, 3e"), 200);
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 1u);
    EXPECT_EQ((*players)[0].firstName, first);
    EXPECT_EQ((*players)[0].country, country);
    EXPECT_EQ((*players)[0].score, 4711);
    EXPECT_EQ(place(first, last, country, 4711), "1");
}

TEST_P(ScoreServer, RankingTakesEachPlayersBestAndBreaksTiesByEarlierSubmission)
{
    ASSERT_EQ(submit("Ann", "A", "NZ", 300), 200);
    ASSERT_EQ(submit("Bob", "B", "UK", 500), 200);
    ASSERT_EQ(submit("Cy", "C", "US", 300), 200);  // ties with Ann, later
    ASSERT_EQ(submit("Ann", "A", "NZ", 200), 200); // lower repeat: Ann keeps 300
    ASSERT_EQ(submit("Bob", "B", "UK", 500), 200); // equal repeat: Bob keeps his first 500
    ASSERT_EQ(submit("Ann", "Z", "NZ", 400), 200); // another player: other last name

    EXPECT_EQ(place("Bob", "B", "UK", 500), "1");
    EXPECT_EQ(place("Ann", "Z", "NZ", 400), "2");
    EXPECT_EQ(place("Ann", "A", "NZ", 300), "3");
    EXPECT_EQ(place("Cy", "C", "US", 300), "4");
    // A score that is not the player's best is not in the ranking.
    EXPECT_EQ(place("Ann", "A", "NZ", 200), "");
    // Nor is a player who never sent one.
    EXPECT_EQ(place("Dee", "D", "IE", 300), "");

    // Cy overtakes Ann by improving: a new best ranks by its own submission.
    ASSERT_EQ(submit("Cy", "C", "US", 450), 200);
    EXPECT_EQ(place("Cy", "C", "US", 450), "2");
    EXPECT_EQ(place("Cy", "C", "US", 300), "");
    EXPECT_EQ(place("Ann", "A", "NZ", 300), "4");

    EXPECT_EQ(topTenJson(), "{\"players\":["
                            "{\"place\":1,\"first_name\":\"Bob\",\"country\":\"UK\",\"score\":500},"
                            "{\"place\":2,\"first_name\":\"Cy\",\"country\":\"US\",\"score\":450},"
                            "{\"place\":3,\"first_name\":\"Ann\",\"country\":\"NZ\",\"score\":400},"
                            "{\"place\":4,\"first_name\":\"Ann\",\"country\":\"NZ\",\"score\":300}]}\n");
    EXPECT_EQ(countSubmissions(), 7);
}

TEST_P(ScoreServer, OnlyTheTenBestHaveAPlace)
{
    for (int i = 1; i <= 12; ++i) ASSERT_EQ(submit("P" + std::to_string(i), "L", "NL", i * 10), 200);
    EXPECT_EQ(place("P12", "L", "NL", 120), "1");
    EXPECT_EQ(place("P3", "L", "NL", 30), "10");
    EXPECT_EQ(place("P2", "L", "NL", 20), "");
    EXPECT_EQ(place("P1", "L", "NL", 10), "");
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 10u);
    EXPECT_EQ(players->back().firstName, "P3");
    // The tenth place is one character longer than the others, with no line end.
    auto reply = get("/brimble/top2.php?" + gameQuery("P3", "L", "a", "NL", 30, defaultKey()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get_header_value("Content-Length"), "2");
}

TEST_P(ScoreServer, MalformedSubmissionsAreRefusedAndStoreNothing)
{
    const ScoreKey key = defaultKey();
    const std::string good = gameQuery("Ann", "Lee", "Here", "NZ", 120, key);
    const std::string longField(104, 'x');
    const std::string scrambled = gameEncode(gameScramble(120, key));
    // A digit the key does not produce: "120" unscrambled with the key is
    // fine, the plain text "120" is not.
    const struct {
        const char* what;
        std::string query;
    } cases[] = {
        {"no query", ""},
        {"missing key", "first_name=Ann&last_name=Lee&addr=Here&score=" + scrambled},
        {"repeated key", good + "&country=UK"},
        {"unknown key", good + "&email=a"},
        {"pair without =", good + "&flag"},
        {"bad percent digits", "first_name=An%zz&last_name=Lee&addr=Here&country=NZ&score=" + scrambled},
        {"cut percent", "first_name=Ann&last_name=Lee&addr=Here&country=NZ%4&score=" + scrambled},
        {"percent at end", "first_name=Ann&last_name=Lee&addr=Here&country=NZ&score=" + scrambled + "%"},
        {"field of 104 bytes", gameQuery(longField, "Lee", "Here", "NZ", 120, key)},
        {"encoded 104 bytes", gameQuery("Ann", "Lee", std::string(104, '&'), "NZ", 120, key)},
        {"zero byte in a field", "first_name=A%00n&last_name=Lee&addr=Here&country=NZ&score=" + scrambled},
        {"plain score", "first_name=Ann&last_name=Lee&addr=Here&country=NZ&score=120"},
        {"empty score", "first_name=Ann&last_name=Lee&addr=Here&country=NZ&score="},
        {"eight digits", gameQuery("Ann", "Lee", "Here", "NZ", 12345678, key)},
        {"negative score", "first_name=Ann&last_name=Lee&addr=Here&country=NZ&score=" +
                               gameEncode({static_cast<char>('-' + key[0]), static_cast<char>('5' + key[1])})},
    };
    for (const auto& test : cases) {
        auto reply = get("/brimble/top1.php?" + test.query);
        ASSERT_TRUE(reply) << test.what;
        EXPECT_EQ(reply->status, 400) << test.what;
        auto askPlace = get("/brimble/top2.php?" + test.query);
        ASSERT_TRUE(askPlace) << test.what;
        EXPECT_EQ(askPlace->status, 400) << test.what;
    }
    EXPECT_EQ(countSubmissions(), 0);

    // The limits themselves are accepted: 103-byte fields, seven digits.
    const std::string longest(103, 'y');
    EXPECT_EQ(submit(longest, longest, longest, 9999999, longest), 200);
    EXPECT_EQ(countSubmissions(), 1);
}

TEST_P(ScoreServer, TheTopTenPageIsATableWithoutPersonalData)
{
    ASSERT_EQ(submit("<b>Bo</b>", "Secretson", "\"Q&A\"", 90, "7 Hidden Lane"), 200);
    ASSERT_EQ(submit("Zo\xe9", "Private", "FR", 80, "9 Quiet Road"), 200);
    auto page = get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string& html = page->body;
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<title>"), std::string::npos);
    EXPECT_NE(html.find("<th scope=\"col\">Place</th><th scope=\"col\">First name</th>"
                        "<th scope=\"col\">Country</th><th scope=\"col\">Score</th>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>1</td><td>&lt;b&gt;Bo&lt;/b&gt;</td><td>&quot;Q&amp;A&quot;</td><td>90</td></tr>"),
              std::string::npos);
    // A Latin-1 byte is shown as the letter it stands for.
    EXPECT_NE(html.find("<tr><td>2</td><td>Zo\xc3\xa9</td><td>FR</td><td>80</td></tr>"), std::string::npos);

    const std::string json = topTenJson();
    for (const std::string& body : {html, json}) {
        for (const char* secret : {"Secretson", "Private", "Hidden", "Quiet"})
            EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(json.find("\"first_name\":\"\\u003cb>Bo\\u003c/b>\",\"country\":\"\\\"Q&A\\\"\""), std::string::npos)
        << json;
}

TEST_P(ScoreServer, AnEmptyRankingSaysSo)
{
    auto page = get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("No scores have been sent yet."), std::string::npos);
    EXPECT_EQ(topTenJson(), "{\"players\":[]}\n");
    EXPECT_EQ(place("Ann", "A", "NZ", 10), "");
}

TEST_P(ScoreServer, SubmissionsPastTheRateLimitAreRefused)
{
    configureRateLimit(3, 3600);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(submit("Ann", "A", "NZ", 10 + i), 200);
    auto refused = get("/brimble/top1.php?" + gameQuery("Ann", "A", "x", "NZ", 99, defaultKey()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_TRUE(refused->has_header("Retry-After"));
    EXPECT_EQ(countSubmissions(), 3);
    // Asking for the place and reading the ranking are not submissions.
    EXPECT_EQ(place("Ann", "A", "NZ", 12), "1");
    EXPECT_EQ(get("/")->status, 200);
    // A malformed request is answered 400, not 429, and costs nothing.
    EXPECT_EQ(get("/brimble/top1.php?score=1")->status, 400);
}

TEST_P(ScoreServer, OversizedAndOtherRequestsAreRefused)
{
    std::string huge = gameQuery(std::string(100, 'a'), "L", "x", "NZ", 5, defaultKey()) + "&pad=" +
                       std::string(9000, 'p');
    auto tooLong = get("/brimble/top1.php?" + huge);
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->status, 414);

    httplib::Client client("127.0.0.1", port);
    auto posted = client.Post("/brimble/top1.php", "first_name=Ann", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_GE(posted->status, 400);
    EXPECT_EQ(get("/brimble/top3.php")->status, 404);
    EXPECT_EQ(get("/brimble/")->status, 404);
    EXPECT_EQ(countSubmissions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ScoreServer, ::testing::Values(StoreKind::Sqlite), storeKindName);
INSTANTIATE_TEST_SUITE_P(Postgres, ScoreServer, ::testing::Values(StoreKind::Postgres), storeKindName);

} // namespace
