#include "match/match.h"

#include "match/lanes.h"
#include "match/match_sounds.h"
#include "menus/game_over.h"
#include "scores/best_scores.h"
#include "shell/modes.h"

int32_t MatchScore = 0;
int32_t Level = 1;
int32_t BallsLaunched = 0;
int32_t MissCount = 0;
int32_t SpawnCounter = 0;

int startMatch()
{
    if (!loadMatchSounds())
        return 0;
    resetLanes();
    ActiveFlag = 1;
    MatchScore = 0;
    Level = 1;
    BallsLaunched = 0;
    MissCount = 0;
    loopClip(MatchClips[BackgroundClip], 0, 0);
    return 1;
}

int matchKey(int vk)
{
    switch (vk) {
    case KeyCtrl:
        swing();
        break;
    case KeyEsc:
        endMatch();
        break;
    case KeyLeft:
    case KeyRight:
        shiftField(vk);
        break;
    default:
        break;
    }
    return 1;
}

void matchKeyUp(int) {}

int matchTick()
{
    advanceBalls();
    return 1;
}

void endMatch()
{
    stopMatchSounds();
    stopClip(MatchClips[BackgroundClip]);
    releaseMatchSounds();
    GameMode = ModeGameOver;
    startGameOver();
    recordScore();
}
