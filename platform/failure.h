// The reason for the last failure a platform call met, in plain words
// ("cannot open menu/arrows.bmc: No such file or directory"), for the one
// line on standard error that goes with an error box. Main thread.
#pragma once

// Replaces the reason (printf-style).
void failureSet(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last reason, or "" when nothing failed since failureClear.
const char* failureReason();
void failureClear();
