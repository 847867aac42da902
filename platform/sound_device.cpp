// The sound device over our mixer. Buffers live in a fixed table; each one
// keeps its bytes in their original format. At OutputRate its mixer voice
// plays those bytes where they lie, converting to float as it mixes; at any
// other rate the voice plays a float copy at OutputRate, made at each unlock.
// The voice always plays what was last unlocked: a lock of bytes the voice is
// playing hands out a copy of them, and the next unlock puts that copy in
// their place. Every call comes from the game thread; the mixer's own lock
// keeps the audio thread consistent.
//
// Buffer creation refuses: a description size other than 36; a primary
// buffer with a size, a format or pan control; a secondary buffer without a
// format, with fewer bytes than one block, or more than 0x0FFFFFFF; a format
// that is not PCM (tag 1) with 8 or 16 bits, 1 or 2 channels, 100..200000 Hz
// and matching block align and byte rate; pan and 3D control together; 2
// channels with 3D control; a 3D algorithm on a buffer without 3D control.
// A size that is not a whole number of blocks is accepted; the partial block
// at the end is never played.
#include "platform/sound_device.h"

#include "platform/audio_output.h"
#include "platform/buffer_memory.h"
#include "platform/hrtf.h"
#include "platform/mixer.h"
#include "platform/resample.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Callers hold handles into static storage: one device, a table of buffers, one primary buffer and
// one listener. Each entry point first checks its handle, then changes the buffer's record, then
// passes the result to the buffer's mixer voice. A buffer is created silent, filled through a lock
// and an unlock, and only then has sound to play. Volume, pan, distance and position are kept in
// the record, and the voice's gains are worked out afresh from them after each change. Buffers and
// the primary are counted by references; releasing the device ends them all, whatever their
// counts.
struct AudioDevice {
    bool open;
    WindowHandle window;
    int level;
};

// Lives inside its buffer, so it needs no allocation of its own. Clearing the buffer also clears
// owner, which is how a control whose buffer is gone gets refused.
struct Audio3dBuffer {
    AudioBuffer* owner;
};

// Holds no position: distances and directions are measured from the origin, so positions given to
// buffers are relative to the listener.
struct AudioListener {
    int refs;
};

struct AudioBuffer {
    bool used;
    bool primary;
    int refs;  // the buffer's own references and those of its 3D control
    uint32_t flags;
    int channels;
    int bits;
    int rate;
    int blockAlign;
    uint32_t bytes;
    uint8_t* memory;    // what Lock hands out: the bytes last written
    uint8_t* heard;     // the bytes the voice plays in place (at OutputRate), or null
    float* converted;   // the float copy the voice plays (at other rates), or null
    // Whole blocks at the buffer's own rate: 10 bytes with a block align of 4 give 2 frames, and
    // the last 2 bytes are left out.
    int64_t inFrames;
    int voice;
    int32_t volume;
    int32_t pan;
    // True when the voice was opened with direction filters. It is fixed at creation and decides
    // whether direction is rendered by filters or by plain left and right gains.
    bool filtered;
    float minDistance;
    float position[3];
    Audio3dBuffer control;
};

// One slot for each mixer voice. The primary buffer has no voice and lives outside the table.
constexpr int BufferCount = MixerVoiceCount;
constexpr uint32_t MaxBufferBytes = 0x0FFFFFFF;
constexpr uint32_t LockFromWriteCursor = 1;
constexpr uint32_t LockEntireBuffer = 2;

static AudioOutputKind SelectedOutput = AudioOutputKind::System;
// The output that was really opened. The selection may change while the device is open, and the
// release must close this one.
static AudioOutputKind OpenedOutput = AudioOutputKind::None;
static AudioDevice Device;
static AudioBuffer Buffers[BufferCount];
static AudioBuffer Primary;
static AudioListener Listener;
static bool WindowActive = true;

void audioSelectOutput(AudioOutputKind kind)
{
    SelectedOutput = kind;
}

void audioSetWindowActive(bool active)
{
    WindowActive = active;
    mixerSetSilent(!active);
}

static bool validDevice(AudioDevice* device)
{
    return device == &Device && Device.open;
}

static bool validBuffer(AudioBuffer* buffer)
{
    // Requires an open device too, so every buffer handle stops working as soon as the device is
    // released.
    return buffer && Device.open && buffer->used && buffer->refs > 0;
}

