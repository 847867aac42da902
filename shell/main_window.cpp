#include "shell/main_window.h"

#include "menus/intro.h"
#include "platform/event_loop.h"
#include "platform/keymap.h"
#include "platform/sound_device.h"
#include "shell/about_box.h"
#include "shell/controller.h"
#include "shell/game_directory.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/volume_keys.h"
#include "platform/clock.h"

int32_t MainWindowClosing = 0;
int32_t WindowsActive = 1;

void requestClose()
{
    MainWindowClosing = 1;
}

static void paintMainWindow()
{
    char path[1024];
    if (composeGamePath(SplashPicture, path, sizeof path))
        windowLayer()->drawPicture(path);
    if (StartupBegun && !IntroStarted) {
        IntroStarted = 1;
        playIntro();
    }
}

static void timerEvent(int id)
{
    if (ControllerEnabled && pollController() < 0) {
        ControllerEnabled = 0;
        releaseController();
    }
    routeTick(id);
    saveSettingsIfDue(clockNowMs());
}

// The tick does something only while a mode takes it (ActiveFlag), a
// controller is polled or a changed setting waits to be saved. Otherwise it
// is held: in the menu the game then sleeps until the player's next key
// instead of waking ten times a second for nothing.
static void holdIdleTick()
{
    bool needed = ActiveFlag == 1 || ControllerEnabled || settingsSavePending();
    eventLoopHoldTimer(TickTimerId, needed ? 0 : 1);
}

// Keys held with Alt are the window's own: Alt+F4 closes it, Alt+A opens
// the About box, and the volume keys (shell/volume_keys.h) set the volumes.
// Nothing else is done with them.
static void systemKeyDown(int vk)
{
    if (!aboutBoxIsOpen() && volumeKeyDown(vk))
        return;
    if (vk == VkF4) {
        if (aboutBoxIsOpen())
            closeAboutBox();
        else
            requestClose();
    } else if (vk == VkA && !aboutBoxIsOpen()) {
        openAboutBox();
    }
}

// The sound device plays on silently unless the main window is the active
// one: not while the program is in the background, nor while the About box
// over it has the focus.
static void updateHearing()
{
    audioSetWindowActive(WindowsActive && !aboutBoxIsOpen());
}

static void activation(int active)
{
    WindowsActive = active ? 1 : 0;
    updateHearing();
    setControllerForeground(active);
    if (active)
        acquireController();
}

void mainWindowEvent(const WindowEvent& event)
{
    int aboutWasOpen = aboutBoxIsOpen();
    switch (event.kind) {
    case WindowEventKind::KeyDown:
        // While the About box is open it has the keys; the game has none.
        if (aboutBoxIsOpen())
            aboutBoxKey(event.code);
        else if (routeKeyDown(event.code) == 0)
            requestClose();
        break;
    case WindowEventKind::KeyUp:
        if (!aboutBoxIsOpen())
            routeKeyUp(event.code);
        break;
    case WindowEventKind::SystemKeyDown:
        systemKeyDown(event.code);
        break;
    case WindowEventKind::Timer:
        timerEvent(event.code);
        break;
    case WindowEventKind::Paint:
        paintMainWindow();
        break;
    case WindowEventKind::Activate:
        activation(1);
        break;
    case WindowEventKind::Deactivate:
        activation(0);
        break;
    case WindowEventKind::Close:
        // The title bar of a window disabled by the About box does nothing.
        if (!aboutBoxIsOpen())
            requestClose();
        break;
    case WindowEventKind::Quit:
        // Asked by the session, not by the player: ends the program in every
        // state, the About box open or not, without the goodbye.
        requestClose();
        break;
    case WindowEventKind::AboutOk:
        closeAboutBox();
        break;
    case WindowEventKind::SystemKeyUp:
    case WindowEventKind::None:
        break;
    }
    if (aboutBoxIsOpen() != aboutWasOpen)
        updateHearing();
    holdIdleTick();
}

int runMainWindow()
{
    const WindowLayer* win = windowLayer();
    WindowHandle window = win->createMainWindow(MainWindowCaption, SplashWidth, SplashHeight);
    if (!window)
        return 0;
    initialiseMainWindow(window);
    if (!MainWindowClosing) {
        win->showMainWindow();
        // Painted before any tick, however late the window system asks: the
        // intro starts from the first paint, and a tick that came first
        // would run the menu under it.
        eventLoopPaintDue();
        while (!MainWindowClosing) {
            WindowEvent event{WindowEventKind::None, 0};
            win->nextEvent(&event);
            mainWindowEvent(event);
        }
    }
    if (aboutBoxIsOpen()) {
        closeAboutBox();
        updateHearing();
    }
    shutdownMainWindow();
    win->destroyMainWindow();
    return 1;
}
