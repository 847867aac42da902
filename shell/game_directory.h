// The directory of the executable, ending with a separator: the prefix of
// every data file path of the program.
#pragma once

#include "platform/files.h"

extern char GameDirectory[PathBufferBytes];

// Sets GameDirectory from the executable's own path; 0 when that cannot be read.
int findGameDirectory();

// Tests and tools: use dir (a trailing separator is added when missing).
void setGameDirectory(const char* dir);

// GameDirectory followed by name into out ("%s%s"); 0 when it does not fit.
int composeGamePath(const char* name, char* out, int outSize);
