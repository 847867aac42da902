// X11 below SDL: the program's X error handler, and the wait for input on
// the X connection of SDL's windows (platform/sdl/x11_connection.h).
//
// The error handler covers every X connection of the process: SDL's own two
// (its event connection and the one it sends wake-ups on) and the one each
// message box opens. Xlib's default handler prints the error and exits with
// status 1, so one request the server refuses would end the game; ours
// prints one line on standard error and goes on. An I/O error (the server is
// gone) keeps Xlib's default: the program ends with status 1. Xlib keeps one
// error handler for the whole process, inherited by the process SDL forks
// for each message box. SDL's x11 driver installs one of its own when the
// video subsystem starts, which passes every error on to the handler that
// was there before it, and puts that one back when the video subsystem
// ends, before it closes its connections (where the errors of requests
// still in flight arrive). So ours goes in first, before SDL's video starts.
//
// The wait: SDL's own blocking wait (SDL_WaitEventTimeout) wakes itself by
// sending an event to the first of its windows through a second connection
// whenever an event is queued while it waits, which happens for every event
// that ends a wait. The server may handle that request after a request on
// the first connection that came later: when the window was destroyed
// meanwhile (the player closed the game with a key, on a busy machine), the
// request fails with BadWindow, and under Xlib's default handler the game
// ended with status 1 as it closed. Waiting on the event connection itself,
// after SDL has delivered what it has, needs no such wake-up: SDL then sends
// nothing to any window of ours.
//
// SDL loads libX11 at run time; so do we, and only when there is an X
// display to use.
#include "platform/sdl/x11_connection.h"

// Builds for systems without Xlib get the answers of a window system that
// is not X11.
#if !__has_include(<X11/Xlib.h>)
int x11ErrorsInstall()
{
    return 0;
}
int x11UseConnectionOf(SDL_Window*)
{
    return 0;
}
void x11ForgetConnection() {}
int x11WaitForInput(int)
{
    return 1;
}
#else

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);
using GetErrorDatabaseText = int (*)(Display*, const char*, const char*, const char*, char*, int);
using EventsQueued = int (*)(Display*, int);
using Flush = int (*)(Display*);
using ConnectionNumberOf = int (*)(Display*);

static GetErrorText ErrorText = nullptr;
static GetErrorDatabaseText ErrorDatabaseText = nullptr;
static EventsQueued XlibEventsQueued = nullptr;
static Flush XlibFlush = nullptr;
static ConnectionNumberOf XlibConnectionNumber = nullptr;
static void* X11Library = nullptr;
// The event connection of SDL's windows and its socket.
static Display* EventDisplay = nullptr;
static int EventSocket = -1;
static std::atomic<int> ErrorsSeen{0};
// A request that fails again and again must not fill the log: the first
// ones are enough to tell what it was.
static constexpr int ErrorsShown = 20;

// Called by Xlib on the thread whose request failed; uses no X requests.
static int onXError(Display* display, XErrorEvent* error)
{
    int seen = ++ErrorsSeen;
    if (seen > ErrorsShown)
        return 0;
    char what[128] = "";
    ErrorText(display, error->error_code, what, sizeof what);
    char code[16];
    snprintf(code, sizeof code, "%d", error->request_code);
    char request[64] = "";
    ErrorDatabaseText(display, "XRequest", code, "", request, sizeof request);
    fprintf(stderr, "brimble: X error ignored: %s, request %d.%d%s%s%s, resource 0x%lx%s\n", what,
            error->request_code, error->minor_code, request[0] ? " (" : "", request, request[0] ? ")" : "",
            error->resourceid, seen == ErrorsShown ? " (further X errors are not shown)" : "");
    return 0;
}

// libX11, loaded once and kept to the end of the process: the handler may
// be called as long as any connection is open, and SDL unloads its own
// reference when its video subsystem ends.
static void* x11Library()
{
    if (!X11Library) {
        X11Library = dlopen("libX11.so.6", RTLD_LAZY);
        if (X11Library) {
            ErrorText = (GetErrorText)dlsym(X11Library, "XGetErrorText");
            ErrorDatabaseText = (GetErrorDatabaseText)dlsym(X11Library, "XGetErrorDatabaseText");
            XlibEventsQueued = (EventsQueued)dlsym(X11Library, "XEventsQueued");
            XlibFlush = (Flush)dlsym(X11Library, "XFlush");
            XlibConnectionNumber = (ConnectionNumberOf)dlsym(X11Library, "XConnectionNumber");
        }
    }
    return X11Library;
}

int x11ErrorsInstall()
{
    const char* display = getenv("DISPLAY");
    if (!display || !display[0] || !x11Library())
        return 0;
    auto setHandler = (SetErrorHandler)dlsym(X11Library, "XSetErrorHandler");
    if (!setHandler || !ErrorText || !ErrorDatabaseText)
        return 0;
    setHandler(onXError);
    return 1;
}

int x11UseConnectionOf(SDL_Window* window)
{
    x11ForgetConnection();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    if (!x11Library() || !XlibEventsQueued || !XlibFlush || !XlibConnectionNumber)
        return 0;
    EventDisplay = info.info.x11.display;
    EventSocket = XlibConnectionNumber(EventDisplay);
    return 1;
}

void x11ForgetConnection()
{
    EventDisplay = nullptr;
    EventSocket = -1;
}

int x11WaitForInput(int timeoutMs)
{
    if (!EventDisplay)
        return 1;
    // Requests still buffered go out first (the server's answer may be what
    // we wait for); events Xlib has already read are input too.
    XlibFlush(EventDisplay);
    if (XlibEventsQueued(EventDisplay, QueuedAlready) > 0)
        return 1;
    pollfd socket{EventSocket, POLLIN, 0};
    // A signal (the session's quit request) ends the wait: SDL turns it
    // into its quit event when its events are read next.
    int ready = poll(&socket, 1, timeoutMs < 0 ? -1 : timeoutMs);
    return ready != 0;
}

#endif
