// The About box: the program's name, its version and a copyright line over
// the main window, with an OK button. While it is open the keys are its own
// (Enter and Esc close it) and the game goes on ticking behind it.
#pragma once

constexpr int AboutLineCount = 3;
extern const char* const AboutLines[AboutLineCount];

// Opens the box unless it is open; 1 when it is open afterwards.
int openAboutBox();
void closeAboutBox();
int aboutBoxIsOpen();

// A key pressed while the box is open: Enter and Esc close it.
void aboutBoxKey(int vk);
