#include "shell/game_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Where an installed game keeps its data, seen from the directory of its
// executable ("../share/games/brimble/" for games/ beside share/), and the
// same folder as configured at build time, for an executable moved away.
#ifndef BRIMBLE_DATA_FROM_EXECUTABLE
#define BRIMBLE_DATA_FROM_EXECUTABLE "../share/games/brimble/"
#endif
#ifndef BRIMBLE_INSTALLED_DATA_DIR
#define BRIMBLE_INSTALLED_DATA_DIR ""
#endif

// A folder holds the game's data when this file is in it.
static const char DataMarker[] = "resources/splash.bmp";
static const char PerUserFolder[] = "brimble/";
static const char LaidOutScoreFile[] = "best.dat";

char GameDirectory[PathBufferBytes] = "";
char PlayerDirectory[PathBufferBytes] = "";

static int holdsData(const char* dir)
{
    char path[PathBufferBytes];
    struct stat st;
    return dir[0] && snprintf(path, sizeof path, "%s%s", dir, DataMarker) < (int)sizeof path &&
           stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// a, a separator where a has none at its end, b and a closing separator.
static int copyDir(char* out, int size, const char* a, const char* b)
{
    size_t la = strlen(a);
    const char* sep = (la > 0 && a[la - 1] != '/' && b[0]) ? "/" : "";
    int n = snprintf(out, (size_t)size, "%s%s%s", a, sep, b);
    if (n < 0 || n >= size)
        return 0;
    if (n > 0 && out[n - 1] != '/') {
        if (n + 1 >= size)
            return 0;
        out[n] = '/';
        out[n + 1] = 0;
    }
    return 1;
}

int chooseGameDirectories(const char* exeDir, const char* xdgDataHome, const char* home, char* gameDir,
                          char* playerDir, int size, int* playerIsPerUser)
{
    // The data: beside the executable first, exactly as a portable copy
    // or the build tree has them; then the installed folder.
    char beside[PathBufferBytes], relative[PathBufferBytes];
    const char* candidates[3] = {beside, relative, BRIMBLE_INSTALLED_DATA_DIR};
    int found = -1;
    if (!copyDir(beside, sizeof beside, exeDir, "") ||
        !copyDir(relative, sizeof relative, exeDir, BRIMBLE_DATA_FROM_EXECUTABLE))
        return 0;
    for (int i = 0; i < 3 && found < 0; i++)
        if (holdsData(candidates[i]))
            found = i;
    if (!copyDir(gameDir, size, found < 0 ? exeDir : candidates[found], ""))
        return 0;

    // The player's files beside the executable only where the data are
    // there too and the player may write there.
    if (found <= 0 && access(beside, W_OK) == 0) {
        *playerIsPerUser = 0;
        return copyDir(playerDir, size, beside, "");
    }
    *playerIsPerUser = 1;
    if (xdgDataHome && xdgDataHome[0] == '/')   // a relative value is ignored, as XDG says
        return copyDir(playerDir, size, xdgDataHome, PerUserFolder);
    if (home && home[0] == '/') {
        char base[PathBufferBytes];
        return copyDir(base, sizeof base, home, ".local/share") && copyDir(playerDir, size, base, PerUserFolder);
    }
    return 0;
}

// mkdir -p; folders made on the way are the player's alone.
static int makeFolders(const char* dir)
{
    char path[PathBufferBytes];
    snprintf(path, sizeof path, "%s", dir);
    for (char* p = path + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        if (mkdir(path, 0700) != 0 && errno != EEXIST)
            return 0;
        *p = '/';
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The per-user folder and its empty best.dat, made when missing; a file of
// that name, or a link, is never touched.
static void layOutPlayerFolder(const char* dir)
{
    char path[PathBufferBytes];
    if (!makeFolders(dir)) {
        fprintf(stderr, "brimble: scores cannot be kept: cannot make %s: %s\n", dir, strerror(errno));
        return;
    }
    if (snprintf(path, sizeof path, "%s%s", dir, LaidOutScoreFile) >= (int)sizeof path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    else if (errno != EEXIST)
        fprintf(stderr, "brimble: scores cannot be kept: cannot make %s: %s\n", path, strerror(errno));
}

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

    const char* home = getenv("HOME");
    if (!home || !home[0]) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    int perUser = 0;
    if (!chooseGameDirectories(path, getenv("XDG_DATA_HOME"), home, GameDirectory, PlayerDirectory,
                               sizeof GameDirectory, &perUser)) {
        // No home to keep scores in: the player's files are looked for beside
        // the data, where the game cannot write; every save says so.
        snprintf(PlayerDirectory, sizeof PlayerDirectory, "%s", GameDirectory);
        fprintf(stderr, "brimble: scores cannot be kept: neither XDG_DATA_HOME nor HOME names a folder\n");
        return 1;
    }
    if (perUser)
        layOutPlayerFolder(PlayerDirectory);
    return 1;
}

void setGameDirectory(const char* dir)
{
    size_t n = strlen(dir);
    const char* sep = (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) ? "" : "/";
    snprintf(GameDirectory, sizeof GameDirectory, "%s%s", dir, sep);
    snprintf(PlayerDirectory, sizeof PlayerDirectory, "%s", GameDirectory);
}

int composeGamePath(const char* name, char* out, int outSize)
{
    int n = snprintf(out, (size_t)outSize, "%s%s", GameDirectory, name);
    return n >= 0 && n < outSize;
}

int composePlayerPath(const char* name, char* out, int outSize)
{
    int n = snprintf(out, (size_t)outSize, "%s%s", PlayerDirectory, name);
    return n >= 0 && n < outSize;
}
