// The Windows program's stand-in for standard error: every error box is
// also one line in brimble.log beside the player's files, since a program
// started from Explorer or the Start menu has no standard error to read.
#pragma once

// Appends "brimble: text: reason" (the reason when one is known) with the
// local time; the log sits beside the executable when that folder takes a
// file, else in the per-user folder (made when missing).
void errorLogAppend(const char* text, const char* reason);
// A program started from Explorer or the Start menu has no standard error
// at all: then the C run-time's stderr is opened onto the log, so that the
// lines the game says there (a bad settings line, a best.dat that cannot be
// saved) reach the player too, and errorLogAppend leaves the log to them
// (the text of every error box goes to standard error as well). A program
// with a standard error of its own keeps it. Called once, before the game
// reads its files.
void errorLogTakeStandardError();
