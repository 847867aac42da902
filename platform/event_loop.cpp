#include "platform/event_loop.h"

#include "platform/clock.h"

struct LoopTimer {
    int id;           // 0: free slot
    int periodMs;
    int64_t dueMs;    // the next deadline on the timer's grid
    bool held;        // delivers nothing and bounds no wait
};

static LoopTimer LoopTimers[EventLoopTimerSlots];
static bool PaintDue = false;

static LoopTimer* findTimer(int id)
{
    for (LoopTimer& t : LoopTimers)
        if (t.id != 0 && t.id == id)
            return &t;
    return nullptr;
}

int eventLoopSetTimer(int id, int periodMs)
{
    if (id == 0 || periodMs <= 0)
        return 0;
    LoopTimer* t = findTimer(id);
    if (!t) {
        for (LoopTimer& slot : LoopTimers)
            if (slot.id == 0) {
                t = &slot;
                break;
            }
    }
    if (!t)
        return 0;
    t->id = id;
    t->periodMs = periodMs;
    t->dueMs = clockNowMs() + periodMs;
    t->held = false;
    return 1;
}

void eventLoopHoldTimer(int id, int held)
{
    LoopTimer* t = findTimer(id);
    if (!t || t->held == (held != 0))
        return;
    t->held = held != 0;
    if (t->held)
        return;
    // Released: on at the first point of its grid still ahead.
    int64_t now = clockNowMs();
    if (t->dueMs <= now)
        t->dueMs += (now - t->dueMs) / t->periodMs * t->periodMs + t->periodMs;
}

int eventLoopTimerHeld(int id)
{
    LoopTimer* t = findTimer(id);
    return t && t->held;
}

void eventLoopKillTimer(int id)
{
    if (LoopTimer* t = findTimer(id))
        *t = LoopTimer{};
}

int eventLoopTimerRunning(int id)
{
    return findTimer(id) != nullptr;
}

void eventLoopKillAllTimers()
{
    for (LoopTimer& t : LoopTimers)
        t = LoopTimer{};
    PaintDue = false;
}

void eventLoopPaintDue()
{
    PaintDue = true;
}

// An event from the window system; its own paint is the one that was due.
static bool fromSource(WindowEventSource source, WindowEvent* event, int timeoutMs)
{
    if (!source(event, timeoutMs))
        return false;
    if (event->kind == WindowEventKind::Paint)
        PaintDue = false;
    return true;
}

// The running timer whose deadline comes first, or null.
static LoopTimer* earliestTimer()
{
    LoopTimer* first = nullptr;
    for (LoopTimer& t : LoopTimers)
        if (t.id != 0 && !t.held && (!first || t.dueMs < first->dueMs))
            first = &t;
    return first;
}

void eventLoopNext(WindowEventSource source, WindowEvent* event)
{
    for (;;) {
        if (fromSource(source, event, 0))
            return;
        if (PaintDue) {
            PaintDue = false;
            *event = WindowEvent{WindowEventKind::Paint, 0};
            return;
        }
        LoopTimer* t = earliestTimer();
        int64_t now = clockNowMs();
        if (t && t->dueMs <= now) {
            // One event for everything that elapsed; the next deadline is the
            // first point of the grid still ahead.
            while (t->dueMs <= now)
                t->dueMs += t->periodMs;
            *event = WindowEvent{WindowEventKind::Timer, t->id};
            return;
        }
        int timeout = t ? (int)(t->dueMs - now) : -1;
        if (fromSource(source, event, timeout))
            return;
    }
}
