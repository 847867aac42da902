// Game controllers (platform/joystick.h) through DirectInput 8: the first
// attached game controller, held exclusively while the game window is in
// the foreground (DISCL_EXCLUSIVE | DISCL_FOREGROUND), so no other program
// receives its input meanwhile, and released when the window goes to the
// background or the game ends. DirectInput's own answers map one to one
// onto the contract's results.
#include "platform/joystick.h"

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include <cstring>

static IDirectInput8W* Input = nullptr;
static IDirectInputDevice8W* Controller = nullptr;
static HWND Owner = nullptr;

static int resultOf(HRESULT hr)
{
    if (hr == DI_OK || hr == S_FALSE)   // S_FALSE: already held, or nothing new to read
        return JoystickOk;
    if (hr == (HRESULT)DIERR_NOTACQUIRED)
        return JoystickNotAcquired;
    if (hr == (HRESULT)DIERR_INPUTLOST || hr == (HRESULT)DIERR_UNPLUGGED)
        return JoystickInputLost;
    if (hr == (HRESULT)DIERR_OTHERAPPHASPRIO)
        // The one answer for both: a window in the background, or another
        // program holding the controller exclusively.
        return GetForegroundWindow() == Owner ? JoystickOtherHolds : JoystickNotForeground;
    return JoystickFailed;
}

static int diStart()
{
    if (Input)
        return JoystickOk;
    HRESULT hr = DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    (void**)&Input, nullptr);
    return SUCCEEDED(hr) ? JoystickOk : JoystickFailed;
}

static void diStop()
{
    if (Input)
        Input->Release();
    Input = nullptr;
}

static BOOL CALLBACK takeFirst(LPCDIDEVICEINSTANCEW device, LPVOID found)
{
    *(GUID*)found = device->guidInstance;
    return DIENUM_STOP;
}

static int diOpenFirst(void* window)
{
    if (!Input)
        return JoystickFailed;
    GUID first;
    memset(&first, 0, sizeof first);
    GUID none = first;
    if (FAILED(Input->EnumDevices(DI8DEVCLASS_GAMECTRL, takeFirst, &first, DIEDFL_ATTACHEDONLY)))
        return JoystickFailed;
    if (memcmp(&first, &none, sizeof first) == 0)
        return JoystickNoDevice;
    if (FAILED(Input->CreateDevice(first, &Controller, nullptr)))
        return JoystickNoDevice;
    Owner = (HWND)window;
    if (FAILED(Controller->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(Controller->SetCooperativeLevel(Owner, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
        Controller->Release();
        Controller = nullptr;
        return JoystickFailed;
    }
    return JoystickOk;
}

static int diCapabilities(JoystickCaps* caps)
{
    if (!Controller || !caps || caps->size != sizeof(JoystickCaps))
        return JoystickFailed;
    static_assert(sizeof(DIDEVCAPS) == sizeof(JoystickCaps));
    DIDEVCAPS dc;
    dc.dwSize = sizeof dc;
    HRESULT hr = Controller->GetCapabilities(&dc);
    if (FAILED(hr))
        return resultOf(hr);
    memcpy(caps, &dc, sizeof dc);
    return JoystickOk;
}

// The axes of DIJOYSTATE2 in the order of JoystickState's.
static const DWORD AxisOffsets[JoystickMaxAxes] = {
    DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ, DIJOFS_SLIDER(0), DIJOFS_SLIDER(1),
};

static int diSetAxisRange(int axis, int32_t minimum, int32_t maximum)
{
    if (!Controller || axis < 0 || axis >= JoystickMaxAxes || minimum >= maximum)
        return JoystickFailed;
    DIPROPRANGE range;
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwObj = AxisOffsets[axis];
    range.diph.dwHow = DIPH_BYOFFSET;
    range.lMin = minimum;
    range.lMax = maximum;
    HRESULT hr = Controller->SetProperty(DIPROP_RANGE, &range.diph);
    // A controller without this axis has nothing to set.
    return SUCCEEDED(hr) || hr == (HRESULT)DIERR_OBJECTNOTFOUND ? JoystickOk : resultOf(hr);
}

static int diAcquire()
{
    return Controller ? resultOf(Controller->Acquire()) : JoystickFailed;
}

static void diUnacquire()
{
    if (Controller)
        Controller->Unacquire();
}

static int diPoll()
{
    return Controller ? resultOf(Controller->Poll()) : JoystickNotAcquired;
}

static int diReadState(JoystickState* state)
{
    if (!Controller)
        return JoystickNotAcquired;
    DIJOYSTATE2 raw;
    HRESULT hr = Controller->GetDeviceState(sizeof raw, &raw);
    if (FAILED(hr))
        return resultOf(hr);
    memset(state, 0, sizeof *state);
    const LONG axes[JoystickMaxAxes] = {raw.lX, raw.lY, raw.lZ, raw.lRx, raw.lRy, raw.lRz, raw.rglSlider[0],
                                        raw.rglSlider[1]};
    for (int i = 0; i < JoystickMaxAxes; i++)
        state->axes[i] = axes[i];
    for (int i = 0; i < 4; i++)
        state->povs[i] = LOWORD(raw.rgdwPOV[i]) == 0xFFFF ? -1 : (int32_t)raw.rgdwPOV[i];
    memcpy(state->buttons, raw.rgbButtons, JoystickMaxButtons);
    return JoystickOk;
}

static void diClose()
{
    if (Controller) {
        Controller->Unacquire();
        Controller->Release();
    }
    Controller = nullptr;
}

static void diSetForeground(int active)
{
    if (!active)
        diUnacquire();
}

const JoystickLayer SystemJoystickLayer = {
    diStart, diStop, diOpenFirst, diCapabilities, diSetAxisRange, diAcquire,
    diUnacquire, diPoll, diReadState, diClose, diSetForeground,
};
