// The keyboard: every key's virtual-key code, which presses are system keys,
// and what reaches the game through the main window.
#include "platform/sdl/keymap_sdl.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "menus/main_menu.h"
#include "shell/about_box.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "shell/startup.h"
#include "support/shell_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// SDL key codes as the window system reports them.
constexpr int32_t SdlLeft = 0x40000050, SdlRight = 0x4000004F, SdlUp = 0x40000052,
                  SdlDown = 0x40000051, SdlLCtrl = 0x400000E0, SdlRCtrl = 0x400000E4,
                  SdlLShift = 0x400000E1, SdlRShift = 0x400000E5, SdlLAlt = 0x400000E2,
                  SdlF1 = 0x4000003A, SdlF4 = 0x4000003D, SdlF10 = 0x40000043,
                  SdlF12 = 0x40000045, SdlKpEnter = 0x40000058, SdlKp8 = 0x40000060,
                  SdlKp2 = 0x4000005A, SdlKpPeriod = 0x40000063, SdlHome = 0x4000004A,
                  SdlPageDown = 0x4000004E, SdlDelete = 0x7F, SdlInsert = 0x40000049,
                  SdlUnknown = 0x40000101;
// One bit each, so a row can hold several at once with |.
constexpr uint16_t ModLAlt = 0x0100, ModRAlt = 0x0200, ModLCtrl = 0x0040, ModNum = 0x1000;

TEST(Keymap, EveryKeyHasItsVirtualKeyCode)
{
    // Letters map to their capitals, so 'a' (97) gives 65, and holding Ctrl does not change that.
    // Keypad keys depend on Num Lock: keypad 8 is Up (38) without it and 104 with it. Left and
    // right Ctrl share 17, and both Enter keys share 13. A key with no mapping gives 0.
    struct Row {
        int32_t key;
        uint16_t mods;
        int vk;
    } rows[] = {
        {'a', 0, 65},          {'z', 0, 90},         {'y', 0, 89},          {'n', 0, 78},
        {'0', 0, 48},          {'9', 0, 57},         {'\r', 0, 13},         {SdlKpEnter, 0, 13},
        {27, 0, 27},           {' ', 0, 32},         {'\b', 0, 8},          {'\t', 0, 9},
        {SdlLCtrl, 0, 17},     {SdlRCtrl, 0, 17},    {SdlLShift, 0, 16},    {SdlRShift, 0, 16},
        {SdlLeft, 0, 37},      {SdlUp, 0, 38},       {SdlRight, 0, 39},     {SdlDown, 0, 40},
        {SdlF1, 0, 112},       {SdlF12, 0, 123},     {SdlHome, 0, 36},      {SdlPageDown, 0, 34},
        {SdlInsert, 0, 45},    {SdlDelete, 0, 46},   {';', 0, 186},         {'/', 0, 191},
        {SdlKp8, 0, 38},       {SdlKp2, 0, 40},      {SdlKp8, ModNum, 104}, {SdlKpPeriod, ModNum, 110},
        {SdlKpPeriod, 0, 46},  {'a', ModLCtrl, 65},  {SdlUnknown, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "key 0x" << r.key << " mods 0x" << r.mods);
        EXPECT_EQ(virtualKeyOf(r.key, r.mods), r.vk);
    }
}

TEST(Keymap, KeysHeldWithAltAndF10AreSystemKeys)
{
    // An Alt bit on either side makes both the press and the release a system key, Alt's own press
    // included, even with Ctrl held too. F10 is a system key on its own but an ordinary one with
    // Ctrl. A key with no mapping yields the kind None.
    struct Row {
        int32_t key;
        uint16_t mods;
        bool down;
        WindowEventKind kind;
        int vk;
    } rows[] = {
        {SdlDown, 0, true, WindowEventKind::KeyDown, 40},
        {SdlDown, 0, false, WindowEventKind::KeyUp, 40},
        {SdlDown, ModLAlt, true, WindowEventKind::SystemKeyDown, 40},
        {SdlLCtrl, ModLAlt | ModLCtrl, true, WindowEventKind::SystemKeyDown, 17},
        {SdlF4, ModLAlt, true, WindowEventKind::SystemKeyDown, 115},
        {'a', ModRAlt, true, WindowEventKind::SystemKeyDown, 65},
        {'a', ModRAlt, false, WindowEventKind::SystemKeyUp, 65},
        {SdlLAlt, ModLAlt, true, WindowEventKind::SystemKeyDown, 18},
        {SdlF10, 0, true, WindowEventKind::SystemKeyDown, 121},
        {SdlF10, ModLCtrl, true, WindowEventKind::KeyDown, 121},
        {SdlF4, 0, true, WindowEventKind::KeyDown, 115},
        {SdlUnknown, 0, true, WindowEventKind::None, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "key 0x" << r.key << " mods 0x" << r.mods);
        WindowEvent e = keyEventOf(r.key, r.mods, r.down);
        EXPECT_EQ(e.kind, r.kind);
        EXPECT_EQ(e.code, r.vk);
    }
}

