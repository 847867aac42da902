// The mixer: every output period, each playing voice adds its frames into
// the output with its gains. Gain changes ramp over MixerRampFrames; a stop
// or a jump of the position lets the old sound fade out over the same span
// while the new one fades in, so nothing clicks. Filtered (3D) voices build a
// mono signal and run it through their filter pair; a new filter pair is
// crossfaded in. A voice's group gain (the player's volume) is folded into
// its target gains when either changes, so the render itself does no more
// work for it. One mutex covers the voice table: the render holds it for
// one output period, each call from the game thread for a few assignments. The
// render never allocates and never waits on anything else.
#include "platform/mixer.h"

#include "platform/audio_output.h"
#include "platform/hrtf.h"

#include <cstring>
#include <mutex>

static constexpr int ChunkFrames = 256;

struct Voice {
    bool used;
    bool filtered;
    bool playing;
    bool looping;
    const void* data;
    MixerSamples format;
    int channels;
    int64_t frames;
    int64_t pos;
    float gain[2];
    float target[2];
    // The game's own gains, before the group's gain; and the group.
    float own[2];
    int group;
    float step[2];
    int rampLeft;
    // The sound before a stop or a jump, fading out.
    int64_t fadePos;
    float fadeGain[2];
    float fadeStep[2];
    int fadeLeft;
    // Filtered voices: frames of filter tail still to ring out, and frames
    // left of a crossfade to the next filter pair.
    int tailLeft;
    int filterFade;
};

struct alignas(16) VoiceFilters {
    float current[2][MixerFilterTaps];  // time-reversed
    float next[2][MixerFilterTaps];     // time-reversed
    float input[MixerFilterTaps - 1 + ChunkFrames];
};

static Voice Voices[MixerVoiceCount];
static VoiceFilters Filters[MixerVoiceCount];
static std::mutex MixerLock;
static bool Silent = false;
static float GroupGains[MixerGroupCount] = {1.0f, 1.0f, 1.0f, 1.0f};

// Scratch of the render (audio thread only).
static float MonoScratch[ChunkFrames];
static float FilterLeft[ChunkFrames];
static float FilterRight[ChunkFrames];
static float FilterLeftNew[ChunkFrames];
static float FilterRightNew[ChunkFrames];

static bool validVoice(int voice)
{
    return voice >= 0 && voice < MixerVoiceCount && Voices[voice].used;
}

typedef float Float4 __attribute__((vector_size(16)));

