// Time stamps of a key's way to the sound, for the benchmarks: the key event
// taken from the window system, the clip started, each output period begun
// and handed to the device. Off unless the environment names a file in
// BRIMBLE_TIMING_TRACE when the sound output opens; then the stamps go to a
// fixed table in memory (no allocation, no lock, no file access on the audio
// thread) and are written to that file, one "kind seconds" line each, when
// the program ends. Seconds are CLOCK_MONOTONIC's, as other processes read it.
#pragma once

enum TraceKind { TraceKeyDown = 1, TraceClipStart = 2, TracePeriodBegin = 3, TracePeriodEnd = 4 };

void traceStart();             // reads the environment; once
void traceMark(TraceKind kind);  // any thread
// The stamps so far, for a system that hands them on itself (a web page has
// no file to write at its end): how many, and the kind and seconds of one.
int traceCount();
int traceKindAt(int i);
double traceSecondsAt(int i);