static bool validSecondary(AudioBuffer* buffer)
{
    return validBuffer(buffer) && !buffer->primary;
}

int audioCreateDevice(AudioDevice** device)
{
    if (!device)
        return AudioInvalidParam;
    *device = nullptr;
    // There is a single device: a second creation fails until the first is released.
    if (Device.open)
        return AudioFailed;
    int opened = 0;
    if (SelectedOutput == AudioOutputKind::System)
        opened = outputSystemOpen();
    else if (SelectedOutput == AudioOutputKind::Virtual)
        opened = outputVirtualOpen();
    if (!opened)
        return AudioNoDevice;
    mixerReset();
    // The window's state can be set before any device exists, so it is handed to the mixer again
    // here.
    mixerSetSilent(!WindowActive);
    bufferMemoryKeepFreed();
    OpenedOutput = SelectedOutput;
    Device = AudioDevice{true, nullptr, 0};
    *device = &Device;
    return AudioOk;
}

int audioSetCooperativeLevel(AudioDevice* device, WindowHandle window, int level)
{
    if (!validDevice(device) || level < 1 || level > 4)
        return AudioInvalidParam;
    Device.window = window;
    Device.level = level;
    return AudioOk;
}

static void freeBuffer(AudioBuffer* buffer)
{
    (void)mixerCloseVoice(buffer->voice);
    // After an unlock at OutputRate both pointers name the same block, which must be freed once.
    // They differ only between a lock that made a copy and the next unlock.
    if (buffer->heard != buffer->memory)
        free(buffer->heard);
    free(buffer->memory);
    free(buffer->converted);
    // Clearing the slot marks it unused, so the next creation can take it.
    memset(buffer, 0, sizeof *buffer);
}

static MixerSamples storedSamples(const AudioBuffer* buffer)
{
    return buffer->bits == 16 ? MixerSamples::Signed16 : MixerSamples::Unsigned8;
}

int audioReleaseDevice(AudioDevice* device)
{
    if (!validDevice(device))
        return AudioInvalidParam;
    // The output is closed before the buffers go, as its audio thread mixes from their memory.
    if (OpenedOutput == AudioOutputKind::System)
        outputSystemClose();
    else if (OpenedOutput == AudioOutputKind::Virtual)
        outputVirtualClose();
    OpenedOutput = AudioOutputKind::None;
    for (AudioBuffer& buffer : Buffers)
        if (buffer.used)
            freeBuffer(&buffer);
    mixerReset();
    memset(&Primary, 0, sizeof Primary);
    Listener.refs = 0;
    hrtfUnload();
    Device = AudioDevice{false, nullptr, 0};
    return AudioOk;
}

// Gain of an attenuation in hundredths of a dB; -10000 and below is silence.
static float attenuationGain(int32_t hundredthsDb)
{
    if (hundredthsDb <= VolumeMin)
        return 0.0f;
    if (hundredthsDb >= 0)
        return 1.0f;
    // Dividing by 100 gives dB and by another 20 the exponent of an amplitude: -2000 gives 10^-1 =
    // 0.1, and -600 about 0.5.
    return (float)std::pow(10.0, hundredthsDb / 2000.0);
}