static inline Float4 load4(const float* p)
{
    Float4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Stored samples, read where they lie: rawAt and raw8 give the stored value
// as a float (a 16-bit sample as it is, an 8-bit one less its silence, 128),
// and UnitOf<T> the gain that brings it to -1..1, folded into the voice's
// gains. Eight samples are taken at a time.
// The eight-wide helpers are always inlined, so how such a vector would be
// passed between functions built without AVX does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Float8 __attribute__((vector_size(32)));
typedef int16_t Short8 __attribute__((vector_size(16)));
typedef uint8_t Byte8 __attribute__((vector_size(8)));

template <typename T>
constexpr float UnitOf = 1.0f;
template <>
constexpr float UnitOf<int16_t> = 1.0f / 32768.0f;
template <>
constexpr float UnitOf<uint8_t> = 1.0f / 128.0f;

static inline float rawAt(const float* p, int i)
{
    return p[i];
}

static inline float rawAt(const int16_t* p, int i)
{
    int16_t x;
    memcpy(&x, p + i, sizeof x);  // little-endian, as stored in a clip file
    return (float)x;
}

static inline float rawAt(const uint8_t* p, int i)
{
    return (float)((int)p[i] - 128);
}

static inline __attribute__((always_inline)) Float8 raw8(const float* p)
{
    Float8 v;
    memcpy(&v, p, sizeof v);
    return v;
}

static inline __attribute__((always_inline)) Float8 raw8(const int16_t* p)
{
    Short8 x;
    memcpy(&x, p, sizeof x);
    return __builtin_convertvector(x, Float8);
}

static inline __attribute__((always_inline)) Float8 raw8(const uint8_t* p)
{
    Byte8 x;
    memcpy(&x, p, sizeof x);
    return __builtin_convertvector(x, Float8) - 128.0f;
}

static inline __attribute__((always_inline)) Float8 load8(const float* p)
{
    Float8 v;
    memcpy(&v, p, sizeof v);
    return v;
}

static inline __attribute__((always_inline)) void store8(float* p, Float8 v)
{
    memcpy(p, &v, sizeof v);
}

// Adds n frames of src (In channels of T) into out (Out channels). The gains
// move by step per frame while ramp lasts, then hold at target.
template <int In, int Out, typename T>
static inline __attribute__((always_inline)) void addFrames(const T* src, int n, float* out, float* gain,
                                                            const float* step, const float* target, int& ramp)
{
    constexpr float k = UnitOf<T>;
    int i = 0;
    if (ramp > 0) {
        int r = ramp < n ? ramp : n;
        float gl = gain[0], gr = gain[1];
        for (; i < r; i++) {
            gl += step[0];
            gr += step[1];
            if constexpr (Out == 1) {
                out[i] += rawAt(src, i) * (gl * k);
            } else if constexpr (In == 1) {
                out[2 * i] += rawAt(src, i) * (gl * k);
                out[2 * i + 1] += rawAt(src, i) * (gr * k);
            } else {
                out[2 * i] += rawAt(src, 2 * i) * (gl * k);
                out[2 * i + 1] += rawAt(src, 2 * i + 1) * (gr * k);
            }
        }
        ramp -= r;
        if (ramp == 0) {
            gl = target[0];
            gr = target[1];
        }
        gain[0] = gl;
        gain[1] = gr;
    }
    const float gl = gain[0] * k, gr = gain[1] * k;
    if (gl == 0.0f && gr == 0.0f)
        return;
    const Float8 g = {gl, gr, gl, gr, gl, gr, gl, gr};
    if constexpr (Out == 1) {
        const Float8 m = {gl, gl, gl, gl, gl, gl, gl, gl};
        for (; i + 8 <= n; i += 8)
            store8(out + i, load8(out + i) + raw8(src + i) * m);
        for (; i < n; i++)
            out[i] += rawAt(src, i) * gl;
    } else if constexpr (In == 1) {
        for (; i + 8 <= n; i += 8) {
            Float8 x = raw8(src + i);
            Float8 lo = __builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3);
            Float8 hi = __builtin_shufflevector(x, x, 4, 4, 5, 5, 6, 6, 7, 7);
            store8(out + 2 * i, load8(out + 2 * i) + lo * g);
            store8(out + 2 * i + 8, load8(out + 2 * i + 8) + hi * g);
        }
        for (; i < n; i++) {
            out[2 * i] += rawAt(src, i) * gl;
            out[2 * i + 1] += rawAt(src, i) * gr;
        }
    } else {
        for (; i + 4 <= n; i += 4)
            store8(out + 2 * i, load8(out + 2 * i) + raw8(src + 2 * i) * g);
        for (; i < n; i++) {
            out[2 * i] += rawAt(src, 2 * i) * gl;
            out[2 * i + 1] += rawAt(src, 2 * i + 1) * gr;
        }
    }
}

template <typename T>
static inline __attribute__((always_inline)) void addSpanOf(const Voice& v, int64_t pos, int n, float* out, float* gain, const float* step,
                      const float* target, int& ramp)
{
    const T* src = (const T*)v.data + pos * v.channels;
    if (v.filtered)
        addFrames<1, 1>(src, n, out, gain, step, target, ramp);
    else if (v.channels == 1)
        addFrames<1, 2>(src, n, out, gain, step, target, ramp);
    else
        addFrames<2, 2>(src, n, out, gain, step, target, ramp);
}

static inline __attribute__((always_inline)) void addSpanAny(const Voice& v, int64_t pos, int n, float* out,
                                                            float* gain, const float* step, const float* target,
                                                            int& ramp)
{
    switch (v.format) {
    case MixerSamples::Signed16:
        addSpanOf<int16_t>(v, pos, n, out, gain, step, target, ramp);
        break;
    case MixerSamples::Unsigned8:
        addSpanOf<uint8_t>(v, pos, n, out, gain, step, target, ramp);
        break;
    case MixerSamples::Float:
        addSpanOf<float>(v, pos, n, out, gain, step, target, ramp);
        break;
    }
}

