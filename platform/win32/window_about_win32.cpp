// The About window (window_about.h) as a Win32 window of its own class: its
// lines drawn with DrawTextW in the system's dialog font, a BUTTON child for
// OK. Its keys, its OK and its close reach the program's event queue like
// those of the main window; the window keeps the keyboard focus itself, so
// that Enter and Esc come to the game, not to the button.
#include "platform/win32/window_about.h"

#include "platform/keymap.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/window_events.h"

#include <string>

constexpr int AboutMaxLines = 4;
constexpr int AboutMargin = 20, AboutLineStep = 22;
constexpr int OkWidth = 88, OkHeight = 28, OkId = 1;
constexpr int AboutClientWidth = 320;

static HWND AboutWnd = nullptr;
static HWND AboutOwner = nullptr;
static std::wstring AboutText[AboutMaxLines];
static int AboutTextLines = 0;

// The keyboard's messages, as the main window takes them (window_win32.cpp):
// 1 when handled.
int win32KeyMessage(UINT msg, WPARAM wp);

static LRESULT CALLBACK aboutProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (win32KeyMessage(msg, wp))
        return 0;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        for (int i = 0; i < AboutTextLines; i++) {
            RECT r{AboutMargin, AboutMargin + i * AboutLineStep, AboutClientWidth - AboutMargin,
                   AboutMargin + (i + 1) * AboutLineStep};
            DrawTextW(dc, AboutText[i].c_str(), -1, &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, old);
        EndPaint(wnd, &ps);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == OkId)
            windowEventPut(WindowEvent{WindowEventKind::AboutOk, 0});
        return 0;
    case WM_CLOSE:
        windowEventPut(WindowEvent{WindowEventKind::AboutOk, 0});
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

int aboutWindowOpen(HWND owner, HINSTANCE instance, const char* const* lines, int lineCount)
{
    if (AboutWnd)
        return 1;
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = aboutProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"BrimbleAbout";
        if (!RegisterClassW(&wc))
            return 0;
        registered = true;
    }
    AboutTextLines = lineCount < AboutMaxLines ? lineCount : AboutMaxLines;
    for (int i = 0; i < AboutTextLines; i++)
        AboutText[i] = wideOf(lines[i]);
    int height = AboutMargin * 2 + AboutTextLines * AboutLineStep + OkHeight + AboutMargin / 2;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT r{0, 0, AboutClientWidth, height};
    AdjustWindowRect(&r, style, FALSE);
    RECT o{};
    GetWindowRect(owner, &o);
    int w = r.right - r.left, h = r.bottom - r.top;
    std::wstring caption = L"About " + (AboutTextLines > 0 ? AboutText[0] : std::wstring());
    AboutWnd = CreateWindowExW(WS_EX_DLGMODALFRAME, L"BrimbleAbout", caption.c_str(), style,
                               o.left + ((o.right - o.left) - w) / 2, o.top + ((o.bottom - o.top) - h) / 2, w, h,
                               owner, nullptr, instance, nullptr);
    if (!AboutWnd)
        return 0;
    HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON,
                              (AboutClientWidth - OkWidth) / 2, height - AboutMargin / 2 - OkHeight - 4, OkWidth,
                              OkHeight, AboutWnd, (HMENU)(INT_PTR)OkId, instance, nullptr);
    SendMessageW(ok, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
    AboutOwner = owner;
    EnableWindow(owner, FALSE);
    ShowWindow(AboutWnd, SW_SHOW);
    SetForegroundWindow(AboutWnd);
    SetFocus(AboutWnd);
    return 1;
}

void aboutWindowClose()
{
    if (!AboutWnd)
        return;
    if (AboutOwner)
        EnableWindow(AboutOwner, TRUE);   // before the About goes, so that the focus returns to the owner
    DestroyWindow(AboutWnd);
    AboutWnd = nullptr;
    if (AboutOwner) {
        SetForegroundWindow(AboutOwner);
        SetFocus(AboutOwner);
    }
    AboutOwner = nullptr;
}
