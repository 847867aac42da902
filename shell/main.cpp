// Brimble: the program is its one main window. It ends when the window has
// closed.
#include "shell/game_app.h"

int main()
{
    return runGameApp();
}
