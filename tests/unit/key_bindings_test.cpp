// The player's own keys: a key of the player's reaches the mode's handler as
// the action's default key, a default key given away reaches it as no key,
// every other key as it is; mappings that leave an action without a key or
// give two actions of a mode one key are refused whole.
#include "menus/main_menu.h"
#include "platform/keymap.h"
#include "shell/key_bindings.h"
#include "shell/key_names.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A mapping of action names to key names, the rest left as they are.
bool take(std::initializer_list<std::pair<const char*, const char*>> pairs, std::string* why = nullptr)
{
    int keys[64] = {};
    for (const auto& p : pairs) {
        int action = keyActionOfName(p.first);
        EXPECT_GE(action, 0) << p.first;
        keys[action] = p.second ? keyCodeOfName(p.second) : -1;
    }
    char reason[200] = "";
    bool taken = keyBindingsTake(keys, reason, sizeof reason) == 1;
    if (why)
        *why = reason;
    return taken;
}

}  // namespace

TEST(KeyBindings, TheDefaultsPassEveryKeyThrough)
{
    for (int mode : {ModeIntro, ModeMenu, ModePlaying, ModeGameOver, ModeTopScores, ModeFinalScore,
                     ModeLearnSounds, ModeSendScore, ModeTestSpeakers})
        for (int vk = 1; vk < 256; vk++) {
            EXPECT_EQ(vk, keyBindingsTranslate(mode, vk)) << mode << " " << vk;
        }
}

TEST(KeyBindings, APlayersKeyBecomesTheActionsOwn)
{
    ASSERT_TRUE(take({{"match.swing", "Space"}, {"menu.next", "J"}, {"scores.back", "Backspace"}}));
    EXPECT_EQ(KeyCtrl, keyBindingsTranslate(ModePlaying, ' '));
    EXPECT_EQ(0, keyBindingsTranslate(ModePlaying, KeyCtrl)) << "given away: no key";
    EXPECT_EQ(KeyCtrl, keyBindingsTranslate(ModeIntro, KeyCtrl)) << "another mode keeps its own";
    EXPECT_EQ(KeyDown, keyBindingsTranslate(ModeMenu, 'J'));
    EXPECT_EQ(0, keyBindingsTranslate(ModeMenu, KeyDown));
    EXPECT_EQ(KeyEsc, keyBindingsTranslate(ModeTopScores, 8));
    EXPECT_EQ(KeyEsc, keyBindingsTranslate(ModeFinalScore, 8));
    EXPECT_EQ('J', keyBindingsTranslate(ModePlaying, 'J')) << "not a key of that mode";
    // The window layers learn the player's keys (a browser keeps its own
    // action from them), and no others.
    for (int vk : {(int)' ', (int)'J', 8})
        EXPECT_TRUE(keymapIsPlayerKey(vk)) << vk;
    for (int vk : {KeyCtrl, KeyDown, (int)'K', 0, 300})
        EXPECT_FALSE(keymapIsPlayerKey(vk)) << vk;
    resetKeyBindings();
    EXPECT_FALSE(keymapIsPlayerKey(' '));
}

TEST(KeyBindings, ClashesAndMissingKeysAreRefusedWhole)
{
    std::string why;
    EXPECT_FALSE(take({{"menu.next", "J"}, {"menu.choose", "J"}}, &why));
    EXPECT_EQ("menu.next and menu.choose would both be J", why);
    EXPECT_FALSE(take({{"match.swing", "Left"}}, &why));
    EXPECT_EQ("match.left and match.swing would both be Left", why);
    EXPECT_FALSE(take({{"send.no", nullptr}}, &why));
    EXPECT_EQ("send.no would have no key", why);
    EXPECT_FALSE(take({{"scores.next", "Enter"}}, &why)) << "shared by the best and the final scores";
    // Nothing of a refused mapping is kept; the same key in two modes is fine.
    for (int a = 0; a < keyActionCount(); a++)
        EXPECT_EQ(keyActionDefault(a), keyActionKey(a)) << keyActionName(a);
    EXPECT_TRUE(take({{"intro.skip", "Space"}, {"match.swing", "Space"}, {"gameover.skip", "Space"}}));
}

TEST(KeyBindings, TheMenuIsDrivenWithThePlayersKeys)
{
    std::string dir = makeTempGameDir();
    ASSERT_EQ(1, startHeadlessSound());
    ASSERT_GE(enterMenuForTest(), 0);
    ASSERT_TRUE(take({{"menu.next", "J"}, {"menu.previous", "K"}}));
    int start = MenuIndex;
    EXPECT_EQ(1, routeKeyDown(KeyDown));
    EXPECT_EQ(start, MenuIndex) << "Down was given away";
    EXPECT_EQ(1, routeKeyDown('J'));
    EXPECT_EQ(MenuStartGame, MenuIndex);
    EXPECT_EQ(1, routeKeyDown('J'));
    EXPECT_EQ(1, routeKeyDown('K'));
    EXPECT_EQ(MenuStartGame, MenuIndex);
    releaseMenuClips();
    removeDir(dir);
}

TEST(KeyNames, EveryNameGoesBothWays)
{
    EXPECT_EQ(' ', keyCodeOfName("space"));
    EXPECT_EQ('J', keyCodeOfName("j"));
    EXPECT_EQ(112 + 4, keyCodeOfName("F5"));
    EXPECT_EQ(0, keyCodeOfName("F10")) << "the window's own";
    EXPECT_EQ(0, keyCodeOfName("F25"));
    EXPECT_EQ(0, keyCodeOfName("Alt"));
    EXPECT_EQ(0, keyCodeOfName(""));
    for (int vk = 1; vk < 256; vk++) {
        const char* name = keyNameOf(vk);
        if (strcmp(name, "?") != 0 && vk != 121) {  // F10 has a name but is the window's own
            EXPECT_EQ(vk, keyCodeOfName(name)) << name;
        }
    }
}
