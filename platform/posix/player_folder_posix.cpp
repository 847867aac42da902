// The player's folder on POSIX (platform/files.h): the XDG data folder,
// with HOME, or the password database, for an unset XDG_DATA_HOME; and the
// calls that lay it out on a first run.
#include "platform/files.h"
#include "platform/posix/player_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char PerUserFolder[] = "brimble/";

// a, '/' where a has none at its end, b and a closing '/'.
static int joinFolder(char* out, int size, const char* a, const char* b)
{
    size_t la = strlen(a);
    const char* sep = (la > 0 && a[la - 1] != '/') ? "/" : "";
    const char* close = (b[0] && b[strlen(b) - 1] != '/') ? "/" : "";
    int n = snprintf(out, (size_t)size, "%s%s%s%s", a, sep, b, close);
    return n >= 0 && n < size;
}

int playerFolderOf(const char* xdgDataHome, const char* home, char* out, int size)
{
    if (xdgDataHome && xdgDataHome[0] == '/')   // a relative value is ignored, as XDG says
        return joinFolder(out, size, xdgDataHome, PerUserFolder);
    if (home && home[0] == '/') {
        char base[1024];
        return joinFolder(base, sizeof base, home, ".local/share") && joinFolder(out, size, base, PerUserFolder);
    }
    return 0;
}

int platformPlayerFolder(char* out, int size, char* why, int whySize)
{
    const char* home = getenv("HOME");
    if (!home || !home[0]) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (playerFolderOf(getenv("XDG_DATA_HOME"), home, out, size))
        return 1;
    snprintf(why, (size_t)whySize, "neither XDG_DATA_HOME nor HOME names a folder");
    return 0;
}

int fileIsRegular(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int folderIsWritable(const char* dir)
{
    return access(dir, W_OK) == 0;
}

// mkdir -p; folders made on the way are the player's alone.
int folderMakeAll(const char* dir, char* why, int whySize)
{
    char path[1024];
    if (snprintf(path, sizeof path, "%s", dir) >= (int)sizeof path) {
        snprintf(why, (size_t)whySize, "%s", strerror(ENAMETOOLONG));
        return 0;
    }
    for (char* p = path + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        if (mkdir(path, 0700) != 0 && errno != EEXIST) {
            snprintf(why, (size_t)whySize, "%s", strerror(errno));
            return 0;
        }
        *p = '/';
    }
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return 1;
    snprintf(why, (size_t)whySize, "%s", strerror(errno ? errno : ENOTDIR));
    return 0;
}

int fileCreateEmpty(const char* path, char* why, int whySize)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    if (errno == EEXIST)
        return 0;
    snprintf(why, (size_t)whySize, "%s", strerror(errno));
    return -1;
}
