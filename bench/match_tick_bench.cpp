// The cost of one match tick (matchTick with the retunes it makes in the
// sound engine) on the virtual output, with 1 to 8 balls in flight, and of
// one shift of the field. Figures are given as ratios against a bare
// retuneClip measured in the same run, and against a millisecond.
#include "match/lanes.h"
#include "match/match.h"
#include "match/match_sounds.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "shell/game_directory.h"
#include "shell/modes.h"
#include "sound/clip_file.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int TicksPerBlock = 100;   // short enough that no ball is missed
int Blocks = 200;
constexpr uint32_t Rate = 22050;

// A clip file of a 1 s tone at hz, 16-bit mono.
bool writeOneSecondClip(const std::string& path, double hz)
{
    std::vector<uint8_t> f = makeToneWave(hz, 1000, 1, (int)Rate, 16, 8000.0 / 32767.0);
    reverseClipHead(f.data());
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = fwrite(f.data(), 1, f.size(), out) == f.size();
    return fclose(out) == 0 && ok;
}

double nsSince(std::chrono::steady_clock::time_point start)
{
    return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A match with exactly `balls` in flight, launched by the match itself.
bool fillField(int balls)
{
    GameMode = ModePlaying;
    if (!startMatch())
        return false;
    // Level is also the most balls in flight; holding the launch count at 0
    // keeps the level rule from raising it.
    for (int i = 0; i < 10 * TicksPerLaunch && countActiveBalls() < balls; i++) {
        Level = balls;
        BallsLaunched = 0;
        matchTick();
    }
    Level = balls;
    BallsLaunched = 0;
    return countActiveBalls() == balls;
}

void rewindBalls()
{
    for (BallLane& lane : Lanes)
        if (lane.active)
            lane.volume = LaunchVolume;
}

// ns per tick, median over blocks.
double tickCost()
{
    std::vector<double> perTick;
    for (int b = 0; b < Blocks; b++) {
        rewindBalls();
        auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < TicksPerBlock; t++)
            matchTick();
        perTick.push_back(nsSince(start) / TicksPerBlock);
    }
    return median(perTick);
}

// ns per shift, median over blocks of a Left and a Right.
double shiftCost()
{
    std::vector<double> perShift;
    for (int b = 0; b < Blocks; b++) {
        auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < TicksPerBlock / 2; t++) {
            matchKey(KeyLeft);
            matchKey(KeyRight);
        }
        perShift.push_back(nsSince(start) / TicksPerBlock);
    }
    return median(perShift);
}

// ns per bare retuneClip on one playing clip, alternating two pans.
double retuneCost()
{
    SoundClip clip = MatchClips[FirstBallClip];
    loopClip(clip, 0, -3000);
    std::vector<double> perCall;
    for (int b = 0; b < Blocks; b++) {
        auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < TicksPerBlock; t++)
            retuneClip(clip, (t & 1) ? 200 : -200, -3000 + t);
        perCall.push_back(nsSince(start) / TicksPerBlock);
    }
    stopClip(clip);
    return median(perCall);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        Blocks = 5;
    char dirTemplate[] = "/tmp/brimble-match-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        perror("mkdtemp");
        return 1;
    }
    std::string dir = dirTemplate;
    mkdir((dir + "/level1").c_str(), 0755);
    const struct {
        const char* file;
        double hz;
    } clips[] = {{"bgrn", 200}, {"ball", 9500}, {"blow", 6900}, {"miss", 7500}, {"err", 8100}};
    for (const auto& c : clips) {
        if (!writeOneSecondClip(dir + "/level1/" + c.file + ".bmc", c.hz)) {
            fprintf(stderr, "cannot write the clips in %s\n", dir.c_str());
            return 1;
        }
    }
    setGameDirectory(dir.c_str());
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    if (!createSoundDevice()) {
        fprintf(stderr, "no sound device\n");
        return 1;
    }
    srand(1);

    // The peer: one retune of a playing clip, in a match of its own.
    if (!fillField(1)) {
        fprintf(stderr, "the match did not start\n");
        return 1;
    }
    double retune = retuneCost();
    endMatch();

    printf("match tick on the virtual output, %d blocks of %d ticks, median per tick\n", Blocks, TicksPerBlock);
    printf("peer: one bare retuneClip %.0f ns\n\n", retune);
    printf("%-6s %12s %10s %12s %14s %12s\n", "balls", "ns/tick", "x 1 ball", "x retune", "of 1 ms", "ns/shift");
    double one = 0;
    for (int balls = 1; balls <= TopLevel; balls++) {
        if (!fillField(balls)) {
            fprintf(stderr, "could not put %d balls in flight\n", balls);
            return 1;
        }
        double tick = tickCost();
        double shift = shiftCost();
        if (balls == 1)
            one = tick;
        printf("%-6d %12.0f %10.2f %12.2f %13.6f%% %12.0f\n", balls, tick, tick / one, tick / retune,
               100.0 * tick / 1e6, shift);
        endMatch();
    }
    releaseSoundDevice();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
