#include "shell/startup.h"

WindowHandle MainWindowHandle = nullptr;
uint8_t StartupBegun = 0;
int32_t IntroStarted = 0;
