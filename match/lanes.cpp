#include "match/lanes.h"

#include "match/match.h"
#include "match/match_sounds.h"
#include "shell/modes.h"

#include <cstdlib>

BallLane Lanes[LaneCount] = {};

// BallsLaunched above `launched` raises the level to `level`.
struct LevelThreshold {
    int32_t launched;
    int32_t level;
};

static const LevelThreshold LevelThresholds[] = {
    {5, 2}, {20, 3}, {40, 4}, {60, 5}, {90, 6}, {130, 7}, {170, 8},
};

static int32_t homePan(int lane)
{
    return 1000 * lane - 5000;
}

void resetLanes()
{
    for (int i = 0; i < LaneCount; i++) {
        Lanes[i].volume = LaunchVolume;
        Lanes[i].pan = homePan(i);
        Lanes[i].active = 0;
    }
}

int countActiveBalls()
{
    int n = 0;
    for (const BallLane& lane : Lanes)
        n += lane.active == 1;
    return n;
}

void updateLevel()
{
    for (const LevelThreshold& t : LevelThresholds)
        if (BallsLaunched > t.launched)
            Level = t.level;
}

void launchTick()
{
    if (++SpawnCounter < TicksPerLaunch)
        return;
    SpawnCounter = 0;
    if (countActiveBalls() >= Level)
        return;
    // At most TopLevel of the LaneCount lanes are ever busy, so this ends.
    int r = rand() % LaneCount;
    while (Lanes[r].active)
        r = (r + 1) % LaneCount;
    Lanes[r].volume = LaunchVolume;
    Lanes[r].stepCounter = 0;
    Lanes[r].active = 1;
    BallsLaunched++;
    updateLevel();
}

void advanceBalls()
{
    launchTick();
    for (int i = 0; i < LaneCount; i++) {
        BallLane& lane = Lanes[i];
        if (!lane.active)
            continue;
        if (++lane.stepCounter < TicksPerStep)
            continue;
        lane.stepCounter = 0;
        lane.volume += ApproachStep;
        if (lane.volume >= 0) {
            playClip(MatchClips[MissedClip], 0, 0);
            lane.active = 0;
            stopClip(laneClip(i));
            if (++MissCount >= MissesPerMatch) {
                endMatch();
                return;
            }
            continue;
        }
        // The first step starts the ball's loop; later ones change its loudness.
        retuneClip(laneClip(i), lane.pan, lane.volume);
    }
}

void shiftField(int vk)
{
    // The outer lanes are looked at before the move, so the field can go one
    // shift past the point where an outer lane crosses the centre.
    if (vk == KeyLeft && Lanes[0].pan > 0)
        return;
    if (vk == KeyRight && Lanes[LaneCount - 1].pan < 0)
        return;
    int32_t delta = vk == KeyLeft ? ShiftStep : -ShiftStep;
    for (int i = 0; i < LaneCount; i++) {
        Lanes[i].pan += delta;
        if (Lanes[i].active)
            retuneClip(laneClip(i), Lanes[i].pan, Lanes[i].volume);
    }
}

void swing()
{
    for (int i = 0; i < LaneCount; i++) {
        BallLane& lane = Lanes[i];
        if (lane.active && lane.pan > -ReachPan && lane.pan < ReachPan) {
            playClip(MatchClips[ReturnedClip], 0, 0);
            lane.active = 0;
            stopClip(laneClip(i));
            MatchScore += Level * 10;
            return;
        }
    }
    playClip(MatchClips[WrongSwingClip], 0, 0);
    MatchScore -= Level;
    if (MatchScore < 0)
        MatchScore = 0;
}
