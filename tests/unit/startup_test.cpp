// Start-up, shutdown, painting, activation and the About box of the main
// window, run against the fake window layer and fake controller, with the
// virtual sound output standing for the sound device.
#include "menus/intro.h"
#include "menus/main_menu.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/sound_device.h"
#include "shell/about_box.h"
#include "shell/controller.h"
#include "shell/game_directory.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "platform/keymap.h"
#include "shell/startup.h"
#include "sound/clips.h"
#include "speech/number_bank.h"
#include "support/match_support.h"
#include "support/shell_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = makeTempGameDir();
        clockUseVirtual();
        audioSelectOutput(AudioOutputKind::Virtual);
        installFakeWindow();
        installFakeJoystick();
        // The temporary game directory stands for the executable's own.
        LocateGameDirectory = [] { return 1; };
    }
    void TearDown() override { removeDir(dir); }
    std::string gamePath(const char* name) { return std::string(GameDirectory) + name; }
};

void removeGameFile(const char* name)
{
    std::remove((std::string(GameDirectory) + name).c_str());
}

bool anyLoaded(const SoundClip* clips, int n)
{
    for (int i = 0; i < n; i++)
        if (clips[i])
            return true;
    return false;
}

bool allLoaded(const SoundClip* clips, int n)
{
    for (int i = 0; i < n; i++)
        if (!clips[i])
            return false;
    return true;
}

TEST_F(MainWindowTest, SuccessfulStartShowsSplashStartsIntroAndShutsDownInOrder)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(100, WindowEventKind::KeyDown, KeyEsc);     // ignored by the intro, never closes
    scriptEvent(150, WindowEventKind::KeyDown, KeyEnter);
    scriptEvent(2500, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);

    EXPECT_EQ(ShellLog.front(), "create Brimble 215x228");
    EXPECT_EQ(shellLogCount("message"), 0);
    EXPECT_GE(shellLogIndex("icons " + gamePath("resources/icon32.bmp") + " " +
                            gamePath("resources/icon16.bmp")), 0);
    EXPECT_LT(shellLogIndex("timer 1 100"), shellLogIndex("show"));
    EXPECT_EQ(shellLogCount("picture " + gamePath("resources/splash.bmp")), 1);
    EXPECT_EQ(StraightArrows, 1);

    // The intro from the first paint, then the menu's prompt when it ended.
    EXPECT_LE(toneOnsetMs(IntroHz, 0, 500), 20);
    EXPECT_TRUE(toneHeard(IntroHz, 1800, 1990));
    EXPECT_GE(toneOnsetMs(PromptHz, 0, 2500), IntroMs);
    EXPECT_GE(clockNowMs(), 2500);   // Esc and Enter left the window open

    // Menu clips and number bank, then the timer, the controller, the sound device.
    int kill = shellLogIndex("kill 1");
    int close = shellLogIndex("js close");
    ASSERT_GE(kill, 0);
    ASSERT_GE(close, 0);
    EXPECT_EQ(ShellLog[kill], "kill 1 sound");
    EXPECT_EQ(ShellLog[close], "js close sound");
    EXPECT_LT(kill, close);
    EXPECT_LT(close, shellLogIndex("js stop"));
    EXPECT_EQ(ShellLog.back(), "destroy");
    EXPECT_EQ(SoundDevice, nullptr);
}

// Each row of the failure table: what the player sees, what stays and what
// shutdown releases.
struct FailureRow {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> messages;
    bool closes, soundDevice, timer, controllerTried, menuLoaded, bankLoaded, straight;
};

