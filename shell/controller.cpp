#include "shell/controller.h"

int32_t ControllerEnabled = 0;
JoystickCaps ControllerCaps = {};

static int InputSystemStarted = 0;   // the input system is up
static int ControllerDevice = 0;     // the one controller in use is open

int32_t initController(void* window)
{
    const JoystickLayer* js = joystickLayer();
    int r = js->start();
    if (r < 0)
        return r;
    InputSystemStarted = 1;
    r = js->openFirst(window);
    if (r < 0)
        return r;
    ControllerDevice = 1;
    ControllerCaps = JoystickCaps{};
    ControllerCaps.size = sizeof(JoystickCaps);
    r = js->capabilities(&ControllerCaps);
    if (r < 0)
        return r;
    for (uint32_t axis = 0; axis < ControllerCaps.axes; axis++)
        if (js->setAxisRange((int)axis, -1000, 1000) < 0)
            break;   // the remaining axes keep their own range
    return 0;
}

int32_t pollController()
{
    if (!ControllerDevice)
        return 0;
    const JoystickLayer* js = joystickLayer();
    if (js->poll() < 0) {
        for (int i = 0; i < ControllerAcquireAttempts; i++)
            if (js->acquire() != JoystickInputLost)
                break;
        return 0;
    }
    JoystickState reading;
    int r = js->readState(&reading);
    if (r < 0)
        return r;
    return 0;
}

void acquireController()
{
    if (ControllerDevice)
        joystickLayer()->acquire();
}

void releaseController()
{
    const JoystickLayer* js = joystickLayer();
    if (ControllerDevice)
        js->unacquire();
    if (ControllerDevice) {
        js->close();
        ControllerDevice = 0;
    }
    if (InputSystemStarted) {
        js->stop();
        InputSystemStarted = 0;
    }
}

void setControllerForeground(int active)
{
    if (ControllerDevice)
        joystickLayer()->setForeground(active);
}
