#include "match/match_sounds.h"

SoundClip MatchClips[MatchClipCount] = {};
SoundListener MatchListener = nullptr;

static const char* const MatchClipFiles[MatchClipCount] = {
    "level1\\bgrn.bmc",
    "level1\\ball.bmc", "level1\\ball.bmc", "level1\\ball.bmc", "level1\\ball.bmc",
    "level1\\ball.bmc", "level1\\ball.bmc", "level1\\ball.bmc", "level1\\ball.bmc",
    "level1\\ball.bmc", "level1\\ball.bmc", "level1\\ball.bmc",
    "level1\\blow.bmc",
    "level1\\miss.bmc",
    "level1\\err.bmc",
};

int loadMatchSounds()
{
    MatchListener = acquireListener();
    if (!MatchListener)
        return 0;
    for (int i = 0; i < MatchClipCount; i++) {
        MatchClips[i] = loadClip(MatchClipFiles[i]);
        if (!MatchClips[i]) {
            releaseMatchSounds();
            return 0;
        }
    }
    return 1;
}

void releaseMatchSounds()
{
    for (int i = 0; i < MatchClipCount; i++) {
        if (MatchClips[i]) {
            releaseClip(MatchClips[i]);
            MatchClips[i] = nullptr;
        }
    }
    if (MatchListener) {
        releaseListener(MatchListener);
        MatchListener = nullptr;
    }
}

void stopMatchSounds()
{
    for (int i = FirstBallClip; i < MatchClipCount; i++)
        stopClip(MatchClips[i]);
}
