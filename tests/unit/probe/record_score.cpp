// brimble-record-score: records match scores into the best.dat of a folder
// with the game's own recording, as the end of a match does; the save tests
// run it as another user and side by side.
//
//   brimble-record-score DIR FIRST [STEP COUNT]
//   brimble-record-score --heard GAME_DIR DIR SCORE OUT.wav
//
// The first form records FIRST, FIRST + STEP, ... (COUNT scores, 1 by
// default) into DIR/best.dat; what the game says goes to standard error as
// in the game. The second ends a match of SCORE as the game does, with the
// recordings of GAME_DIR and the best.dat of DIR, through the game's own
// sound device on the virtual output (no sound card, no waiting), and writes
// what the player hears from the end of the match to the hand-back to the
// menu into OUT.wav: 16-bit stereo at the output rate.
#include "match/match.h"
#include "menus/main_menu.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "scores/best_scores.h"
#include "shell/game_directory.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Far more ticks than the game over, the longest score and the pauses take.
static const int MaxTicks = 1000;

static int endMatchHeard(const char* gameDir, const char* playerDir, int32_t score, const char* out)
{
    setGameDirectory(gameDir);
    int n = std::snprintf(PlayerDirectory, sizeof PlayerDirectory, "%s/", playerDir);
    if (n < 0 || n >= (int)sizeof PlayerDirectory)
        return 2;
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    if (createSoundDevice() != 1 || loadMenuClips() != 1 || loadNumberBank() != 1) {
        std::fprintf(stderr, "brimble-record-score: cannot load the game's clips from %s\n", gameDir);
        return 1;
    }
    clockAdvanceMs(TickTimerPeriodMs);
    int64_t from = clockNowMs();
    MatchScore = score;
    GameMode = ModePlaying;
    ActiveFlag = 1;
    endMatch();
    for (int i = 0; i < MaxTicks && GameMode != ModeMenu; i++) {
        clockAdvanceMs(TickTimerPeriodMs);
        routeTick(TickTimerId);
    }
    int64_t to = clockNowMs();
    if (GameMode != ModeMenu) {
        std::fprintf(stderr, "brimble-record-score: the final score did not hand back to the menu\n");
        return 1;
    }
    const std::vector<float>& cap = virtualOutputCapture();
    size_t origin = virtualOutputFirstFrame();
    size_t a = (size_t)from * OutputFramesPerMs - origin, b = (size_t)to * OutputFramesPerMs - origin;
    b = std::min(b, cap.size() / 2);
    std::vector<int16_t> samples;
    for (size_t i = 2 * a; i < 2 * b; i++)
        samples.push_back((int16_t)std::lround(std::clamp(cap[i] * 32768.0, -32768.0, 32767.0)));
    if (!writeWholeFile(out, canonicalWave(sound16(2, OutputRate, samples)))) {
        std::fprintf(stderr, "brimble-record-score: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--heard") == 0)
        return endMatchHeard(argv[2], argv[3], (int32_t)std::atol(argv[4]), argv[5]);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: brimble-record-score DIR FIRST [STEP COUNT]\n"
                             "       brimble-record-score --heard GAME_DIR DIR SCORE OUT.wav\n");
        return 2;
    }
    setGameDirectory(argv[1]);
    int first = std::atoi(argv[2]);
    int step = argc == 5 ? std::atoi(argv[3]) : 0;
    int count = argc == 5 ? std::atoi(argv[4]) : 1;
    for (int i = 0; i < count; i++) {
        MatchScore = first + i * step;
        recordScore();
    }
    return 0;
}
