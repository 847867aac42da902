// The window layer (platform/window.h) on Win32: the main window with its
// caption, icons and picture, the About window, MessageBoxW for the error
// boxes (each also one line in the error log), and the events of both
// windows in the program's order (platform/event_loop.h), with the timers
// on the loop's deadlines rather than WM_TIMER, whose 15.6 ms steps would
// make the 15 ms tick stutter.
//
// The window procedures translate what they are sent into window events on
// a queue (window_events.h); the event source empties the thread's message
// queue into it and waits with MsgWaitForMultipleObjectsEx. Keys are
// Windows' own virtual-key codes, which the game's codes are. Alt+F4 and
// every other key held with Alt come to the game as system keys; the window
// procedure never passes them on, so the system neither closes the window
// nor opens its menu by itself. A session that ends (WM_QUERYENDSESSION,
// WM_ENDSESSION) is the quit request.
#include "platform/window.h"

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/keymap.h"
#include "platform/timing_trace.h"
#include "platform/win32/error_log.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/window_about.h"
#include "platform/win32/window_events.h"

#include <windows.h>
#include <timeapi.h>

#include <string>

static HWND MainWnd = nullptr;
static HINSTANCE Instance = nullptr;
static HBITMAP Picture = nullptr;
static HICON LargeIcon = nullptr, SmallIcon = nullptr;
static bool FinePeriod = false;

// The queue (window_events.h): more than a burst of keys and the paints and
// activations around it ever fill.
constexpr int QueueSlots = 512;
static WindowEvent Queue[QueueSlots];
static int QueueHead = 0, QueueCount = 0;

void windowEventPut(WindowEvent event)
{
    if (QueueCount == QueueSlots)
        return;   // a flood of key repeats: the newest are dropped
    Queue[(QueueHead + QueueCount) % QueueSlots] = event;
    QueueCount++;
}

int windowEventTake(WindowEvent* event)
{
    if (QueueCount == 0)
        return 0;
    *event = Queue[QueueHead];
    QueueHead = (QueueHead + 1) % QueueSlots;
    QueueCount--;
    return 1;
}

void windowEventsClear()
{
    QueueHead = QueueCount = 0;
}

// The modifiers held, as keymap.h's bits.
static uint16_t win32KeyMods()
{
    uint16_t mods = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        mods |= KeyModShift;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        mods |= KeyModCtrl;
    if (GetKeyState(VK_MENU) & 0x8000)
        mods |= KeyModAlt;
    if (GetKeyState(VK_NUMLOCK) & 1)
        mods |= KeyModNum;
    return mods;
}

int win32KeyMessage(UINT msg, WPARAM wp)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        WindowEvent e = keyEventOfVirtualKey((int)wp, win32KeyMods(), down);
        if (e.kind != WindowEventKind::None)
            windowEventPut(e);
        return 1;
    }
    case WM_SYSCHAR:
    case WM_CHAR:
        return 1;
    case WM_SYSCOMMAND:
        return (wp & 0xFFF0) == SC_KEYMENU;   // F10 or Alt: no window menu to open
    }
    return 0;
}

static void drawInto(HDC dc)
{
    RECT client;
    GetClientRect(MainWnd, &client);
    if (!Picture) {
        FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
        return;
    }
    BITMAP bm;
    GetObjectW(Picture, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, Picture);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

static LRESULT CALLBACK mainProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
        traceMark(TraceKeyDown);
    if (win32KeyMessage(msg, wp))
        return 0;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        drawInto(dc);
        EndPaint(wnd, &ps);
        windowEventPut(WindowEvent{WindowEventKind::Paint, 0});
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;   // the picture covers everything
    case WM_CLOSE:
        windowEventPut(WindowEvent{WindowEventKind::Close, 0});
        return 0;
    case WM_ACTIVATEAPP:
        windowEventPut(WindowEvent{wp ? WindowEventKind::Activate : WindowEventKind::Deactivate, 0});
        return 0;
    case WM_QUERYENDSESSION:
        windowEventPut(WindowEvent{WindowEventKind::Quit, 0});
        return TRUE;
    case WM_ENDSESSION:
        if (wp)
            windowEventPut(WindowEvent{WindowEventKind::Quit, 0});
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

static WindowHandle win32CreateMainWindow(const char* caption, int width, int height)
{
    if (MainWnd)
        return MainWnd;
    // Before the game reads its files: what it says of them reaches the log.
    errorLogTakeStandardError();
    Instance = GetModuleHandleW(nullptr);
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = mainProc;
        wc.hInstance = Instance;
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        wc.hIcon = LoadIconW(Instance, L"BRIMBLE");   // the executable's own icon, where it has one
        wc.lpszClassName = L"Brimble";
        if (!RegisterClassExW(&wc)) {
            failureSet("RegisterClassExW failed (error %lu)", GetLastError());
            return nullptr;
        }
        registered = true;
    }
    // Waits in the event loop end on time to the millisecond.
    FinePeriod = timeBeginPeriod(1) == TIMERR_NOERROR;
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, FALSE);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    std::wstring title = wideOf(caption);
    MainWnd = CreateWindowExW(0, L"Brimble", title.c_str(), style, x, y, w, h, nullptr, nullptr, Instance, nullptr);
    if (!MainWnd) {
        failureSet("CreateWindowExW failed (error %lu)", GetLastError());
        return nullptr;
    }
    windowEventsClear();
    return MainWnd;
}

