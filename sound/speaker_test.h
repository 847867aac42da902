// The speaker test: four clips placed in 3D around the listener, in turn.
#pragma once

#include "sound/clips.h"

struct SpeakerTestClip {
    SoundClip clip;
    Clip3dControl control;
};

constexpr int SpeakerTestClipCount = 4;
extern SpeakerTestClip SpeakerTestClips[SpeakerTestClipCount];

struct SpeakerTestPlace {
    const char* file;
    float x, y, z;
};
extern const SpeakerTestPlace SpeakerTestPlaces[SpeakerTestClipCount];

constexpr float SpeakerTestMinDistance = 10.0f;
constexpr int SpeakerTestPauseMs = 1000;

// 1 when all four clips were played (the menu is back); 0 when a clip or its
// 3D control could not be had, and then nothing was played.
int runSpeakerTest();
int speakerTestKey(int vk);
