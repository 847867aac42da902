// The rate limit's table: addresses counted by their limit key, ended
// windows dropped, the oldest dropped past the table's bound.
#include <gtest/gtest.h>

#include <string>

#include "server/client_address.h"
#include "server/rate_limit.h"

namespace {

TEST(RateLimit, AddressesAreCountedByTheirKey)
{
    struct Case {
        const char* first;
        const char* second;
        bool sameKey;
    };
    const Case cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:fffe", true}, // one /64
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},                 // the next /64
        {"::ffff:10.0.0.1", "10.0.0.1", true},                         // IPv4-mapped
        {"10.0.0.1", "10.0.0.2", false},                               // IPv4 by the whole address
        {"fe80::1", "FE80::0:1", true},                                // spelling does not matter
    };
    for (const Case& c : cases) {
        configureRateLimit(1, 60);
        EXPECT_EQ(takeSubmissionSlot(c.first, 0), 0) << c.first;
        EXPECT_EQ(takeSubmissionSlot(c.second, 1000) > 0, c.sameKey) << c.first << " / " << c.second;
        EXPECT_EQ(limitKey(c.first) == limitKey(c.second), c.sameKey) << c.first << " / " << c.second;
    }
    configureRateLimit(0, 60);
}

TEST(RateLimit, TheOldestAddressIsDroppedPastTheBound)
{
    configureRateLimit(1, 60, 3);
    EXPECT_EQ(takeSubmissionSlot("10.0.0.1", 0), 0);
    EXPECT_EQ(takeSubmissionSlot("10.0.0.1", 10), 60);
    EXPECT_EQ(takeSubmissionSlot("10.0.0.2", 20), 0);
    EXPECT_EQ(takeSubmissionSlot("10.0.0.3", 30), 0);
    EXPECT_EQ(trackedAddressCount(), 3u);
    EXPECT_EQ(takeSubmissionSlot("10.0.0.4", 40), 0);
    EXPECT_EQ(trackedAddressCount(), 3u);
    // 10.0.0.1 was the oldest: forgotten, so it may submit again.
    EXPECT_EQ(takeSubmissionSlot("10.0.0.1", 50), 0);
    // 10.0.0.2 is now the oldest and was dropped for it; 10.0.0.3 is kept.
    EXPECT_GT(takeSubmissionSlot("10.0.0.3", 60), 0);
    configureRateLimit(0, 60);
}

TEST(RateLimit, EndedWindowsAreDroppedAsTimeGoesOn)
{
    configureRateLimit(2, 1);
    for (int i = 0; i < 1000; ++i) {
        std::string address = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        ASSERT_EQ(takeSubmissionSlot(address, i), 0);
    }
    EXPECT_EQ(trackedAddressCount(), 1000u);
    // Two seconds on, every window has ended: one new address is all that is left.
    EXPECT_EQ(takeSubmissionSlot("10.9.9.9", 3000), 0);
    EXPECT_EQ(trackedAddressCount(), 1u);
    configureRateLimit(0, 60);
}

TEST(ClientAddress, OnlyTheProxysOwnEntryOfXForwardedForIsTaken)
{
    const std::pair<const char*, const char*> cases[] = {
        {"203.0.113.9", "203.0.113.9"},
        {"1.2.3.4, 203.0.113.9", "203.0.113.9"}, // the client's own claim comes first
        {"1.2.3.4,5.6.7.8, 203.0.113.9", "203.0.113.9"},
        {" 2001:db8::5 ", "2001:db8::5"},
        {"1.2.3.4, not-an-address", ""},
        {"", ""},
    };
    for (const auto& [header, client] : cases) EXPECT_EQ(forwardedClient(header), client) << header;
}

} // namespace
