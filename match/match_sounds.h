// The sounds of a match: the background loop, one ball clip per lane and
// the three effects, with the device's 3D listener held beside them.
#pragma once

#include "sound/clips.h"

constexpr int MatchClipCount = 15;
constexpr int BackgroundClip = 0;
constexpr int FirstBallClip = 1;     // lane i sounds through clip i + 1
constexpr int ReturnedClip = 12;
constexpr int MissedClip = 13;
constexpr int WrongSwingClip = 14;

extern SoundClip MatchClips[MatchClipCount];
extern SoundListener MatchListener;

int loadMatchSounds();      // 1, or 0 with nothing held
void releaseMatchSounds();
void stopMatchSounds();     // balls and effects; the background plays on

inline SoundClip laneClip(int lane) { return MatchClips[FirstBallClip + lane]; }
