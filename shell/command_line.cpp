#include "shell/command_line.h"

#include <stdio.h>
#include <string.h>

#ifndef BRIMBLE_VERSION
#define BRIMBLE_VERSION "unknown"
#endif

static const char UsageText[] =
    "usage: brimble [--help | --version]\n"
    "Brimble, an audio-only arcade game played by ear. Started without options,\n"
    "it opens its window and speaks; see brimble(6) for the keys and the files.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

static int isHelp(const char* a)
{
    return strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0;
}

static int isVersion(const char* a)
{
    return strcmp(a, "--version") == 0;
}

int handleCommandLine(int argc, const char* const* argv)
{
    if (argc <= 1)
        return -1;
    if (argc == 2 && isHelp(argv[1])) {
        fputs(UsageText, stdout);
        return 0;
    }
    if (argc == 2 && isVersion(argv[1])) {
        printf("brimble %s\n", BRIMBLE_VERSION);
        return 0;
    }
    // The first argument that is not one of the two, or the one too many.
    const char* refused = isHelp(argv[1]) || isVersion(argv[1]) ? argv[2] : argv[1];
    fprintf(stderr, "brimble: unknown option: %s\n%s", refused, UsageText);
    return 2;
}
