// The keyboard as the game sees it: every key of the window system as the
// virtual-key code the game's handlers take (letters 65-90, digits 48-57,
// Enter 13, Esc 27, Ctrl 17, the arrows 37-40, F1-F24 112-135, ...), and
// whether a press is a game key or a system key.
#pragma once

#include <cstdint>

#include "platform/window.h"

// Virtual-key codes with names of their own in the window layer.
constexpr int VkBack = 8, VkTab = 9, VkClear = 12, VkReturn = 13, VkShift = 16, VkControl = 17,
              VkMenu = 18, VkPause = 19, VkCapital = 20, VkEscape = 27, VkSpace = 32, VkPrior = 33,
              VkNext = 34, VkEnd = 35, VkHome = 36, VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40,
              VkSnapshot = 44, VkInsert = 45, VkDelete = 46, VkLeftWin = 91, VkRightWin = 92,
              VkApps = 93, VkNumpad0 = 96, VkMultiply = 106, VkAdd = 107, VkSubtract = 109,
              VkDecimal = 110, VkDivide = 111, VkF1 = 112, VkF4 = 115, VkF10 = 121, VkNumLock = 144,
              VkScroll = 145;
constexpr int VkA = 65;

// Modifier bits of a key event, as every window layer hands them over (the
// values SDL's key events carry).
constexpr uint16_t KeyModShift = 0x0003, KeyModCtrl = 0x00C0, KeyModAlt = 0x0300, KeyModNum = 0x1000;

// A key press or release of virtual-key code vk as a window event: a game key
// (KeyDown/KeyUp), a system key (held with Alt, or F10), or None for vk 0.
// The rule of every window layer.
WindowEvent keyEventOfVirtualKey(int vk, uint16_t mods, bool down);

// The keys the player gave to game actions in the settings file, where they
// are not among the game's own keys. A window system that acts on keys by
// itself (the browser: Space scrolls, '/' finds in the page) holds its own
// action back from these, as from the game's own keys. The shell sets them
// whenever it takes or drops a mapping; none at start.
void keymapSetPlayerKeys(const int* vks, int count);
int keymapIsPlayerKey(int vk);
