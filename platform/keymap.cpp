// The rule that makes a key press a game key or a system key, the same for
// every window layer (see keymap.h).
#include "platform/keymap.h"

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
