#include "match/match_sounds.h"
#include "sound/clip_table.h"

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
    if (!loadClipTable(MatchClips, MatchClipFiles, MatchClipCount)) {
        releaseMatchSounds();
        return 0;
    }
    return 1;
}

void releaseMatchSounds()
{
    releaseClipTable(MatchClips, MatchClipCount);
    if (MatchListener) {
        releaseListener(MatchListener);
        MatchListener = nullptr;
    }
}

void stopMatchSounds()
{
    stopClipTable(MatchClips + FirstBallClip, MatchClipCount - FirstBallClip);
}
