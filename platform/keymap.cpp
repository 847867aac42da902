// The rule that makes a key press a game key or a system key, the same for
// every window layer, and the player's own keys (see keymap.h).
#include "platform/keymap.h"

// One flag per virtual-key code (they are below 256).
static bool PlayerKeys[256];

WindowEvent keyEventOfVirtualKey(int vk, uint16_t mods, bool down)
{
    if (vk == 0)
        return WindowEvent{WindowEventKind::None, 0};
    bool system = (mods & KeyModAlt) != 0 || (vk == VkF10 && (mods & KeyModCtrl) == 0);
    WindowEventKind kind;
    if (system)
        kind = down ? WindowEventKind::SystemKeyDown : WindowEventKind::SystemKeyUp;
    else
        kind = down ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
    return WindowEvent{kind, vk};
}

void keymapSetPlayerKeys(const int* vks, int count)
{
    for (bool& k : PlayerKeys)
        k = false;
    for (int i = 0; i < count; i++)
        if (vks[i] > 0 && vks[i] < 256)
            PlayerKeys[vks[i]] = true;
}

int keymapIsPlayerKey(int vk)
{
    return vk > 0 && vk < 256 && PlayerKeys[vk];
}