TEST_F(MainWindowTest, EachStartupFailureShowsItsMessagesAndKeepsWhatSucceeded)
{
    const std::string noSound = "message Error!|DSound not created";
    const std::string second = "message Error!|Error in second initialisation";
    const FailureRow rows[] = {
        {"executable path unreadable", [] { LocateGameDirectory = [] { return 0; }; }, {},
         true, false, false, false, false, false, false},
        {"no sound device", [] { audioSelectOutput(AudioOutputKind::None); }, {noSound, second},
         false, false, false, false, false, false, false},
        {"no timer", [] { FakeWindow.timerFails = true; }, {second},
         false, true, false, false, false, false, false},
        {"no controller", [] { FakeJoystick.attached = false; }, {},
         false, true, true, true, true, true, true},
        {"menu clip missing", [] { removeGameFile("menu/quit.bmc"); }, {second},
         false, true, true, true, false, false, false},
        {"number clip missing", [] { removeGameFile("score/7.bmc"); }, {second},
         false, true, true, true, true, false, false},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::string d = makeTempGameDir();
        clockUseVirtual();   // each row's sound device opens at virtual time 0
        installFakeWindow();
        installFakeJoystick();
        LocateGameDirectory = [] { return 1; };
        audioSelectOutput(AudioOutputKind::Virtual);
        writeStartupClips();
        row.arrange();
        StraightArrows = 0;
        ActiveFlag = 0;
        MainWindowClosing = 0;
        IntroStarted = 0;
        IntroClip = nullptr;   // the previous row's, gone with its device
        ControllerEnabled = 0;
        GameMode = ModeIntro;

        int handle = 0;
        initialiseMainWindow(&handle);
        EXPECT_EQ(shellLogWith("message"), row.messages);
        EXPECT_EQ(MainWindowClosing, row.closes ? 1 : 0);
        EXPECT_EQ(SoundDevice != nullptr, row.soundDevice);
        EXPECT_EQ(eventLoopTimerRunning(TickTimerId) != 0, row.timer);
        EXPECT_EQ(shellLogCount("js start") > 0, row.controllerTried);
        EXPECT_EQ(ControllerEnabled, row.controllerTried && FakeJoystick.attached ? 1 : 0);
        EXPECT_EQ(allLoaded(MenuClips, MenuClipCount), row.menuLoaded);
        if (!row.menuLoaded) {
            EXPECT_FALSE(anyLoaded(MenuClips, MenuClipCount));
        }
        EXPECT_EQ(allLoaded(NumberBank, NumberBankSize), row.bankLoaded);
        if (!row.bankLoaded) {
            EXPECT_FALSE(anyLoaded(NumberBank, NumberBankSize));
        }
        EXPECT_EQ(StraightArrows, row.straight ? 1 : 0);
        EXPECT_EQ(ActiveFlag, row.straight ? 1 : 0);
        EXPECT_EQ(GameMode, ModeIntro);

        // The first paint starts the intro unless the first phase failed;
        // it is heard when there is a sound device.
        int64_t t = clockNowMs();
        mainWindowEvent(WindowEvent{WindowEventKind::Paint, 0});
        advanceMs(200);
        EXPECT_EQ(IntroStarted, row.closes ? 0 : 1);
        if (row.soundDevice) {
            EXPECT_TRUE(toneHeard(IntroHz, t + 20, t + 200));
        }

        shutdownMainWindow();
        EXPECT_EQ(SoundDevice, nullptr);
        EXPECT_FALSE(eventLoopTimerRunning(TickTimerId));
        EXPECT_FALSE(anyLoaded(MenuClips, MenuClipCount));
        EXPECT_FALSE(anyLoaded(NumberBank, NumberBankSize));
        EXPECT_EQ(shellLogCount("js stop"), row.controllerTried ? 1 : 0);
        EXPECT_EQ(shellLogCount("kill"), row.timer ? 1 : 0);
        removeDir(d);
    }
}

TEST_F(MainWindowTest, FailedFirstPhaseClosesAtOnceWithoutShowingOrPainting)
{
    LocateGameDirectory = [] { return 0; };
    scriptEvent(0, WindowEventKind::Paint);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_EQ(ShellLog, (std::vector<std::string>{"create Brimble 215x228", "destroy"}));
    EXPECT_EQ(IntroStarted, 0);
}

TEST_F(MainWindowTest, FailedReadingReleasesTheControllerForTheRestOfTheRun)
{
    writeStartupClips();
    int handle = 0;
    initialiseMainWindow(&handle);
    ASSERT_EQ(ControllerEnabled, 1);
    mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
    ASSERT_TRUE(fakeJoystickHeld());
    FakeJoystick.readResult = JoystickInputLost;
    mainWindowEvent(WindowEvent{WindowEventKind::Timer, TickTimerId});
    EXPECT_EQ(ControllerEnabled, 0);
    EXPECT_EQ(shellLogCount("message"), 0);
    EXPECT_GE(shellLogIndex("js close"), 0);
    EXPECT_EQ(shellLogCount("js stop"), 1);
    int polls = shellLogCount("js poll");
    for (int i = 0; i < 5; i++) {
        mainWindowEvent(WindowEvent{WindowEventKind::Deactivate, 0});
        mainWindowEvent(WindowEvent{WindowEventKind::Activate, 0});
        mainWindowEvent(WindowEvent{WindowEventKind::Timer, TickTimerId});
    }
    EXPECT_EQ(shellLogCount("js poll"), polls);
    EXPECT_EQ(shellLogCount("js acquire"), 1);
    shutdownMainWindow();
    EXPECT_EQ(shellLogCount("js stop"), 1);   // nothing released twice
}

