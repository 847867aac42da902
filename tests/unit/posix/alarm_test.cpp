// Alarms: a deadline moved by another thread holds the sleeper until the
// last one, a ring ends the wait at once, and on the virtual clock a wait
// advances the clock to the deadline. The real-time cases wait about
// 0.1 s in all and check only what load cannot change (never before the
// deadline; a ring well within seconds).
#include "platform/alarm.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class Alarm : public ::testing::Test {
protected:
    int alarm = -1;
    void SetUp() override
    {
        clockUseSystem();
        alarm = alarmOpen();
        ASSERT_GE(alarm, 0);
    }
    void TearDown() override
    {
        alarmClose(alarm);
        clockUseSystem();
    }
};

TEST_F(Alarm, ADeadlineMovedOnByAnotherThreadHoldsTheSleeperUntilTheLastOne)
{
    // Moved on every 2 ms for 60 ms, as a device's periods do, then left
    // 20 ms ahead. The deadlines in between lie seconds ahead, so a mover
    // held up by a loaded machine cannot let one of them pass: the sleeper
    // must wake by the last one and never before it.
    alarmSetMs(alarm, clockNowMs() + 5000);
    std::atomic<int64_t> last{0};
    std::thread mover([&] {
        int64_t end = clockNowMs() + 60;
        while (clockNowMs() < end) {
            alarmSetMs(alarm, clockNowMs() + 5000);
            clockSleepMs(2);
        }
        int64_t due = clockNowMs() + 20;
        last.store(due);
        alarmSetMs(alarm, due);
    });
    EXPECT_EQ(alarmWait(alarm), 0);
    int64_t woke = clockNowMs();
    mover.join();
    EXPECT_GE(woke, last.load());
    EXPECT_LT(woke, last.load() + 4000) << "held by a deadline the last one replaced";
}

TEST_F(Alarm, ARingEndsTheWaitAtOnceAndIsTakenByIt)
{
    alarmSetMs(alarm, clockNowMs() + 10000);
    int64_t start = clockNowMs();
    std::thread ringer([&] {
        clockSleepMs(20);
        alarmRing(alarm);
    });
    EXPECT_EQ(alarmWait(alarm), 1);
    ringer.join();
    EXPECT_GE(clockNowMs() - start, 20);
    EXPECT_LT(clockNowMs() - start, 5000);
    // Rung before the wait, the wait ends at once; the ring is then gone.
    alarmRing(alarm);
    EXPECT_EQ(alarmWait(alarm), 1);
    alarmSetMs(alarm, clockNowMs() - 1);   // long past: the wait ends at once, by the deadline
    EXPECT_EQ(alarmWait(alarm), 0);
}

TEST_F(Alarm, OnTheVirtualClockAWaitAdvancesTheClockToTheDeadline)
{
    clockUseVirtual();
    alarmSetMs(alarm, 250);
    alarmSetMs(alarm, 400);   // moved on: the later one counts
    EXPECT_EQ(alarmWait(alarm), 0);
    EXPECT_EQ(clockNowMs(), 400);
    EXPECT_EQ(alarmWait(alarm), 0);   // past already: no time passes
    EXPECT_EQ(clockNowMs(), 400);
    alarmSetMs(alarm, 900);
    alarmRing(alarm);
    EXPECT_EQ(alarmWait(alarm), 1);
    EXPECT_EQ(clockNowMs(), 400);
}

TEST(AlarmSlots, EverySlotOpensOnceAndAClosedOneIsFreeAgain)
{
    int alarms[AlarmSlots];
    for (int& a : alarms) {
        a = alarmOpen();
        ASSERT_GE(a, 0);
    }
    EXPECT_EQ(alarmOpen(), -1);
    alarmClose(alarms[0]);
    EXPECT_EQ(alarmOpen(), alarms[0]);
    for (int a : alarms)
        alarmClose(a);
    alarmSetMs(alarms[0], 0);   // a closed alarm takes nothing
    alarmRing(alarms[0]);
    EXPECT_EQ(alarmWait(alarms[0]), 0);
}

}  // namespace
