// The window system as the game shell sees it: one main window that shows a
// picture, a small About window, message boxes, window timers and the events
// of both windows. The shell drives everything through the table of
// operations below; the program installs the system's one, the tests a fake that
// records what was asked of it.
#pragma once

#include <cstdint>

using WindowHandle = void*;

enum class WindowEventKind {
    None,
    KeyDown,        // code: virtual-key code; auto-repeats arrive as fresh presses
    KeyUp,
    SystemKeyDown,  // a key pressed while Alt is held, or F10: not a game key
    SystemKeyUp,
    Timer,          // code: the timer's identifier
    Paint,          // the main window must be drawn again
    Activate,       // the program's windows got the keyboard focus
    Deactivate,     // ... and lost it to another program
    Close,          // the main window's own close (title bar, window manager)
    Quit,           // the session asks the program to end (SIGTERM, SIGINT, logging out)
    AboutOk,        // the About window's OK button, or its own close
};

struct WindowEvent {
    WindowEventKind kind;
    int code;
};

struct WindowLayer {
    // The main window, created hidden: caption, client size in pixels.
    // Returns its handle, or null when no window can be made.
    WindowHandle (*createMainWindow)(const char* caption, int width, int height);
    // The large and the small window icon, from BMP files (game paths).
    void (*setIcons)(const char* largePath, const char* smallPath);
    // Shows the main window. The shell then makes its first paint due
    // (eventLoopPaintDue), so that it comes before any timer event whatever
    // the window system does.
    void (*showMainWindow)();
    void (*destroyMainWindow)();
    // Draws a BMP file (game path) stretched over the whole client area;
    // 1 when drawn, 0 when the picture could not be loaded.
    int (*drawPicture)(const char* path);
    // A modal message with one OK button; returns when it is dismissed.
    void (*showMessage)(const char* text, const char* caption);
    // A periodic timer of the main window; 1 when it runs.
    int (*setTimer)(int id, int periodMs);
    void (*killTimer)(int id);
    // Blocks until the next event of the program's windows (timers included).
    void (*nextEvent)(WindowEvent* event);
    // A small window with lines of text and an OK button, over the main one.
    int (*openAboutWindow)(const char* const* lines, int lineCount);
    void (*closeAboutWindow)();
};

// The window system's own layer, one per platform (SDL's on Linux).
extern const WindowLayer SystemWindowLayer;

// The layer in use: SystemWindowLayer unless another was installed.
const WindowLayer* windowLayer();
void useWindowLayer(const WindowLayer* layer);
