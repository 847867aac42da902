// Start-up in two phases and shutdown in a fixed order.
#pragma once

#include <cstdint>

using WindowHandle = void*;

extern WindowHandle MainWindowHandle;
extern uint8_t StartupBegun;
extern int32_t IntroStarted;
