// The table of key names: every key the window layers hand to the game
// (platform/keymap.h) that a player may give an action. Alt and F10 are not
// here: a key held with Alt, and F10, are the window's own.
#include "shell/key_names.h"

#include "sound/ascii_case.h"

#include "platform/keymap.h"

#include <cstdio>
#include <cstdlib>

struct KeyName {
    const char* name;
    int vk;
};

static const KeyName KeyNames[] = {
    {"Enter", VkReturn}, {"Esc", VkEscape}, {"Escape", VkEscape}, {"Ctrl", VkControl},
    {"Control", VkControl}, {"Shift", VkShift}, {"Space", VkSpace}, {"Tab", VkTab},
    {"Backspace", VkBack}, {"Left", VkLeft}, {"Right", VkRight}, {"Up", VkUp}, {"Down", VkDown},
    {"Home", VkHome}, {"End", VkEnd}, {"PageUp", VkPrior}, {"PageDown", VkNext},
    {"Insert", VkInsert}, {"Delete", VkDelete}, {"Pause", VkPause}, {"Menu", VkApps},
    {"NumpadMultiply", VkMultiply}, {"NumpadAdd", VkAdd}, {"NumpadSubtract", VkSubtract},
    {"NumpadDecimal", VkDecimal}, {"NumpadDivide", VkDivide},
    {"Semicolon", 186}, {"Equals", 187}, {"Comma", 188}, {"Minus", 189}, {"Period", 190},
    {"Slash", 191}, {"Backquote", 192}, {"LeftBracket", 219}, {"Backslash", 220},
    {"RightBracket", 221}, {"Quote", 222},
};

int keyCodeOfName(const char* name)
{
    if (!name || !name[0])
        return 0;
    if (!name[1]) {
        char c = name[0];
        if (c >= 'a' && c <= 'z')
            return 'A' + (c - 'a');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
        return 0;
    }
    if ((name[0] == 'F' || name[0] == 'f') && name[1] >= '1' && name[1] <= '9') {
        char* end = nullptr;
        long n = strtol(name + 1, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 24 && n != 10)
            return VkF1 + (int)n - 1;
        return 0;
    }
    if (sameIgnoringCase(name, "Numpad", 6) && name[6] >= '0' && name[6] <= '9' && !name[7])
        return VkNumpad0 + (name[6] - '0');
    for (const KeyName& k : KeyNames)
        if (sameIgnoringCase(k.name, name, -1))
            return k.vk;
    return 0;
}

const char* keyNameOf(int vk)
{
    static char single[2];
    static char function[4];
    static char numpad[8];
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        single[0] = (char)vk;
        single[1] = '\0';
        return single;
    }
    if (vk >= VkF1 && vk < VkF1 + 24) {
        snprintf(function, sizeof function, "F%d", vk - VkF1 + 1);
        return function;
    }
    if (vk >= VkNumpad0 && vk <= VkNumpad0 + 9) {
        snprintf(numpad, sizeof numpad, "Numpad%d", vk - VkNumpad0);
        return numpad;
    }
    for (const KeyName& k : KeyNames)
        if (k.vk == vk)
            return k.name;
    return "?";
}
