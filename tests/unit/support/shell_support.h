// Helpers for the shell's tests: a fake window layer that records what the
// shell asked of it and delivers scripted events on the virtual clock, a fake
// game controller, and a game directory holding every clip start-up loads.
#pragma once

#include "platform/window.h"

#include <cstdint>
#include <string>
#include <vector>

// --- The fake window layer -------------------------------------------------
struct FakeWindowSettings {
    bool createFails = false;
    bool timerFails = false;
};

// Every call of the fake window layer and the fake controller, in order:
// "create Brimble 215x228", "icons <large> <small>", "show",
// "message <caption>|<text>", "timer <id> <ms>", "kill <id>",
// "picture <path>", "about <line>|<line>|<line>", "about closed", "destroy",
// and "js <call>" for the controller. "kill", "destroy" and "js close" add
// what still existed at that moment: "menu", "bank", "sound" for the menu
// clips, the number bank and the sound device.
extern std::vector<std::string> ShellLog;
extern FakeWindowSettings FakeWindow;

// Installs the fake (on the virtual clock) with fresh settings and log.
void installFakeWindow();

// An event that reaches the window when the virtual clock is at atMs or
// later, after the events scripted before it. When the script is used up
// and nothing else happens for a virtual minute, the window is closed.
void scriptEvent(int64_t atMs, WindowEventKind kind, int code = 0);

// Log entries that start with prefix; the index of the first one, or -1.
std::vector<std::string> shellLogWith(const std::string& prefix);
int shellLogIndex(const std::string& prefix);
int shellLogCount(const std::string& prefix);

// --- The fake game controller ----------------------------------------------
struct FakeJoystickSettings {
    bool attached = true;        // a controller that opens
    int axes = 3;
    int rangeFailsFromAxis = -1; // setting this axis's range fails
    int readResult = 0;          // what readState returns while held
    bool inputKeepsLost = false; // acquire reports lost input every time
};

// Logged as "js start", "js open", "js caps", "js range <axis> <min> <max>",
// "js acquire <result>", "js unacquire", "js poll <result>",
// "js read <result>", "js close", "js stop", "js foreground <0|1>".
extern FakeJoystickSettings FakeJoystick;
void installFakeJoystick();
int fakeJoystickHeld();

// --- Game directory --------------------------------------------------------
// Tones for the menu's nine clips (from 300 Hz up by 100), the number bank
// (from 1300 Hz up by 100), the intro (6100 Hz, 2 s) and the goodbye
// (6300 Hz, 1.5 s). The clip named in without is left out.
constexpr double IntroHz = 6100, GoodbyeHz = 6300, PromptHz = 300, StartGameHz = 400,
                 MenuMusicHz = 1100;
constexpr int IntroMs = 2000, GoodbyeMs = 1500;
void writeStartupClips(const std::string& without = "");
