// The names of keys in the settings file ("Ctrl", "Space", "F5", "J", ...)
// and their virtual-key codes (platform/keymap.h).
#pragma once

// The code of a key name (letter case aside), or 0 for a name of no key.
int keyCodeOfName(const char* name);
// The name of a code, or "?" for one without a name.
const char* keyNameOf(int vk);
