// Game controllers as the shell sees them: a small set of operations in the
// shape of an exclusive, foreground-only input device. The program installs
// the system's one (on Linux SDL's, its event devices grabbed with EVIOCGRAB
// while held); the tests install a fake.
//
// Results: JoystickOk (0) or a negative code.
#pragma once

#include <cstdint>

constexpr int JoystickOk = 0;
constexpr int JoystickFailed = -1;          // a call that cannot work at all
constexpr int JoystickNoDevice = -2;        // nothing attached that opens
constexpr int JoystickNotAcquired = -3;     // the device is not held
constexpr int JoystickInputLost = -4;       // the hold was lost; asking again may work
constexpr int JoystickNotForeground = -5;   // the window is not active: no hold possible
constexpr int JoystickOtherHolds = -6;      // another program holds it exclusively

constexpr int JoystickMaxAxes = 8;
constexpr int JoystickMaxButtons = 128;

struct JoystickCaps {
    uint32_t size;   // 44
    uint32_t flags;
    uint32_t deviceType;
    uint32_t axes;
    uint32_t buttons;
    uint32_t povs;
    uint32_t reserved[5];
};
static_assert(sizeof(JoystickCaps) == 44);

// One reading: axes in the range set for each, point-of-view hats in
// hundredths of a degree (-1 centred), buttons 0x80 when pressed.
struct JoystickState {
    int32_t axes[JoystickMaxAxes];
    int32_t povs[4];
    uint8_t buttons[JoystickMaxButtons];
};

struct JoystickLayer {
    int (*start)();                            // the input system
    void (*stop)();
    int (*openFirst)(void* window);            // the first attached controller that opens
    int (*capabilities)(JoystickCaps* caps);
    int (*setAxisRange)(int axis, int32_t minimum, int32_t maximum);
    int (*acquire)();                          // take the exclusive hold
    void (*unacquire)();
    int (*poll)();                             // JoystickNotAcquired unless held
    int (*readState)(JoystickState* state);
    void (*close)();                           // the device
    // The window became active (1) or went to the background (0); the
    // background takes the hold away.
    void (*setForeground)(int active);
};

// The system's own controllers, one per platform (SDL's on Linux).
extern const JoystickLayer SystemJoystickLayer;

const JoystickLayer* joystickLayer();
void useJoystickLayer(const JoystickLayer* layer);
