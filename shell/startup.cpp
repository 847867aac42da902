#include "shell/startup.h"

#include "menus/main_menu.h"
#include "platform/failure.h"
#include "platform/hrtf.h"
#include "shell/controller.h"
#include "shell/game_directory.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "shell/volume_keys.h"
#include "sound/clips.h"
#include "sound/speech_output.h"
#include "speech/number_bank.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

WindowHandle MainWindowHandle = nullptr;
uint8_t StartupBegun = 0;
int32_t IntroStarted = 0;

int (*LocateGameDirectory)() = findGameDirectory;

static int TickTimerRunning = 0;

// An error box, and the same text on standard error as one line with the
// reason in plain words, for players whose screen reader cannot read the box.
static void showError(const char* text)
{
    const char* reason = failureReason();
    fprintf(stderr, "brimble: %s%s%s\n", text, reason[0] ? ": " : "", reason);
    windowLayer()->showMessage(text, ErrorCaption);
}

// The game's own HRTF table, laid out with the recordings: the speaker
// test's set where the system has none of its own.
static const char GameHrtfTable[] = "hrtf\\default.hrtf";

int firstInitialisation(WindowHandle window)
{
    if (LocateGameDirectory() == 0)
        return 0;
    char table[PathBufferBytes];
    if (composeGamePath(GameHrtfTable, table, sizeof table))
        hrtfSetGameTable(table);
    loadSettings();
    MainWindowHandle = window;
    return 1;
}

int secondInitialisation()
{
    const WindowLayer* win = windowLayer();
    failureClear();
    if (createSoundDevice() == 0) {
        showError(NoSoundDeviceMessage);
        return 0;
    }
    if (win->setTimer(TickTimerId, TickTimerPeriodMs) == 0) {
        failureSet("the %d ms tick timer could not be started", TickTimerPeriodMs);
        return 0;
    }
    TickTimerRunning = 1;
    ControllerEnabled = initController(MainWindowHandle) >= 0 ? 1 : 0;
    srand((unsigned)time(nullptr));
    if (loadMenuClips() == 0)
        return 0;
    if (loadNumberBank() == 0)
        return 0;
    StraightArrows = 1;
    GameMode = ModeIntro;
    ActiveFlag = 1;
    return 1;
}

void initialiseMainWindow(WindowHandle window)
{
    StartupBegun = 1;
    if (firstInitialisation(window) == 0) {
        StartupBegun = 0;
        requestClose();
        return;
    }
    // The icons are pictures in the game directory, known from here on.
    char large[1024], small[1024];
    if (composeGamePath(LargeIconPicture, large, sizeof large) &&
        composeGamePath(SmallIconPicture, small, sizeof small))
        windowLayer()->setIcons(large, small);
    if (secondInitialisation() == 0)
        showError(SecondPhaseMessage);
}

void shutdownMainWindow()
{
    saveSettingsIfDue(INT64_MAX);
    // The speech of text ends last: a voice that speaks inside the program
    // finishes the goodbye first (the contract's close).
    resetSpeechOutput();
    releaseVolumeKeys();
    releaseMenuClips();
    releaseNumberBank();
    if (TickTimerRunning) {
        windowLayer()->killTimer(TickTimerId);
        TickTimerRunning = 0;
    }
    releaseController();
    releaseSoundDevice();
}
