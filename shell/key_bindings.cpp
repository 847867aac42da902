// The table of game actions: the modes they belong to, their names in the
// settings file and their default keys, with the key the player gave each.
// The best scores and the final score share the announcements' actions.
#include "shell/key_bindings.h"

#include "platform/keymap.h"
#include "shell/key_names.h"
#include "shell/modes.h"

#include <cstdio>
#include <cstring>

// A code no handler of any mode takes (no window layer hands it over):
// what a default key the player moved to another action becomes.
constexpr int KeyGivenAway = 0;

struct KeyAction {
    const char* name;
    int32_t modes[2];   // the modes it belongs to; -1 for none
    int defaultKey;
};

static const KeyAction Actions[] = {
    {"intro.skip", {ModeIntro, -1}, KeyCtrl},
    {"menu.previous", {ModeMenu, -1}, KeyUp},
    {"menu.next", {ModeMenu, -1}, KeyDown},
    {"menu.choose", {ModeMenu, -1}, KeyEnter},
    {"menu.quit", {ModeMenu, -1}, KeyEsc},
    {"match.left", {ModePlaying, -1}, KeyLeft},
    {"match.right", {ModePlaying, -1}, KeyRight},
    {"match.swing", {ModePlaying, -1}, KeyCtrl},
    {"match.end", {ModePlaying, -1}, KeyEsc},
    {"gameover.skip", {ModeGameOver, -1}, KeyCtrl},
    {"scores.previous", {ModeTopScores, ModeFinalScore}, KeyUp},
    {"scores.next", {ModeTopScores, ModeFinalScore}, KeyDown},
    {"scores.cut", {ModeTopScores, ModeFinalScore}, KeyEnter},
    {"scores.back", {ModeTopScores, ModeFinalScore}, KeyEsc},
    {"learn.previous", {ModeLearnSounds, -1}, KeyUp},
    {"learn.next", {ModeLearnSounds, -1}, KeyDown},
    {"learn.play", {ModeLearnSounds, -1}, KeyEnter},
    {"learn.back", {ModeLearnSounds, -1}, KeyEsc},
    {"send.yes", {ModeSendScore, -1}, KeyY},
    {"send.no", {ModeSendScore, -1}, KeyN},
    {"send.cancel", {ModeSendScore, -1}, KeyEsc},
};
constexpr int ActionCount = (int)(sizeof Actions / sizeof Actions[0]);

static int Keys[ActionCount];
static bool KeysSet = false;

static void ensureKeys()
{
    if (KeysSet)
        return;
    for (int i = 0; i < ActionCount; i++)
        Keys[i] = Actions[i].defaultKey;
    KeysSet = true;
}

static bool inMode(const KeyAction& a, int mode)
{
    return a.modes[0] == mode || a.modes[1] == mode;
}

static bool shareMode(const KeyAction& a, const KeyAction& b)
{
    for (int32_t m : a.modes)
        if (m >= 0 && inMode(b, m))
            return true;
    return false;
}

int keyBindingsTranslate(int mode, int vk)
{
    ensureKeys();
    bool givenAway = false;
    for (int i = 0; i < ActionCount; i++) {
        if (!inMode(Actions[i], mode))
            continue;
        if (Keys[i] == vk)
            return Actions[i].defaultKey;
        if (Actions[i].defaultKey == vk)
            givenAway = true;
    }
    return givenAway ? KeyGivenAway : vk;
}

int keyActionCount()
{
    return ActionCount;
}

const char* keyActionName(int action)
{
    return action >= 0 && action < ActionCount ? Actions[action].name : nullptr;
}

int keyActionDefault(int action)
{
    return action >= 0 && action < ActionCount ? Actions[action].defaultKey : 0;
}

int keyActionKey(int action)
{
    ensureKeys();
    return action >= 0 && action < ActionCount ? Keys[action] : 0;
}

int keyActionOfName(const char* name)
{
    for (int i = 0; i < ActionCount; i++)
        if (name && strcmp(Actions[i].name, name) == 0)
            return i;
    return -1;
}

int keyBindingsTake(const int* keys, char* why, int whySize)
{
    ensureKeys();
    int next[ActionCount];
    for (int i = 0; i < ActionCount; i++)
        next[i] = keys[i] ? keys[i] : Actions[i].defaultKey;
    for (int i = 0; i < ActionCount; i++) {
        if (next[i] < 0) {
            snprintf(why, whySize, "%s would have no key", Actions[i].name);
            return 0;
        }
        for (int j = 0; j < i; j++)
            if (next[j] == next[i] && shareMode(Actions[i], Actions[j])) {
                snprintf(why, whySize, "%s and %s would both be %s", Actions[j].name, Actions[i].name,
                         keyNameOf(next[i]));
                return 0;
            }
    }
    memcpy(Keys, next, sizeof Keys);
    int own[ActionCount], count = 0;
    for (int i = 0; i < ActionCount; i++)
        if (Keys[i] != Actions[i].defaultKey)
            own[count++] = Keys[i];
    keymapSetPlayerKeys(own, count);
    return 1;
}

void resetKeyBindings()
{
    KeysSet = false;
    ensureKeys();
    keymapSetPlayerKeys(nullptr, 0);
}
