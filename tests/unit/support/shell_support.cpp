/*
 * Replaces the shell's window and joystick with fakes that write each call as a line of text, so a
 * test can check what was called and in which order. Window events come from a script on the
 * virtual clock, handed to the real event loop. Install the fakes first, since that clears the
 * log, the script and the settings; then adjust the settings, script events and run the shell. The
 * log is shared by window and joystick, whose lines begin with "js", so their order against each
 * other shows too.
 */
#include "support/shell_support.h"

#include "menus/main_menu.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/joystick.h"
#include "shell/game_directory.h"
#include "sound/clips.h"
#include "speech/number_bank.h"
#include "support/test_support.h"

#include <cstdio>

std::vector<std::string> ShellLog;
FakeWindowSettings FakeWindow;

struct ScriptedEvent {
    int64_t atMs;
    WindowEvent event;
};
// ScriptNext is the index of the first event not yet delivered. LastActivityMs is when the last
// one went out, from which the idle limit in scriptSource runs.
static std::vector<ScriptedEvent> Script;
static size_t ScriptNext = 0;
static int64_t LastActivityMs = 0;
static int FakeWindowHandle = 0;

// Added to the destroy, kill and joystick close lines, it shows which clips and whether the sound
// device still existed then, and so the order of shutdown. One loaded clip is enough for a group
// to be named.
static std::string stillThere()
{
    std::string s;
    bool menu = false, bank = false;
    for (SoundClip c : MenuClips)
        menu = menu || c != nullptr;
    for (SoundClip c : NumberBank)
        bank = bank || c != nullptr;
    if (menu)
        s += " menu";
    if (bank)
        s += " bank";
    if (SoundDevice)
        s += " sound";
    return s;
}

static WindowHandle fakeCreate(const char* caption, int w, int h)
{
    char line[128];
    snprintf(line, sizeof line, "create %s %dx%d", caption, w, h);
    ShellLog.push_back(line);
    // The address of a static int serves as a non-null handle.
    return FakeWindow.createFails ? nullptr : &FakeWindowHandle;
}

static void fakeIcons(const char* large, const char* small)
{
    ShellLog.push_back(std::string("icons ") + large + " " + small);
}

static void fakeShow()
{
    ShellLog.push_back("show");
}

static void fakeDestroy()
{
    // Timers belong to the window, so none may fire once it is gone.
    eventLoopKillAllTimers();
    ShellLog.push_back("destroy" + stillThere());
}

static int fakePicture(const char* path)
{
    ShellLog.push_back(std::string("picture ") + path);
    return 1;
}

static void fakeMessage(const char* text, const char* caption)
{
    ShellLog.push_back(std::string("message ") + caption + "|" + text);
}

static int fakeSetTimer(int id, int ms)
{
    ShellLog.push_back("timer " + std::to_string(id) + " " + std::to_string(ms));
    // The line is logged even when the timer is made to fail, but then no timer is set.
    return FakeWindow.timerFails ? 0 : eventLoopSetTimer(id, ms);
}

static void fakeKillTimer(int id)
{
    ShellLog.push_back("kill " + std::to_string(id) + stillThere());
    eventLoopKillTimer(id);
}

// The scripted events as a window event source on the virtual clock.
static int scriptSource(WindowEvent* out, int timeoutMs)
{
    // A negative timeout means no deadline.
    int64_t end = timeoutMs < 0 ? INT64_MAX : clockNowMs() + timeoutMs;
    for (;;) {
        int64_t now = clockNowMs();
        // Due events are looked at before the deadline, so a timeout of 0 still delivers one that
        // is ready.
        if (ScriptNext < Script.size() && Script[ScriptNext].atMs <= now) {
            *out = Script[ScriptNext++].event;
            LastActivityMs = now;
            return 1;
        }
        // Once the script has run out and 60 s of virtual time pass, a Close is sent so that a
        // shell waiting for input ends instead of looping for ever. LastActivityMs is left alone,
        // so further calls get Close at once.
        if (ScriptNext >= Script.size() && now - LastActivityMs >= 60000) {
            *out = WindowEvent{WindowEventKind::Close, 0};
            return 1;
        }
        if (now >= end)
            return 0;
        // Sleeps straight to whichever comes first: the next event, the idle limit or the
        // deadline. At 1000 with an event at 1500 and a timeout of 200 it sleeps 200 ms and
        // returns 0 on the next pass.
        int64_t next = ScriptNext < Script.size() ? Script[ScriptNext].atMs : LastActivityMs + 60000;
        if (next > end)
            next = end;
        clockSleepMs((int)(next - now));
    }
}

static void fakeNextEvent(WindowEvent* event)
{
    eventLoopNext(scriptSource, event);
}

static int fakeOpenAbout(const char* const* lines, int count)
{
    std::string s = "about ";
    for (int i = 0; i < count; i++)
        s += std::string(i ? "|" : "") + lines[i];
    ShellLog.push_back(s);
    return 1;
}

static void fakeCloseAbout()
{
    ShellLog.push_back("about closed");
}

// Filled by position, so the entries must keep the order of WindowLayer's members.
static const WindowLayer FakeWindowLayer = {
    fakeCreate,    fakeIcons,    fakeShow,      fakeDestroy,   fakePicture,   fakeMessage,
    fakeSetTimer,  fakeKillTimer, fakeNextEvent, fakeOpenAbout, fakeCloseAbout,
};

void installFakeWindow()
{
    if (!clockIsVirtual())
        clockUseVirtual();
    ShellLog.clear();
    FakeWindow = FakeWindowSettings{};
    Script.clear();
    ScriptNext = 0;
    // The clock may already have run on in earlier tests; starting from 0 could use up the 60 s
    // idle limit before the first event.
    LastActivityMs = clockNowMs();
    useWindowLayer(&FakeWindowLayer);
}

