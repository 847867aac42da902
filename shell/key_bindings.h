// The player's own keys: each game action of each mode has one key, by
// default the key the game has always used. A key press is turned into the
// key its action has by default before it reaches the mode's handler, so
// the handlers keep their own keys.
#pragma once

// The key the handler of the current mode receives for a key pressed: the
// default key of the action the pressed key has in that mode; for a default
// key that the player gave away, a key no handler takes; any other key as
// it is. With the defaults every key comes out as it went in.
int keyBindingsTranslate(int mode, int vk);

// The actions, by name ("match.swing") and row.
int keyActionCount();
const char* keyActionName(int action);
int keyActionDefault(int action);
int keyActionKey(int action);
// The row of an action name, or -1.
int keyActionOfName(const char* name);

// A whole mapping to check and take: keys[i] for action i, 0 for an action
// the player left as it was. Refused when an action would have no key or two
// actions of a mode would share one: 0, with the reason in why, and the keys
// as they were. Returns 1 when taken.
int keyBindingsTake(const int* keys, char* why, int whySize);
// Every action back to its default key.
void resetKeyBindings();
