// The window layer (platform/window.h) in a web page: the page's picture,
// its dialogs and its keys, through the imports of library_brimble.js. The
// page hands every key of the game's element to brimbleWebKey; the events
// wait in a small queue here until the game asks for them. Waiting for the
// next event yields to the browser (ASYNCIFY): the page goes on rendering
// sound and taking keys while the game's code stands still in the wait.
#include "platform/window.h"

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/keymap.h"
#include "platform/timing_trace.h"
#include "platform/web/web_imports.h"

#include <emscripten/emscripten.h>

#include <cstdint>

// Far more than a player types between two looks of the game at its queue
// (it looks at least every timer tick); a press beyond it is dropped.
static constexpr int QueueSlots = 64;
static WindowEvent Queue[QueueSlots];
static int QueueHead = 0, QueueCount = 0;
static int WindowMade = 0;

static void push(WindowEvent e)
{
    if (QueueCount == QueueSlots)
        return;
    Queue[(QueueHead + QueueCount) % QueueSlots] = e;
    QueueCount++;
    brimble_event_arrived();
}

static int pop(WindowEvent* out)
{
    if (QueueCount == 0)
        return 0;
    *out = Queue[QueueHead];
    QueueHead = (QueueHead + 1) % QueueSlots;
    QueueCount--;
    return 1;
}

// A key of the page: its virtual-key code and modifier bits (keymap.h).
// Returns 0 when the game did not take it, 2 when it is a key the player
// gave to a game action in the settings (the page then keeps the browser's
// own action from it, as from the game's own keys, which it knows), else 1.
// Called by the page at any time.
extern "C" EMSCRIPTEN_KEEPALIVE int brimbleWebKey(int vk, int mods, int down)
{
    WindowEvent e = keyEventOfVirtualKey(vk, (uint16_t)mods, down != 0);
    if (e.kind == WindowEventKind::None || !WindowMade)
        return 0;
    if (e.kind == WindowEventKind::KeyDown)
        traceMark(TraceKeyDown);
    push(e);
    bool gameKey = e.kind == WindowEventKind::KeyDown || e.kind == WindowEventKind::KeyUp;
    return gameKey && keymapIsPlayerKey(vk) ? 2 : 1;
}

// The page's focus (the game's element or one of its dialogs: 1) and the
// About dialog's OK.
extern "C" EMSCRIPTEN_KEEPALIVE void brimbleWebFocus(int active)
{
    if (WindowMade)
        push(WindowEvent{active ? WindowEventKind::Activate : WindowEventKind::Deactivate, 0});
}

extern "C" EMSCRIPTEN_KEEPALIVE void brimbleWebAboutOk()
{
    if (WindowMade)
        push(WindowEvent{WindowEventKind::AboutOk, 0});
}

static WindowHandle webCreateMainWindow(const char* caption, int, int)
{
    brimble_window_caption(caption);
    WindowMade = 1;
    QueueHead = QueueCount = 0;
    return &WindowMade;
}

static void webSetIcons(const char*, const char*)
{
    // The page's icon is the site's own (index.html).
}

static void webShowMainWindow()
{
    brimble_window_show();
    eventLoopPaintDue();
}

static void webDestroyMainWindow()
{
    eventLoopKillAllTimers();
    brimble_about_close();
    brimble_window_ended();
    WindowMade = 0;
}

static int webDrawPicture(const char* path)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return 0;
    return brimble_draw_picture(host);
}

static void webShowMessage(const char* text, const char* caption)
{
    brimble_show_message(text, caption);
}

static int webSetTimer(int id, int periodMs)
{
    return eventLoopSetTimer(id, periodMs);
}

static void webKillTimer(int id)
{
    eventLoopKillTimer(id);
}

// The event source of the loop: a queued event, or a wait of the page for
// one (yielding to the browser) until timeoutMs has passed.
static int webWaitEvent(WindowEvent* out, int timeoutMs)
{
    int64_t end = clockNowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (pop(out))
            return 1;
        int64_t left = end - clockNowMs();
        if (timeoutMs >= 0 && left <= 0)
            return 0;
        brimble_wait_event(timeoutMs < 0 ? -1 : (int)left);
    }
}

static void webNextEvent(WindowEvent* event)
{
    eventLoopNext(webWaitEvent, event);
}

static int webOpenAboutWindow(const char* const* lines, int lineCount)
{
    return brimble_about_open(lines, lineCount);
}

static void webCloseAboutWindow()
{
    brimble_about_close();
}

const WindowLayer SystemWindowLayer = {
    webCreateMainWindow, webSetIcons,   webShowMainWindow,  webDestroyMainWindow,
    webDrawPicture,      webShowMessage, webSetTimer,       webKillTimer,
    webNextEvent,        webOpenAboutWindow, webCloseAboutWindow,
};