// Keys as the window delivers them, heard through the menu.
class KeyRouting : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // The clips are written into the new directory before the menu loads them, and sound and
        // window stand ready before startMenu runs.
        dir = makeTempGameDir();
        writeStartupClips();
        ASSERT_EQ(startHeadlessSound(), 1);
        installFakeWindow();
        ASSERT_EQ(loadMenuClips(), 1);
        StraightArrows = 1;
        GameMode = ModeMenu;
        startMenu();
        advanceMs(1000);   // past the opening prompt
    }
    void TearDown() override { removeDir(dir); }
    // Sends a press and its release through the main window, not straight to the menu, so the
    // window's sorting of system keys is part of what is tested.
    void press(int32_t key, uint16_t mods)
    {
        mainWindowEvent(keyEventOf(key, mods, true));
        mainWindowEvent(keyEventOf(key, mods, false));
    }
};

TEST_F(KeyRouting, MappedKeysReachTheGameAndAltHeldKeysDoNot)
{
    int64_t t = nowMs();
    press(SdlDown, ModLAlt);
    advanceMs(300);
    // -1 means the tone was not heard. The same key without Alt must then sound, which shows that
    // Alt, not a dead menu, kept the first press silent.
    EXPECT_EQ(toneOnsetMs(StartGameHz, t, t + 300), -1);
    press(SdlDown, 0);
    advanceMs(300);
    EXPECT_GE(toneOnsetMs(StartGameHz, t + 300, t + 600), t + 300);
    press(SdlF10, 0);
    press('\r', ModLAlt);   // Enter with Alt: the start-game item is not chosen
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(MainWindowClosing, 0);
}

TEST_F(KeyRouting, AltF4ClosesWithoutTheGoodbyeAndEscQuitsWithIt)
{
    press(SdlF4, ModLAlt);
    EXPECT_EQ(MainWindowClosing, 1);
    int64_t t = nowMs();
    // Half a second of waiting would catch a goodbye that starts late.
    advanceMs(500);
    EXPECT_EQ(toneOnsetMs(GoodbyeHz, t, t + 500), -1);

    // Still 1 from Alt+F4; left so, the check after Esc would pass whatever Esc did.
    MainWindowClosing = 0;
    t = nowMs();
    press(27, 0);
    EXPECT_EQ(MainWindowClosing, 1);
    EXPECT_GE(nowMs() - t, GoodbyeMs);   // the goodbye was played to its end first
    EXPECT_TRUE(toneHeard(GoodbyeHz, t, t + GoodbyeMs));
}

// Alt+A arrives as a system key, yet the window acts on it, so being a system key does not mean
// being ignored.
TEST_F(KeyRouting, AltAOpensTheAboutBoxAndItsKeysStayThere)
{
    press('a', ModLAlt);
    ASSERT_TRUE(aboutBoxIsOpen());
    int64_t t = nowMs();
    // With the box closed this key sounds the start-game tone, as the first routing test shows, so
    // silence here means the menu did not get it.
    press(SdlDown, 0);
    advanceMs(300);
    EXPECT_EQ(toneOnsetMs(StartGameHz, t, t + 300), -1);
    press('\r', 0);
    EXPECT_FALSE(aboutBoxIsOpen());
    EXPECT_EQ(GameMode, ModeMenu);   // Enter closed the box and chose nothing
}

}  // namespace
