// The clip operations over our sound device. Each operation makes a fixed
// handful of device calls in a fixed order and ignores the results of the
// setting calls: a refused pan or volume leaves the clip as it was and the
// next call goes on.
#include "sound/clips.h"

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/sound_device.h"
#include "platform/timing_trace.h"
#include "shell/startup.h"
#include "sound/clip_file.h"
#include "sound/clip_category.h"
#include "sound/clip_reader.h"
#include "sound/hrtf_choice.h"
#include "sound/speech_output.h"
#include "sound/volumes.h"

#include <cmath>
#include <string.h>

AudioDevice* SoundDevice = nullptr;
static bool DeviceReady = false;


int createSoundDevice()
{
    if (audioCreateDevice(&SoundDevice) < 0) {
        SoundDevice = nullptr;
        return 0;   // the output says why
    }
    if (audioSetCooperativeLevel(SoundDevice, MainWindowHandle, CooperativeNormal) < 0) {
        failureSet("the sound device refused to be bound to the main window");
        return 0;   // the device stays held and is released at shutdown
    }
    DeviceReady = true;
    applyVolumes();
    return 1;
}

void releaseSoundDevice()
{
    if (SoundDevice)
        audioReleaseDevice(SoundDevice);
    speechClipsReleased();
    SoundDevice = nullptr;   // nothing may reach a released device
    DeviceReady = false;
}

// Reads the clip file and creates a buffer of the given kind from it. A file
// shorter than its header, or one that states more sample bytes than it
// holds, is refused instead of handing stale buffer bytes to the device.
static SoundClip loadClipOfKind(const char* name, uint32_t flags, const AudioAlgorithm& algorithm, bool acceptSubstitute)
{
    if (!SoundDevice || !DeviceReady) {
        failureSet("no sound device for the clip file %s", name);
        return nullptr;
    }
    AudioBufferDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.size = 36;
    desc.flags = flags;
    desc.algorithm = algorithm;

    if (!readClipFile(name))
        return nullptr;
    if (ClipReadLength < ClipHeaderBytes) {
        failureSet("the clip file %s is shorter than its header (%ld bytes)", name, ClipReadLength);
        return nullptr;
    }
    desc.bufferBytes = clipRead32(ClipReadBuffer + ClipDataSizeOffset);
    desc.format = ClipReadBuffer + ClipFormatOffset;
    if ((long)desc.bufferBytes > ClipReadLength - ClipHeaderBytes) {
        failureSet("the clip file %s states %u sample bytes but holds %ld", name, desc.bufferBytes,
                   ClipReadLength - ClipHeaderBytes);
        return nullptr;
    }

    AudioBuffer* buffer = nullptr;
    int result = audioCreateBuffer(SoundDevice, &desc, &buffer);
    if (result < 0 || (result != AudioOk && !acceptSubstitute) || !buffer) {
        failureSet("the sound device refused the clip file %s (result %d: its sample format or size)", name, result);
        if (buffer)
            audioReleaseBuffer(buffer);
        return nullptr;
    }

    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (audioLock(buffer, 0, desc.bufferBytes, &region1, &bytes1, &region2, &bytes2, 0) < 0) {
        failureSet("the sound device could not give access to the samples of %s", name);
        audioReleaseBuffer(buffer);
        return nullptr;
    }
    memcpy(region1, ClipReadBuffer + ClipDataOffset, bytes1);
    if (region2)
        memcpy(region2, ClipReadBuffer + ClipDataOffset + bytes1, bytes2);
    if (audioUnlock(buffer, region1, bytes1, region2, bytes2) < 0) {
        failureSet("the sound device could not convert the samples of %s (out of memory?)", name);
        audioReleaseBuffer(buffer);
        return nullptr;
    }
    audioSetBufferGroup(buffer, clipCategoryOf(name));
    speechClipLoaded(buffer, name);
    return buffer;
}

SoundClip makeToneClip(double hz, int ms, double peak, int category)
{
    if (!SoundDevice || !DeviceReady)
        return nullptr;
    const int rate = OutputRate;
    const int frames = rate * ms / 1000;
    // The 16-byte PCM format record, little-endian: PCM, mono, rate, byte
    // rate, block of 2 bytes, 16 bits.
    uint8_t format[16] = {1, 0, 1, 0};
    for (int i = 0; i < 4; i++) {
        format[4 + i] = (uint8_t)((uint32_t)rate >> (8 * i));
        format[8 + i] = (uint8_t)((uint32_t)(rate * 2) >> (8 * i));
    }
    format[12] = 2;
    format[14] = 16;
    AudioBufferDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.size = 36;
    desc.flags = BufferStatic | BufferCtrlPan | BufferCtrlVolume;
    desc.bufferBytes = (uint32_t)frames * 2;
    desc.format = format;
    AudioBuffer* buffer = nullptr;
    if (audioCreateBuffer(SoundDevice, &desc, &buffer) != AudioOk || !buffer)
        return nullptr;
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (audioLock(buffer, 0, desc.bufferBytes, &region1, &bytes1, &region2, &bytes2, 0) < 0) {
        audioReleaseBuffer(buffer);
        return nullptr;
    }
    uint8_t* out = (uint8_t*)region1;
    for (int i = 0; i < frames && (uint32_t)(2 * i + 1) < bytes1; i++) {
        double envelope = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / frames);
        int16_t v = (int16_t)std::lround(32767.0 * peak * envelope * std::sin(2.0 * M_PI * hz * i / rate));
        out[2 * i] = (uint8_t)(v & 0xFF);
        out[2 * i + 1] = (uint8_t)((uint16_t)v >> 8);
    }
    if (audioUnlock(buffer, region1, bytes1, region2, bytes2) < 0) {
        audioReleaseBuffer(buffer);
        return nullptr;
    }
    audioSetBufferGroup(buffer, category);
    return buffer;
}

