// The sound buffers' memory (platform/buffer_memory.h) on Windows: both are
// hints, and the C run-time's heap over the system heap already keeps freed
// blocks for the next mode's clips and commits fresh pages in large steps,
// so there is nothing to ask of the system here.
#include "platform/buffer_memory.h"

void bufferMemoryKeepFreed()
{
}

void bufferMemoryPopulate(uint8_t*, uint32_t)
{
}
