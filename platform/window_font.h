// A tiny built-in bitmap font (5 x 7 glyphs) for the few words the About
// window shows. Characters without a glyph are drawn as blanks.
#pragma once

#include <cstdint>

constexpr int GlyphWidth = 5;
constexpr int GlyphHeight = 7;
constexpr int GlyphAdvance = 6;   // columns from one character to the next

// The rows of c's glyph, top first, bit 4 the leftmost column; null for a blank.
const uint8_t* glyphRows(char c);

// Width in pixels of text drawn at scale (each glyph pixel scale x scale).
int textWidth(const char* text, int scale);
