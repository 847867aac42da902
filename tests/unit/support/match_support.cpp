/*
 * Drives a match on the virtual clock and checks what is heard. A fresh directory gets its clips,
 * an empty best.dat and cleared counters; ticks and key presses then go through the shell's
 * routing, each moving time on. The tick record and the tracked offset are shared file-wide and
 * must be reset between matches. The score helpers work on best.dat's bytes with a key of their
 * own.
 */
#include "support/match_support.h"

#include "match/match.h"
#include "platform/audio_output.h"
#include "shell/modes.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The key best.dat is scrambled with, as documented with the file layout.
static const uint8_t PublishedScoreKey[10] = {31, 7, 113, 58, 200, 3, 77, 141, 19, 92};

// Entry k is the virtual time at which tick k began; entry 0 is a -1 placeholder.
static std::vector<int64_t> TickStarts;
// Our own tally of the shifts made by centreLane, not read from the game; Left or Right pressed
// elsewhere is not counted.
static int PlayerOffset = 0;

static void writeTone(const char* name, double hz, int ms, double amplitude)
{
    writeClipFile(name, makeToneWave(hz, ms, 1, 48000, 16, amplitude));
}

void writeMatchClips()
{
    writeTone("level1\\bgrn.bmc", BackgroundHz, BackgroundMs, 0.2);
    writeTone("level1\\ball.bmc", BallHz, BallMs, BallAmplitude);
    writeTone("level1\\blow.bmc", ReturnedHz, ReturnedMs, 0.2);
    writeTone("level1\\miss.bmc", MissedHz, MissedMs, 0.2);
    writeTone("level1\\err.bmc", WrongSwingHz, WrongSwingMs, 0.2);
}

void setUpMatchGame(std::string& dir)
{
    startHeadlessSound();
    freshMatchDir(dir);
}

void freshMatchDir(std::string& dir)
{
    dir = makeTempGameDir();
    writeMatchClips();
    writeGameFile("best.dat", {});
    StraightArrows = 1;
    GameMode = ModePlaying;
    SpawnCounter = 0;
    resetTickCount();
    resetPlayerOffset();
}

void resetTickCount()
{
    TickStarts.clear();
    TickStarts.push_back(-1);   // ticks are counted from 1
}

void runTick()
{
    // Stamped before routing, so whatever the tick sounds falls at or after its recorded start.
    TickStarts.push_back(nowMs());
    routeTick(TickTimerId);
    advanceMs(100);
}

void runTicks(int n, bool keepCapture)
{
    for (int i = 0; i < n; i++) {
        runTick();
        if (!keepCapture)
            virtualOutputClearCapture();
    }
}

int ticksRun()
{
    return (int)TickStarts.size() - 1;
}

int64_t tickStartMs(int k)
{
    return k > 0 && k < (int)TickStarts.size() ? TickStarts[(size_t)k] : -1;
}

void pressKey(int vk, int times)
{
    for (int i = 0; i < times; i++) {
        routeKeyDown(vk);
        routeKeyUp(vk);
        advanceMs(1);
    }
}

std::vector<int> lanesForSeed(unsigned seed, int n)
{
    srand(seed);
    std::vector<int> lanes;
    for (int i = 0; i < n; i++)
        lanes.push_back(rand() % 11);
    // Seeding again rewinds the generator, so the game's next draws repeat the lanes just listed.
    srand(seed);
    return lanes;
}

void seedForLanes(const std::vector<int>& lanes)
{
    // Has no upper bound: keep the list short, with values 0 to 10. On a match lanesForSeed has
    // already left rand() at the start of that seed.
    for (unsigned seed = 1;; seed++) {
        if (lanesForSeed(seed, (int)lanes.size()) == lanes)
            return;
    }
}

int playerOffset()
{
    return PlayerOffset;
}

void resetPlayerOffset()
{
    PlayerOffset = 0;
}

void centreLane(int lane)
{
    // Lane 3 gives 2000, ten Left presses from 0; lane 7 gives -2000, ten Right presses. Targets
    // are multiples of the 200 step, so neither loop overshoots.
    int target = 5000 - 1000 * lane;
    while (PlayerOffset < target) {
        pressKey(KeyLeft);
        PlayerOffset += 200;
    }
    while (PlayerOffset > target) {
        pressKey(KeyRight);
        PlayerOffset -= 200;
    }
}

double ballDb(int64_t fromMs, int64_t toMs, int channel)
{
    return toneDb(BallHz, fromMs, toMs, channel);
}

bool ballHeard(int64_t fromMs, int64_t toMs)
{
    return ballDb(fromMs, toMs, 0) > -70 || ballDb(fromMs, toMs, 1) > -70;
}

bool effectHeard(double hz, int64_t fromMs, int64_t toMs)
{
    return toneOnsetMs(hz, fromMs, toMs) >= 0;
}

std::vector<uint8_t> scrambleScoreBytes(std::vector<uint8_t> plain)
{
    for (size_t i = 0; i < plain.size() && i < 100; i++)
        plain[i] = (uint8_t)((plain[i] + PublishedScoreKey[i % 10]) & 255);
    return plain;
}

std::vector<uint8_t> unscrambleScoreBytes(std::vector<uint8_t> atRest)
{
    for (size_t i = 0; i < atRest.size() && i < 100; i++)
        atRest[i] = (uint8_t)((atRest[i] - PublishedScoreKey[i % 10]) & 255);
    return atRest;
}

std::vector<int32_t> readBestScoresIndependently(const std::vector<uint8_t>& atRest)
{
    std::vector<uint8_t> plain = unscrambleScoreBytes(atRest);
    std::vector<int32_t> scores;
    // Takes whole seven-byte records, eleven at most; a shorter tail is ignored.
    for (size_t at = 0; at + 7 <= plain.size() && scores.size() < 11; at += 7) {
        int32_t value = 0;
        size_t i = 0;
        while (i < 6 && plain[at + i] >= '0' && plain[at + i] <= '9')
            value = value * 10 + (plain[at + i++] - '0');
        scores.push_back(value);
    }
    return scores;
}

std::vector<uint8_t> plainScoreRecords(const std::vector<int32_t>& scores)
{
    std::vector<uint8_t> plain;
    for (int32_t s : scores) {
        // The eighth byte only takes snprintf's terminator at full length; 42 becomes two digits
        // and five zero bytes.
        char record[8] = {};
        snprintf(record, sizeof record, "%d", s);
        plain.insert(plain.end(), record, record + 7);
    }
    return plain;
}
