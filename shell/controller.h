// The optional game controller: held exclusively while the window is
// active, polled on every timer event, without any effect on the game.
// Results are 0 or more for success, negative for failure.
#pragma once

#include <cstdint>

#include "platform/joystick.h"

extern int32_t ControllerEnabled;     // polled on timer events only while 1
extern JoystickCaps ControllerCaps;    // filled at set-up; read by nothing

// How often a poll asks for the device again while its input is reported
// lost, before it gives up until the next timer event.
constexpr int ControllerAcquireAttempts = 4;

int32_t initController(void* window);
int32_t pollController();
void acquireController();
void releaseController();

// The main window became active (1) or went to the background (0); the
// background takes the device away until it is acquired again.
void setControllerForeground(int active);
