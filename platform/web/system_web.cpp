// What a web page has not: game controllers (no Gamepad support yet: the
// keyboard is the page's only input) and control over the layout of memory
// (buffer_memory.h hints do nothing in a WebAssembly heap).
#include "platform/buffer_memory.h"
#include "platform/joystick.h"

static int none()
{
    return JoystickNoDevice;
}
static int noneOpen(void*)
{
    return JoystickNoDevice;
}
static int noneCaps(JoystickCaps*)
{
    return JoystickNotAcquired;
}
static int noneRange(int, int32_t, int32_t)
{
    return JoystickNotAcquired;
}
static int noneState(JoystickState*)
{
    return JoystickNotAcquired;
}
static void nothing()
{
}
static void noneForeground(int)
{
}

const JoystickLayer SystemJoystickLayer = {
    none, nothing, noneOpen, noneCaps, noneRange, none, nothing, none, noneState, nothing, noneForeground,
};

void bufferMemoryKeepFreed()
{
}

void bufferMemoryPopulate(uint8_t*, uint32_t)
{
}
