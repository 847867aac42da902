// The 100 ms tick: a fixed grid of deadlines, window events first, no pile-up
// after a blocking handler, held while it has nothing to do; and the
// controller polled on every timer event.
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "shell/controller.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "support/shell_support.h"

#include <gtest/gtest.h>

namespace {

struct Delivered {
    WindowEventKind kind;
    int code;
    int64_t atMs;
};

// Runs the window's events until the virtual clock reaches untilMs; a key
// press blocks its handler for blockMs.
std::vector<Delivered> runEvents(int64_t untilMs, int blockMs)
{
    std::vector<Delivered> out;
    while (clockNowMs() < untilMs) {
        WindowEvent e;
        windowLayer()->nextEvent(&e);
        out.push_back(Delivered{e.kind, e.code, clockNowMs()});
        if (e.kind == WindowEventKind::KeyDown && e.code == KeyEnter)
            clockSleepMs(blockMs);
    }
    return out;
}

std::vector<int64_t> tickTimes(const std::vector<Delivered>& events)
{
    std::vector<int64_t> t;
    for (const Delivered& d : events)
        if (d.kind == WindowEventKind::Timer && d.code == TickTimerId)
            t.push_back(d.atMs);
    return t;
}

TEST(TickTimer, TicksKeepAFixedGridWhateverElseArrives)
{
    clockUseVirtual();
    installFakeWindow();
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    for (int t = 33; t < 1000; t += 47)
        scriptEvent(t, WindowEventKind::KeyDown, KeyDown);
    std::vector<int64_t> ticks = tickTimes(runEvents(1000, 0));
    ASSERT_EQ(ticks.size(), 10u);
    for (size_t i = 0; i < ticks.size(); i++)
        EXPECT_EQ(ticks[i], 100 * (int64_t)(i + 1));
}

TEST(TickTimer, AfterABlockingHandlerOneTickFollowsAndMissedTicksAreNotMadeUp)
{
    clockUseVirtual();
    installFakeWindow();
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    scriptEvent(250, WindowEventKind::KeyDown, KeyEnter);   // blocks for a second
    scriptEvent(700, WindowEventKind::KeyDown, KeyUp);      // pressed meanwhile
    scriptEvent(900, WindowEventKind::KeyDown, KeyDown);
    std::vector<Delivered> events = runEvents(1600, 1000);
    EXPECT_EQ(tickTimes(events), (std::vector<int64_t>{100, 200, 1250, 1300, 1400, 1500, 1600}));
    // The keys that waited come first, in order, before the one tick.
    std::vector<int> order;
    for (const Delivered& d : events)
        if (d.atMs == 1250)
            order.push_back(d.kind == WindowEventKind::Timer ? 0 : d.code);
    EXPECT_EQ(order, (std::vector<int>{KeyUp, KeyDown, 0}));
}

TEST(TickTimer, AWindowJustShownIsPaintedBeforeAnyTimer)
{
    const struct {
        const char* what;
        int64_t windowPaintMs;   // when the window system's own paint comes
        std::vector<WindowEventKind> first;
    } rows[] = {
        {"the window system's paint comes late",
         450,
         {WindowEventKind::KeyDown, WindowEventKind::Paint, WindowEventKind::Timer, WindowEventKind::Timer}},
        {"the window system's paint comes first",
         0,
         {WindowEventKind::Paint, WindowEventKind::KeyDown, WindowEventKind::Timer, WindowEventKind::Timer}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        clockUseVirtual();
        installFakeWindow();
        ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
        clockSleepMs(250);   // start-up took long: two ticks are due
        // A key already waiting, the window system's paint in its order.
        if (row.windowPaintMs == 0)
            scriptEvent(0, WindowEventKind::Paint);
        scriptEvent(10, WindowEventKind::KeyDown, KeyDown);
        if (row.windowPaintMs > 0)
            scriptEvent(row.windowPaintMs, WindowEventKind::Paint);
        eventLoopPaintDue();   // the window was just shown
        std::vector<Delivered> events = runEvents(500, 0);
        std::vector<WindowEventKind> kinds;
        for (size_t i = 0; i < events.size() && i < row.first.size(); i++)
            kinds.push_back(events[i].kind);
        EXPECT_EQ(kinds, row.first);
        // The window system's own paint, when it comes late, is one more.
        int paints = 0;
        for (const Delivered& d : events)
            paints += d.kind == WindowEventKind::Paint;
        EXPECT_EQ(paints, row.windowPaintMs > 0 ? 2 : 1);
        eventLoopKillAllTimers();
    }
}

TEST(TickTimer, AKilledTimerDeliversNothing)
{
    clockUseVirtual();
    installFakeWindow();
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    scriptEvent(1000, WindowEventKind::KeyDown, KeyDown);
    runEvents(350, 0);
    windowLayer()->killTimer(TickTimerId);
    std::vector<Delivered> rest = runEvents(1000, 0);
    EXPECT_TRUE(tickTimes(rest).empty());
    EXPECT_EQ(rest.back().atMs, 1000);   // the wait for the key did not spin
    EXPECT_EQ(rest.size(), 1u);
}

TEST(TickTimer, AHeldTimerBoundsNoWaitAndGoesOnOnItsGridWhenReleased)
{
    clockUseVirtual();
    installFakeWindow();
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    EXPECT_EQ(tickTimes(runEvents(250, 0)), (std::vector<int64_t>{100, 200, 300}));
    eventLoopHoldTimer(TickTimerId, 1);
    EXPECT_TRUE(eventLoopTimerRunning(TickTimerId));
    scriptEvent(1030, WindowEventKind::KeyDown, KeyDown);
    std::vector<Delivered> held = runEvents(1030, 0);
    ASSERT_EQ(held.size(), 1u);   // the key alone: the wait for it did not spin
    EXPECT_EQ(held[0].atMs, 1030);
    eventLoopHoldTimer(TickTimerId, 0);
    EXPECT_EQ(tickTimes(runEvents(1250, 0)), (std::vector<int64_t>{1100, 1200, 1300}));
    // Released on a point of its grid, the timer waits for the next one:
    // what fell due while it was held is not delivered.
    eventLoopHoldTimer(TickTimerId, 1);
    clockSleepMs(100);
    eventLoopHoldTimer(TickTimerId, 0);
    EXPECT_EQ(tickTimes(runEvents(1450, 0)), (std::vector<int64_t>{1500}));
    // A timer set again is never held.
    eventLoopHoldTimer(TickTimerId, 1);
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    EXPECT_FALSE(eventLoopTimerHeld(TickTimerId));
    eventLoopKillAllTimers();
}

class ControllerPolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        clockUseVirtual();
        installFakeWindow();
        installFakeJoystick();
    }
    void initialise()
    {
        int window = 0;
        ControllerEnabled = initController(&window) >= 0 ? 1 : 0;
    }
    void timer() { mainWindowEvent(WindowEvent{WindowEventKind::Timer, TickTimerId}); }
};

