// Reads one clip file whole into the shared read buffer, head restored.
#pragma once

#include <cstdint>

constexpr long ClipReadBufferBytes = 10000000;
extern uint8_t ClipReadBuffer[ClipReadBufferBytes];

// Bytes the last successful readClipFile delivered (for the loaders' checks).
extern long ClipReadLength;

// 1 when at least one byte was read, 0 when the file cannot be opened, gives
// no bytes, or its composed path does not fit the path buffer.
int readClipFile(const char* name);