// On x86-64 built twice, for processors with and without AVX2, and chosen
// once at load by asking the processor (the compiler's own check: its
// load-time resolvers do not exist on every system, Windows' among them);
// once elsewhere (WebAssembly has one vector width, 128 bits).
using AddSpanCall = void (*)(const Voice&, int64_t, int, float*, float*, const float*, const float*, int&);
#if defined(__x86_64__)

__attribute__((target("avx2"))) static void addSpanAvx2(const Voice& v, int64_t pos, int n, float* out, float* gain,
                                                         const float* step, const float* target, int& ramp)
{
    addSpanAny(v, pos, n, out, gain, step, target, ramp);
}

static void addSpanPlain(const Voice& v, int64_t pos, int n, float* out, float* gain, const float* step,
                         const float* target, int& ramp)
{
    addSpanAny(v, pos, n, out, gain, step, target, ramp);
}

static AddSpanCall chooseAddSpan()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? addSpanAvx2 : addSpanPlain;
}

static const AddSpanCall addSpan = chooseAddSpan();
#else
static void addSpan(const Voice& v, int64_t pos, int n, float* out, float* gain, const float* step,
                    const float* target, int& ramp)
{
    addSpanAny(v, pos, n, out, gain, step, target, ramp);
}
#endif

static void startFade(Voice& v)
{
    if (!v.data || !v.playing || v.pos >= v.frames) {
        v.fadeLeft = 0;
        return;
    }
    v.fadePos = v.pos;
    v.fadeLeft = MixerRampFrames;
    for (int c = 0; c < 2; c++) {
        v.fadeGain[c] = v.gain[c];
        v.fadeStep[c] = -v.gain[c] / MixerRampFrames;
    }
}

// Starts the sound at the voice's position: at once from the start of the
// data, with a short fade-in from anywhere else.
static void startGain(Voice& v)
{
    if (v.pos == 0) {
        v.gain[0] = v.target[0];
        v.gain[1] = v.target[1];
        v.rampLeft = 0;
    } else {
        v.gain[0] = v.gain[1] = 0.0f;
        v.step[0] = v.target[0] / MixerRampFrames;
        v.step[1] = v.target[1] / MixerRampFrames;
        v.rampLeft = MixerRampFrames;
    }
}

// y[i] = sum over j of h[j] * x[i + j], h time-reversed, for both ears.
static void convolve(const float* x, const float (*h)[MixerFilterTaps], int n, float* left, float* right)
{
    for (int i = 0; i < n; i++) {
        Float4 l0 = {0, 0, 0, 0}, l1 = l0, r0 = l0, r1 = l0;
        const float* xi = x + i;
        for (int j = 0; j < MixerFilterTaps; j += 8) {
            Float4 a = load4(xi + j), b = load4(xi + j + 4);
            l0 += load4(&h[0][j]) * a;
            l1 += load4(&h[0][j + 4]) * b;
            r0 += load4(&h[1][j]) * a;
            r1 += load4(&h[1][j + 4]) * b;
        }
        Float4 l = l0 + l1, r = r0 + r1;
        left[i] = (l[0] + l[1]) + (l[2] + l[3]);
        right[i] = (r[0] + r[1]) + (r[2] + r[3]);
    }
}

