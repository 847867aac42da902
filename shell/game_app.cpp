#include "shell/game_app.h"

#include "platform/failure.h"
#include "shell/main_window.h"

#include <cstdio>

int runGameApp()
{
    if (runMainWindow() == 0) {
        // Before any sound: a game without a window has no keys to end it.
        fprintf(stderr,
                "brimble: the game's window cannot be shown: there is no X or Wayland display to show it on "
                "(%s). Start Brimble in a desktop session; it takes its keys through its window.\n",
                failureReason()[0] ? failureReason() : "no reason given");
        return 1;
    }
    return 0;
}
