// The clip operations every part of the game plays its sound through. A
// SoundClip is one loaded clip file, or null; every operation accepts null
// and then does nothing (an operation with a result returns 0).
#pragma once

#include <cstdint>

struct AudioDevice;
struct AudioBuffer;
struct Audio3dBuffer;
struct AudioListener;

using SoundClip = AudioBuffer*;
using Clip3dControl = Audio3dBuffer*;
using SoundListener = AudioListener*;

extern AudioDevice* SoundDevice;

int createSoundDevice();          // 1 ready, 0 failed
void releaseSoundDevice();

SoundClip loadClip(const char* name);     // pan and volume control
SoundClip load3dClip(const char* name);   // 3D placement and volume, HRTF

// A short tone made in memory (mono, 16-bit, at the output's rate, with a
// smooth rise and fall), played in the mixer group of a clip category
// (sound/clip_category.h); peak is its highest sample, 0..1.
SoundClip makeToneClip(double hz, int ms, double peak, int category);

void playClip(SoundClip clip, int32_t pan, int32_t volume);
void loopClip(SoundClip clip, int32_t pan, int32_t volume);
void playClipAndWait(SoundClip clip, int32_t pan, int32_t volume);
void retuneClip(SoundClip clip, int32_t pan, int32_t volume);
void stopClip(SoundClip clip);
void releaseClip(SoundClip clip);
int clipIsPlaying(SoundClip clip);
int clipIsLooping(SoundClip clip);

SoundListener acquireListener();
void releaseListener(SoundListener listener);

Clip3dControl get3dControl(SoundClip clip);
void set3dMinDistance(Clip3dControl control, float distance);
void set3dPosition(Clip3dControl control, float x, float y, float z);
void release3dControl(Clip3dControl control);
