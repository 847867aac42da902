// The ball field: eleven lanes spread across the stereo image, and the rules
// that launch, advance, shift and return the balls in them.
#pragma once

#include <cstdint>

struct BallLane {
    int32_t volume;       // -3000 at launch, +100 per approach step; missed at 0
    int32_t pan;          // home 1000*i - 5000, moved by 200 with every shift
    uint8_t active;       // 1 while a ball is in flight here
    int32_t stepCounter;  // ticks towards the next approach step
};

constexpr int LaneCount = 11;
constexpr int32_t LaunchVolume = -3000;
constexpr int32_t ApproachStep = 100;
constexpr int TicksPerStep = 6;        // a step every sixth tick of a flight
constexpr int TicksPerLaunch = 5;      // a launch attempt every fifth tick
constexpr int32_t ShiftStep = 200;
constexpr int32_t ReachPan = 750;      // returned when -750 < pan < +750
constexpr int MissesPerMatch = 10;
constexpr int TopLevel = 8;

extern BallLane Lanes[LaneCount];

void resetLanes();
int countActiveBalls();
void launchTick();
void advanceBalls();
void shiftField(int vk);
void swing();
void updateLevel();
