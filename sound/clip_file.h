// The clip file layout, shared by the game's reader and the clip-file tool.
//
// A clip file is a canonical 44-byte-header PCM WAVE file whose first
// ClipHeadBytes bytes are stored in reverse order. Everything from offset
// ClipHeadBytes on is stored plainly. Reversing the head is its own inverse,
// so writing and reading apply the same operation. See docs/formats.md.
#pragma once

#include <cstddef>
#include <cstdint>

// N: the number of leading bytes stored in reverse order. Even, and no
// greater than the 44-byte header, so every valid clip file holds it whole.
constexpr int ClipHeadBytes = 32;

constexpr int ClipHeaderBytes = 44;       // canonical WAVE header
constexpr int ClipFormatOffset = 20;      // WAVEFORMAT record (16 bytes)
constexpr int ClipDataSizeOffset = 40;    // unsigned 32-bit data size D
constexpr int ClipDataOffset = 44;        // the samples

static_assert(ClipHeadBytes % 2 == 0 && ClipHeadBytes <= ClipHeaderBytes);

// Exchanges bytes i and ClipHeadBytes - 1 - i for the first half of the head.
inline void reverseClipHead(uint8_t* bytes)
{
    for (int i = 0; i < ClipHeadBytes / 2; i++) {
        uint8_t t = bytes[i];
        bytes[i] = bytes[ClipHeadBytes - 1 - i];
        bytes[ClipHeadBytes - 1 - i] = t;
    }
}

// Little-endian field access on a plain (head already restored) image.
inline uint32_t clipRead32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint16_t clipRead16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
