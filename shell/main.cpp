// Brimble: the program is its one main window. It ends when the window has
// closed; --help and --version answer without one.
#include "shell/command_line.h"
#include "shell/game_app.h"

int main(int argc, char** argv)
{
    int status = handleCommandLine(argc, argv);
    if (status >= 0)
        return status;
    return runGameApp();
}
