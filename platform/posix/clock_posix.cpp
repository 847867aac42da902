// The system's side of the platform clock (platform/clock.h) on POSIX:
// CLOCK_MONOTONIC and nanosleep, resumed after a signal.
#include "platform/clock.h"

#include <time.h>

int64_t systemClockNowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

void systemClockSleepMs(int ms)
{
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}
