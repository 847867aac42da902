/*
 * Drives the send-score dialogue with key presses and judges it by what is heard and what a local
 * server receives. startSendScore plays the prompt; Y then runs the whole submission inside the
 * key press: it reads config.dat, plays the sending message, requests top1.php, waits, requests
 * top2.php and speaks the reply. Clips are tones of different pitch, so a test can find when each
 * one sounded on the virtual clock. Tests take nowMs before and after a key to bound what happened
 * in it, and GameMode tells whether the dialogue still has the keyboard.
 */
#include "match/match.h"
#include "platform/http.h"
#include "scores/online_defaults.h"
#include "scores/send_score.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "support/online_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The tones of the clips, at distinct multiples of 100 Hz.
constexpr double PromptHz = 300, SendingHz = 400, ConfigureFirstHz = 500;
constexpr double MadeItHz = 600, NotEnoughHz = 700;
// The prompt is much the longest: a key comes 100 ms into it, so if it were not stopped its
// remaining 1400 ms would be heard in the silence checks.
constexpr int PromptMs = 1500, SendingMs = 400, ConfigureFirstMs = 600;
constexpr int MadeItMs = 300, NotEnoughMs = 350, NumberMs = 250;
// A request polls once per virtual millisecond, so a request to the stub
// server, answered in real time on another thread, takes some virtual time.
constexpr int RequestSlackMs = 400;

// Bank index i (0..35) sounds at 1000 + 100 i Hz: place n at 1000 + 100 n.
double bankHz(int index)
{
    return 1000.0 + 100.0 * index;
}

// Writes the clips behind bank indexes 0 to 35: 0 to 20 are the numbers themselves, 21 to 27 the
// tens from (21 - 18) * 10 = 30 up to 90, and 28 to 35 the named clips in the order of the table.
// The two result clips at the end lie outside the bank.
void writeNumberBank()
{
    char name[64];
    for (int i = 0; i <= 20; i++) {
        snprintf(name, sizeof name, "score\\%d.bmc", i);
        writeToneClip(name, bankHz(i), NumberMs);
    }
    for (int i = 21; i <= 27; i++) {
        snprintf(name, sizeof name, "score\\%d.bmc", (i - 18) * 10);
        writeToneClip(name, bankHz(i), NumberMs);
    }
    const char* named[] = {"score\\hundred.bmc",     "score\\thousand.bmc",          "score\\say_final_score.bmc",
                           "score\\score_arrows.bmc", "score\\your_current_score.bmc", "score\\say_points.bmc",
                           "score\\SayLivesRemaining.bmc", "game\\return_to_menu.bmc"};
    for (int i = 0; i < 8; i++)
        writeToneClip(named[i], bankHz(28 + i), NumberMs);
    writeToneClip("game\\made_it.bmc", MadeItHz, MadeItMs);
    writeToneClip("game\\not_enough.bmc", NotEnoughHz, NotEnoughMs);
}

// Every tone the dialogue can make: to check that nothing else sounded.
std::vector<double> allTones()
{
    // A clip given a new tone has to be added here too, or othersHeard cannot notice it.
    std::vector<double> tones = {PromptHz, SendingHz, ConfigureFirstHz, MadeItHz, NotEnoughHz};
    for (int i = 0; i <= 35; i++)
        tones.push_back(bankHz(i));
    return tones;
}

class SendScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A proxy set on the machine could otherwise catch the requests meant for the local
        // server. The two score variables are cleared because a test may leave them set for the
        // whole process.
        clearProxyEnvironment();
        unsetenv("BRIMBLE_SCORE_KEY");
        unsetenv("BRIMBLE_SCORE_SERVER");
        dir = makeTempGameDir();
        ASSERT_EQ(startHeadlessSound(), 1);
        // startSendScore refuses to start when one of these three is missing, so they are written
        // before the test body runs.
        writeToneClip("game\\check_connected.bmc", PromptHz, PromptMs);
        writeToneClip("game\\sending_score.bmc", SendingHz, SendingMs);
        writeToneClip("game\\say_config_first.bmc", ConfigureFirstHz, ConfigureFirstMs);
        writeNumberBank();
        ASSERT_EQ(loadNumberBank(), 1);
        MatchScore = 125;
    }
    void TearDown() override
    {
        // Runs after failed starts too, when startSendScore has returned 0.
        releaseSendClips();
        releaseNumberBank();
        removeDir(dir);
    }

    void writeConfig(const std::string& text)
    {
        writeGameFile("config.dat", std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The menu's send-score item: the mode is set, then the dialogue starts.
    void enterSendScore()
    {
        GameMode = ModeSendScore;
        // A failed ASSERT returns from this helper only, not from the calling test.
        ASSERT_EQ(startSendScore(), 1);
        advanceMs(100);
    }

    // Presses Y and returns the virtual time of the press; the whole
    // submission has run when this returns.
    int64_t pressY()
    {
        int64_t at = nowMs();
        routeKeyDown(KeyY);
        return at;
    }

    // The tones heard between from and to, other than those expected.
    std::vector<double> othersHeard(int64_t from, int64_t to, std::vector<double> expected)
    {
        std::vector<double> others;
        for (double hz : allTones()) {
            bool isExpected = false;
            for (double e : expected)
                isExpected = isExpected || e == hz;
            if (!isExpected && toneHeard(hz, from, to))
                others.push_back(hz);
        }
        return others;
    }

    std::string dir;
};

TEST_F(SendScoreTest, PromptPlaysWhenTheModeIsEntered)
{
    int64_t start = nowMs();
    GameMode = ModeSendScore;
    ASSERT_EQ(startSendScore(), 1);
    advanceMs(PromptMs + 100);
    EXPECT_LE(toneOnsetMs(PromptHz, start, nowMs()), start + 20);
    // Hearing it 1400 to 1480 ms after the start shows it played nearly to its end, and also rules
    // out the -1 of a tone never heard, which would pass the upper bound above.
    EXPECT_TRUE(toneHeard(PromptHz, start + PromptMs - 100, start + PromptMs - 20));
    EXPECT_EQ(GameMode, ModeSendScore);
}

TEST_F(SendScoreTest, MissingClipLeavesTheModeUnenteredAndSilent)
{
    // One clip is taken away per pass and put back at the end, so each pass lacks just that one.
    // In the second and third passes the prompt's own clip is there, yet nothing may sound: a
    // missing clip has to be noticed before the prompt starts.
    for (const char* name : {"game/check_connected.bmc", "game/sending_score.bmc", "game/say_config_first.bmc"}) {
        std::string path = dir + "/" + name;
        std::vector<uint8_t> saved = readGameFile(std::string(name));
        std::remove(path.c_str());
        int64_t start = nowMs();
        EXPECT_EQ(startSendScore(), 0) << name;
        advanceMs(300);
        EXPECT_LT(rmsDb(start, nowMs()), -60.0) << name;
        writeGameFile(name, saved);
    }
}

TEST_F(SendScoreTest, SubmitsTheFieldsAndTheScoreThenSpeaksThePlace)
{
    ScoreServerStub server;
    server.setReply("/brimble/top2.php", {200, "7", ""});
    useScoreServer(server.port());
    // Holds characters that mean something in a URL, two non-ASCII letters, and a back-quote that
    // ends the country at Fr.
    writeConfig("Ann Marie\nO&Brien 100%+1\n12 Rue d'\xc3\x89t\xc3\xa9 #3\nFr`ance\n");
    MatchScore = 4321;
    enterSendScore();

    int64_t y = pressY();
    int64_t end = nowMs();
    EXPECT_EQ(GameMode, ModeMenu);

    std::vector<SeenRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/brimble/top1.php");
    EXPECT_EQ(seen[1].path, "/brimble/top2.php");
    for (const SeenRequest& r : seen) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.params.size(), 5u);
        EXPECT_EQ(r.params.at("first_name"), "Ann Marie");
        EXPECT_EQ(r.params.at("last_name"), "O&Brien 100%+1");
        EXPECT_EQ(r.params.at("addr"), "12 Rue d'\xc3\x89t\xc3\xa9 #3");
        EXPECT_EQ(r.params.at("country"), "Fr");
        EXPECT_EQ(unscrambleScore(r.params.at("score"), DefaultScoreTextKey), "4321");
    }
    EXPECT_EQ(seen[0].target.substr(seen[0].target.find('?')), seen[1].target.substr(seen[1].target.find('?')));
    // The raw target is checked as well, since decoded parameters would look the same whether a
    // space was sent as %20 or as a plus sign.
    EXPECT_NE(seen[0].target.find("first_name=Ann%20Marie&last_name=O%26Brien%20100%25%2B1&"), std::string::npos)
        << seen[0].target;

    // The prompt stops at Y; the sending message plays to its end; six
    // silent seconds; then made it, seven.
    EXPECT_FALSE(toneHeard(PromptHz, y + 20, end));
    EXPECT_LE(toneOnsetMs(SendingHz, y, end), y + 20);
    int64_t sent = y + SendingMs;
    EXPECT_LT(rmsDb(sent + 50, sent + PlaceQueryDelayMs - 50), -60.0);
    int64_t madeIt = toneOnsetMs(MadeItHz, sent + 50, end);
    EXPECT_GE(madeIt, sent + PlaceQueryDelayMs);
    EXPECT_LE(madeIt, sent + PlaceQueryDelayMs + RequestSlackMs);
    int64_t seven = toneOnsetMs(bankHz(7), madeIt + 50, end);
    EXPECT_GE(seven, madeIt + MadeItMs - 20);
    EXPECT_LE(seven, madeIt + MadeItMs + 40);
    EXPECT_GE(end, seven + NumberMs - 20) << "the place is said to its end inside the Y key";
    EXPECT_TRUE(othersHeard(y, end, {SendingHz, MadeItHz, bankHz(7)}).empty());
}

