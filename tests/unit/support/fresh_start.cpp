// Every unit test begins from the state the program has when it loads, so
// that the test binary run as one process (a debugger, --gtest_filter) gives
// the results of ctest's one process per test. A listener, installed before
// main, gives back whatever the previous test left held and puts every
// global table of the game and the platform back to its load-time value.
#include "match/lanes.h"
#include "match/match.h"
#include "match/match_sounds.h"
#include "menus/game_over.h"
#include "menus/intro.h"
#include "menus/learn_sounds.h"
#include "menus/main_menu.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/hrtf.h"
#include "platform/joystick.h"
#include "platform/sound_device.h"
#include "platform/window.h"
#include "scores/best_scores.h"
#include "scores/online_defaults.h"
#include "scores/score_settings.h"
#include "scores/score_url.h"
#include "scores/send_score.h"
#include "shell/about_box.h"
#include "shell/controller.h"
#include "shell/game_directory.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "shell/startup.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"
#include "sound/speaker_test.h"
#include "speech/announcements.h"
#include "speech/number_bank.h"
#include "speech/sentence.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <typename T, size_t N>
void emptyTable(T (&table)[N])
{
    for (T& slot : table)
        slot = T{};
}

void startFresh()
{
    // What the previous test left open, through the shell's own shutdown
    // (the menu clips, the number bank, the tick timer, the controller and
    // the sound device) on whatever layers it installed; the device takes
    // every clip of every mode with it, so the other tables are only emptied.
    closeAboutBox();
    shutdownMainWindow();
    releaseSoundDevice();
    eventLoopKillAllTimers();
    emptyTable(MatchClips);
    MatchListener = nullptr;
    emptyTable(LearnClips);
    emptyTable(SendClips);
    emptyTable(SpeakerTestClips);
    IntroClip = nullptr;
    MessageClip = nullptr;

    // The platform as the program finds it.
    useWindowLayer(nullptr);
    useJoystickLayer(nullptr);
    clockSetAdvanceHook(nullptr);
    clockUseSystem();
    audioSelectOutput(AudioOutputKind::System);
    audioSetWindowActive(true);
    hrtfSetPath(nullptr);
    hrtfSetGameTable(nullptr);

    // The game's own globals, at their load-time values.
    GameDirectory[0] = '\0';
    LocateGameDirectory = findGameDirectory;
    MainWindowHandle = nullptr;
    MainWindowClosing = 0;
    WindowsActive = 1;
    StartupBegun = 0;
    IntroStarted = 0;
    ControllerEnabled = 0;
    ControllerCaps = JoystickCaps{};
    GameMode = ModeIntro;
    ActiveFlag = 0;
    StraightArrows = 0;
    MenuIndex = 0;
    LearnIndex = 0;
    BrowseIndex = 0;
    emptyTable(Sentence);
    SentenceCursor = 0;
    emptyTable(Lanes);
    MatchScore = 0;
    Level = 1;
    BallsLaunched = 0;
    MissCount = 0;
    SpawnCounter = 0;
    for (int32_t& slot : ScoreTable)
        slot = -1;
    LastScoreIndex = 0;
    ScoreNotSaved = 0;
    ScoreUrl[0] = '\0';
    strcpy(ScoreServerHost, BRIMBLE_DEFAULT_SCORE_HOST);
    for (int i = 0; i < ScoreKeyCount; i++)
        ScoreTextKey[i] = DefaultScoreTextKey[i];
    memset(ClipReadBuffer, 0, sizeof ClipReadBuffer);
    ClipReadLength = 0;
}

class FreshStart : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { startFresh(); }
};

// Installed while the test binary loads, before gtest_main's main runs.
const bool FreshStartInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStart);
    return true;
}();

}  // namespace
