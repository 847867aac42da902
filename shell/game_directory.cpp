#include "shell/game_directory.h"

#include <stdio.h>
#include <string.h>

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
static const char LaidOutScoreFile[] = "best.dat";

char GameDirectory[PathBufferBytes] = "";
char PlayerDirectory[PathBufferBytes] = "";

static int holdsData(const char* dir)
{
    char path[PathBufferBytes];
    return dir[0] && snprintf(path, sizeof path, "%s%s", dir, DataMarker) < (int)sizeof path && fileIsRegular(path);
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

int chooseGameDirectories(const char* exeDir, const char* perUserDir, char* gameDir, char* playerDir, int size,
                          int* playerIsPerUser)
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
    if (found <= 0 && folderIsWritable(beside)) {
        *playerIsPerUser = 0;
        return copyDir(playerDir, size, beside, "");
    }
    *playerIsPerUser = 1;
    return perUserDir && perUserDir[0] && copyDir(playerDir, size, perUserDir, "");
}

// The per-user folder and its empty best.dat, made when missing; a file of
// that name, or a link, is never touched.
static void layOutPlayerFolder(const char* dir)
{
    char path[PathBufferBytes], why[256] = "";
    if (!folderMakeAll(dir, why, sizeof why)) {
        fprintf(stderr, "brimble: scores cannot be kept: cannot make %s: %s\n", dir, why);
        return;
    }
    if (snprintf(path, sizeof path, "%s%s", dir, LaidOutScoreFile) >= (int)sizeof path)
        return;
    if (fileCreateEmpty(path, why, sizeof why) < 0)
        fprintf(stderr, "brimble: scores cannot be kept: cannot make %s: %s\n", path, why);
}

int findGameDirectory()
{
    char path[PathBufferBytes];
    if (platformExecutablePath(path, 1000) == 0)
        return 0;
    char* last = strrchr(path, '/');
    char* back = strrchr(path, '\\');
    if (back && (!last || back > last))
        last = back;
    if (last)
        last[1] = 0;
    else
        path[0] = 0;

    char perUserDir[PathBufferBytes] = "", why[256] = "";
    int named = platformPlayerFolder(perUserDir, sizeof perUserDir, why, sizeof why);
    int perUser = 0;
    if (!chooseGameDirectories(path, named ? perUserDir : "", GameDirectory, PlayerDirectory, sizeof GameDirectory,
                               &perUser)) {
        // No home to keep scores in: the player's files are looked for beside
        // the data, where the game cannot write; every save says so.
        snprintf(PlayerDirectory, sizeof PlayerDirectory, "%s", GameDirectory);
        fprintf(stderr, "brimble: scores cannot be kept: %s\n", why[0] ? why : "no folder for the player's files");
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
