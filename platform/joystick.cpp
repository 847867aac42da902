#include "platform/joystick.h"

static const JoystickLayer* CurrentJoystickLayer = &SystemJoystickLayer;

const JoystickLayer* joystickLayer()
{
    return CurrentJoystickLayer;
}

void useJoystickLayer(const JoystickLayer* layer)
{
    CurrentJoystickLayer = layer ? layer : &SystemJoystickLayer;
}