// Works out both gains from the whole record, so setters may come in any order. It must run after
// each change of volume, pan, distance or position.
static void applySettings(AudioBuffer* b)
{
    if (!(b->flags & BufferCtrl3d)) {
        // Pan only lowers the far side. Volume -1000 with pan 500 gives left -1500 (gain about
        // 0.18) and right -1000 (about 0.32).
        int32_t left = b->volume - (b->pan > 0 ? b->pan : 0);
        int32_t right = b->volume + (b->pan < 0 ? b->pan : 0);
        if (b->pan >= PanRight)
            left = VolumeMin;
        if (b->pan <= PanLeft)
            right = VolumeMin;
        mixerSetGains(b->voice, attenuationGain(left), attenuationGain(right));
        return;
    }
    const float* p = b->position;
    float distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    float gain = attenuationGain(b->volume);
    // Full level within minDistance, then falling as one over the distance: with minDistance 2, a
    // sound at distance 8 plays at 0.25. As minDistance is above zero, a sound at the origin never
    // divides by zero.
    if (distance > b->minDistance)
        gain *= b->minDistance / distance;
    // The filters already carry the direction, so both ears get the same gain; panning here would
    // apply it twice.
    if (b->filtered) {
        mixerSetGains(b->voice, gain, gain);
        return;
    }
    // Plain pan from the horizontal direction: full level on the near side.
    float across = std::sqrt(p[0] * p[0] + p[2] * p[2]);
    // Runs from -1 (left) to 1 (right). A sound straight above, below or at the listener has no
    // horizontal direction and is centred.
    float side = across > 1e-6f ? p[0] / across : 0.0f;
    float angle = (side + 1.0f) * (float)M_PI / 4.0f;
    // The factor of root 2 brings the centre to 1 on both sides, and the cap holds the near side
    // there. A side of 0.5 gives an angle of 67.5 degrees: left about 0.54, right 1.31 capped to
    // 1.
    float left = std::fmin(1.0f, (float)M_SQRT2 * std::cos(angle));
    float right = std::fmin(1.0f, (float)M_SQRT2 * std::sin(angle));
    // At full right the rounded angle can pass a quarter turn slightly and make the cosine
    // negative, hence the floor at zero.
    mixerSetGains(b->voice, gain * std::fmax(left, 0.0f), gain * std::fmax(right, 0.0f));
}

static void applyFilters(AudioBuffer* b)
{
    if (!b->filtered)
        return;
    alignas(16) float left[MixerFilterTaps];
    alignas(16) float right[MixerFilterTaps];
    hrtfFilters(b->position[0], b->position[1], b->position[2], left, right);
    mixerSetFilters(b->voice, left, right);
}

static bool isNullAlgorithm(const AudioAlgorithm& a)
{
    static const AudioAlgorithm none = AlgorithmDefault;
    // The fields fill the 16 bytes without padding, so comparing raw memory compares exactly the
    // fields.
    return memcmp(&a, &none, sizeof a) == 0;
}

// Fields of the 16-byte little-endian PCM format record.
static uint32_t formatField16(const uint8_t* f, int at)
{
    // Read byte by byte, so the record may lie at any address: bytes 0x44 0xAC give 0xAC44, which
    // is 44100.
    return (uint32_t)(f[at] | (f[at + 1] << 8));
}

static uint32_t formatField32(const uint8_t* f, int at)
{
    return formatField16(f, at) | (formatField16(f, at + 2) << 16);
}

// All creations share one primary buffer: each adds its flags to those already there and takes one
// more reference, to be released separately.
static int createPrimary(const AudioBufferDesc* desc, AudioBuffer** buffer)
{
    if (desc->bufferBytes != 0 || desc->format || (desc->flags & (BufferCtrlPan | BufferStatic)))
        return AudioInvalidParam;
    if (!Primary.used) {
        memset(&Primary, 0, sizeof Primary);
        Primary.used = true;
        Primary.primary = true;
        Primary.voice = -1;
    }
    Primary.flags |= desc->flags;
    Primary.refs++;
    *buffer = &Primary;
    return AudioOk;
}