TEST_F(SendScoreTest, ScrambledScoreDecodesToTheMatchScore)
{
    ScoreServerStub server;
    useScoreServer(server.port());
    writeConfig("A\nB\nC\nD\n");
    // The largest has ten digits, more than the key's six entries, so the key starts again within
    // it.
    for (int score : {1, 90, 125, 9999999, 2147483647}) {
        MatchScore = score;
        enterSendScore();
        pressY();
        ASSERT_EQ(GameMode, ModeMenu);
    }
    // No reload is asked for here: the next submission must pick up the key itself. The fifth
    // digit shows the wrap, '5' being 53 and 53 + 250 = 303, which leaves 47.
    setenv("BRIMBLE_SCORE_KEY", "1,2,3,4,250,6", 1);
    const int otherKey[6] = {1, 2, 3, 4, 250, 6};
    MatchScore = 55555;
    enterSendScore();
    pressY();

    std::vector<SeenRequest> seen = server.requests();
    // Six submissions of two requests each. Request 2i is a submission and 2i + 1 its place query;
    // index 10 is therefore the sixth submission, made with the other key.
    ASSERT_EQ(seen.size(), 12u);
    const char* expected[] = {"1", "90", "125", "9999999", "2147483647"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(unscrambleScore(seen[2 * i].params.at("score"), DefaultScoreTextKey), expected[i]);
        EXPECT_EQ(seen[2 * i + 1].params.at("score"), seen[2 * i].params.at("score"));
    }
    EXPECT_EQ(unscrambleScore(seen[10].params.at("score"), otherKey), "55555");
}

// Place is the made-it clip followed by a number, NotEnough its own clip, and Nothing silence once
// the sending message is over.
enum class Heard { Place, NotEnough, Nothing };

struct ReplyCase {
    const char* name;
    std::string reply;
    Heard heard;
    int place;
};

// GoogleTest finds this overload by itself and prints a case by its name instead of dumping its
// bytes.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaceReplyTest : public SendScoreTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PlaceReplyTest, SpeaksWhatTheReplySays)
{
    const ReplyCase& c = GetParam();
    ScoreServerStub server;
    server.setReply("/brimble/top2.php", {200, c.reply, ""});
    useScoreServer(server.port());
    writeConfig("Ann\nLee\nHere\nUK\n");
    enterSendScore();

    int64_t y = pressY();
    int64_t end = nowMs();
    EXPECT_EQ(GameMode, ModeMenu);
    ASSERT_EQ(server.requests().size(), 2u);
    // The earliest moment the place can be asked for: the sending message and the delay must both
    // be over.
    int64_t asked = y + SendingMs + PlaceQueryDelayMs;

    switch (c.heard) {
    case Heard::Place: {
        int64_t madeIt = toneOnsetMs(MadeItHz, asked, end);
        ASSERT_GE(madeIt, asked);
        EXPECT_LE(madeIt, asked + RequestSlackMs);
        int64_t place = toneOnsetMs(bankHz(c.place), madeIt + 50, end);
        EXPECT_GE(place, madeIt + MadeItMs - 20);
        EXPECT_LE(place, madeIt + MadeItMs + 40);
        EXPECT_TRUE(othersHeard(y, end, {SendingHz, MadeItHz, bankHz(c.place)}).empty());
        break;
    }
    case Heard::NotEnough: {
        int64_t notEnough = toneOnsetMs(NotEnoughHz, asked, end);
        ASSERT_GE(notEnough, asked);
        EXPECT_LE(notEnough, asked + RequestSlackMs);
        EXPECT_GE(end, notEnough + NotEnoughMs - 20);
        EXPECT_TRUE(othersHeard(y, end, {SendingHz, NotEnoughHz}).empty());
        break;
    }
    case Heard::Nothing:
        advanceMs(500);
        EXPECT_LT(rmsDb(y + SendingMs + 50, nowMs()), -60.0);
        break;
    }
}

