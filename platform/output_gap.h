// The stand-in for a sound device that is not playing, and what a playing
// device holds. While no device plays, the mixer is pulled on the platform
// clock, OutputFramesPerMs frames for every millisecond of the gap, and what
// it renders is dropped. Clips therefore end, loop and report their status
// exactly as if they were heard. When a device plays again, its first frames
// fade in so that picking the voices up from where they now stand does not
// click.
//
// What a device holds is followed from the periods it takes: each one is
// heard after what the device already holds, which drains in real time. The
// device counts as stalled only when it has taken nothing for GapStallMs
// after that queue ran dry, so a device that buffers 80 ms rides out a late
// period of 80 ms without a gap; the gap then begins at the moment the queue
// ran dry, and the mix goes on from exactly where the device left it.
//
// One caller at a time: the SDL output calls these under its render lock,
// the virtual output from the clock's advance hook.
#pragma once

#include <cstdint>

// How long after its queue ran dry a device that takes nothing is taken as
// not playing (a server at its first start, a stall of a loaded machine, a
// device gone): past the queue's end the listener hears a dropout already,
// and this much more keeps a late period of a device that is still there
// from restarting the fade-in.
constexpr int GapStallMs = 50;
// A device opened again after a loss fills its buffer at once, and a sound
// server that has just started may play that buffer only seconds later: the
// periods it asks for in its first GapQuietMs are silence (the mix goes on
// in time meanwhile), so nothing it queued before it plays is stale. Longer
// than a burst of periods delayed by a loaded machine, no longer than one
// period of SDL's pipewire driver, so that driver loses one period.
constexpr int GapQuietMs = 40;

// Starts a gap at fromMs: the platform-clock time of the last period that a
// device played. Nothing happens if a gap is already running.
void outputGapBegin(int64_t fromMs);
bool outputGapActive();
// Renders, and drops, the frames owed from the start of the gap to nowMs.
void outputGapCatchUp(int64_t nowMs);
// A device plays again: the gap ends and the next frames fade in.
void outputGapEnd();
// An output opened afresh: no gap, no fade-in left over from an output that
// closed before its fade-in was through, nothing queued.
void outputGapReset();
// Applies what is left of the fade-in to frames just rendered for a device.
void outputGapFadeIn(float* out, int frames);

// A device has opened at nowMs and holds nothing yet; quiet: it was opened
// again after a loss, so its first GapQuietMs of periods are silence.
void outputGapDeviceOpened(int64_t nowMs, bool quiet);
// Fills a period that the device asks for at nowMs: the mix (ending a gap,
// and fading in), or silence during a quiet start.
void outputGapFillPeriod(float* out, int frames, int64_t nowMs);
// When the device's queue runs dry if it takes nothing more, in ms.
int64_t outputGapDeviceDryMs();
// The watch over a device: begins the gap once the device has taken nothing
// for GapStallMs past its queue's end, and renders a running gap up to nowMs.
// A watch that comes late loses nothing: the gap still begins where the
// queue ran dry. Returns whether a gap runs.
bool outputGapWatch(int64_t nowMs);
