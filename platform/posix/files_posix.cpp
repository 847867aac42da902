// The data files (platform/files.h) on POSIX: open(2) and fstat(2) for the
// regular-file checks, readdir(3) for the letter-case lookup, rename(2) over a
// temporary file made with O_EXCL for a safe save, flock(2) for the lock.
#include "platform/files.h"

#include "platform/clock.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <time.h>
#include <sys/file.h>
#include <sys/random.h>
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

// Each open data file's size when it was opened and how much of it has been
// read (by descriptor), so that reading a whole file ends without a last
// read that only finds the end.
struct OpenDataFile {
    long size;
    long consumed;
};
constexpr int SizedFiles = 256;
static OpenDataFile OpenFiles[SizedFiles];

// Data files are regular files only: a pipe, a device or a directory put
// in a data file's place is refused instead of blocking the game or feeding
// it without end. Opened without blocking, checked, then made blocking. The
// name is tried as written first; only a name that is not there is looked
// for without regard to letter case.
static int openDataFile(const char* path, int access)
{
    char host[PathBufferBytes];
    size_t len = strlen(path);
    if (len + 1 > sizeof host)
        return -1;
    for (size_t i = 0; i <= len; i++)
        host[i] = path[i] == '\\' ? '/' : path[i];
    const int flags = access | O_CLOEXEC | O_NONBLOCK;   // no O_CREAT: existing files only
    int fd = open(host, flags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (!fileResolvePath(path, host, sizeof host))
            return -1;
        fd = open(host, flags);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, 0);   // blocking again; nothing else was asked for
    if (fd < SizedFiles)
        OpenFiles[fd] = {st.st_size > 0 ? (long)st.st_size : 0, 0};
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
    OpenDataFile* known = fd >= 0 && fd < SizedFiles && OpenFiles[fd].size > 0 ? &OpenFiles[fd] : nullptr;
    long total = 0;
    while (total < bytes) {
        ssize_t n = read(fd, (char*)buffer + total, (size_t)(bytes - total));
        if (n < 0)
            return -1;   // a failed read is never taken for a shorter file
        if (n == 0)
            break;
        total += n;
        if (known && (known->consumed += n) == known->size)
            break;   // the whole file as it was opened (one that grew reads on to its end)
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
    if (fd >= 0 && fd < SizedFiles)
        OpenFiles[fd] = {0, 0};
    if (fd >= 0)
        close(fd);
}

static void sayWhy(char* why, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

static void sayWhy(char* why, int size, const char* format, ...)
{
    if (!why || size <= 0)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(why, (size_t)size, format, args);
    va_end(args);
}

// dir/base.XXXXXXXXXXXX.new with twelve random letters and digits: a name
// that two copies of the game, or a planted file, never share with ours.
static int uniqueTempName(const char* dir, const char* base, char* out, int size)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[12];
    if (getrandom(noise, sizeof noise, 0) != (ssize_t)sizeof noise) {
        // No entropy source: the process id and a counter still differ
        // between two copies; O_EXCL refuses whatever is taken.
        static unsigned counter = 0;
        unsigned long v = ((unsigned long)getpid() << 20) ^ ++counter ^ (unsigned long)time(nullptr);
        for (unsigned char& c : noise) {
            c = (unsigned char)v;
            v = v * 6364136223846793005UL + 1442695040888963407UL;
        }
    }
    char tag[sizeof noise + 1];
    for (size_t i = 0; i < sizeof noise; i++)
        tag[i] = Letters[noise[i] % (sizeof Letters - 1)];
    tag[sizeof noise] = 0;
    int n = snprintf(out, (size_t)size, "%s/%s.%s.new", dir, base, tag);
    return n > 0 && n < size;
}

static int noRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// The whole image over the start of the open file in one write, flushed.
// Bytes beyond the image stay: the file never shrinks.
static int writeInPlace(int fd, const void* data, long bytes, const char* target, int tempError, char* why,
                        int whySize)
{
    ssize_t n = pwrite(fd, data, (size_t)bytes, 0);
    if (n == (ssize_t)bytes && fsync(fd) == 0)
        return 1;
    int e = n < 0 || n == (ssize_t)bytes ? errno : ENOSPC;
    sayWhy(why, whySize, "no temporary file beside %s (%s), and writing it in place failed (%s)", target,
           strerror(tempError), strerror(e));
    return 0;
}

int fileReplaceContent(const char* path, const void* data, long bytes, char* why, int whySize)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host)) {
        sayWhy(why, whySize, "the path is too long: %s", path);
        return 0;
    }
    // Through any links to the file itself, which is replaced in its own directory.
    char target[PATH_MAX];
    if (!realpath(host, target)) {
        sayWhy(why, whySize, "%s: %s", host, strerror(errno));
        return 0;
    }
    // The process must be allowed to write the file, as writing it in place
    // would need: a file it may not write stays as it is.
    int fd = open(target, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        sayWhy(why, whySize, "%s: %s", target, strerror(errno));
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        sayWhy(why, whySize, "%s: not a regular file", target);
        return 0;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%s", target);
    char* slash = strrchr(dir, '/');   // realpath gives an absolute path
    const char* base = target + (slash - dir) + 1;
    if (slash == dir)
        slash[1] = 0;
    else
        slash[0] = 0;

    char temp[PATH_MAX + 32];
    int tfd = -1;
    int tempError = 0;
    for (int attempt = 0; attempt < 100 && tfd < 0; attempt++) {
        if (!uniqueTempName(dir, base, temp, sizeof temp)) {
            tempError = ENAMETOOLONG;
            break;
        }
        tfd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        tempError = tfd < 0 ? errno : 0;
        if (tfd < 0 && tempError != EEXIST)
            break;
    }
    if (tfd < 0) {
        int ok = writeInPlace(fd, data, bytes, target, tempError, why, whySize);
        close(fd);
        return ok;
    }

    // The old file's owner where the process may give it, then its bits
    // (a change of owner clears set-id bits, so the bits come second).
    if (fchown(tfd, st.st_uid, st.st_gid) != 0 && fchown(tfd, (uid_t)-1, st.st_gid) != 0) {
        // Not permitted: the file is the player's own from now on.
    }
    int ok = fchmod(tfd, st.st_mode & 07777) == 0;
    int e = ok ? 0 : errno;
    if (ok && !(fileWrite(tfd, data, bytes) == bytes && fsync(tfd) == 0)) {
        ok = 0;
        e = errno;
    }
    if (close(tfd) != 0 && ok) {
        ok = 0;
        e = errno;
    }
    if (ok && rename(temp, target) != 0) {
        ok = 0;
        e = errno;
    }
    if (!ok) {
        unlink(temp);
        // A full disk has no room for a second copy; the old file's own
        // blocks may still take the new image.
        if (noRoom(e))
            ok = writeInPlace(fd, data, bytes, target, e, why, whySize);
        else
            sayWhy(why, whySize, "cannot replace %s: %s", target, strerror(e));
        close(fd);
        return ok;
    }
    close(fd);

    // Make the rename itself durable.
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

int fileLockExclusive(const char* path, int waitMs)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return -1;
    int64_t deadline = clockNowMs() + waitMs;
    for (;;) {
        int fd = open(host, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return -1;
        struct stat held, now;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return -1;
        }
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || clockNowMs() >= deadline) {
                close(fd);
                return -1;
            }
            clockSleepMs(5);
        }
        // The file may have been replaced while this copy waited: the lock
        // counts only on the file the path names now.
        if (stat(host, &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return fd;
        close(fd);
        if (clockNowMs() >= deadline)
            return -1;
    }
}

void fileUnlock(int lock)
{
    if (lock >= 0)
        close(lock);
}
