// The program's command line: --help and --version answer and end the
// program before any window opens; anything else given is refused with the
// usage. The game itself takes no options.
#pragma once

// -1 when the game is to start; otherwise the exit status to end with (0
// after --help or --version, 2 after an unknown option), the answer
// printed on standard output or the usage on standard error.
int handleCommandLine(int argc, const char* const* argv);