SoundClip loadClip(const char* name)
{
    return loadClipOfKind(name, BufferStatic | BufferCtrlPan | BufferCtrlVolume, AlgorithmDefault, false);
}

// Through head-related filters unless the player chose plain panning.
SoundClip load3dClip(const char* name)
{
    const AudioAlgorithm& algorithm = hrtfChoiceReady() ? AlgorithmHrtfFull : AlgorithmDefault;
    return loadClipOfKind(name, BufferStatic | BufferCtrl3d | BufferCtrlVolume, algorithm, true);
}

static void startClip(SoundClip clip, bool rewind, int32_t pan, int32_t volume, uint32_t playFlags)
{
    if (rewind)
        audioSetCurrentPosition(clip, 0);
    audioSetPan(clip, pan);
    audioSetVolume(clip, volume);
    audioPlay(clip, 0, 0, playFlags);
    traceMark(TraceClipStart);
    if (rewind)
        speechClipStarted(clip);
}

void playClip(SoundClip clip, int32_t pan, int32_t volume)
{
    if (clip)
        startClip(clip, true, pan, volume, 0);
}

void loopClip(SoundClip clip, int32_t pan, int32_t volume)
{
    if (clip)
        startClip(clip, true, pan, volume, PlayLooping);
}

void retuneClip(SoundClip clip, int32_t pan, int32_t volume)
{
    if (clip)
        startClip(clip, false, pan, volume, PlayLooping);
}

static uint32_t clipStatus(SoundClip clip)
{
    uint32_t status = 0;
    if (audioGetStatus(clip, &status) < 0)
        return 0;
    return status;
}

// Plays the clip once and returns when it has ended. The wait sleeps through
// the body of the clip in one step, then reads the status every millisecond
// near its end; it gives up after the clip's own length plus one second, so
// a clip that can no longer advance (the output vanished) cannot hold the game.
void playClipAndWait(SoundClip clip, int32_t pan, int32_t volume)
{
    if (!clip)
        return;
    startClip(clip, true, pan, volume, 0);
    int64_t start = clockNowMs();
    int64_t end = start + (int64_t)audioBufferLengthMs(clip);
    int64_t deadline = end + 1000;
    while (clipStatus(clip) == StatusPlaying) {
        int64_t now = clockNowMs();
        if (now >= deadline)
            break;
        int64_t left = end - now;
        clockSleepMs(left > 20 ? (int)(left - 10) : 1);
    }
}

void stopClip(SoundClip clip)
{
    if (!clip)
        return;
    speechClipStopped(clip);
    audioStop(clip);
}

void releaseClip(SoundClip clip)
{
    if (!clip)
        return;
    speechClipReleased(clip);
    audioReleaseBuffer(clip);
}

int clipIsPlaying(SoundClip clip)
{
    return clip && clipStatus(clip) == StatusPlaying;
}

int clipIsLooping(SoundClip clip)
{
    return clip && clipStatus(clip) == (StatusPlaying | StatusLooping);
}

SoundListener acquireListener()
{
    if (!SoundDevice || !DeviceReady)
        return nullptr;
    AudioBufferDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.size = 36;
    desc.flags = BufferPrimary | BufferCtrl3d;
    AudioBuffer* primary = nullptr;
    if (audioCreateBuffer(SoundDevice, &desc, &primary) < 0 || !primary)
        return nullptr;
    AudioListener* listener = nullptr;
    if (audioQueryListener(primary, &listener) < 0 || !listener) {
        audioReleaseBuffer(primary);
        return nullptr;
    }
    return listener;   // the primary buffer stays held until the device goes
}

void releaseListener(SoundListener listener)
{
    if (listener)
        audioReleaseListener(listener);
}

Clip3dControl get3dControl(SoundClip clip)
{
    if (!clip)
        return nullptr;
    Audio3dBuffer* control = nullptr;
    if (audioQuery3dBuffer(clip, &control) < 0)
        return nullptr;
    return control;
}

void set3dMinDistance(Clip3dControl control, float distance)
{
    if (control)
        audioSet3dMinDistance(control, distance, Apply3dImmediate);
}

void set3dPosition(Clip3dControl control, float x, float y, float z)
{
    if (control)
        audioSet3dPosition(control, x, y, z, Apply3dImmediate);
}

void release3dControl(Clip3dControl control)
{
    if (control)
        audioRelease3dBuffer(control);
}
