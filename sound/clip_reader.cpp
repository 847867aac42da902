#include "sound/clip_reader.h"

#include "platform/files.h"
#include "shell/game_directory.h"
#include "sound/clip_file.h"

uint8_t ClipReadBuffer[ClipReadBufferBytes];
long ClipReadLength = 0;

int readClipFile(const char* name)
{
    char path[PathBufferBytes];
    if (!composeGamePath(name, path, sizeof path))
        return 0;   // a path that does not fit is refused, never cut short
    int fd = fileOpenRead(path);
    if (fd < 0)
        return 0;
    long n = fileRead(fd, ClipReadBuffer, ClipReadBufferBytes);
    fileClose(fd);
    if (n <= 0)
        return 0;
    ClipReadLength = n;
    reverseClipHead(ClipReadBuffer);
    return 1;
}
