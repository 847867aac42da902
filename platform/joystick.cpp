#include "platform/joystick.h"

static const JoystickLayer* CurrentJoystickLayer = &SdlJoystickLayer;

const JoystickLayer* joystickLayer()
{
    return CurrentJoystickLayer;
}

void useJoystickLayer(const JoystickLayer* layer)
{
    CurrentJoystickLayer = layer ? layer : &SdlJoystickLayer;
}
