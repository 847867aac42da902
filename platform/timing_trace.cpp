// The timing trace (see timing_trace.h).
#include "platform/timing_trace.h"

#include "platform/clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

struct TraceEntry {
    int kind;
    int64_t ns;
};

// About ten minutes of 5 ms periods with their keys and clips.
static constexpr int TraceCapacity = 1 << 18;
static TraceEntry Entries[TraceCapacity];
static std::atomic<int> Used{0};
static bool Enabled = false;
static const char* TracePath = nullptr;

static void writeTrace()
{
    FILE* f = fopen(TracePath, "w");
    if (!f)
        return;
    int n = Used.load();
    if (n > TraceCapacity)
        n = TraceCapacity;
    for (int i = 0; i < n; i++)
        fprintf(f, "%d %.6f\n", Entries[i].kind, Entries[i].ns / 1e9);
    fclose(f);
}

void traceStart()
{
    if (Enabled)
        return;
    TracePath = getenv("BRIMBLE_TIMING_TRACE");
    if (!TracePath || !TracePath[0])
        return;
    Enabled = true;
    atexit(writeTrace);
}

void traceMark(TraceKind kind)
{
    if (!Enabled)
        return;
    int i = Used.fetch_add(1, std::memory_order_relaxed);
    if (i >= TraceCapacity)
        return;
    Entries[i] = TraceEntry{(int)kind, systemClockNowNs()};
}

int traceCount()
{
    int n = Used.load();
    return n > TraceCapacity ? TraceCapacity : n;
}

int traceKindAt(int i)
{
    return i >= 0 && i < traceCount() ? Entries[i].kind : 0;
}

double traceSecondsAt(int i)
{
    return i >= 0 && i < traceCount() ? Entries[i].ns / 1e9 : 0.0;
}
