// The stand-in for a sound device that is gone: while no device plays, the
// mixer is pulled on the platform clock, OutputFramesPerMs frames for every
// millisecond of the gap, and what it renders is dropped. Clips therefore
// end, loop and report their status exactly as if they were heard. When a
// device plays again, its first frames fade in so that picking the voices
// up from where they now stand does not click.
//
// One caller at a time: the SDL output calls these under its render lock,
// the virtual output from the clock's advance hook.
#pragma once

#include <cstdint>

// Starts a gap at fromMs: the platform-clock time of the last period that a
// device played. Nothing happens if a gap is already running.
void outputGapBegin(int64_t fromMs);
bool outputGapActive();
// Renders, and drops, the frames owed from the start of the gap to nowMs.
void outputGapCatchUp(int64_t nowMs);
// A device plays again: the gap ends and the next frames fade in.
void outputGapEnd();
// Applies what is left of the fade-in to frames just rendered for a device.
void outputGapFadeIn(float* out, int frames);
