// Start-up in two phases and shutdown in a fixed order. The window system is
// reached only through the window layer (platform/window.h), so the whole
// sequence runs in the tests against a fake window layer.
#pragma once

#include <cstdint>

#include "platform/window.h"

extern WindowHandle MainWindowHandle;  // the main window, once the first phase has succeeded
extern uint8_t StartupBegun;           // the first paint starts the intro only while set
extern int32_t IntroStarted;           // the intro is started at most once per run

constexpr const char* ErrorCaption = "Error!";
constexpr const char* NoSoundDeviceMessage = "DSound not created";
constexpr const char* SecondPhaseMessage = "Error in second initialisation";

constexpr const char* SplashPicture = "resources/splash.bmp";
constexpr const char* LargeIconPicture = "resources/icon32.bmp";
constexpr const char* SmallIconPicture = "resources/icon16.bmp";

// Finds GameDirectory; 0 when the executable's own path cannot be read. The
// tests replace it to stand for a program that cannot find itself.
extern int (*LocateGameDirectory)();

// The game directory and the window handle; 1 on success.
int firstInitialisation(WindowHandle window);
// Sound device, tick timer, controller, random seed, menu clips, number bank;
// 1 on success. Nothing that succeeded before a failure is undone.
int secondInitialisation();

// The whole initialisation of the main window, before it is first shown:
// both phases, the icons and the messages of a failed start. A failed first
// phase asks the window to close.
void initialiseMainWindow(WindowHandle window);

// Releases, in this order, the menu clips, the number bank, the tick timer,
// the game controller and the sound device. Each step does nothing for what
// was never made.
void shutdownMainWindow();
