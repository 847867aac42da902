/*
 * Checks how a command line becomes the server's options, and which path the score database gets
 * when none is named. The parsing tests hand their arguments to one helper and read the ok flag,
 * the error text or the parsed fields from the result it returns. The path rules are tested apart
 * from the parser, with the environment's values passed in as plain strings, so the cases need not
 * change the process environment.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scores/online_defaults.h"
#include "server/options.h"

namespace {

// Puts a program name in front, because parseOptions takes an argc/argv pair whose first entry is
// not an option. The vector comes by value, so the insertion leaves the caller's table as it is.
OptionsResult parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "brimble-score-server");
    return parseOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(Options, DefaultsMatchTheGame)
{
    OptionsResult result = parse({});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.options.address, "127.0.0.1");
    EXPECT_EQ(result.options.port, DefaultScoreServerPort);
    EXPECT_EQ(result.options.database, "");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(result.options.key[i], DefaultScoreTextKey[i]);
}

TEST(Options, EveryOptionInBothSpellings)
{
    OptionsResult result = parse({"--address", "0.0.0.0", "--port=9000", "--database",
                                  "postgresql://u@db/scores", "--key=1,2,3,4,5,-1", "--rate-limit", "0",
                                  "--rate-window=5", "--threads", "8"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.options.address, "0.0.0.0");
    EXPECT_EQ(result.options.port, 9000);
    EXPECT_EQ(result.options.database, "postgresql://u@db/scores");
    // The last key number was given as -1 and is kept modulo 256: -1 + 256 = 255.
    EXPECT_EQ(result.options.key, (ScoreKey{1, 2, 3, 4, 5, 255}));
    EXPECT_EQ(result.options.rateLimit, 0);
    EXPECT_EQ(result.options.rateWindowSeconds, 5);
    EXPECT_EQ(result.options.threads, 8);
}

TEST(Options, MalformedCommandLinesAreRefused)
{
    // Each row is one command line with a single fault. Some sit just past a bound: 65536 is one
    // above the highest port, and five or seven key numbers miss the required six. The proxy must
    // be one address, so a host name and a range both fail.
    const std::vector<std::vector<const char*>> cases = {
        {"--port"},
        {"--port", "65536"},
        {"--port", "-1"},
        {"--port", "80x"},
        {"--key", "1,2,3,4,5"},
        {"--key", "1,2,3,4,5,6,7"},
        {"--key", "1,2,,4,5,6"},
        {"--key", "1,2,3,4,5,six"},
        {"--rate-limit", "-3"},
        {"--rate-window", "0"},
        {"--threads", "0"},
        {"--database="},
        {"--address", ""},
        {"--verbose"},
        {"8642"},
        {"--max-connections", "0"},
        {"--max-per-address", "-1"},
        {"--head-timeout", "0"},
        {"--trusted-proxy", "proxy.example.org"},
        {"--trusted-proxy", "10.0.0.0/8"},
        {"--access-log="},
    };
    for (const auto& arguments : cases) {
        OptionsResult result = parse(arguments);
        EXPECT_FALSE(result.ok) << arguments[0];
        EXPECT_FALSE(result.error.empty());
    }
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

TEST(Options, TheFrontsLimitsAndLogs)
{
    OptionsResult result = parse({"--max-connections", "500", "--max-per-address=4", "--head-timeout", "2",
                                  "--trusted-proxy", "2001:db8::2", "--access-log", "-"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.options.maxConnections, 500);
    EXPECT_EQ(result.options.maxPerAddress, 4);
    EXPECT_EQ(result.options.headTimeoutSeconds, 2);
    EXPECT_EQ(result.options.trustedProxy, "2001:db8::2");
    EXPECT_EQ(result.options.accessLog, "-");
    OptionsResult defaults = parse({});
    EXPECT_EQ(defaults.options.maxPerAddress, 32);
    EXPECT_EQ(defaults.options.headTimeoutSeconds, 5);
    EXPECT_EQ(defaults.options.trustedProxy, "");
}

// The default store: systemd's state folder, else the per-user data
// folder, never beside the executable.
TEST(Options, DefaultDatabaseFollowsTheServiceManagerThenTheUser)
{
    struct Case {
        const char* stateDirectory;
        const char* dataHome;
        const char* home;
        const char* expected;
    };
    // A null stands for an unset variable; an empty string counts the same, so the fourth row
    // falls through to the data home. A list of state folders gives its first entry, and a
    // relative data home is passed over for .local/share under the home. With no home either, the
    // path is empty.
    const Case cases[] = {
        {"/var/lib/brimble-score-server", "/home/ann/data", "/home/ann", "/var/lib/brimble-score-server/scores.db"},
        {"/var/lib/first:/var/lib/second", nullptr, nullptr, "/var/lib/first/scores.db"},
        {nullptr, "/home/ann/data", "/home/ann", "/home/ann/data/brimble/scores.db"},
        {"", "/home/ann/data", "/home/ann", "/home/ann/data/brimble/scores.db"},
        {nullptr, "relative/data", "/home/ann", "/home/ann/.local/share/brimble/scores.db"},
        {nullptr, nullptr, "/home/ann", "/home/ann/.local/share/brimble/scores.db"},
        {nullptr, nullptr, "", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultDatabasePath(c.stateDirectory, c.dataHome, c.home), c.expected)
            << (c.stateDirectory ? c.stateDirectory : "(unset)") << " " << (c.dataHome ? c.dataHome : "(unset)")
            << " " << (c.home ? c.home : "(unset)");
}

} // namespace
