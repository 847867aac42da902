/*
 * Runs the path from a config.dat file to the address a score is sent to, and compares the
 * finished text byte for byte. loadScoreSettings reads the server host and the scrambling key from
 * the environment, readConfigFile builds ScoreUrl from the file's fields, and appendScoreToUrl
 * adds the scrambled MatchScore at its end. These steps share global state, so they have to run in
 * that order. The fixture starts every test with its own game directory and default settings.
 */
#include "match/match.h"
#include "scores/config_file.h"
#include "scores/online_defaults.h"
#include "scores/score_settings.h"
#include "scores/score_url.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Ends in the question mark, so what follows it in ScoreUrl is the bare query.
const std::string DefaultPrefix = "http://127.0.0.1:8642/brimble/top1.php?";

class ScoreUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests below set these variables with setenv, which lasts for the whole process. They are
        // cleared and the settings loaded again, or a host or key from one test would leak into
        // the next.
        unsetenv("BRIMBLE_SCORE_SERVER");
        unsetenv("BRIMBLE_SCORE_KEY");
        dir = makeTempGameDir();
        loadScoreSettings();
    }
    void TearDown() override { removeDir(dir); }

    void writeConfig(const std::string& text)
    {
        // Copies by iterator, not as a C string, so zero bytes in the text reach the file.
        writeGameFile("config.dat", std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The query of the URL built from config.dat, without the prefix.
    std::string queryFromConfig(const std::string& text)
    {
        writeConfig(text);
        if (!readConfigFile())
            return "(refused)";
        std::string url = ScoreUrl;
        // rfind with position 0 can match only at the very start, so this is a starts-with check.
        if (url.rfind(DefaultPrefix, 0) != 0)
            return "(bad prefix) " + url;
        return url.substr(DefaultPrefix.size());
    }

    std::string dir;
};

std::string query(const std::string& first, const std::string& last, const std::string& addr,
                  const std::string& country)
{
    return "first_name=" + first + "&last_name=" + last + "&addr=" + addr + "&country=" + country + "&score=";
}

struct ConfigCase {
    const char* what;
    std::string file;
    std::string query;
};

TEST_F(ScoreUrlTest, ConfigFileGivesTheFourFields)
{
    const std::string a103(103, 'a');
    // The back-quote separates fields just like a line feed, so Lee moves to the address and UK
    // becomes a fifth field and is dropped. The last row counts 1000 letters, one line feed and
    // two more bytes, 1003 in all: Bob loses its final b and the later fields are empty. The
    // zero-byte row gives its length, 8, since the string would otherwise stop at the zero.
    const ConfigCase cases[] = {
        {"four lines", "Ann\nLee\n1 Main St\nUK\n", query("Ann", "Lee", "1%20Main%20St", "UK")},
        {"no final line feed keeps the last character", "Ann\nLee\nHere\nUK", query("Ann", "Lee", "Here", "UK")},
        {"CR LF line ends", "Ann\r\nLee\r\nHere\r\nUK\r\n", query("Ann", "Lee", "Here", "UK")},
        {"CR LF without the final line feed", "Ann\r\nLee\r\nHere\r\nUK\r", query("Ann", "Lee", "Here", "UK")},
        {"only one CR is removed", "Ann\r\r\nLee\n\n\n", query("Ann%0D", "Lee", "", "")},
        {"a CR inside a field stays", "A\rB\nL\nX\nC\n", query("A%0DB", "L", "X", "C")},
        {"back-quote ends the first name", "An`n\nLee\nHere\nUK\n", query("An", "n", "Lee", "Here")},
        {"missing lines are empty", "Ann\n", query("Ann", "", "", "")},
        {"empty lines", "\n\n\nUK\n", query("", "", "", "UK")},
        {"lines after the fourth are ignored", "A\nB\nC\nD\nE\nF\n", query("A", "B", "C", "D")},
        {"reserved and non-ASCII bytes", "O&Brien=1\n50%+?#/\n\xc3\xa9t\xc3\xa9 ;,\n-._~\n",
         query("O%26Brien%3D1", "50%25%2B%3F%23%2F", "%C3%A9t%C3%A9%20%3B%2C", "-._~")},
        {"control and high bytes", std::string("\x01\t\x7f\xff\n") + "b\nc\nd\n", query("%01%09%7F%FF", "b", "c", "d")},
        {"a zero byte ends the text", std::string("Ann\0Lee\n", 8) + "X\nY\n", query("Ann", "", "", "")},
        {"a field is cut at 103 bytes", std::string(200, 'a') + "\nLee\nX\nY\n", query(a103, "Lee", "X", "Y")},
        {"a 103-byte field and its CR", a103 + "\r\nLee\nX\nY\n", query(a103, "Lee", "X", "Y")},
        {"the text is cut at 1003 bytes", std::string(1000, 'a') + "\nBob\nX\nY\n", query(a103, "Bo", "", "")},
    };
    for (const ConfigCase& c : cases)
        EXPECT_EQ(queryFromConfig(c.file), c.query) << c.what;
}

TEST_F(ScoreUrlTest, NoUsableTextIsRefused)
{
    EXPECT_EQ(readConfigFile(), 0) << "missing file";
    // The third text holds letters, but its first byte is zero and ends the text before any field.
    // Its length, 5, is given so the string keeps the bytes after the zero.
    for (std::string text : {std::string(""), std::string("\n"), std::string("\0Ann\n", 5)}) {
        writeConfig(text);
        EXPECT_EQ(readConfigFile(), 0) << "text of " << text.size() << " bytes";
    }
}

TEST_F(ScoreUrlTest, OnlyTheFirstTenThousandBytesAreRead)
{
    // A file whose only line feed lies beyond the read limit: the first
    // field is the whole text that was read, cut to 103 bytes.
    writeConfig(std::string(12000, 'z') + "\n");
    ASSERT_EQ(readConfigFile(), 1);
    EXPECT_EQ(std::string(ScoreUrl), DefaultPrefix + query(std::string(103, 'z'), "", "", ""));
}

TEST_F(ScoreUrlTest, SubmissionAndPlaceQueryUrls)
{
    writeConfig("Ann\nLee\n1 Main St\nUK\n");
    ASSERT_EQ(readConfigFile(), 1);
    MatchScore = 9999999;
    // Has to follow readConfigFile, which lays down the URL the score is appended to. The seventh
    // digit uses 23 again because the key has six entries.
    ASSERT_EQ(appendScoreToUrl(), 1);
    // '9' plus 23, 61, 7, 112, 45, 90, 23.
    const std::string tail = "first_name=Ann&last_name=Lee&addr=1%20Main%20St&country=UK&score=Pv%40%A9f%93P";
    EXPECT_EQ(std::string(ScoreUrl), "http://127.0.0.1:8642/brimble/top1.php?" + tail);
    turnScoreUrlIntoPlaceQuery();
    EXPECT_EQ(std::string(ScoreUrl), "http://127.0.0.1:8642/brimble/top2.php?" + tail);
}

// A null key means the variable is unset. The text in sent is what stands after the score's equals
// sign, percent-encoded.
struct ScrambleCase {
    const char* key;
    int score;
    std::string sent;
};

TEST_F(ScoreUrlTest, ScoreTextIsScrambledWithTheKey)
{
    // In the modulo row '1' is 49: 49 - 1 gives '0', 49 + 256 wraps back to '1' and 49 + 257 gives
    // '2'. In the last row 49 + 207 is 256, which wraps to zero, so the text ends before its first
    // character.
    const ScrambleCase cases[] = {
        {nullptr, 0, "G"},                   // '0' + 23
        {nullptr, 125, "Ho%3C"},             // '1'+23, '2'+61, '5'+7
        {"0,0,0,0,0,0", 125, "125"},
        {"1,2,3,4,5,6", 1111111, "2345672"}, // the key restarts after six bytes
        {"-1,256,257,0,0,0", 111, "012"},    // values are taken modulo 256
        {"0,199,0,0,0,0", 19, "1"},          // '9' + 199 is zero and ends the text
        {"207,0,0,0,0,0", 1, ""},
    };
    writeConfig("A\nB\nC\nD\n");
    for (const ScrambleCase& c : cases) {
        if (c.key)
            setenv("BRIMBLE_SCORE_KEY", c.key, 1);
        else
            unsetenv("BRIMBLE_SCORE_KEY");
        loadScoreSettings();
        // Rebuilds the URL from its start, so the score of the previous case is gone before the
        // next is appended.
        ASSERT_EQ(readConfigFile(), 1);
        MatchScore = c.score;
        appendScoreToUrl();
        std::string url = ScoreUrl;
        EXPECT_EQ(url.substr(url.find("&score=") + 7), c.sent) << (c.key ? c.key : "default") << " " << c.score;
    }
}

TEST_F(ScoreUrlTest, ScrambleBufferHoldsAtMost999Bytes)
{
    setenv("BRIMBLE_SCORE_KEY", "0,0,0,0,0,0", 1);
    loadScoreSettings();
    std::string text(1500, 'q');
    EXPECT_EQ(std::string(scrambleScoreText(text.c_str())), std::string(999, 'q'));
}

struct HostCase {
    const char* env;
    const char* host;   // the host in the URL
};

TEST_F(ScoreUrlTest, ServerHostComesFromTheEnvironmentWhenWellFormed)
{
    // Ports from 1 to 65535 pass, while 0 and 65536 lie just outside. Colons inside square
    // brackets belong to the address, but a second one after a plain host is refused. A slash,
    // question mark or at sign would begin another part of the URL, so such values leave the
    // default host in place.
    const HostCase cases[] = {
        {"scores.example.org", "scores.example.org"},
        {"scores.example.org:8080", "scores.example.org:8080"},
        {"10.1.2.3:1", "10.1.2.3:1"},
        {"localhost:65535", "localhost:65535"},
        {"[::1]:8642", "[::1]:8642"},
        {"", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host:", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host:0", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host:65536", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host:80x", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host:80:81", BRIMBLE_DEFAULT_SCORE_HOST},
        {"http://host", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host/path", BRIMBLE_DEFAULT_SCORE_HOST},
        {"user@host", BRIMBLE_DEFAULT_SCORE_HOST},
        {"a b", BRIMBLE_DEFAULT_SCORE_HOST},
        {"host?x=1", BRIMBLE_DEFAULT_SCORE_HOST},
        {"-host", BRIMBLE_DEFAULT_SCORE_HOST},
        {"[::1", BRIMBLE_DEFAULT_SCORE_HOST},
        {"[]:80", BRIMBLE_DEFAULT_SCORE_HOST},
    };
    writeConfig("A\nB\nC\nD\n");
    for (const HostCase& c : cases) {
        setenv("BRIMBLE_SCORE_SERVER", c.env, 1);
        loadScoreSettings();
        // The host enters ScoreUrl here, so this call must come after loadScoreSettings.
        ASSERT_EQ(readConfigFile(), 1);
        EXPECT_EQ(std::string(ScoreUrl), std::string("http://") + c.host + "/brimble/top1.php?" + query("A", "B", "C", "D"))
            << "BRIMBLE_SCORE_SERVER=" << c.env;
    }
    std::string tooLong(ScoreHostBytes, 'h');
    setenv("BRIMBLE_SCORE_SERVER", tooLong.c_str(), 1);
    loadScoreSettings();
    EXPECT_STREQ(ScoreServerHost, BRIMBLE_DEFAULT_SCORE_HOST);
}

TEST_F(ScoreUrlTest, MalformedKeyKeepsTheDefault)
{
    // A key is taken whole or not at all: in the row ending in x the first five numbers are good,
    // yet none of them may replace its default.
    const char* malformed[] = {"", "1,2,3,4,5", "1,2,3,4,5,6,7", "1,2,3,4,5,x", "1,,3,4,5,6", "1,2,3,4,5,6,",
                               " 1,2,3,4,5,6", "1.5,2,3,4,5,6", "1,2,3,4,5,99999999", "+1,2,3,4,5,6"};
    for (const char* text : malformed) {
        setenv("BRIMBLE_SCORE_KEY", text, 1);
        loadScoreSettings();
        for (int i = 0; i < ScoreKeyCount; i++)
            EXPECT_EQ(ScoreTextKey[i], DefaultScoreTextKey[i]) << "BRIMBLE_SCORE_KEY=" << text;
    }
    // A minus sign is allowed, and the stored value is reduced modulo 256: -4 becomes 252.
    setenv("BRIMBLE_SCORE_KEY", "9,8,7,6,5,-4", 1);
    loadScoreSettings();
    const int expected[ScoreKeyCount] = {9, 8, 7, 6, 5, 252};
    for (int i = 0; i < ScoreKeyCount; i++)
        EXPECT_EQ(ScoreTextKey[i], expected[i]);
}

} // namespace