static void filterChunk(int index, Voice& v, int n, float* out)
{
    VoiceFilters& f = Filters[index];
    float* x = f.input + MixerFilterTaps - 1;
    memcpy(x, MonoScratch, sizeof(float) * n);
    convolve(f.input, f.current, n, FilterLeft, FilterRight);
    if (v.filterFade > 0) {
        convolve(f.input, f.next, n, FilterLeftNew, FilterRightNew);
        for (int i = 0; i < n; i++) {
            int left = v.filterFade - i;
            float w = left > 0 ? 1.0f - (float)left / MixerRampFrames : 1.0f;
            FilterLeft[i] += (FilterLeftNew[i] - FilterLeft[i]) * w;
            FilterRight[i] += (FilterRightNew[i] - FilterRight[i]) * w;
        }
        v.filterFade -= n;
        if (v.filterFade <= 0) {
            v.filterFade = 0;
            memcpy(f.current, f.next, sizeof f.current);
        }
    }
    for (int i = 0; i < n; i++) {
        out[2 * i] += FilterLeft[i];
        out[2 * i + 1] += FilterRight[i];
    }
    memmove(f.input, f.input + n, sizeof(float) * (MixerFilterTaps - 1));
}

static void renderVoice(int index, float* out, int n)
{
    Voice& v = Voices[index];
    float* dst = out;
    if (v.filtered) {
        if (!v.playing && v.fadeLeft == 0 && v.tailLeft <= 0)
            return;
        memset(MonoScratch, 0, sizeof(float) * n);
        dst = MonoScratch;
    }

    if (v.fadeLeft > 0 && v.data) {
        int64_t avail = v.frames - v.fadePos;
        int m = v.fadeLeft < n ? v.fadeLeft : n;
        if (m > avail)
            m = (int)avail;
        const float zero[2] = {0.0f, 0.0f};
        int ramp = v.fadeLeft;
        addSpan(v, v.fadePos, m, dst, v.fadeGain, v.fadeStep, zero, ramp);
        v.fadePos += m;
        v.fadeLeft = (m == avail) ? 0 : ramp;
    } else {
        v.fadeLeft = 0;
    }

    int done = 0;
    while (v.playing && done < n) {
        if (v.pos >= v.frames) {
            v.pos = 0;
            if (!v.looping || v.frames == 0) {
                v.playing = false;
                break;
            }
        }
        int64_t avail = v.frames - v.pos;
        int m = n - done;
        if (m > avail)
            m = (int)avail;
        if (v.data) {
            addSpan(v, v.pos, m, dst + done * (v.filtered ? 1 : 2), v.gain, v.step, v.target, v.rampLeft);
        } else {
            v.gain[0] = v.target[0];
            v.gain[1] = v.target[1];
            v.rampLeft = 0;
        }
        v.pos += m;
        done += m;
        if (v.pos >= v.frames) {
            v.pos = 0;
            if (!v.looping)
                v.playing = false;
        }
    }

    if (v.filtered) {
        if (v.playing || v.fadeLeft > 0)
            v.tailLeft = MixerFilterTaps + n;
        filterChunk(index, v, n, out);
        v.tailLeft -= n;
    }
}

void mixerRender(float* out, int frames)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    memset(out, 0, sizeof(float) * OutputChannels * frames);
    for (int done = 0; done < frames;) {
        int n = frames - done < ChunkFrames ? frames - done : ChunkFrames;
        float* chunk = out + done * OutputChannels;
        for (int i = 0; i < MixerVoiceCount; i++) {
            const Voice& v = Voices[i];
            if (v.used && (v.playing || v.fadeLeft > 0 || v.tailLeft > 0))
                renderVoice(i, chunk, n);
        }
        done += n;
    }
    if (Silent)
        memset(out, 0, sizeof(float) * OutputChannels * frames);
}

int mixerOpenVoice(bool filtered)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    for (int i = 0; i < MixerVoiceCount; i++) {
        if (Voices[i].used)
            continue;
        Voice& v = Voices[i];
        memset(&v, 0, sizeof v);
        v.used = true;
        v.filtered = filtered;
        v.channels = 1;
        memset(&Filters[i], 0, sizeof Filters[i]);
        return i;
    }
    return -1;
}

const void* mixerCloseVoice(int voice)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return nullptr;
    const void* data = Voices[voice].data;
    memset(&Voices[voice], 0, sizeof Voices[voice]);
    return data;
}

const void* mixerSwapData(int voice, const void* data, MixerSamples format, int channels, int64_t frames)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return data;
    Voice& v = Voices[voice];
    const void* old = v.data;
    v.data = data;
    v.format = format;
    v.channels = channels;
    v.frames = frames;
    v.fadeLeft = 0;
    if (v.pos > frames)
        v.pos = frames;
    return old;
}

