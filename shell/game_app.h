// The application: runs the main window and ends the program after it.
#pragma once

// 0 after the window has closed; 1 when no window could be opened.
int runGameApp();
