// The system's side of the platform clock (platform/clock.h) on Windows:
// QueryPerformanceCounter, and waits on a high-resolution waitable timer so
// that the 15 ms tick keeps within a millisecond (Sleep alone rounds up to
// the 15.6 ms of the default timer resolution). Where the system has no
// high-resolution timer, the timer resolution is raised to 1 ms for the run
// with timeBeginPeriod and Sleep waits.
#include "platform/clock.h"

#include <windows.h>
#include <timeapi.h>

#include <mutex>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

static LARGE_INTEGER CounterRate;
static std::once_flag RateKnown;

int64_t systemClockNowNs()
{
    std::call_once(RateKnown, [] { QueryPerformanceFrequency(&CounterRate); });
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product never overflows.
    int64_t rate = CounterRate.QuadPart;
    return now.QuadPart / rate * 1000000000LL + now.QuadPart % rate * 1000000000LL / rate;
}

// One timer per thread that waits: a waitable timer serves one wait at a time.
static thread_local HANDLE WaitTimer = nullptr;
static thread_local bool TimerTried = false;
static std::once_flag FinePeriod;

void systemClockSleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (!TimerTried) {
        TimerTried = true;
        WaitTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                           TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (!WaitTimer)
            std::call_once(FinePeriod, [] { timeBeginPeriod(1); });
    }
    if (WaitTimer) {
        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG)ms * 10000;   // relative, in 100 ns units
        if (SetWaitableTimer(WaitTimer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(WaitTimer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    Sleep((DWORD)ms);
}
