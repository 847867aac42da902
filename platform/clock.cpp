#include "platform/clock.h"

#include <time.h>

static bool VirtualClock = false;
static int64_t VirtualNowMs = 0;
static ClockAdvanceHook AdvanceHook = nullptr;

int64_t clockNowMs()
{
    if (VirtualClock)
        return VirtualNowMs;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void clockSleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (VirtualClock) {
        clockAdvanceMs(ms);
        return;
    }
    timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void clockUseVirtual()
{
    VirtualClock = true;
    VirtualNowMs = 0;
}

void clockUseSystem()
{
    VirtualClock = false;
    VirtualNowMs = 0;
}

bool clockIsVirtual()
{
    return VirtualClock;
}

void clockAdvanceMs(int ms)
{
    for (int i = 0; i < ms; i++) {
        VirtualNowMs++;
        if (AdvanceHook)
            AdvanceHook(1);
    }
}

void clockSetAdvanceHook(ClockAdvanceHook hook)
{
    AdvanceHook = hook;
}
