/*
 * Turns config.dat into the single text buildScoreUrl expects, with one read into a static buffer
 * and all edits made in place.
 */
#include "scores/config_file.h"

#include "platform/files.h"
#include "scores/score_url.h"
#include "shell/game_directory.h"

#include <string.h>

int readConfigFile()
{
    static char bytes[ConfigReadBytes + 1];
    char path[PathBufferBytes];
    if (!composePlayerPath("config.dat", path, sizeof path))
        return 0;
    int fd = fileOpenRead(path);
    if (fd < 0)
        return 0;
    long count = fileRead(fd, bytes, ConfigReadBytes);
    fileClose(fd);
    if (count <= 0)
        return 0;

    // A file holding just a line feed drops to count 0 here; the text is then empty and
    // buildScoreUrl returns 0.
    if (bytes[count - 1] == '\n')
        count--;
    bytes[count] = 0;
    size_t len = strlen(bytes);
    if (len > (size_t)ConfigTextBytes)
        len = ConfigTextBytes;
    bytes[len] = 0;
    for (size_t i = 0; i < len; i++)
        if (bytes[i] == '\n')
            bytes[i] = FieldSeparator;
    return buildScoreUrl(bytes);
}
