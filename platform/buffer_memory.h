// The memory of the sound buffers as the system hands it out. Clips are
// loaded when a mode begins and given back when it ends, a few MB at a time;
// these two calls let the system keep and lay out that memory well. Both are
// hints: a system without them does nothing and only pays more page faults.
// Game thread.
#pragma once

#include <cstdint>

// The allocator keeps what is given back (up to a few tens of MB) for the
// next mode's clips instead of returning it to the system.
void bufferMemoryKeepFreed();
// Fresh pages of a new buffer put in place in one request, before the
// samples are first written.
void bufferMemoryPopulate(uint8_t* memory, uint32_t bytes);
