// Helpers for the tests of a match and of the spoken scores: the match's
// clips as distinct tones, a tick driver that remembers when each tick
// began, the lanes the pseudo-random generator will choose, and a player
// who centres a known lane and swings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tone plan (Hz), clear of the menus' plan (300..6700). The ball lies far
// from the effects, so that its loudest steps do not leak into their bins.
constexpr double BackgroundHz = 200;
constexpr double BallHz = 9500;
constexpr double ReturnedHz = 6900;
constexpr double MissedHz = 7500;
constexpr double WrongSwingHz = 8100;
constexpr int BackgroundMs = 1000;
constexpr int BallMs = 900;
constexpr int ReturnedMs = 300;
constexpr int MissedMs = 350;
constexpr int WrongSwingMs = 250;
constexpr double BallAmplitude = 0.5;   // -6 dBFS at volume 0, pan 0

// Writes the five clip files a match loads.
void writeMatchClips();

// Headless sound and a fresh match game directory (below).
void setUpMatchGame(std::string& dir);
// A fresh game directory with the match clips and an empty best.dat,
// straight arrows, ModePlaying, the launch count and the tick record
// cleared: every row of a table starts where a test starts.
void freshMatchDir(std::string& dir);

// One tick through the shell's routing, then 100 ms of virtual time. Ticks
// are counted from 1 since the last resetTickCount().
void runTick();
void runTicks(int n, bool keepCapture = true);
void resetTickCount();
int ticksRun();
int64_t tickStartMs(int k);   // virtual time at which tick k was routed

// A key press through the shell's routing (1 ms of virtual time after it).
void pressKey(int vk, int times = 1);

// Seeds rand() so that the next draws give these lanes (rand() % 11).
void seedForLanes(const std::vector<int>& lanes);
// The next n lanes rand() % 11 will give, leaving the generator unchanged
// by re-seeding it with seed.
std::vector<int> lanesForSeed(unsigned seed, int n);

// The field offset as the test's player has moved it, and a player who
// shifts until lane sits at the centre.
int playerOffset();
void resetPlayerOffset();
void centreLane(int lane);

// The ball tone on one channel (0 left, 1 right), dBFS.
double ballDb(int64_t fromMs, int64_t toMs, int channel);
// The ball tone heard on either channel above -70 dBFS.
bool ballHeard(int64_t fromMs, int64_t toMs);
// An effect heard (10 ms windows, -40 dB) at or after fromMs.
bool effectHeard(double hz, int64_t fromMs, int64_t toMs);

// best.dat's bytes as the player's disk holds them, unscrambled with the
// file's published key, split into the values of its complete records.
std::vector<int32_t> readBestScoresIndependently(const std::vector<uint8_t>& atRest);
// The plain image of a list as records: digits, zero byte, zero filler.
std::vector<uint8_t> plainScoreRecords(const std::vector<int32_t>& scores);
// Adds or takes away the published key over the first 100 bytes.
std::vector<uint8_t> scrambleScoreBytes(std::vector<uint8_t> plain);
std::vector<uint8_t> unscrambleScoreBytes(std::vector<uint8_t> atRest);
