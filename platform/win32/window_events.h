// The queue between the window procedures of the Win32 window layer and the
// program's event loop: the procedures put the events they translate here,
// the loop takes them out in order. Main thread only.
#pragma once

#include "platform/window.h"

void windowEventPut(WindowEvent event);
int windowEventTake(WindowEvent* event);   // 1 with the oldest event, 0 when none waits
void windowEventsClear();
