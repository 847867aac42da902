// The one main window: a fixed-size window that shows the splash picture,
// turns its key, timer, paint and activation events into the game's routing,
// and runs until it is closed.
#pragma once

#include <cstdint>

#include "platform/window.h"

constexpr const char* MainWindowCaption = "Brimble";
constexpr int SplashWidth = 215;
constexpr int SplashHeight = 228;

extern int32_t MainWindowClosing;   // set by requestClose; the window's run ends
// The program's windows have the keyboard focus: 1 until the window system
// says otherwise. The game is heard only while they have it and the About
// box is not open over the main window.
extern int32_t WindowsActive;

// Creates the window, initialises it (start-up), shows it, delivers its
// events until it closes, then shuts down and destroys it. 0 when no window
// could be created at all.
int runMainWindow();

// Asks the main window to close: no further event is handled, and the
// window's run ends with the shutdown.
void requestClose();

// One event of the main window (and of the About box over it).
void mainWindowEvent(const WindowEvent& event);
