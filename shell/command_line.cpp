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
    "  --version  show the version and exit\n"
    "\n"
    "Volume keys, anywhere: Alt+1 master, Alt+2 speech, Alt+3 music, Alt+4 effects\n"
    "choose a volume; Alt+Up and Alt+Down turn it up or down 3 dB (to mute).\n"
    "\n"
    "Settings: settings.txt beside best.dat (the game's folder, or\n"
    "~/.local/share/brimble/), one \"name = value\" a line, # for comments:\n"
    "  volume.master, volume.speech, volume.music, volume.effects\n"
    "             0 (the recordings' level) down to -45 in steps of 3, or mute\n"
    "  speech     recordings (the default), screen-reader (speech-dispatcher,\n"
    "             or SAPI's voice on Windows, speaks each phrase; the\n"
    "             recordings are silent), or both\n"
    "  hrtf       builtin (the default), none (plain panning), or the path of\n"
    "             a SOFA file or HRTF table of your own\n"
    "  key.MODE.ACTION = KEY   your own key for a game key (defaults in brackets):\n"
    "    intro.skip [Ctrl]; menu.previous [Up], menu.next [Down], menu.choose\n"
    "    [Enter], menu.quit [Esc]; match.left [Left], match.right [Right],\n"
    "    match.swing [Ctrl], match.end [Esc]; gameover.skip [Ctrl];\n"
    "    scores.previous [Up], scores.next [Down], scores.cut [Enter],\n"
    "    scores.back [Esc]; learn.previous [Up], learn.next [Down], learn.play\n"
    "    [Enter], learn.back [Esc]; send.yes [Y], send.no [N], send.cancel [Esc]\n"
    "    KEY: A-Z, 0-9, F1-F24 (not F10), Enter, Esc, Space, Tab, Backspace,\n"
    "    Ctrl, Shift, Left, Right, Up, Down, Home, End, PageUp, PageDown,\n"
    "    Insert, Delete, Numpad0-9, Comma, Period, Slash, Semicolon, Quote, ...\n"
    "  Two actions of one mode on one key, or an action without a key, and the\n"
    "  game's own keys are used. The volume keys write the volumes back.\n";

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
