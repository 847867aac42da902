// The game's submission against the real score server on loopback, through
// libcurl: what the server stores, and the place the game then says.
#include "match/match.h"
#include "scores/send_score.h"
#include "server/http_server.h"
#include "server/storage.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "support/online_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double MadeItHz = 600, NotEnoughHz = 700;
constexpr int ClipMs = 200;

// Number word n sounds at 1000 + 100 n Hz.
double numberHz(int n)
{
    return 1000.0 + 100.0 * n;
}

void writeClips()
{
    writeToneClip("game\\check_connected.bmc", 300, ClipMs);
    writeToneClip("game\\sending_score.bmc", 400, ClipMs);
    writeToneClip("game\\say_config_first.bmc", 500, ClipMs);
    char name[64];
    for (int i = 0; i <= 20; i++) {
        snprintf(name, sizeof name, "score\\%d.bmc", i);
        writeToneClip(name, numberHz(i), ClipMs);
    }
    for (int tens = 30; tens <= 90; tens += 10) {
        snprintf(name, sizeof name, "score\\%d.bmc", tens);
        writeToneClip(name, 3500, ClipMs);
    }
    for (const char* other : {"score\\hundred.bmc", "score\\thousand.bmc", "score\\say_final_score.bmc",
                              "score\\score_arrows.bmc", "score\\your_current_score.bmc", "score\\say_points.bmc",
                              "score\\SayLivesRemaining.bmc", "game\\return_to_menu.bmc"})
        writeToneClip(other, 3500, ClipMs);
    writeToneClip("game\\made_it.bmc", MadeItHz, ClipMs);
    writeToneClip("game\\not_enough.bmc", NotEnoughHz, ClipMs);
}

class RealServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        unsetenv("BRIMBLE_SCORE_KEY");
        dir = makeTempGameDir();
        ASSERT_EQ(1, startHeadlessSound());
        writeClips();
        ASSERT_EQ(1, loadNumberBank());
        std::string error;
        ASSERT_TRUE(openStorage(dir + "/scores.db", error)) << error;
        int port = startHttpServer("127.0.0.1", 0, 4);
        ASSERT_GT(port, 0);
        useScoreServer(port);
    }
    void TearDown() override
    {
        stopHttpServer();
        closeStorage();
        releaseNumberBank();
        removeDir(dir);
    }

    // One whole submission from the menu's item to the menu again; the
    // virtual time it started at.
    int64_t submit(const std::string& config, int32_t score)
    {
        writeGameFile("config.dat", std::vector<uint8_t>(config.begin(), config.end()));
        MatchScore = score;
        GameMode = ModeSendScore;
        EXPECT_EQ(1, startSendScore());
        int64_t at = nowMs();
        routeKeyDown(KeyY);
        EXPECT_EQ(ModeMenu, GameMode);
        return at;
    }

    std::string dir;
};

TEST_F(RealServer, TheSubmissionIsStoredFieldForFieldAndThePlaceIsSaid)
{
    // A space, "&", "%", a back-quote (which ends the first name: the rest
    // of that line becomes the last name) and UTF-8 bytes.
    int64_t first = submit("Zo\xc3\xab & Co`100%\nLast\n1 Main St\n\xc3\x89ire\n", 125);
    int64_t firstEnd = nowMs();
    EXPECT_FALSE(toneHeard(MadeItHz, first + 1000, first + PlaceQueryDelayMs)) << "not before the fixed wait";
    EXPECT_TRUE(toneHeard(MadeItHz, first + PlaceQueryDelayMs, firstEnd));
    EXPECT_TRUE(toneHeard(numberHz(1), first + PlaceQueryDelayMs, firstEnd)) << "place one";

    std::optional<std::vector<RankedPlayer>> top = loadTopTen();
    ASSERT_TRUE(top.has_value());
    ASSERT_EQ(1u, top->size());
    EXPECT_EQ("Zo\xc3\xab & Co", (*top)[0].firstName);
    EXPECT_EQ("1 Main St", (*top)[0].country) << "the back-quote moved every later field down by one";
    EXPECT_EQ(125, (*top)[0].score);
    Submission asSent{"Zo\xc3\xab & Co", "100%", "Last", "1 Main St", 125};
    EXPECT_EQ(1, placeOfScore(asSent)) << "the last name and the address arrived as written";

    // A better player takes place one; the first one is then second.
    int64_t second = submit("Bo\nB\nStreet\nNorway\n", 300);
    EXPECT_TRUE(toneHeard(numberHz(1), second + PlaceQueryDelayMs, nowMs()));
    int64_t again = submit("Zo\xc3\xab & Co`100%\nLast\n1 Main St\n\xc3\x89ire\n", 125);
    EXPECT_TRUE(toneHeard(numberHz(2), again + PlaceQueryDelayMs, nowMs())) << "place two";

    // A lower score of a ranked player is not that player's best: no place.
    int64_t lower = submit("Bo\nB\nStreet\nNorway\n", 10);
    EXPECT_TRUE(toneHeard(NotEnoughHz, lower + PlaceQueryDelayMs, nowMs()));
    EXPECT_FALSE(toneHeard(MadeItHz, lower, nowMs()));
}

} // namespace