TEST_F(MainWindowTest, EveryPaintDrawsTheSplashButTheIntroStartsOnce)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(300, WindowEventKind::Paint);
    scriptEvent(3000, WindowEventKind::Paint);
    scriptEvent(4000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_EQ(shellLogCount("picture " + gamePath("resources/splash.bmp")), 3);
    EXPECT_LE(toneOnsetMs(IntroHz, 0, 500), 20);
    // Started again at 300 ms it would still be heard until 2300 ms.
    EXPECT_FALSE(toneHeard(IntroHz, IntroMs + 60, 2300));
    EXPECT_FALSE(toneHeard(IntroHz, 3000, 4000));
}

TEST_F(MainWindowTest, TheFirstPaintComesBeforeAnyTickHoweverLateTheWindowSystemIs)
{
    // The window system asks for the first paint only at 350 ms, after three
    // ticks were due: the intro starts all the same at once, and plays whole.
    writeStartupClips();
    scriptEvent(350, WindowEventKind::Paint);
    scriptEvent(3000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_LE(toneOnsetMs(IntroHz, 0, 500), 20);
    EXPECT_TRUE(toneHeard(IntroHz, IntroMs - 150, IntroMs - 20));
    int prompt = (int)toneOnsetMs(PromptHz, 0, 3000);
    EXPECT_GE(prompt, IntroMs);
    EXPECT_LE(prompt, IntroMs + 150);
    EXPECT_EQ(shellLogCount("picture " + gamePath("resources/splash.bmp")), 2);
}

TEST_F(MainWindowTest, TheTickSleepsWhenItWouldDoNothingAndKeepsItsGrid)
{
    // Without a controller, in the menu once its prompt has ended, no tick
    // reaches a mode: the game waits for the next key. A volume key ticks
    // again until its setting is saved; a match ticks from the grid's next
    // point on.
    FakeJoystick.attached = false;
    writeStartupClips();
    writeMatchClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(200, WindowEventKind::KeyDown, KeyCtrl);        // the prompt, 600 ms
    scriptEvent(5030, WindowEventKind::SystemKeyDown, VkUp);    // the master volume up a step
    scriptEvent(12030, WindowEventKind::KeyDown, KeyEnter);     // a match
    int handle = 0;
    initialiseMainWindow(&handle);
    ASSERT_EQ(ControllerEnabled, 0);
    eventLoopPaintDue();
    std::vector<int64_t> ticks;
    int events = 0;
    while (clockNowMs() < 12500) {
        WindowEvent e{WindowEventKind::None, 0};
        windowLayer()->nextEvent(&e);
        events++;
        if (e.kind == WindowEventKind::Timer)
            ticks.push_back(clockNowMs());
        mainWindowEvent(e);
    }
    std::vector<int64_t> expected;
    for (int64_t t = 100; t <= 800; t += 100)   // the tick at the prompt's end says "start game"
        expected.push_back(t);
    for (int64_t t = 5100; t <= 5030 + SettingsSaveDelayMs + 100; t += 100)
        expected.push_back(t);
    for (int64_t t = 12100; t <= 12500; t += 100)
        expected.push_back(t);
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(events, 4 + (int)expected.size());   // the paint, the three keys and the ticks: no spin
    EXPECT_EQ(GameMode, ModePlaying);
    EXPECT_FALSE(settingsSavePending());
    std::FILE* saved = std::fopen(gamePath("settings.txt").c_str(), "rb");
    EXPECT_NE(saved, nullptr);
    if (saved)
        std::fclose(saved);
    shutdownMainWindow();
}

TEST_F(MainWindowTest, QuitFromTheMenuPlaysTheGoodbyeToItsEndThenCloses)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(200, WindowEventKind::KeyDown, KeyCtrl);   // skips the intro
    scriptEvent(1000, WindowEventKind::KeyDown, KeyEsc);   // quits from the menu
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_GE(toneOnsetMs(GoodbyeHz, 0, 5000), 1000);
    EXPECT_TRUE(toneHeard(GoodbyeHz, 1000 + GoodbyeMs - 150, 1000 + GoodbyeMs - 20));
    EXPECT_GE(clockNowMs(), 1000 + GoodbyeMs);
    EXPECT_LT(clockNowMs(), 1000 + GoodbyeMs + 200);
    EXPECT_EQ(ShellLog.back(), "destroy");
}

