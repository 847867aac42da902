#include "shell/game_app.h"

#include "shell/main_window.h"

#include <cstdio>

int runGameApp()
{
    if (runMainWindow() == 0) {
        fprintf(stderr, "brimble: no window can be opened on this display\n");
        return 1;
    }
    return 0;
}
