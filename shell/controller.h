// The optional game controller: held while the window is active, polled on
// every timer event, without any effect on the game.
#pragma once

#include <cstdint>

extern int32_t ControllerEnabled;

int32_t initController(void* window);
int32_t pollController();
void acquireController();
void releaseController();
