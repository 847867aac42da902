// The score store on its own, for both kinds.
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <sqlite3.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "server/storage.h"
#include "test_store.h"

namespace {

class Store : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(openFreshStore(GetParam(), reason)) << reason;
    }
    void TearDown() override { removeFreshStore(); }
};

Submission entry(std::string first, std::string last, std::string country, int score)
{
    return Submission{std::move(first), std::move(last), "somewhere", std::move(country), score, {}, 0};
}

TEST_P(Store, AnyBytesRoundTripAndEmptyFieldsAreAPlayerOfTheirOwn)
{
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        if (everyByte.size() < 103) everyByte.push_back(static_cast<char>(b));
    ASSERT_TRUE(storeSubmission(entry(everyByte, "\xff\xfe", "\x80", 70)));
    ASSERT_TRUE(storeSubmission(entry("", "", "", 60)));
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 2u);
    EXPECT_EQ((*players)[0].firstName, everyByte);
    EXPECT_EQ((*players)[0].country, "\x80");
    EXPECT_EQ((*players)[1].firstName, "");
    EXPECT_EQ(placeOfScore(entry(everyByte, "\xff\xfe", "\x80", 70)), 1);
    EXPECT_EQ(placeOfScore(entry("", "", "", 60)), 2);
    // Fields are compared exactly: no folding of case or trailing spaces.
    EXPECT_EQ(placeOfScore(entry("", "", " ", 60)), 0);
    EXPECT_EQ(placeOfScore(entry(everyByte, "\xFF\xFE ", "\x80", 70)), 0);
}

TEST_P(Store, TiesAcrossManyPlayersFollowSubmissionOrder)
{
    // Twelve players on one score: the first ten sent are the ten places.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(storeSubmission(entry("P" + std::to_string(i), "L", "C", 50)));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(placeOfScore(entry("P" + std::to_string(i), "L", "C", 50)), i < 10 ? i + 1 : 0) << i;
    // The eleventh beats them all with a higher score.
    ASSERT_TRUE(storeSubmission(entry("P10", "L", "C", 51)));
    EXPECT_EQ(placeOfScore(entry("P10", "L", "C", 51)), 1);
    EXPECT_EQ(placeOfScore(entry("P0", "L", "C", 50)), 2);
    EXPECT_EQ(placeOfScore(entry("P9", "L", "C", 50)), 0);
    EXPECT_EQ(countSubmissions(), 13);
}

TEST_P(Store, ConcurrentSubmissionsAreAllKept)
{
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < 25; ++i) storeSubmission(entry("T" + std::to_string(t), "L", "C", i));
        });
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(countSubmissions(), 100);
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 4u);
    for (const auto& player : *players) EXPECT_EQ(player.score, 24);
}

TEST_P(Store, SubmissionsSurviveReopening)
{
    ASSERT_TRUE(storeSubmission(entry("Ann", "A", "NZ", 5)));
    closeStorage();
    std::string error;
    ASSERT_TRUE(openStorage(freshStoreDatabase(), error)) << error;
    EXPECT_EQ(countSubmissions(), 1);
    EXPECT_EQ(placeOfScore(entry("Ann", "A", "NZ", 5)), 1);
}

Submission keyed(std::string first, int score, std::string key)
{
    Submission submission = entry(std::move(first), "K", "NZ", score);
    submission.key = std::move(key);
    return submission;
}

TEST_P(Store, ASubmissionIsStoredOnceWhateverTimesItsKeyComes)
{
    ASSERT_TRUE(storeSubmission(keyed("Ann", 5, "0123456789abcdef")));
    EXPECT_TRUE(storeSubmission(keyed("Ann", 5, "0123456789abcdef")));
    ASSERT_TRUE(storeSubmission(keyed("Ann", 5, "fedcba9876543210")));
    // Without a key (a caller of the store itself) nothing is taken for a
    // repeat.
    ASSERT_TRUE(storeSubmission(entry("Ann", "K", "NZ", 5)));
    ASSERT_TRUE(storeSubmission(entry("Ann", "K", "NZ", 5)));
    EXPECT_EQ(countSubmissions(), 4);
}

// Runs SQL on the open store's database from outside the server.
void runOnStore(StoreKind kind, const std::string& sql)
{
    if (kind == StoreKind::Sqlite) {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(freshStoreDatabase().c_str(), &database), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(database);
    } else {
        pqxx::connection connection(freshStoreDatabase());
        pqxx::nontransaction work(connection);
        work.exec(sql);
    }
}

