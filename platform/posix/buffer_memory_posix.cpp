// The sound buffers' memory (platform/buffer_memory.h) with glibc's malloc
// settings and Linux's madvise.
#include "platform/buffer_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

// Buffer memory. Clips are loaded when a mode begins and given back when it
// ends, a few MB at a time: the allocator keeps what was given back (up to
// KeptFreeBytes) for the next mode's clips instead of returning it to the
// system and faulting fresh pages in again one by one. Fresh pages of a new
// buffer (as at start-up) are put in place in one request, which costs about
// a third less than taking a fault on each page as the samples are first
// written.
constexpr int KeptFreeBytes = 64 << 20;
constexpr uint32_t PopulateFromBytes = 64 << 10;

void bufferMemoryKeepFreed()
{
    mallopt(M_MMAP_THRESHOLD, KeptFreeBytes / 2);
    mallopt(M_TRIM_THRESHOLD, KeptFreeBytes);
}

void bufferMemoryPopulate(uint8_t* memory, uint32_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    if (bytes < PopulateFromBytes)
        return;
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t from = ((uintptr_t)memory + page - 1) & ~(page - 1);
    uintptr_t to = ((uintptr_t)memory + bytes) & ~(page - 1);
    // Memory given back earlier and handed out again is in place already
    // (and was just cleared): only fresh pages are asked for.
    unsigned char resident = 0;
    if (to > from && mincore((void*)from, page, &resident) == 0 && !(resident & 1))
        (void)madvise((void*)from, to - from, MADV_POPULATE_WRITE);   // a refusal only costs the faults
#else
    (void)memory;
    (void)bytes;
#endif
}

