// The Windows program's stand-in for standard error: every error box is
// also one line in brimble.log beside the player's files, since a program
// started from Explorer or the Start menu has no standard error to read.
#pragma once

// Appends "brimble: text: reason" (the reason when one is known) with the
// local time; the log sits beside the executable when that folder takes a
// file, else in the per-user folder (made when missing).
void errorLogAppend(const char* text, const char* reason);
