// The game's two directories. GameDirectory holds the recordings and the
// pictures: the directory of the executable, or, for an installed game whose
// executable sits apart from its data, the installed data folder.
// PlayerDirectory holds the player's own files, best.dat and config.dat:
// beside the executable when the data are there and the directory is
// writable (the build tree, a portable copy), else the system's per-user
// folder (platform/files.h: on Linux $XDG_DATA_HOME/brimble, by default
// ~/.local/share/brimble). Both end with a separator.
#pragma once

#include "platform/files.h"

extern char GameDirectory[PathBufferBytes];
extern char PlayerDirectory[PathBufferBytes];

// Sets both directories from the executable's own path; 0 when that cannot
// be read. The per-user folder, when it is the one, is made on the first run
// with an empty best.dat in it, as the build lays out the shipped one.
int findGameDirectory();

// Tests and tools: use dir for both (a trailing separator is added when missing).
void setGameDirectory(const char* dir);

// The directory of data and player files, from the executable's directory
// exeDir (with its trailing separator) and the system's per-user folder
// perUserDir (platformPlayerFolder; "" or null when it names none), without
// making anything. Returns 1, or 0 when the player's files would go to the
// per-user folder and there is none. playerIsPerUser says which one.
int chooseGameDirectories(const char* exeDir, const char* perUserDir, char* gameDir, char* playerDir, int size,
                          int* playerIsPerUser);

// GameDirectory followed by name into out ("%s%s"); 0 when it does not fit.
int composeGamePath(const char* name, char* out, int outSize);
// PlayerDirectory followed by name.
int composePlayerPath(const char* name, char* out, int outSize);
