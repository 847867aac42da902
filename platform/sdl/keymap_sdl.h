// The keyboard of the SDL window layer: SDL key codes to the game's
// virtual-key codes (platform/keymap.h).
#pragma once

#include "platform/keymap.h"

// The virtual-key code of an SDL key code (layout-mapped symbol) with the
// modifiers held; 0 for a key that has none.
int virtualKeyOf(int32_t sdlKeycode, uint16_t mods);

// A key press or release as a window event: a game key (KeyDown/KeyUp), a
// system key (held with Alt, or F10), or None for a key without a code.
WindowEvent keyEventOf(int32_t sdlKeycode, uint16_t mods, bool down);