int audioCreateBuffer(AudioDevice* device, const AudioBufferDesc* desc, AudioBuffer** buffer)
{
    if (!buffer)
        return AudioInvalidParam;
    *buffer = nullptr;
    // The size must be the literal 36, not sizeof: with 8-byte pointers the structure itself is
    // larger.
    if (!validDevice(device) || !desc || desc->size != 36)
        return AudioInvalidParam;
    if (desc->flags & BufferPrimary)
        return createPrimary(desc, buffer);

    const uint32_t flags = desc->flags;
    const bool is3d = (flags & BufferCtrl3d) != 0;
    if (!desc->format || desc->bufferBytes == 0 || desc->bufferBytes > MaxBufferBytes)
        return AudioInvalidParam;
    if (is3d && (flags & BufferCtrlPan))
        return AudioInvalidParam;
    if (!is3d && !isNullAlgorithm(desc->algorithm))
        return AudioInvalidParam;

    const uint8_t* f = (const uint8_t*)desc->format;
    const uint32_t tag = formatField16(f, 0), channels = formatField16(f, 2), rate = formatField32(f, 4);
    const uint32_t byteRate = formatField32(f, 8), blockAlign = formatField16(f, 12), bits = formatField16(f, 14);
    if (tag != 1 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate < 100 || rate > 200000)
        return AudioBadFormat;
    // For 16-bit stereo at 22050 Hz the block align must be 4 and the byte rate 88200. Past this
    // test blockAlign is 1, 2 or 4, so later divisions by it are never by zero.
    if (blockAlign != channels * bits / 8 || byteRate != rate * blockAlign)
        return AudioBadFormat;
    if (is3d && channels != 1)
        return AudioInvalidParam;
    if (desc->bufferBytes < blockAlign)
        return AudioInvalidParam;

    // The slot is only picked here and filled in once memory and voice are both there, so a
    // failure in between leaves it unused.
    AudioBuffer* b = nullptr;
    for (AudioBuffer& slot : Buffers)
        if (!slot.used) {
            b = &slot;
            break;
        }
    if (!b)
        return AudioOutOfMemory;
    uint8_t* memory = (uint8_t*)calloc(desc->bufferBytes, 1);
    if (!memory)
        return AudioOutOfMemory;
    bufferMemoryPopulate(memory, desc->bufferBytes);
    // Unsigned 8-bit samples are silent at 0x80; for 16 bits the zeros from calloc are silence
    // already.
    if (bits == 8)
        memset(memory, 0x80, desc->bufferBytes);

    int result = AudioOk;
    bool filtered = false;
    if (is3d && !isNullAlgorithm(desc->algorithm)) {
        filtered = hrtfLoad();
        // Without the filters the buffer is still created and pans plainly. The result is
        // positive, so callers must test for negative values, not for nonzero.
        if (!filtered)
            result = AudioNoVirtualization;
    }
    int voice = mixerOpenVoice(filtered);
    if (voice < 0) {
        free(memory);
        return AudioOutOfMemory;
    }

    memset(b, 0, sizeof *b);
    b->used = true;
    b->refs = 1;
    b->flags = flags;
    b->channels = (int)channels;
    b->bits = (int)bits;
    b->rate = (int)rate;
    b->blockAlign = (int)blockAlign;
    b->bytes = desc->bufferBytes;
    b->memory = memory;
    b->inFrames = desc->bufferBytes / blockAlign;
    b->voice = voice;
    b->filtered = filtered;
    b->minDistance = 1.0f;
    b->control.owner = b;
    // Gives the voice its channels and its length in output frames, with no samples until the
    // first unlock.
    mixerSwapData(voice, nullptr, MixerSamples::Float, b->channels, resampledFrames(b->inFrames, b->rate));
    applyFilters(b);
    applySettings(b);
    *buffer = b;
    return result;
}

int audioLock(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
              void** region2, uint32_t* bytes2, uint32_t flags)
{
    if (!validSecondary(buffer) || !region1 || !bytes1)
        return AudioInvalidParam;
    // Locking the entire buffer overrides the given offset and size, and wins when both flags are
    // set.
    if (flags & LockEntireBuffer) {
        offset = 0;
        bytes = buffer->bytes;
    } else if (flags & LockFromWriteCursor) {
        // The voice counts frames at OutputRate; this turns them into the buffer's own. At half of
        // OutputRate, position 4000 is frame 2000, or byte 4000 with 2-byte blocks.
        int64_t frame = mixerPosition(buffer->voice) * buffer->rate / OutputRate;
        offset = (uint32_t)(frame * buffer->blockAlign) % buffer->bytes;
    }
    if (offset >= buffer->bytes || bytes == 0 || bytes > buffer->bytes)
        return AudioInvalidParam;
    // A range past the end wraps to the start: in 1000 bytes, offset 900 with 300 bytes gives 100
    // at the end and 200 at the beginning.
    uint32_t first = buffer->bytes - offset < bytes ? buffer->bytes - offset : bytes;
    uint32_t second = bytes - first;
    if (second > 0 && (!region2 || !bytes2))
        return AudioInvalidParam;
    if (buffer->heard && buffer->heard == buffer->memory) {
        // The voice goes on playing these bytes until the next unlock: the
        // writer gets a copy of them.
        uint8_t* copy = (uint8_t*)malloc(buffer->bytes);
        if (!copy)
            return AudioOutOfMemory;
        // The whole buffer is copied, not just the locked range, because the next unlock puts all
        // of it in place. A second lock before that unlock finds the pointers different and hands
        // out the same copy.
        memcpy(copy, buffer->memory, buffer->bytes);
        buffer->memory = copy;
    }
    *region1 = buffer->memory + offset;
    *bytes1 = first;
    if (region2)
        *region2 = second > 0 ? buffer->memory : nullptr;
    if (bytes2)
        *bytes2 = second;
    return AudioOk;
}

