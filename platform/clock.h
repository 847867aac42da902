// The one clock of the program. Every wait (a fixed pause, a clip played to
// its end, an HTTP request) goes through here. The real program runs on the
// system's monotonic clock; the tests switch to a virtual clock that moves
// only when a wait or the test advances it, and every advance renders the
// virtual sound output for that span, so a whole game runs headless and
// deterministically without real time passing.
#pragma once

#include <cstdint>

// Milliseconds on the monotonic clock (virtual: since clockUseVirtual).
int64_t clockNowMs();

// Blocks the calling thread for ms milliseconds (virtual: advances the clock).
void clockSleepMs(int ms);

// Tests: switch to the virtual clock, starting at 0.
void clockUseVirtual();
// Tests: back to the system's monotonic clock, as at program start.
void clockUseSystem();
bool clockIsVirtual();

// Tests: move the virtual clock on by ms milliseconds, one millisecond at a
// time, calling the advance hook (the virtual sound output) for each.
void clockAdvanceMs(int ms);

// The system's side, one per platform: nanoseconds on its monotonic clock
// (on Linux CLOCK_MONOTONIC, as other processes read it), and a sleep of the
// calling thread for at least ms milliseconds.
int64_t systemClockNowNs();
void systemClockSleepMs(int ms);

// Called with 1 for every virtual millisecond that passes. The virtual sound
// output installs itself here; null means nothing is rendered.
using ClockAdvanceHook = void (*)(int ms);
void clockSetAdvanceHook(ClockAdvanceHook hook);
