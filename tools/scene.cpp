// brimble-scene: what the player hears when the final score is announced
// from the menu, rendered through the game's own sound device on the virtual
// output (no sound card, no waiting) into a WAVE file.
//
//   brimble-scene GAME_DIR SCORE OUT.wav
//
// The menu music loops as in the menu, the announcement speaks SCORE clip by
// clip on the game's 100 ms tick, and the file ends where the game hands
// back to the menu. 16-bit stereo at the output rate.
#include "match/match.h"
#include "menus/main_menu.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "shell/game_directory.h"
#include "shell/modes.h"
#include "sound/clips.h"
#include "speech/announcements.h"
#include "speech/number_bank.h"
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: brimble-scene GAME_DIR SCORE OUT.wav\n");
        return 2;
    }
    setGameDirectory(argv[1]);
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    if (createSoundDevice() != 1 || loadMenuClips() != 1 || loadNumberBank() != 1) {
        std::fprintf(stderr, "brimble-scene: cannot load the game's clips from %s\n", argv[1]);
        return 1;
    }
    MatchScore = (int32_t)std::atol(argv[2]);
    MenuIndex = MenuFinalScore;
    loopClip(MenuClips[MenuMusic], 0, 0);
    clockAdvanceMs(1000);
    int64_t from = clockNowMs();
    GameMode = ModeFinalScore;
    stopMenuClips();
    startAnnouncement(AnnounceFinalScore);
    for (int i = 0; i < 600 && GameMode == ModeFinalScore; i++) {
        routeTick(TickTimerId);
        if (GameMode == ModeFinalScore)
            clockAdvanceMs(TickTimerPeriodMs);
    }
    int64_t to = clockNowMs() - EndOfSentencePauseMs;
    if (GameMode != ModeMenu) {
        std::fprintf(stderr, "brimble-scene: the announcement did not end\n");
        return 1;
    }

    const std::vector<float>& cap = virtualOutputCapture();
    size_t origin = virtualOutputFirstFrame();
    size_t a = (size_t)from * OutputFramesPerMs - origin, b = (size_t)to * OutputFramesPerMs - origin;
    b = std::min(b, cap.size() / 2);
    std::vector<int16_t> samples;
    for (size_t i = 2 * a; i < 2 * b; i++)
        samples.push_back((int16_t)std::lround(std::clamp(cap[i] * 32768.0, -32768.0, 32767.0)));
    if (!writeWholeFile(argv[3], canonicalWave(sound16(2, OutputRate, samples)))) {
        std::fprintf(stderr, "brimble-scene: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
