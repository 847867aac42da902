// The output contract between the mixer and whatever plays its frames.
// The mixer renders interleaved float stereo at OutputRate; an output pulls
// one period at a time. The system's output does it from its audio thread (on
// Linux SDL's callback); the virtual output of the tests does it whenever the
// virtual clock advances.
#pragma once

#include <cstddef>
#include <vector>

constexpr int OutputRate = 48000;
constexpr int OutputChannels = 2;
constexpr int OutputPeriodFrames = 240;              // 5 ms: a whole number of ms
constexpr int OutputFramesPerMs = OutputRate / 1000;

// Renders frames of mixed output into out (frames * 2 floats). Audio thread.
void mixerRender(float* out, int frames);

// The system's output, one per platform (SDL's on Linux): 1 when the
// default output opened (or is still opening
// after a short wait at start-up). Should the device go later, it is opened
// again on a thread of its own while the mixer goes on silently in time.
int outputSystemOpen();
void outputSystemClose();

// The virtual output: installed with the virtual clock, it renders
// OutputFramesPerMs frames for every virtual millisecond, so capture frame i
// belongs to virtual time i / OutputFramesPerMs ms since the virtual clock
// started. The capture keeps the last few minutes; virtualOutputFirstFrame
// says which frame capture[0] is.
int outputVirtualOpen();  // 1 on success
void outputVirtualClose();
const std::vector<float>& virtualOutputCapture();   // interleaved stereo
void virtualOutputClearCapture();                    // keeps the time origin
size_t virtualOutputFirstFrame();                    // frame index of capture[0]
// Tests: the device goes away (true) or plays again (false). While it is
// away the capture is silent and the mixer goes on in time, as on the real
// output when a sound server dies.
void virtualOutputSetLost(bool lost);
