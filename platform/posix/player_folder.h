// The POSIX player's folder from given values, for its tests.
#pragma once

// $XDG_DATA_HOME/brimble/ for an absolute XDG_DATA_HOME, else
// HOME/.local/share/brimble/ for an absolute HOME (either may be null).
// Returns 1, or 0 when neither names a folder or the path does not fit.
int playerFolderOf(const char* xdgDataHome, const char* home, char* out, int size);