static HBITMAP loadPicture(const char* path)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return nullptr;
    std::wstring wide = wideOf(host);
    return (HBITMAP)LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
}

// An icon from a picture: the picture as its colours, nothing masked out.
static HICON iconOf(const char* path)
{
    HBITMAP colour = loadPicture(path);
    if (!colour)
        return nullptr;
    BITMAP bm;
    GetObjectW(colour, sizeof bm, &bm);
    HBITMAP mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    PatBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, BLACKNESS);
    SelectObject(dc, old);
    DeleteDC(dc);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

static void win32SetIcons(const char* largePath, const char* smallPath)
{
    if (!MainWnd)
        return;
    HICON large = iconOf(largePath), small = iconOf(smallPath);
    if (large)
        SendMessageW(MainWnd, WM_SETICON, ICON_BIG, (LPARAM)large);
    if (small || large)
        SendMessageW(MainWnd, WM_SETICON, ICON_SMALL, (LPARAM)(small ? small : large));
    if (LargeIcon)
        DestroyIcon(LargeIcon);
    if (SmallIcon)
        DestroyIcon(SmallIcon);
    LargeIcon = large;
    SmallIcon = small;
}

static void win32ShowMainWindow()
{
    if (!MainWnd)
        return;
    ShowWindow(MainWnd, SW_SHOW);
    SetForegroundWindow(MainWnd);
    SetFocus(MainWnd);
    UpdateWindow(MainWnd);   // the first WM_PAINT now, not when Wine's X server gets round to it
}

static void win32DestroyMainWindow()
{
    aboutWindowClose();
    eventLoopKillAllTimers();
    if (MainWnd)
        DestroyWindow(MainWnd);
    MainWnd = nullptr;
    if (Picture)
        DeleteObject(Picture);
    Picture = nullptr;
    if (LargeIcon)
        DestroyIcon(LargeIcon);
    if (SmallIcon)
        DestroyIcon(SmallIcon);
    LargeIcon = SmallIcon = nullptr;
    if (FinePeriod)
        timeEndPeriod(1);
    FinePeriod = false;
    windowEventsClear();
}

static int win32DrawPicture(const char* path)
{
    if (!MainWnd)
        return 0;
    HBITMAP picture = loadPicture(path);
    if (!picture)
        return 0;
    if (Picture)
        DeleteObject(Picture);
    Picture = picture;
    HDC dc = GetDC(MainWnd);
    drawInto(dc);
    ReleaseDC(MainWnd, dc);
    return 1;
}

static void win32ShowMessage(const char* text, const char* caption)
{
    errorLogAppend(text, failureReason());
    std::wstring wtext = wideOf(text), wcaption = wideOf(caption);
    MessageBoxW(MainWnd, wtext.c_str(), wcaption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

static int win32SetTimer(int id, int periodMs)
{
    return eventLoopSetTimer(id, periodMs);
}

static void win32KillTimer(int id)
{
    eventLoopKillTimer(id);
}

static int win32WaitEvent(WindowEvent* out, int timeoutMs)
{
    int64_t end = clockNowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        MSG m;
        while (QueueCount == 0 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT)
                windowEventPut(WindowEvent{WindowEventKind::Quit, 0});
            else
                DispatchMessageW(&m);
        }
        if (windowEventTake(out))
            return 1;
        int64_t left = end - clockNowMs();
        if (timeoutMs >= 0 && left <= 0)
            return 0;
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs < 0 ? INFINITE : (DWORD)left, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

static void win32NextEvent(WindowEvent* event)
{
    eventLoopNext(win32WaitEvent, event);
}

static int win32OpenAboutWindow(const char* const* lines, int lineCount)
{
    return MainWnd ? aboutWindowOpen(MainWnd, Instance, lines, lineCount) : 0;
}

static void win32CloseAboutWindow()
{
    aboutWindowClose();
}

const WindowLayer SystemWindowLayer = {
    win32CreateMainWindow, win32SetIcons,        win32ShowMainWindow, win32DestroyMainWindow,
    win32DrawPicture,      win32ShowMessage,     win32SetTimer,       win32KillTimer,
    win32NextEvent,        win32OpenAboutWindow, win32CloseAboutWindow,
};