// The first digit decides, so 23 is spoken as 2, with 10 as the exception. White space after the
// number is ignored, but a space before it leads to silence. The zero-byte literal is split in two
// because \03 would be read as one octal escape, and its length is given so the string keeps both
// bytes. The names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, PlaceReplyTest,
    ::testing::Values(ReplyCase{"One", "1", Heard::Place, 1}, ReplyCase{"OneLineFeed", "1\n", Heard::Place, 1},
                      ReplyCase{"OneCrLf", "1\r\n", Heard::Place, 1}, ReplyCase{"OneSpaceTab", "1 \t", Heard::Place, 1},
                      ReplyCase{"Ten", "10", Heard::Place, 10}, ReplyCase{"TenLineFeed", "10\n", Heard::Place, 10},
                      ReplyCase{"Seven", "7", Heard::Place, 7}, ReplyCase{"Two", "2", Heard::Place, 2},
                      ReplyCase{"NineLineFeed", "9\n", Heard::Place, 9},
                      ReplyCase{"TwentyThree", "23", Heard::Place, 2},
                      ReplyCase{"Empty", "", Heard::NotEnough, 0}, ReplyCase{"Zero", "0", Heard::Nothing, 0},
                      ReplyCase{"OnlyLineFeed", "\n", Heard::Nothing, 0},
                      ReplyCase{"LeadingSpace", " 7", Heard::Nothing, 0},
                      ReplyCase{"ErrorPage", "<html>Bad request</html>", Heard::Nothing, 0},
                      ReplyCase{"ZeroByteFirst", std::string("\0" "3", 2), Heard::Nothing, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The submission's reply is left unread: however it goes on after its
// status line, the place is asked for and said.
TEST_F(SendScoreTest, HoweverTheSubmissionsReplyGoesOnThePlaceIsAskedFor)
{
    const std::string status = "HTTP/1.1 200 OK\r\n";
    // The first row promises 1000 body bytes and sends three; the second promises 100 that come
    // too slowly; the third ends before its headers do.
    const struct {
        const char* what;
        BadSubmissionReply reply;
    } rows[] = {
        {"its body cut off", {status + "Content-Length: 1000\r\n\r\nabc", "", 0, false}},
        {"its body slower than the time-out", {status + "Content-Length: 100\r\n\r\n", std::string(100, 'x'), 200, false}},
        {"nothing after the status line", {status, "", 0, true}},
    };
    writeConfig("Ann\nLee\nHere\nUK\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RawScoreServer server(row.reply, "3");
        useScoreServer(server.port());
        enterSendScore();
        int64_t y = pressY();
        int64_t end = nowMs();
        EXPECT_EQ(GameMode, ModeMenu);
        EXPECT_EQ(server.paths(), (std::vector<std::string>{"/brimble/top1.php", "/brimble/top2.php"}));
        int64_t asked = y + SendingMs + PlaceQueryDelayMs;
        // The search begins 50 ms early so that a made-it clip played too soon is found and fails
        // the next check.
        int64_t madeIt = toneOnsetMs(MadeItHz, asked - 50, end);
        EXPECT_GE(madeIt, asked);
        EXPECT_LE(madeIt, asked + RequestSlackMs);
        EXPECT_GE(toneOnsetMs(bankHz(3), madeIt + 50, end), madeIt + MadeItMs - 20);
    }
}

TEST_F(SendScoreTest, ServerDownSaysNothingAndGoesBackToTheMenu)
{
    useScoreServer(deadPort());
    writeConfig("Ann\nLee\nHere\nUK\n");
    enterSendScore();
    int64_t y = pressY();
    int64_t end = nowMs();
    EXPECT_EQ(GameMode, ModeMenu);
    // That is at most 800 ms after the key, well short of the place query's delay.
    EXPECT_LE(end, y + SendingMs + RequestSlackMs) << "no wait for a place when the submission failed";
    advanceMs(500);
    EXPECT_LT(rmsDb(y + SendingMs + 20, nowMs()), -60.0);
}

TEST_F(SendScoreTest, ServerThatNeverAnswersGivesUpAfterTheTimeOut)
{
    int fd = -1;
    useScoreServer(openSilentPort(&fd));
    writeConfig("Ann\nLee\nHere\nUK\n");
    enterSendScore();
    int64_t y = pressY();
    int64_t end = nowMs();
    closeSilentPort(fd);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_GE(end, y + SendingMs + HttpTotalTimeoutMs);
    // The 100 ms of room leave no space for the place query's delay, so a submission that timed
    // out must end the matter.
    EXPECT_LE(end, y + SendingMs + HttpTotalTimeoutMs + 100);
    advanceMs(500);
    EXPECT_LT(rmsDb(y + SendingMs + 20, nowMs()), -60.0);
}

TEST_F(SendScoreTest, NoUsableConfigFileAsksToConfigureFirst)
{
    ScoreServerStub server;
    useScoreServer(server.port());
    const char* files[] = {nullptr, "", "\n"};
    for (const char* text : files) {
        std::remove((dir + "/config.dat").c_str());
        if (text)
            writeConfig(text);
        enterSendScore();
        int64_t y = pressY();
        int64_t end = nowMs();
        EXPECT_EQ(GameMode, ModeMenu);
        EXPECT_LE(toneOnsetMs(ConfigureFirstHz, y, end), y + 20);
        EXPECT_GE(end, y + ConfigureFirstMs - 20) << "the message is said to its end";
        // The sending message counts among the others, so the refusal has to come before any
        // attempt to send.
        EXPECT_TRUE(othersHeard(y, end, {ConfigureFirstHz}).empty());
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(SendScoreTest, NAndEscCancelAtOnce)
{
    ScoreServerStub server;
    useScoreServer(server.port());
    writeConfig("Ann\nLee\nHere\nUK\n");
    for (int key : {KeyN, KeyEsc}) {
        enterSendScore();
        int64_t at = nowMs();
        // Called directly for its result: 0 means the dialogue is over, and 1, as in the next
        // test, that it goes on.
        EXPECT_EQ(sendScoreKey(key), 0);
        EXPECT_EQ(GameMode, ModeMenu);
        EXPECT_EQ(nowMs(), at) << "nothing blocks";
        // The prompt had about 1400 ms left, so silence over this stretch shows that the key
        // stopped it.
        advanceMs(PromptMs);
        EXPECT_LT(rmsDb(at + 20, nowMs()), -60.0) << "key " << key;
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(SendScoreTest, OtherKeysAreIgnored)
{
    enterSendScore();
    const int keys[] = {KeyEnter, KeyCtrl, KeyLeft, KeyUp, KeyRight, KeyDown, 'A', '1'};
    for (int key : keys) {
        EXPECT_EQ(sendScoreKey(key), 1) << key;
        EXPECT_EQ(GameMode, ModeSendScore) << key;
    }
    int64_t at = nowMs();
    advanceMs(300);
    EXPECT_TRUE(toneHeard(PromptHz, at, nowMs())) << "the prompt goes on";
}

TEST_F(SendScoreTest, SettingsAreReadAtEverySubmission)
{
    // Both servers run throughout, so the counts show where each submission went: two requests to
    // each.
    ScoreServerStub first, second;
    writeConfig("Ann\nLee\nHere\nUK\n");
    useScoreServer(first.port());
    enterSendScore();
    pressY();
    useScoreServer(second.port());
    enterSendScore();
    pressY();
    EXPECT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(second.requests().size(), 2u);
}

TEST_F(SendScoreTest, ASecondYIsTheMenusKey)
{
    ScoreServerStub server;
    server.setReply("/brimble/top2.php", {200, "3", ""});
    useScoreServer(server.port());
    writeConfig("Ann\nLee\nHere\nUK\n");
    enterSendScore();
    pressY();
    ASSERT_EQ(GameMode, ModeMenu);
    // GameMode is now ModeMenu, so routeKeyDown no longer gives this Y to the dialogue, and the
    // request count must stay at two.
    int64_t second = pressY();
    advanceMs(500);
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(toneHeard(SendingHz, second, nowMs()));
    EXPECT_FALSE(toneHeard(MadeItHz, second, nowMs()));
}

} // namespace
