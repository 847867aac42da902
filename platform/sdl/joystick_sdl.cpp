// Game controllers through SDL's joystick layer. The exclusive hold is the
// kernel's: the controller's event device is grabbed with EVIOCGRAB, so no
// other program receives its input while the game window is active.
//
// The grab is taken on a descriptor of our own, and a grab keeps events from
// every other descriptor, SDL's included: while held, the readings stand
// where they were when the hold began. Nothing in the game uses a reading;
// what matters, that a reading fails once the controller is gone, still
// holds, since SDL learns of a removal from the device's hang-up and from
// its hot-plug watch, not from the events the grab withholds.
#include "platform/joystick.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

struct AxisRange {
    int32_t minimum, maximum;
};

static int InputStarted = 0;
static SDL_Joystick* OpenJoystick = nullptr;
static int GrabFd = -1;
static int Held = 0;
static int Foreground = 0;
static AxisRange AxisRanges[JoystickMaxAxes];

static int sdlStart()
{
    if (InputStarted)
        return JoystickOk;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return JoystickFailed;
    InputStarted = 1;
    return JoystickOk;
}

static void sdlStop()
{
    if (InputStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    InputStarted = 0;
}

static int sdlOpenFirst(void*)
{
    if (!InputStarted)
        return JoystickFailed;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && !OpenJoystick; i++)
        OpenJoystick = SDL_JoystickOpen(i);
    if (!OpenJoystick)
        return JoystickNoDevice;
    for (AxisRange& r : AxisRanges)
        r = AxisRange{-32768, 32767};
    return JoystickOk;
}

static int sdlCapabilities(JoystickCaps* caps)
{
    if (!OpenJoystick || !caps || caps->size != sizeof(JoystickCaps))
        return JoystickFailed;
    caps->flags = SDL_JoystickGetAttached(OpenJoystick) ? 1 : 0;
    caps->deviceType = (uint32_t)SDL_JoystickGetType(OpenJoystick);
    caps->axes = (uint32_t)SDL_JoystickNumAxes(OpenJoystick);
    caps->buttons = (uint32_t)SDL_JoystickNumButtons(OpenJoystick);
    caps->povs = (uint32_t)SDL_JoystickNumHats(OpenJoystick);
    return JoystickOk;
}

static int sdlSetAxisRange(int axis, int32_t minimum, int32_t maximum)
{
    if (!OpenJoystick || axis < 0 || axis >= JoystickMaxAxes || minimum >= maximum)
        return JoystickFailed;
    AxisRanges[axis] = AxisRange{minimum, maximum};
    return JoystickOk;
}

static int sdlAcquire()
{
    if (!OpenJoystick)
        return JoystickFailed;
    if (!Foreground)
        return JoystickNotForeground;
    if (Held)
        return JoystickOk;
    if (!SDL_JoystickGetAttached(OpenJoystick))
        return JoystickInputLost;
    const char* path = SDL_JoystickPath(OpenJoystick);
    if (path && strncmp(path, "/dev/input/", 11) == 0) {
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return (errno == EINTR || errno == EAGAIN) ? JoystickInputLost : JoystickFailed;
        if (ioctl(fd, EVIOCGRAB, 1) != 0) {
            int e = errno;
            close(fd);
            return e == EBUSY ? JoystickOtherHolds : JoystickFailed;
        }
        GrabFd = fd;
    }
    // A controller that is not an event device (no path) is held without a
    // grab: nothing else on the system can be kept from it.
    Held = 1;
    return JoystickOk;
}

static void sdlUnacquire()
{
    if (GrabFd >= 0) {
        ioctl(GrabFd, EVIOCGRAB, 0);
        close(GrabFd);
        GrabFd = -1;
    }
    Held = 0;
}

static int sdlPoll()
{
    if (!OpenJoystick || !Held)
        return JoystickNotAcquired;
    SDL_JoystickUpdate();
    return JoystickOk;
}

static int32_t scaleAxis(int16_t raw, AxisRange r)
{
    int64_t span = (int64_t)r.maximum - r.minimum;
    return (int32_t)(r.minimum + ((int64_t)raw + 32768) * span / 65535);
}

static int sdlReadState(JoystickState* state)
{
    if (!OpenJoystick || !Held)
        return JoystickNotAcquired;
    if (!SDL_JoystickGetAttached(OpenJoystick))
        return JoystickInputLost;
    memset(state, 0, sizeof *state);
    int axes = SDL_JoystickNumAxes(OpenJoystick);
    for (int i = 0; i < axes && i < JoystickMaxAxes; i++)
        state->axes[i] = scaleAxis(SDL_JoystickGetAxis(OpenJoystick, i), AxisRanges[i]);
    int hats = SDL_JoystickNumHats(OpenJoystick);
    for (int i = 0; i < 4; i++) {
        state->povs[i] = -1;
        if (i >= hats)
            continue;
        static const int32_t Angles[16] = {-1, 0, 9000, 4500, 18000, -1, 13500, -1,
                                           27000, 31500, -1, -1, 22500, -1, -1, -1};
        state->povs[i] = Angles[SDL_JoystickGetHat(OpenJoystick, i) & 15];
    }
    int buttons = SDL_JoystickNumButtons(OpenJoystick);
    for (int i = 0; i < buttons && i < JoystickMaxButtons; i++)
        state->buttons[i] = SDL_JoystickGetButton(OpenJoystick, i) ? 0x80 : 0;
    return JoystickOk;
}

static void sdlClose()
{
    sdlUnacquire();
    if (OpenJoystick)
        SDL_JoystickClose(OpenJoystick);
    OpenJoystick = nullptr;
}

static void sdlSetForeground(int active)
{
    Foreground = active;
    if (!active)
        sdlUnacquire();
}

const JoystickLayer SystemJoystickLayer = {
    sdlStart, sdlStop, sdlOpenFirst, sdlCapabilities, sdlSetAxisRange, sdlAcquire,
    sdlUnacquire, sdlPoll, sdlReadState, sdlClose, sdlSetForeground,
};
