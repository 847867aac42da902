// The virtual clock of the tests over the system's monotonic one.
#include "platform/clock.h"

static bool VirtualClock = false;
static int64_t VirtualNowMs = 0;
static ClockAdvanceHook AdvanceHook = nullptr;

int64_t clockNowMs()
{
    if (VirtualClock)
        return VirtualNowMs;
    return systemClockNowNs() / 1000000;
}

void clockSleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (VirtualClock) {
        clockAdvanceMs(ms);
        return;
    }
    systemClockSleepMs(ms);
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
