// The About window of the SDL window layer: drawn with the built-in font,
// with an OK button. Used by window_sdl.cpp only.
#pragma once

#include <cstdint>

struct SDL_Window;

int aboutWindowOpen(SDL_Window* owner, const char* const* lines, int lineCount);
void aboutWindowClose();
uint32_t aboutWindowId();            // 0 while closed
void aboutWindowDraw();
int aboutWindowHitsOk(int x, int y); // a click at x, y (window pixels) is on OK
