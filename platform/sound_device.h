// Our sound device: a software mixer with the behaviour of a static-buffer
// sound API (device, secondary buffers with pan/volume or 3D control, the
// primary buffer's 3D listener). The engine in sound/ makes exactly the calls
// its operations need through this header; the mixer renders on the audio
// thread of the chosen output (SDL, or the virtual output of the tests).
//
// Results: AudioOk (0) and AudioNoVirtualization (> 0) are successes, every
// negative value is a failure. Settings that are refused leave the buffer as
// it was.
#pragma once

#include <cstdint>

struct AudioDevice;
struct AudioBuffer;
struct Audio3dBuffer;
struct AudioListener;
using WindowHandle = void*;

constexpr int AudioOk = 0;
constexpr int AudioNoVirtualization = 0x0878000A; // a substitute 3D algorithm renders it
constexpr int AudioFailed = -1;
constexpr int AudioInvalidParam = -2;
constexpr int AudioBadFormat = -3;
constexpr int AudioUnsupported = -4;  // control missing on this buffer
constexpr int AudioOutOfMemory = -5;
constexpr int AudioNoDevice = -6;

// Buffer description flags (the values the clip loaders pass).
constexpr uint32_t BufferPrimary = 0x01;
constexpr uint32_t BufferStatic = 0x02;
constexpr uint32_t BufferCtrl3d = 0x10;
constexpr uint32_t BufferCtrlPan = 0x40;
constexpr uint32_t BufferCtrlVolume = 0x80;

constexpr uint32_t PlayLooping = 1;

// Status bits.
constexpr uint32_t StatusPlaying = 1;
constexpr uint32_t StatusLost = 2;
constexpr uint32_t StatusLooping = 4;

constexpr int CooperativeNormal = 1;
constexpr int Apply3dImmediate = 0;

constexpr int32_t VolumeMax = 0;
constexpr int32_t VolumeMin = -10000;
constexpr int32_t PanLeft = -10000;
constexpr int32_t PanRight = 10000;

// A 3D algorithm identifier (a GUID).
struct AudioAlgorithm {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
constexpr AudioAlgorithm AlgorithmDefault = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr AudioAlgorithm AlgorithmHrtfFull = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

struct AudioBufferDesc {
    uint32_t size;           // 36
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const void* format;      // 16-byte little-endian PCM format record, as stored in a clip file
    AudioAlgorithm algorithm;
};

// The output the device mixes into. The real program uses the system's
// (platform/audio_output.h); the tests pick
// the virtual output before the device is created; None makes creation fail
// as on a machine without a sound card.
enum class AudioOutputKind { System, Virtual, None };
void audioSelectOutput(AudioOutputKind kind);

int audioCreateDevice(AudioDevice** device);
int audioSetCooperativeLevel(AudioDevice* device, WindowHandle window, int level);
int audioReleaseDevice(AudioDevice* device);

int audioCreateBuffer(AudioDevice* device, const AudioBufferDesc* desc, AudioBuffer** buffer);
int audioLock(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
              void** region2, uint32_t* bytes2, uint32_t flags);
int audioUnlock(AudioBuffer* buffer, void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);
int audioSetCurrentPosition(AudioBuffer* buffer, uint32_t bytePosition);
int audioSetPan(AudioBuffer* buffer, int32_t pan);
int audioSetVolume(AudioBuffer* buffer, int32_t volume);
int audioPlay(AudioBuffer* buffer, uint32_t reserved, uint32_t priority, uint32_t flags);
int audioGetStatus(AudioBuffer* buffer, uint32_t* status);
int audioStop(AudioBuffer* buffer);
int audioReleaseBuffer(AudioBuffer* buffer);

// The group of gains a buffer's voice belongs to (mixer.h: the player's
// volume of speech, music or effects); every buffer starts in group 0.
int audioSetBufferGroup(AudioBuffer* buffer, int group);
// The gain of a group, 0 (silence) to 1 (the game's own level), on every
// voice of the group at once; back to 1 when the device is released.
void audioSetGroupGain(int group, float gain);

// The length of a buffer's data at its own sample rate, in milliseconds.
uint32_t audioBufferLengthMs(AudioBuffer* buffer);

int audioQuery3dBuffer(AudioBuffer* buffer, Audio3dBuffer** control);
int audioSet3dMinDistance(Audio3dBuffer* control, float distance, int apply);
int audioSet3dPosition(Audio3dBuffer* control, float x, float y, float z, int apply);
int audioRelease3dBuffer(Audio3dBuffer* control);

int audioQueryListener(AudioBuffer* primary, AudioListener** listener);
int audioReleaseListener(AudioListener* listener);

// While the game window is not the active window, everything plays on
// silently (positions advance) and is heard again when it becomes active.
void audioSetWindowActive(bool active);
