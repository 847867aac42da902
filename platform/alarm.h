// Alarms: deadlines on the platform clock that one thread sleeps until and
// that any thread may move without waking it, or ring to wake it at once.
// The system's own timer holds the deadline, so a watch whose deadline every
// sign of life pushes on (the SDL output's keeper over a playing device)
// sleeps for as long as the signs keep coming, instead of waking to look.
// On the virtual clock of the tests a wait advances the clock to the
// deadline, as clockSleepMs does. Implemented on Linux (platform/posix);
// the Windows and browser outputs wait on their device's own events.
#pragma once

#include <cstdint>

constexpr int AlarmSlots = 2;

// A fresh alarm with no deadline and not rung; -1 when no slot is free or
// the system refused.
int alarmOpen();
void alarmClose(int alarm);
// The deadline in platform-clock milliseconds (clockNowMs); one already
// past ends the sleeper's wait at once. Any thread.
void alarmSetMs(int alarm, int64_t dueMs);
// Ends the sleeper's wait now, or its next one at once. Any thread.
void alarmRing(int alarm);
// Sleeps until the deadline has passed or the alarm has rung; 1 when it
// rang (the ring is then taken), 0 for the deadline. Without a deadline the
// wait lasts until a ring (on the virtual clock it returns 0 at once).
int alarmWait(int alarm);
