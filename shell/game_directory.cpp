#include "shell/game_directory.h"

#include <stdio.h>
#include <string.h>

char GameDirectory[PathBufferBytes] = "";

int findGameDirectory()
{
    char path[PathBufferBytes];
    if (platformExecutablePath(path, 1000) == 0)
        return 0;
    char* last = strrchr(path, '/');
    if (last)
        last[1] = 0;
    else
        path[0] = 0;
    snprintf(GameDirectory, sizeof GameDirectory, "%s", path);
    return 1;
}

void setGameDirectory(const char* dir)
{
    size_t n = strlen(dir);
    const char* sep = (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) ? "" : "/";
    snprintf(GameDirectory, sizeof GameDirectory, "%s%s", dir, sep);
}

int composeGamePath(const char* name, char* out, int outSize)
{
    int n = snprintf(out, (size_t)outSize, "%s%s", GameDirectory, name);
    return n >= 0 && n < outSize;
}