void scriptEvent(int64_t atMs, WindowEventKind kind, int code)
{
    // Times are absolute virtual times and the script is not sorted: add events in ascending
    // order, or an early one waits behind a later one.
    Script.push_back(ScriptedEvent{atMs, WindowEvent{kind, code}});
}

std::vector<std::string> shellLogWith(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& s : ShellLog)
        if (s.rfind(prefix, 0) == 0)
            out.push_back(s);
    return out;
}

int shellLogIndex(const std::string& prefix)
{
    for (size_t i = 0; i < ShellLog.size(); i++)
        if (ShellLog[i].rfind(prefix, 0) == 0)
            return (int)i;
    return -1;
}

int shellLogCount(const std::string& prefix)
{
    return (int)shellLogWith(prefix).size();
}

// --- fake joystick ---------------------------------------------------------
FakeJoystickSettings FakeJoystick;
// The fake device's state: opened, acquired, and whether the window is in front. Polls and reads
// succeed only while it is held.
static int JsOpen = 0, JsHeld = 0, JsForeground = 0;

static void jsLog(const std::string& s)
{
    ShellLog.push_back("js " + s);
}

static int jsStart()
{
    jsLog("start");
    return JoystickOk;
}
static void jsStop()
{
    jsLog("stop");
}
static int jsOpenFirst(void*)
{
    jsLog("open");
    if (!FakeJoystick.attached)
        return JoystickNoDevice;
    JsOpen = 1;
    return JoystickOk;
}
static int jsCaps(JoystickCaps* caps)
{
    jsLog("caps");
    // The caller must set size before the call, or it fails as for a wrong structure.
    if (caps->size != sizeof(JoystickCaps))
        return JoystickFailed;
    caps->axes = (uint32_t)FakeJoystick.axes;
    caps->buttons = 10;
    return JoystickOk;
}
static int jsRange(int axis, int32_t lo, int32_t hi)
{
    jsLog("range " + std::to_string(axis) + " " + std::to_string(lo) + " " + std::to_string(hi));
    // A negative setting means no axis fails; 2 lets axes 0 and 1 pass and fails from 2 on.
    if (FakeJoystick.rangeFailsFromAxis >= 0 && axis >= FakeJoystick.rangeFailsFromAxis)
        return JoystickFailed;
    return JoystickOk;
}
static int jsAcquire()
{
    int r;
    // The checks run from the most basic cause down, so lost input is reported only for an open
    // device in the foreground. Only full success marks it as held.
    if (!JsOpen)
        r = JoystickFailed;
    else if (!JsForeground)
        r = JoystickNotForeground;
    else if (FakeJoystick.inputKeepsLost)
        r = JoystickInputLost;
    else {
        JsHeld = 1;
        r = JoystickOk;
    }
    jsLog("acquire " + std::to_string(r));
    return r;
}
static void jsUnacquire()
{
    jsLog("unacquire");
    JsHeld = 0;
}
static int jsPoll()
{
    int r = JsHeld ? JoystickOk : JoystickNotAcquired;
    jsLog("poll " + std::to_string(r));
    return r;
}
static int jsRead(JoystickState*)
{
    // The configured result appears only while the device is held. The state structure is not
    // filled in.
    int r = JsHeld ? FakeJoystick.readResult : JoystickNotAcquired;
    jsLog("read " + std::to_string(r));
    return r;
}
static void jsClose()
{
    jsLog("close" + stillThere());
    JsOpen = JsHeld = 0;
}
static void jsForeground(int active)
{
    jsLog("foreground " + std::to_string(active));
    JsForeground = active;
    // Losing the foreground drops the device; getting it back does not restore it, so the shell
    // must acquire again.
    if (!active)
        JsHeld = 0;
}

static const JoystickLayer FakeJoystickLayer = {
    jsStart, jsStop, jsOpenFirst, jsCaps, jsRange, jsAcquire,
    jsUnacquire, jsPoll, jsRead, jsClose, jsForeground,
};

void installFakeJoystick()
{
    FakeJoystick = FakeJoystickSettings{};
    // Starts in the background, so acquiring fails until the shell reports the foreground.
    JsOpen = JsHeld = JsForeground = 0;
    useJoystickLayer(&FakeJoystickLayer);
}

int fakeJoystickHeld()
{
    return JsHeld;
}


// --- game directory --------------------------------------------------------
static const char* const MenuClipFiles[MenuClipCount] = {
    "menu\\arrows.bmc",      "menu\\start_game.bmc", "menu\\test_speakers.bmc",
    "menu\\learn_game_sounds.bmc", "menu\\final_score.bmc", "menu\\view_top_10.bmc",
    "menu\\send_score.bmc",  "menu\\quit.bmc",       "menu\\bgrn.bmc",
};

void writeStartupClips(const std::string& without)
{
    // Writes every menu clip except the one named in without, so a test can start with one file
    // missing. Index 2 is 500 Hz for 640 ms; the last, the music, lasts 4000 ms.
    for (int i = 0; i < MenuClipCount; i++)
        if (without != MenuClipFiles[i])
            writeToneClip(MenuClipFiles[i], 300 + 100 * i, i == MenuClipCount - 1 ? 4000 : 600 + 20 * i);
    char name[64];
    for (int i = 0; i < NumberBankSize; i++)
        if (numberBankClipName(i, name, sizeof name) && without != name)
            writeToneClip(name, 1300 + 100 * i, 300);
    if (without != "game\\game_intro.bmc")
        writeToneClip("game\\game_intro.bmc", IntroHz, IntroMs);
    if (without != "game\\exit_game.bmc")
        writeToneClip("game\\exit_game.bmc", GoodbyeHz, GoodbyeMs);
}
