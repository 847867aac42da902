// The keyboard of the SDL window layer: SDL key codes (layout-mapped
// symbols) to the virtual-key codes the game takes.
#include "platform/sdl/keymap_sdl.h"

#include <SDL.h>

// Turns an SDL key code and its modifier bits into a virtual-key code, and that into a
// WindowEvent. virtualKeyOf first maps the contiguous ranges by arithmetic, then the keypad keys
// that depend on Num Lock, and last searches KeyTable in order. A key found nowhere gives 0, which
// keyEventOf passes on like any other code.
struct KeyMapping {
    SDL_Keycode key;
    int vk;
};

// Every key without a rule of its own below. Keypad digits depend on Num
// Lock and are handled apart.
static const KeyMapping KeyTable[] = {
    {SDLK_BACKSPACE, VkBack}, {SDLK_TAB, VkTab}, {SDLK_CLEAR, VkClear}, {SDLK_RETURN, VkReturn},
    {SDLK_RETURN2, VkReturn}, {SDLK_KP_ENTER, VkReturn}, {SDLK_LSHIFT, VkShift}, {SDLK_RSHIFT, VkShift},
    {SDLK_LCTRL, VkControl}, {SDLK_RCTRL, VkControl}, {SDLK_LALT, VkMenu}, {SDLK_RALT, VkMenu},
    {SDLK_PAUSE, VkPause}, {SDLK_CAPSLOCK, VkCapital}, {SDLK_ESCAPE, VkEscape}, {SDLK_SPACE, VkSpace},
    {SDLK_PAGEUP, VkPrior}, {SDLK_PAGEDOWN, VkNext}, {SDLK_END, VkEnd}, {SDLK_HOME, VkHome},
    {SDLK_LEFT, VkLeft}, {SDLK_UP, VkUp}, {SDLK_RIGHT, VkRight}, {SDLK_DOWN, VkDown},
    {SDLK_PRINTSCREEN, VkSnapshot}, {SDLK_INSERT, VkInsert}, {SDLK_DELETE, VkDelete},
    {SDLK_LGUI, VkLeftWin}, {SDLK_RGUI, VkRightWin}, {SDLK_APPLICATION, VkApps},
    {SDLK_KP_MULTIPLY, VkMultiply}, {SDLK_KP_PLUS, VkAdd}, {SDLK_KP_MINUS, VkSubtract},
    {SDLK_KP_DIVIDE, VkDivide}, {SDLK_NUMLOCKCLEAR, VkNumLock}, {SDLK_SCROLLLOCK, VkScroll},
    {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187}, {SDLK_COMMA, 188}, {SDLK_MINUS, 189},
    {SDLK_PERIOD, 190}, {SDLK_SLASH, 191}, {SDLK_BACKQUOTE, 192}, {SDLK_LEFTBRACKET, 219},
    {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222}, {SDLK_LESS, 226},
};

// The keypad with Num Lock off: its second labels.
static const int KeypadNavigation[10] = {VkInsert, VkEnd, VkDown, VkNext, VkLeft,
                                         VkClear, VkRight, VkHome, VkUp, VkPrior};

// The digit, or -1 for any other key. SDL places keypad 0 after keypad 9, so subtracting SDLK_KP_0
// would not give the digit.
static int keypadDigit(SDL_Keycode key)
{
    switch (key) {
    case SDLK_KP_0: return 0;
    case SDLK_KP_1: return 1;
    case SDLK_KP_2: return 2;
    case SDLK_KP_3: return 3;
    case SDLK_KP_4: return 4;
    case SDLK_KP_5: return 5;
    case SDLK_KP_6: return 6;
    case SDLK_KP_7: return 7;
    case SDLK_KP_8: return 8;
    case SDLK_KP_9: return 9;
    default: return -1;
    }
}

int virtualKeyOf(int32_t sdlKeycode, uint16_t mods)
{
    SDL_Keycode key = sdlKeycode;
    // SDL's letter codes are lowercase ASCII, the results uppercase: SDLK_c (99) gives 'A' + 2 =
    // 67.
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VkF1 + (key - SDLK_F1);
    // SDL's codes for F13 to F24 do not follow on from F12, so this block has its own base: F14
    // gives VkF1 + 13.
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return VkF1 + 12 + (key - SDLK_F13);
    int digit = keypadDigit(key);
    // Keypad 7 gives VkNumpad0 + 7 with Num Lock on and VkHome with it off.
    if (digit >= 0)
        return (mods & KeyModNum) ? VkNumpad0 + digit : KeypadNavigation[digit];
    if (key == SDLK_KP_PERIOD)
        return (mods & KeyModNum) ? VkDecimal : VkDelete;
    for (const KeyMapping& m : KeyTable)
        if (m.key == key)
            return m.vk;
    return 0;
}

WindowEvent keyEventOf(int32_t sdlKeycode, uint16_t mods, bool down)
{
    return keyEventOfVirtualKey(virtualKeyOf(sdlKeycode, mods), mods, down);
}

// These masks equal SDL's, so SDL's modifier bits serve as mods without conversion; a difference
// stops the build.
static_assert(KeyModShift == KMOD_SHIFT && KeyModCtrl == KMOD_CTRL && KeyModAlt == KMOD_ALT &&
              KeyModNum == KMOD_NUM);