static bool insideBuffer(const AudioBuffer* buffer, const void* region, uint32_t bytes)
{
    // A null region passes only with zero bytes, as for the second region of a lock that did not
    // wrap.
    if (!region)
        return bytes == 0;
    const uint8_t* p = (const uint8_t*)region;
    return p >= buffer->memory && p + bytes <= buffer->memory + buffer->bytes;
}

// The regions are only checked; whatever they cover, the voice gets the whole buffer anew.
int audioUnlock(AudioBuffer* buffer, void* region1, uint32_t bytes1, void* region2, uint32_t bytes2)
{
    if (!validSecondary(buffer) || !region1 || !insideBuffer(buffer, region1, bytes1) ||
        !insideBuffer(buffer, region2, bytes2))
        return AudioInvalidParam;
    if (buffer->rate == OutputRate) {
        // The voice must move to the new bytes before the old ones are freed below.
        mixerSwapData(buffer->voice, buffer->memory, storedSamples(buffer), buffer->channels, buffer->inFrames);
        if (buffer->heard != buffer->memory)
            free(buffer->heard);
        buffer->heard = buffer->memory;
        return AudioOk;
    }
    int64_t frames = resampledFrames(buffer->inFrames, buffer->rate);
    float* data = (float*)malloc(sizeof(float) * frames * buffer->channels);
    // Either failure returns before the swap, so the voice keeps the float copy it had.
    if (!data)
        return AudioOutOfMemory;
    if (!resampleToOutput(buffer->memory, buffer->inFrames, buffer->channels, buffer->bits, buffer->rate, data)) {
        free(data);
        return AudioFailed;
    }
    mixerSwapData(buffer->voice, data, MixerSamples::Float, buffer->channels, frames);
    free(buffer->converted);
    buffer->converted = data;
    return AudioOk;
}

int audioSetCurrentPosition(AudioBuffer* buffer, uint32_t bytePosition)
{
    if (!validSecondary(buffer) || bytePosition >= buffer->bytes)
        return AudioInvalidParam;
    int64_t frame = bytePosition / buffer->blockAlign;
    // The byte position is rounded down to a block, then scaled to output frames: at half of
    // OutputRate with 4-byte blocks, byte 4001 is frame 1000 and output frame 2000.
    mixerSetPosition(buffer->voice, frame * OutputRate / buffer->rate);
    return AudioOk;
}

int audioSetPan(AudioBuffer* buffer, int32_t pan)
{
    if (!validSecondary(buffer))
        return AudioInvalidParam;
    if (!(buffer->flags & BufferCtrlPan))
        return AudioUnsupported;
    // Keeping pan and volume in range also keeps their sums in applySettings far from overflow.
    if (pan < PanLeft || pan > PanRight)
        return AudioInvalidParam;
    buffer->pan = pan;
    applySettings(buffer);
    return AudioOk;
}

int audioSetVolume(AudioBuffer* buffer, int32_t volume)
{
    if (!validSecondary(buffer))
        return AudioInvalidParam;
    if (!(buffer->flags & BufferCtrlVolume))
        return AudioUnsupported;
    if (volume < VolumeMin || volume > VolumeMax)
        return AudioInvalidParam;
    buffer->volume = volume;
    applySettings(buffer);
    return AudioOk;
}

int audioSetBufferGroup(AudioBuffer* buffer, int group)
{
    if (!validSecondary(buffer))
        return AudioInvalidParam;
    if (group < 0 || group >= MixerGroupCount)
        return AudioInvalidParam;
    mixerSetVoiceGroup(buffer->voice, group);
    return AudioOk;
}

void audioSetGroupGain(int group, float gain)
{
    mixerSetGroupGain(group, gain);
}

int audioPlay(AudioBuffer* buffer, uint32_t reserved, uint32_t priority, uint32_t flags)
{
    if (!validSecondary(buffer) || reserved != 0 || priority != 0)
        return AudioInvalidParam;
    mixerPlay(buffer->voice, (flags & PlayLooping) != 0);
    return AudioOk;
}