// Ramps the voice to its own gains times its group's (the lock held).
static void retarget(Voice& v)
{
    float left = v.own[0], right = v.own[1];
    const float group = GroupGains[v.group];
    if (group != 1.0f) {
        left *= group;
        right *= group;
    }
    v.target[0] = left;
    v.target[1] = right;
    if (!v.playing) {
        v.gain[0] = left;
        v.gain[1] = right;
        v.rampLeft = 0;
        return;
    }
    v.step[0] = (left - v.gain[0]) / MixerRampFrames;
    v.step[1] = (right - v.gain[1]) / MixerRampFrames;
    v.rampLeft = MixerRampFrames;
}

void mixerSetGains(int voice, float left, float right)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return;
    Voice& v = Voices[voice];
    if (v.filtered)
        right = left;
    v.own[0] = left;
    v.own[1] = right;
    retarget(v);
}

void mixerSetVoiceGroup(int voice, int group)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice) || group < 0 || group >= MixerGroupCount)
        return;
    Voices[voice].group = group;
    retarget(Voices[voice]);
}

void mixerSetGroupGain(int group, float gain)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (group < 0 || group >= MixerGroupCount)
        return;
    if (!(gain >= 0.0f))
        gain = 0.0f;
    if (gain > 1.0f)
        gain = 1.0f;
    if (GroupGains[group] == gain)
        return;
    GroupGains[group] = gain;
    for (Voice& v : Voices)
        if (v.used && v.group == group)
            retarget(v);
}

float mixerGroupGain(int group)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    return group >= 0 && group < MixerGroupCount ? GroupGains[group] : 1.0f;
}

void mixerSetFilters(int voice, const float* left, const float* right)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return;
    Voice& v = Voices[voice];
    VoiceFilters& f = Filters[voice];
    bool sounding = v.playing || v.fadeLeft > 0 || v.tailLeft > 0;
    float (*dst)[MixerFilterTaps] = sounding ? f.next : f.current;
    for (int j = 0; j < MixerFilterTaps; j++) {
        dst[0][j] = left[MixerFilterTaps - 1 - j];
        dst[1][j] = right[MixerFilterTaps - 1 - j];
    }
    v.filterFade = sounding ? MixerRampFrames : 0;
}

void mixerSetPosition(int voice, int64_t frame)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return;
    Voice& v = Voices[voice];
    if (frame < 0)
        frame = 0;
    if (frame > v.frames)
        frame = v.frames;
    if (v.playing) {
        if (frame == v.pos)
            return;
        startFade(v);
        v.pos = frame;
        startGain(v);
    } else {
        v.pos = frame;
    }
}

int64_t mixerPosition(int voice)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    return validVoice(voice) ? Voices[voice].pos : 0;
}

void mixerPlay(int voice, bool looping)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return;
    Voice& v = Voices[voice];
    v.looping = looping;
    if (v.playing)
        return;
    if (v.pos >= v.frames)
        v.pos = 0;
    v.playing = true;
    startGain(v);
}

void mixerStop(int voice)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    if (!validVoice(voice))
        return;
    Voice& v = Voices[voice];
    if (!v.playing)
        return;
    startFade(v);
    v.playing = false;
    v.looping = false;
    v.gain[0] = v.target[0];
    v.gain[1] = v.target[1];
    v.rampLeft = 0;
}

bool mixerIsPlaying(int voice)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    return validVoice(voice) && Voices[voice].playing;
}

bool mixerIsLooping(int voice)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    return validVoice(voice) && Voices[voice].playing && Voices[voice].looping;
}

void mixerSetSilent(bool silent)
{
    std::lock_guard<std::mutex> hold(MixerLock);
    Silent = silent;
}

void mixerReset()
{
    std::lock_guard<std::mutex> hold(MixerLock);
    memset(Voices, 0, sizeof Voices);
    Silent = false;
    for (float& gain : GroupGains)
        gain = 1.0f;
}