TEST_F(MainWindowTest, ClosingTheWindowItselfSkipsTheGoodbye)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(200, WindowEventKind::KeyDown, KeyCtrl);
    scriptEvent(1000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_LT(clockNowMs(), 1100);
    EXPECT_EQ(toneOnsetMs(GoodbyeHz, 0, clockNowMs()), -1);
    EXPECT_EQ(ShellLog[shellLogIndex("kill 1")], "kill 1 sound");
    EXPECT_EQ(ShellLog.back(), "destroy");
}

TEST_F(MainWindowTest, AQuitRequestEndsTheProgramInEveryStateWithoutTheGoodbye)
{
    struct Step {
        int64_t atMs;
        WindowEventKind kind;
        int code;
    };
    const struct {
        const char* what;
        std::vector<Step> before;
        int64_t quitAtMs;
        bool aboutOpen;
    } rows[] = {
        {"in the intro", {}, 500, false},
        {"in the menu", {{200, WindowEventKind::KeyDown, KeyCtrl}}, 1000, false},
        {"with the About box open", {{100, WindowEventKind::SystemKeyDown, 'A'}}, 500, true},
        {"with the About box open over the menu",
         {{200, WindowEventKind::KeyDown, KeyCtrl}, {600, WindowEventKind::SystemKeyDown, 'A'}},
         1000,
         true},
        {"during a match",
         {{200, WindowEventKind::KeyDown, KeyCtrl}, {300, WindowEventKind::KeyDown, KeyEnter}},
         1500,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        removeDir(dir);
        dir = makeTempGameDir();
        clockUseVirtual();
        installFakeWindow();
        installFakeJoystick();
        MainWindowClosing = 0;
        IntroStarted = 0;
        writeStartupClips();
        writeMatchClips();
        scriptEvent(0, WindowEventKind::Paint);
        for (const Step& step : row.before)
            scriptEvent(step.atMs, step.kind, step.code);
        scriptEvent(row.quitAtMs, WindowEventKind::Quit);
        // So that a program that missed the request still ends, late.
        scriptEvent(row.quitAtMs + 1000, WindowEventKind::AboutOk);
        scriptEvent(row.quitAtMs + 1100, WindowEventKind::Close);
        ASSERT_EQ(runMainWindow(), 1);
        EXPECT_LT(clockNowMs(), row.quitAtMs + 50);
        EXPECT_EQ(toneOnsetMs(GoodbyeHz, 0, clockNowMs()), -1);
        // An open box is closed (opened, closed: two entries) on the way out.
        EXPECT_EQ(shellLogCount("about"), row.aboutOpen ? 2 : 0);
        if (row.quitAtMs == 1500) {
            EXPECT_TRUE(toneHeard(BackgroundHz, 1000, 1400)) << "the match was on";
        }
        EXPECT_EQ(ShellLog.back(), "destroy");
        EXPECT_EQ(SoundDevice, nullptr);
    }
}

TEST_F(MainWindowTest, InactiveWindowIsSilentWhileTheSoundGoesOn)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(0, WindowEventKind::Activate);
    scriptEvent(500, WindowEventKind::Deactivate);
    scriptEvent(1200, WindowEventKind::Activate);
    scriptEvent(3000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_TRUE(toneHeard(IntroHz, 100, 500));
    EXPECT_LT(rmsDb(540, 1190), -80.0);
    EXPECT_TRUE(toneHeard(IntroHz, 1230, 1900));
    // The intro went on while unheard: it still ends 2 s after it began.
    EXPECT_FALSE(toneHeard(IntroHz, IntroMs + 60, 2700));
    // The controller is let go in the background and taken back on return.
    int away = shellLogIndex("js foreground 0");
    ASSERT_GE(away, 0);
    int back = away + 1;
    while (back < (int)ShellLog.size() && ShellLog[(size_t)back] != "js foreground 1")
        back++;
    ASSERT_LT(back + 1, (int)ShellLog.size());
    EXPECT_FALSE(fakeJoystickHeld());   // released again at shutdown
    std::vector<std::string> between(ShellLog.begin() + away + 1, ShellLog.begin() + back);
    for (const std::string& call : between)
        EXPECT_TRUE(call == "js poll -3" || call.rfind("js acquire -5", 0) == 0) << call;
    EXPECT_EQ(ShellLog[(size_t)back + 1], "js acquire 0");
}

TEST_F(MainWindowTest, AboutBoxTakesTheKeysWhileTheGameTicksOn)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(100, WindowEventKind::SystemKeyDown, 'A');
    scriptEvent(300, WindowEventKind::KeyDown, KeyCtrl);    // the About box's, not the intro's
    scriptEvent(2300, WindowEventKind::KeyDown, KeyEsc);    // closes the box only
    scriptEvent(2700, WindowEventKind::KeyDown, KeyDown);   // the menu's again
    scriptEvent(4000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_EQ(shellLogWith("about"),
              (std::vector<std::string>{"about Brimble|Version 1.0|Copyright (C) the Brimble developers",
                                        "about closed"}));
    // Ctrl did not cut the intro short; while the box had the focus nothing
    // was heard, but its end was noticed by the ticks and the prompt
    // followed: it is already sounding when the box closes.
    EXPECT_TRUE(toneHeard(IntroHz, 20, 100));
    EXPECT_LT(rmsDb(140, 2290), -80.0);
    int prompt = (int)toneOnsetMs(PromptHz, 2300, 2700);
    EXPECT_GE(prompt, 2300);
    EXPECT_LE(prompt, 2310);
    EXPECT_FALSE(toneHeard(IntroHz, 2300, 2700));
    EXPECT_GE(toneOnsetMs(StartGameHz + 100, 2600, 4000), 2700);   // Down: the second item
    EXPECT_EQ(GameMode, ModeMenu);
    EXPECT_EQ(toneOnsetMs(GoodbyeHz, 0, 4000), -1);   // Esc did not quit
}

TEST_F(MainWindowTest, WhileTheAboutBoxHasTheFocusTheGameIsSilentButGoesOn)
{
    writeStartupClips();
    scriptEvent(0, WindowEventKind::Paint);
    scriptEvent(0, WindowEventKind::Activate);
    scriptEvent(500, WindowEventKind::SystemKeyDown, 'A');
    scriptEvent(800, WindowEventKind::Deactivate);   // to another program and back,
    scriptEvent(1000, WindowEventKind::Activate);    // the box still open
    scriptEvent(1300, WindowEventKind::AboutOk);
    scriptEvent(1500, WindowEventKind::Deactivate);
    scriptEvent(1600, WindowEventKind::SystemKeyDown, 'A');   // opened in the background
    scriptEvent(1700, WindowEventKind::AboutOk);              // and closed there
    scriptEvent(1800, WindowEventKind::Activate);
    scriptEvent(3000, WindowEventKind::Close);
    ASSERT_EQ(runMainWindow(), 1);
    EXPECT_TRUE(toneHeard(IntroHz, 100, 500));
    EXPECT_LT(rmsDb(520, 1290), -80.0);
    EXPECT_TRUE(toneHeard(IntroHz, 1320, 1490));
    EXPECT_LT(rmsDb(1520, 1790), -80.0);
    EXPECT_TRUE(toneHeard(IntroHz, 1820, 1990));
    // The intro went on behind the box: it still ends 2 s after it began.
    EXPECT_FALSE(toneHeard(IntroHz, IntroMs + 60, 2700));
}

TEST_F(MainWindowTest, AboutBoxClosesWithEnterOrItsOkButton)
{
    const WindowEvent closers[] = {{WindowEventKind::KeyDown, KeyEnter},
                                   {WindowEventKind::AboutOk, 0},
                                   {WindowEventKind::SystemKeyDown, 115}};   // Alt+F4 on the box
    for (const WindowEvent& closer : closers) {
        installFakeWindow();
        mainWindowEvent(WindowEvent{WindowEventKind::SystemKeyDown, 'A'});
        ASSERT_TRUE(aboutBoxIsOpen());
        mainWindowEvent(WindowEvent{WindowEventKind::KeyDown, KeyDown});
        mainWindowEvent(WindowEvent{WindowEventKind::Close, 0});   // the disabled main window
        EXPECT_TRUE(aboutBoxIsOpen());
        mainWindowEvent(closer);
        EXPECT_FALSE(aboutBoxIsOpen());
        EXPECT_EQ(shellLogCount("about"), 2);
        EXPECT_EQ(MainWindowClosing, 0);
    }
}

}  // namespace