TEST_P(Store, ADatabaseMadeBeforeKeysGetsThemAndKeepsItsRows)
{
    ASSERT_TRUE(storeSubmission(entry("Old", "O", "NZ", 9)));
    closeStorage();
    // The tables as a server before submission keys made them.
    runOnStore(GetParam(), "DROP INDEX submissions_by_key; ALTER TABLE submissions DROP COLUMN submission_key;");
    std::string error;
    ASSERT_TRUE(openStorage(freshStoreDatabase(), error)) << error;
    EXPECT_EQ(countSubmissions(), 1);
    ASSERT_TRUE(storeSubmission(keyed("New", 5, "0123456789abcdef")));
    ASSERT_TRUE(storeSubmission(keyed("New", 5, "0123456789abcdef")));
    EXPECT_EQ(countSubmissions(), 2);
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 2u);
    EXPECT_EQ((*players)[0].firstName, "Old");
    // Opening again finds the column there.
    closeStorage();
    ASSERT_TRUE(openStorage(freshStoreDatabase(), error)) << error;
    EXPECT_EQ(countSubmissions(), 2);
}

TEST_P(Store, ThePagesCopyFollowsEverySubmissionThatEntersTheRanking)
{
    for (int i = 1; i <= 12; ++i) ASSERT_TRUE(storeSubmission(entry("P" + std::to_string(i), "L", "NZ", i * 10)));
    CachedRanking cached = cachedTopTen();
    ASSERT_TRUE(cached.players);
    ASSERT_EQ(cached.players->size(), 10u);
    EXPECT_EQ(cached.players->front().firstName, "P12");
    EXPECT_EQ(cached.players->back().firstName, "P3");
    // Below the tenth: no change; above the first: at once.
    ASSERT_TRUE(storeSubmission(entry("Low", "L", "NZ", 1)));
    ASSERT_TRUE(storeSubmission(entry("Top", "L", "NZ", 1000)));
    cached = cachedTopTen();
    ASSERT_TRUE(cached.players);
    EXPECT_EQ(cached.players->front().firstName, "Top");
    EXPECT_EQ(cached.players->back().firstName, "P4");
    EXPECT_FALSE(cached.stale);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Store, ::testing::Values(StoreKind::Sqlite), storeKindName);
INSTANTIATE_TEST_SUITE_P(Postgres, Store, ::testing::Values(StoreKind::Postgres), storeKindName);

TEST(PostgresStoreConnections, LostConnectionsAreMadeAgain)
{
    std::string reason;
    ASSERT_TRUE(openFreshStore(StoreKind::Postgres, reason)) << reason;
    ASSERT_TRUE(storeSubmission(entry("Ann", "A", "NZ", 5)));
    ASSERT_TRUE(dropStoreConnections());
    EXPECT_TRUE(storeSubmission(entry("Bob", "B", "UK", 7)));
    ASSERT_TRUE(dropStoreConnections());
    EXPECT_EQ(placeOfScore(entry("Ann", "A", "NZ", 5)), 2);
    ASSERT_TRUE(dropStoreConnections());
    auto players = loadTopTen();
    ASSERT_TRUE(players);
    EXPECT_EQ(players->size(), 2u);
    removeFreshStore();
}

TEST(SqliteStore, WritesAheadToALogBesideTheFile)
{
    std::string reason;
    ASSERT_TRUE(openFreshStore(StoreKind::Sqlite, reason)) << reason;
    ASSERT_TRUE(storeSubmission(entry("Ann", "A", "NZ", 5)));
    EXPECT_TRUE(std::filesystem::exists(freshStoreDatabase() + "-wal"));
    removeFreshStore();
}

TEST(SqliteStore, AnUnusableFileIsReported)
{
    std::string error;
    EXPECT_FALSE(openStorage("/nonexistent-folder/scores.db", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(storageKind(), "");
    EXPECT_FALSE(storeSubmission(entry("Ann", "A", "NZ", 5)));
    EXPECT_EQ(placeOfScore(entry("Ann", "A", "NZ", 5)), -1);
}

TEST(PostgresStore, AnUnreachableServerIsReportedWithoutThePassword)
{
    std::string error;
    EXPECT_FALSE(openStorage("postgresql://user:s3cret@127.0.0.1:1/none?connect_timeout=2", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("s3cret"), std::string::npos);
}

} // namespace
