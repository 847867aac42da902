#include "sound/clip_reader.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "shell/game_directory.h"
#include "sound/clip_file.h"

#include <cerrno>
#include <cstring>

uint8_t ClipReadBuffer[ClipReadBufferBytes];
long ClipReadLength = 0;

int readClipFile(const char* name)
{
    char path[PathBufferBytes];
    if (!composeGamePath(name, path, sizeof path)) {
        failureSet("the path of the clip file %s is too long", name);
        return 0;   // a path that does not fit is refused, never cut short
    }
    errno = 0;
    int fd = fileOpenRead(path);
    if (fd < 0) {
        failureSet("cannot open the clip file %s: %s", path, errno ? strerror(errno) : "not a regular file");
        return 0;
    }
    long n = fileRead(fd, ClipReadBuffer, ClipReadBufferBytes);
    int readError = errno;
    fileClose(fd);
    if (n <= 0) {
        failureSet("cannot read the clip file %s: %s", path, n < 0 ? strerror(readError) : "it is empty");
        return 0;
    }
    ClipReadLength = n;
    reverseClipHead(ClipReadBuffer);
    return 1;
}
