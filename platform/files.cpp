#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

int platformExecutablePath(char* buf, int size)
{
    if (size <= 1)
        return 0;
    ssize_t n = readlink("/proc/self/exe", buf, (size_t)size - 1);
    if (n <= 0 || n >= size - 1)
        return 0;
    buf[n] = 0;
    return (int)n;
}

// Finds an entry of directory dir (with trailing '/') whose name equals name
// without regard to ASCII case, and writes it over name. 1 if found.
static int matchComponentCase(const char* dir, char* name)
{
    DIR* d = opendir(dir[0] ? dir : ".");
    if (!d)
        return 0;
    int found = 0;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0 && strlen(e->d_name) == strlen(name)) {
            memcpy(name, e->d_name, strlen(name));
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
}

int fileResolvePath(const char* path, char* out, int outSize)
{
    size_t len = strlen(path);
    if (len + 1 > (size_t)outSize)
        return 0;
    for (size_t i = 0; i <= len; i++)
        out[i] = path[i] == '\\' ? '/' : path[i];

    struct stat st;
    if (stat(out, &st) == 0)
        return 1;

    // Walk the components; where one does not exist as written, look for it
    // in its directory without regard to letter case. Components found stay.
    char* p = out;
    if (*p == '/')
        p++;
    while (*p) {
        char* slash = strchr(p, '/');
        char saved = 0;
        if (slash) {
            saved = *slash;
            *slash = 0;
        }
        if (lstat(out, &st) != 0) {
            char keep = *p;
            *p = 0;
            char dir[PathBufferBytes];
            snprintf(dir, sizeof dir, "%s", out);
            *p = keep;
            if (!matchComponentCase(dir, p)) {
                if (slash)
                    *slash = saved;
                return 1;   // does not exist either way; the open will fail
            }
        }
        if (!slash)
            break;
        *slash = saved;
        p = slash + 1;
    }
    return 1;
}

// Data files are regular files only: a pipe, a device or a directory put
// in a data file's place is refused instead of blocking the game or feeding
// it without end. Opened without blocking, checked, then made blocking.
static int openDataFile(const char* path, int access)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return -1;
    int fd = open(host, access | O_CLOEXEC | O_NONBLOCK);   // no O_CREAT: existing files only
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
            return -1;   // a failed read is never taken for a shorter file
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

void fileClose(int fd)
{
    if (fd >= 0)
        close(fd);
}

int fileReplaceContent(const char* path, const void* data, long bytes)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return 0;
    struct stat st;
    if (stat(host, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;

    char temp[PathBufferBytes + 16];
    if (snprintf(temp, sizeof temp, "%s.new", host) >= (int)sizeof temp)
        return 0;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0)
        return 0;
    int ok = fileWrite(fd, data, bytes) == bytes && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp, host) != 0) {
        unlink(temp);
        return 0;
    }
    // Make the rename itself durable.
    char dir[PathBufferBytes];
    snprintf(dir, sizeof dir, "%s", host);
    char* slash = strrchr(dir, '/');
    if (slash) {
        slash[1] = 0;
        int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return 1;
}
