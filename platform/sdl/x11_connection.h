// The window layer's two dealings with X11 directly, below SDL: an X error
// handler for every X connection of the process, and the wait for the next
// event on the connection of SDL's windows. Both do nothing on other window
// systems. Main thread.
#pragma once

struct SDL_Window;

// Installs the program's X error handler (one line on standard error per
// error, then on; an I/O error still ends the program with status 1);
// 1 when installed, 0 when there is no X display or no libX11. Call before
// SDL's video starts: SDL's own handler passes the errors on to this one.
int x11ErrorsInstall();

// Takes the X connection of this SDL window as the one to wait on; 0 when
// the window is not an X11 one (the caller then waits through SDL).
int x11UseConnectionOf(SDL_Window* window);
void x11ForgetConnection();

// Waits up to timeoutMs (negative: without limit) for the X connection to
// have input, after SDL found nothing left to deliver. 1 when there is
// input (or a signal came), 0 when the time ran out.
int x11WaitForInput(int timeoutMs);
