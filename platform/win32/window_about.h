// The About window of the Win32 window layer: the lines as plain text and
// an OK button, owned by the main window, which it disables while open.
// Used by window_win32.cpp only.
#pragma once

#include <windows.h>

int aboutWindowOpen(HWND owner, HINSTANCE instance, const char* const* lines, int lineCount);
void aboutWindowClose();