int audioGetStatus(AudioBuffer* buffer, uint32_t* status)
{
    if (!status)
        return AudioInvalidParam;
    *status = 0;
    if (!validBuffer(buffer))
        return AudioInvalidParam;
    // The primary has no voice to ask, so its status is always 0.
    if (buffer->primary)
        return AudioOk;
    if (mixerIsPlaying(buffer->voice))
        *status = StatusPlaying | (mixerIsLooping(buffer->voice) ? StatusLooping : 0);
    return AudioOk;
}

int audioStop(AudioBuffer* buffer)
{
    if (!validSecondary(buffer))
        return AudioInvalidParam;
    mixerStop(buffer->voice);
    return AudioOk;
}

static void dropReference(AudioBuffer* buffer)
{
    // The buffer and its 3D control share one count: after creation and one query it is 2, and
    // releasing the buffer alone leaves it playing until the control is released too. The listener
    // holds the primary in the same way.
    if (--buffer->refs > 0)
        return;
    if (buffer->primary)
        memset(&Primary, 0, sizeof Primary);
    else
        freeBuffer(buffer);
}

int audioReleaseBuffer(AudioBuffer* buffer)
{
    if (!validBuffer(buffer))
        return AudioInvalidParam;
    dropReference(buffer);
    return AudioOk;
}

uint32_t audioBufferLengthMs(AudioBuffer* buffer)
{
    if (!validSecondary(buffer))
        return 0;
    // Rounded up, so the length never falls short: 1001 frames at 22050 Hz last 45.4 ms and give
    // 46.
    return (uint32_t)((buffer->inFrames * 1000 + buffer->rate - 1) / buffer->rate);
}

int audioQuery3dBuffer(AudioBuffer* buffer, Audio3dBuffer** control)
{
    if (!control)
        return AudioInvalidParam;
    *control = nullptr;
    if (!validSecondary(buffer))
        return AudioInvalidParam;
    if (!(buffer->flags & BufferCtrl3d))
        return AudioUnsupported;
    buffer->refs++;
    *control = &buffer->control;
    return AudioOk;
}

// Each call on a 3D control finds its buffer through this check.
static AudioBuffer* controlOwner(Audio3dBuffer* control)
{
    if (!control || !validSecondary(control->owner) || !(control->owner->flags & BufferCtrl3d))
        return nullptr;
    return control->owner;
}

int audioSet3dMinDistance(Audio3dBuffer* control, float distance, int apply)
{
    (void)apply;  // deferred settings are applied at once as well
    AudioBuffer* b = controlOwner(control);
    // The finite test comes first because a NaN would pass the comparison with zero.
    if (!b || !std::isfinite(distance) || distance <= 0.0f)
        return AudioInvalidParam;
    b->minDistance = distance;
    applySettings(b);
    return AudioOk;
}

int audioSet3dPosition(Audio3dBuffer* control, float x, float y, float z, int apply)
{
    (void)apply;
    AudioBuffer* b = controlOwner(control);
    if (!b || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return AudioInvalidParam;
    b->position[0] = x;
    b->position[1] = y;
    b->position[2] = z;
    // A new position changes both direction and distance, so filters and gains are both renewed;
    // without filters the first call does nothing.
    applyFilters(b);
    applySettings(b);
    return AudioOk;
}

int audioRelease3dBuffer(Audio3dBuffer* control)
{
    AudioBuffer* b = controlOwner(control);
    if (!b)
        return AudioInvalidParam;
    dropReference(b);
    return AudioOk;
}

int audioQueryListener(AudioBuffer* primary, AudioListener** listener)
{
    if (!listener)
        return AudioInvalidParam;
    *listener = nullptr;
    if (!validBuffer(primary) || !primary->primary)
        return AudioInvalidParam;
    // The flag may come from any creation of the primary, since their flags are merged.
    if (!(primary->flags & BufferCtrl3d))
        return AudioUnsupported;
    Listener.refs++;
    Primary.refs++;
    *listener = &Listener;
    return AudioOk;
}

int audioReleaseListener(AudioListener* listener)
{
    // The listener's own count keeps a surplus release from taking references that belong to the
    // primary's other holders.
    if (listener != &Listener || Listener.refs <= 0 || !Device.open)
        return AudioInvalidParam;
    Listener.refs--;
    dropReference(&Primary);
    return AudioOk;
}
