// The window layer over SDL: the main window with its picture, the About
// window, message boxes, and the events of both windows in the program's
// order (platform/event_loop.h), with the timers on the loop's deadlines.
#include "platform/window.h"

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/sdl/keymap_sdl.h"
#include "platform/timing_trace.h"
#include "platform/sdl/window_about.h"
#include "platform/sdl/x11_connection.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

static SDL_Window* MainSdlWindow = nullptr;
static int MainFocus = 0, AboutFocus = 0;
static int ReportedActive = 0;
static int WaitOnX11 = 0;   // the main window is an X11 one: wait on its connection

static SDL_Surface* loadPicture(const char* path)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return nullptr;
    return SDL_LoadBMP(host);
}

static WindowHandle sdlCreateMainWindow(const char* caption, int width, int height)
{
    if (MainSdlWindow)
        return MainSdlWindow;
    // The windows only show still pictures: draw them into the plain window
    // surface. Otherwise SDL backs the surface with an OpenGL renderer, and
    // loading the GL driver (a software one, on a machine without a GPU)
    // costs more start-up time than everything else together.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    x11ErrorsInstall();   // before SDL's own handler, which passes errors on to it
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failureSet("SDL_InitSubSystem(SDL_INIT_VIDEO) failed: %s", SDL_GetError());
        return nullptr;
    }
    // SDL's offscreen and dummy drivers make windows that nobody sees and
    // that take no keys: a game run on them could never be ended by its player.
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* unseen : {"offscreen", "dummy", "evdev"})
        if (!driver || strcmp(driver, unseen) == 0) {
            failureSet("SDL picked its %s video driver, which shows nothing and takes no keys",
                       driver ? driver : "(none)");
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
    MainSdlWindow = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                     height, SDL_WINDOW_HIDDEN);
    if (!MainSdlWindow) {
        failureSet("SDL_CreateWindow failed: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_StopTextInput();
    WaitOnX11 = x11UseConnectionOf(MainSdlWindow);
    MainFocus = AboutFocus = ReportedActive = 0;
    return MainSdlWindow;
}

static void sdlSetIcons(const char* largePath, const char* smallPath)
{
    // The window system takes one icon image and scales it where needed.
    SDL_Surface* icon = loadPicture(largePath);
    if (!icon)
        icon = loadPicture(smallPath);
    if (icon && MainSdlWindow)
        SDL_SetWindowIcon(MainSdlWindow, icon);
    SDL_FreeSurface(icon);
}

static void sdlShowMainWindow()
{
    if (MainSdlWindow)
        SDL_ShowWindow(MainSdlWindow);
}

static void sdlDestroyMainWindow()
{
    aboutWindowClose();
    eventLoopKillAllTimers();
    x11ForgetConnection();
    WaitOnX11 = 0;
    if (MainSdlWindow)
        SDL_DestroyWindow(MainSdlWindow);
    MainSdlWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

static int sdlDrawPicture(const char* path)
{
    SDL_Surface* target = MainSdlWindow ? SDL_GetWindowSurface(MainSdlWindow) : nullptr;
    if (!target)
        return 0;
    SDL_Surface* picture = loadPicture(path);
    if (!picture)
        return 0;
    SDL_Surface* converted = SDL_ConvertSurface(picture, target->format, 0);
    SDL_FreeSurface(picture);
    if (!converted)
        return 0;
    int ok = SDL_BlitScaled(converted, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(converted);
    SDL_UpdateWindowSurface(MainSdlWindow);
    return ok;
}

static void sdlShowMessage(const char* text, const char* caption)
{
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) != 0)
        fprintf(stderr, "%s %s\n", caption, text);
}

static int sdlSetTimer(int id, int periodMs)
{
    return eventLoopSetTimer(id, periodMs);
}

static void sdlKillTimer(int id)
{
    eventLoopKillTimer(id);
}

// Whether a focus gain of one of our windows is already queued, so that a
// focus loss on the way from one of them to the other is no deactivation.
static int focusGainQueued()
{
    SDL_PumpEvents();
    SDL_Event queued[32];
    int n = SDL_PeepEvents(queued, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; i++)
        if (queued[i].window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            return 1;
    return 0;
}

static int focusChange(WindowEvent* out)
{
    int active = MainFocus || AboutFocus;
    if (!active && focusGainQueued())
        return 0;
    if (active == ReportedActive)
        return 0;
    ReportedActive = active;
    *out = WindowEvent{active ? WindowEventKind::Activate : WindowEventKind::Deactivate, 0};
    return 1;
}

static int windowEvent(const SDL_WindowEvent& w, WindowEvent* out)
{
    uint32_t mainId = MainSdlWindow ? SDL_GetWindowID(MainSdlWindow) : 0;
    uint32_t aboutId = aboutWindowId();
    if (w.windowID == mainId && mainId != 0) {
        switch (w.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            *out = WindowEvent{WindowEventKind::Paint, 0};
            return 1;
        case SDL_WINDOWEVENT_CLOSE:
            *out = WindowEvent{WindowEventKind::Close, 0};
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            MainFocus = 1;
            return focusChange(out);
        case SDL_WINDOWEVENT_FOCUS_LOST:
            MainFocus = 0;
            return focusChange(out);
        }
    } else if (w.windowID == aboutId && aboutId != 0) {
        switch (w.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            aboutWindowDraw();
            return 0;
        case SDL_WINDOWEVENT_CLOSE:
            *out = WindowEvent{WindowEventKind::AboutOk, 0};
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            AboutFocus = 1;
            return focusChange(out);
        case SDL_WINDOWEVENT_FOCUS_LOST:
            AboutFocus = 0;
            return focusChange(out);
        }
    }
    return 0;
}

// One SDL event as a window event of the program; 0 for those it ignores.
static int translate(const SDL_Event& e, WindowEvent* out)
{
    switch (e.type) {
    case SDL_QUIT:
        *out = WindowEvent{WindowEventKind::Quit, 0};
        return 1;
    case SDL_WINDOWEVENT:
        return windowEvent(e.window, out);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (e.type == SDL_KEYDOWN)
            traceMark(TraceKeyDown);
        *out = keyEventOf(e.key.keysym.sym, e.key.keysym.mod, e.type == SDL_KEYDOWN);
        return out->kind != WindowEventKind::None;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.windowID == aboutWindowId() &&
            aboutWindowHitsOk(e.button.x, e.button.y)) {
            *out = WindowEvent{WindowEventKind::AboutOk, 0};
            return 1;
        }
        return 0;
    }
    return 0;
}

// On X11 the wait is on the X connection itself, once SDL has delivered
// everything it has (platform/sdl/x11_connection.cpp says why); elsewhere it is
// SDL's own.
static int sdlWaitEvent(WindowEvent* out, int timeoutMs)
{
    int64_t end = clockNowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (translate(e, out))
                return 1;
        // SDL_PollEvent ends at the close of one pass over what it read;
        // events queued after that (by a pump of our own, or by another
        // thread) are still to be taken before any wait.
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            continue;
        int64_t left = end - clockNowMs();
        if (timeoutMs >= 0 && left <= 0)
            return 0;
        int wait = timeoutMs < 0 ? -1 : (int)left;
        if (WaitOnX11) {
            x11WaitForInput(wait);
        } else if (timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, wait)) {
            if (translate(e, out))
                return 1;
        }
    }
}

static void sdlNextEvent(WindowEvent* event)
{
    eventLoopNext(sdlWaitEvent, event);
}

static int sdlOpenAboutWindow(const char* const* lines, int lineCount)
{
    return aboutWindowOpen(MainSdlWindow, lines, lineCount);
}

static void sdlCloseAboutWindow()
{
    aboutWindowClose();
    AboutFocus = 0;
    if (MainSdlWindow) {
        SDL_RaiseWindow(MainSdlWindow);
        SDL_SetWindowInputFocus(MainSdlWindow);
    }
}

const WindowLayer SystemWindowLayer = {
    sdlCreateMainWindow, sdlSetIcons,   sdlShowMainWindow,  sdlDestroyMainWindow,
    sdlDrawPicture,      sdlShowMessage, sdlSetTimer,       sdlKillTimer,
    sdlNextEvent,        sdlOpenAboutWindow, sdlCloseAboutWindow,
};
