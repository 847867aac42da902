// The order in which the events of a window reach the program, and its
// periodic timers. Window events come first, in the order they happened; a
// timer event is delivered only when no other event is waiting. A timer runs
// on a fixed grid of deadlines from its start, so it does not drift; however
// long the program was busy, at most one event of a timer is delivered for
// the time that passed, and the ticks that were missed are not made up.
//
// A window that was just shown is due for painting: its paint comes before
// any timer event even when the window system is slow to ask for it, as
// paint requests take priority over timers in a window system's queue.
//
// Time is the platform clock's, so the tests run this loop on the virtual
// clock with a scripted event source.
#pragma once

#include "platform/window.h"

#include <cstdint>

// Waits up to timeoutMs (0: do not wait; negative: without limit) for the
// next window event; 1 with the event, 0 when the time ran out.
using WindowEventSource = int (*)(WindowEvent* event, int timeoutMs);

constexpr int EventLoopTimerSlots = 4;

int eventLoopSetTimer(int id, int periodMs);   // 1; 0 when no slot is free or the period is not positive
void eventLoopKillTimer(int id);
int eventLoopTimerRunning(int id);
// A held timer delivers no events and sets no deadline for the wait, so a
// program with nothing to do on its ticks sleeps until a window event comes.
// Released, it goes on on its grid from the first deadline still ahead; the
// ticks of the time it was held are not made up.
void eventLoopHoldTimer(int id, int held);
int eventLoopTimerHeld(int id);
// Also forgets a paint still due: the window is going.
void eventLoopKillAllTimers();

// The main window has just been shown (the shell says so right after
// showing it, whatever the window layer): until the window system's own
// paint event arrives, a Paint is delivered after the events already
// waiting and before any timer event.
void eventLoopPaintDue();

// The next event: a waiting window event, else a due timer, else whichever
// comes first. Never returns without an event.
void eventLoopNext(WindowEventSource source, WindowEvent* event);