TEST_F(ControllerPolling, SetUpGivesEveryAxisItsRangeAndStopsAtTheFirstRefusal)
{
    FakeJoystick.axes = 4;
    FakeJoystick.rangeFailsFromAxis = 2;
    initialise();
    EXPECT_EQ(ControllerEnabled, 1);
    EXPECT_EQ(shellLogWith("js range"),
              (std::vector<std::string>{"js range 0 -1000 1000", "js range 1 -1000 1000",
                                        "js range 2 -1000 1000"}));
    EXPECT_EQ(shellLogCount("js acquire"), 0);   // held only once the window is active
}

TEST_F(ControllerPolling, EveryTimerEventPollsEvenWhenNoTickIsDispatched)
{
    initialise();
    ActiveFlag = 0;
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
    for (int i = 0; i < 3; i++)
        timer();
    EXPECT_EQ(shellLogCount("js poll 0"), 3);
    EXPECT_EQ(shellLogCount("js read 0"), 3);
    EXPECT_EQ(ControllerEnabled, 1);
    EXPECT_FALSE(eventLoopTimerHeld(TickTimerId));   // a controller is polled on the tick
    eventLoopKillAllTimers();
}

TEST_F(ControllerPolling, InTheBackgroundAPollAsksOnceAndCarriesOn)
{
    initialise();
    mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
    mainWindowEvent(WindowEvent{WindowEventKind::Deactivate, 0});
    EXPECT_FALSE(fakeJoystickHeld());
    timer();
    EXPECT_EQ(ShellLog.back(), "js acquire " + std::to_string(JoystickNotForeground));
    EXPECT_EQ(shellLogCount("js read"), 0);
    EXPECT_EQ(ControllerEnabled, 1);
    // Back in front, the next poll finds it held again.
    mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
    timer();
    EXPECT_EQ(ShellLog.back(), "js read 0");
}

TEST_F(ControllerPolling, ADeviceThatKeepsLosingInputCannotHoldUpTheTimerEvent)
{
    initialise();
    FakeJoystick.inputKeepsLost = true;
    mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
    int before = shellLogCount("js acquire");
    timer();
    EXPECT_EQ(shellLogCount("js acquire") - before, ControllerAcquireAttempts);
    EXPECT_EQ(ControllerEnabled, 1);   // a poll that only re-asked is no failure
}

TEST_F(ControllerPolling, WithoutAControllerNothingIsPolled)
{
    FakeJoystick.attached = false;
    initialise();
    EXPECT_EQ(ControllerEnabled, 0);
    ActiveFlag = 0;
    ASSERT_EQ(windowLayer()->setTimer(TickTimerId, TickTimerPeriodMs), 1);
    mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
    timer();
    EXPECT_TRUE(eventLoopTimerHeld(TickTimerId));   // nothing to do on the tick
    eventLoopKillAllTimers();
    EXPECT_EQ(shellLogCount("js poll"), 0);
    EXPECT_EQ(shellLogCount("js acquire"), 0);
    releaseController();
    EXPECT_EQ(shellLogCount("js stop"), 1);
    EXPECT_EQ(shellLogCount("js close"), 0);
}

}  // namespace
