// The system's side of the platform clock (platform/clock.h) in a web page:
// performance.now() for the time, and a sleep that suspends the game's code
// (ASYNCIFY) and gives the browser its thread back: a page cannot block, and
// the sound is rendered by the page's own events while the game sleeps.
#include "platform/clock.h"

#include "platform/web/web_imports.h"

int64_t systemClockNowNs()
{
    return (int64_t)(brimble_now_ms() * 1e6);
}

void systemClockSleepMs(int ms)
{
    if (ms > 0)
        brimble_sleep(ms);
}
