// The data files (platform/files.h) in a web page. The game's tree is the
// site's: the page knows its list (files.json) and fetches each file on first
// use, or ahead of it while the game plays, into emscripten's in-memory file
// system under /game/, where open(2) and read(2) read it. The player's files
// (best.dat, config.dat) live under /player/ and, byte for byte, in the
// browser's own storage, so that they survive a reload; a save the storage
// refuses leaves the old bytes and is said on the page. One page is one
// player: the lock has nobody to take turns with.
#include "platform/files.h"

#include "platform/web/web_imports.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

static const char GameFolder[] = "/game/";
static const char PlayerFolder[] = "/player/";
static constexpr int MaxOpenFiles = 64;
// The descriptors opened for writing into a player's file: their bytes go to
// the storage when they are closed.
static char WrittenPath[MaxOpenFiles][PathBufferBytes];

static int isPlayerPath(const char* path)
{
    return strncmp(path, PlayerFolder, sizeof PlayerFolder - 1) == 0;
}

int platformExecutablePath(char* buf, int size)
{
    int n = snprintf(buf, (size_t)size, "%sbrimble", GameFolder);
    return n > 0 && n < size ? n : 0;
}

int platformPlayerFolder(char* out, int size, char*, int)
{
    return snprintf(out, (size_t)size, "%s", PlayerFolder) < size;
}

int fileResolvePath(const char* path, char* out, int outSize)
{
    size_t len = strlen(path);
    if (len + 1 > (size_t)outSize)
        return 0;
    char plain[PathBufferBytes];
    if (len + 1 > sizeof plain)
        return 0;
    for (size_t i = 0; i <= len; i++)
        plain[i] = path[i] == '\\' ? '/' : path[i];
    if (!brimble_file_resolve(plain, out, outSize))
        memcpy(out, plain, len + 1);
    return 1;
}

int fileIsRegular(const char* path)
{
    char host[PathBufferBytes];
    return fileResolvePath(path, host, sizeof host) && brimble_file_known(host);
}

int folderIsWritable(const char* dir)
{
    struct stat st;
    return isPlayerPath(dir) && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

int folderMakeAll(const char* dir, char* why, int whySize)
{
    if (!isPlayerPath(dir)) {
        snprintf(why, (size_t)whySize, "%s is part of the site", dir);
        return 0;
    }
    mkdir(PlayerFolder, 0700);
    return 1;
}

int fileCreateEmpty(const char* path, char* why, int whySize)
{
    if (fileIsRegular(path))
        return 0;
    if (!isPlayerPath(path)) {
        snprintf(why, (size_t)whySize, "%s is part of the site", path);
        return -1;
    }
    return brimble_store_save(path, "", 0, why, whySize) ? 1 : -1;
}

static int openDataFile(const char* path, int flags)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host) || !brimble_file_known(host))
        return -1;
    if (!isPlayerPath(host) && (flags != O_RDONLY || !brimble_file_fetch(host)))
        return -1;
    int fd = open(host, flags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fd >= MaxOpenFiles) {
        close(fd);
        return -1;
    }
    WrittenPath[fd][0] = 0;
    if (flags != O_RDONLY)
        snprintf(WrittenPath[fd], PathBufferBytes, "%s", host);
    return fd;
}

int fileOpenRead(const char* path)
{
    return openDataFile(path, O_RDONLY);
}

int fileOpenWrite(const char* path)
{
    return openDataFile(path, O_WRONLY);
}

long fileRead(int fd, void* buffer, long bytes)
{
    long total = 0;
    while (total < bytes) {
        ssize_t n = read(fd, (char*)buffer + total, (size_t)(bytes - total));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

long fileWrite(int fd, const void* buffer, long bytes)
{
    long total = 0;
    while (total < bytes) {
        ssize_t n = write(fd, (const char*)buffer + total, (size_t)(bytes - total));
        if (n <= 0)
            return -1;
        total += n;
    }
    return total;
}

// The whole content of a player's file, as the file system now holds it.
static int readWhole(const char* path, std::vector<char>& out)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    char piece[4096];
    ssize_t n;
    while ((n = read(fd, piece, sizeof piece)) > 0)
        out.insert(out.end(), piece, piece + n);
    close(fd);
    return n == 0;
}

void fileClose(int fd)
{
    if (fd < 0)
        return;
    close(fd);
    if (fd < MaxOpenFiles && WrittenPath[fd][0]) {
        std::vector<char> bytes;
        char why[256];
        if (readWhole(WrittenPath[fd], bytes))
            brimble_store_save(WrittenPath[fd], bytes.data(), (int)bytes.size(), why, sizeof why);
        WrittenPath[fd][0] = 0;
    }
}

int fileReplaceContent(const char* path, const void* data, long bytes, char* why, int whySize)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host)) {
        snprintf(why, (size_t)whySize, "the path is too long");
        return 0;
    }
    if (!isPlayerPath(host) || !brimble_file_known(host)) {
        snprintf(why, (size_t)whySize, "%s is not one of the player's files", host);
        return 0;
    }
    return brimble_store_save(host, data, (int)bytes, why, whySize);
}

int fileLockExclusive(const char* path, int)
{
    return fileIsRegular(path) ? 0 : -1;
}

void fileUnlock(int)
{
}
