// Mixing cost side by side with OpenAL Soft's loopback device, in the same
// run, rendering one second of 48 kHz stereo float in 5 ms periods:
//   1. the match's worst case (8 looping mono ball clips with their own pan
//      and volume, one stereo music loop and one effect) with 48 kHz sources
//      on both sides, as the game's recordings are stored: the headline;
//   2. the same at 22050 Hz: ours converted once at load, OpenAL Soft
//      resampling while it mixes;
//   3. scaling: 1, 8, 32, 128 and 256 looping 48 kHz mono voices;
//   4. one voice through head-related filters, beside OpenAL Soft with its
//      HRTF on;
//   5. the match's worst case with the player's volumes (every group gain
//      below 1) beside the same voices at the default gains, which is the
//      mixer as it was before the volumes: the cost of the volumes.
// Prints ns per output frame, best of the rounds, the two sides taking turns.
#include "bench/bench_report.h"
#include "platform/audio_output.h"
#include "platform/sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int LowRate = 22050;
int Rounds = 15;
constexpr int FramesPerSecond = OutputRate;

struct Source {
    int channels;
    double seconds;
    bool loop;
    int32_t pan;
    int32_t volume;
    double hz;
};

// The worst case of a match: the ball loops spread over the lanes.
std::vector<Source> matchSources()
{
    std::vector<Source> s;
    for (int i = 0; i < 8; i++)
        s.push_back({1, 1.5, true, -8000 + i * 2200, -300 * i, 300.0 + 50 * i});
    s.push_back({2, 8.0, true, 0, -800, 110.0});  // music
    s.push_back({1, 3.0, false, 0, 0, 900.0});    // an effect, longer than the measurement
    return s;
}

// n looping mono voices spread over the stereo field.
std::vector<Source> spreadSources(int n)
{
    std::vector<Source> s;
    for (int i = 0; i < n; i++)
        s.push_back({1, 1.0 + 0.01 * (i % 50), true, n > 1 ? -9000 + 18000 * i / (n - 1) : 0, -(i % 7) * 150,
                     200.0 + 7 * i});
    return s;
}

std::vector<int16_t> samples(const Source& s, int rate)
{
    int frames = (int)(s.seconds * rate);
    std::vector<int16_t> v((size_t)frames * s.channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < s.channels; c++)
            v[(size_t)i * s.channels + c] =
                (int16_t)(9000 * std::sin(2 * M_PI * s.hz * (c + 1) * i / rate) + 2000 * std::sin(0.37 * i));
    return v;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ---- ours ----

struct Ours {
    AudioDevice* device = nullptr;
    std::vector<AudioBuffer*> buffers;
    std::vector<bool> loops;
};

AudioBuffer* ourBuffer(AudioDevice* device, const std::vector<int16_t>& pcm, int channels, uint32_t rate,
                       uint32_t flags, const AudioAlgorithm& algorithm)
{
    uint8_t format[16] = {};
    uint32_t align = channels * 2, byteRate = rate * align;
    format[0] = 1;
    format[2] = (uint8_t)channels;
    memcpy(format + 4, &rate, 4);
    memcpy(format + 8, &byteRate, 4);
    format[12] = (uint8_t)align;
    format[14] = 16;
    AudioBufferDesc desc{36, flags, (uint32_t)(pcm.size() * 2), 0, format, algorithm};
    AudioBuffer* b = nullptr;
    if (audioCreateBuffer(device, &desc, &b) < 0)
        return nullptr;
    void *r1, *r2;
    uint32_t b1, b2;
    audioLock(b, 0, desc.bufferBytes, &r1, &b1, &r2, &b2, 0);
    memcpy(r1, pcm.data(), b1);
    audioUnlock(b, r1, b1, r2, b2);
    return b;
}

void ourStart(Ours& o)
{
    for (size_t i = 0; i < o.buffers.size(); i++) {
        audioSetCurrentPosition(o.buffers[i], 0);
        audioPlay(o.buffers[i], 0, 0, o.loops[i] ? PlayLooping : 0);
    }
}

double ourSecond()
{
    static float out[OutputPeriodFrames * OutputChannels];
    auto t = std::chrono::steady_clock::now();
    for (int p = 0; p < FramesPerSecond / OutputPeriodFrames; p++)
        mixerRender(out, OutputPeriodFrames);
    return secondsSince(t);
}

// ---- OpenAL Soft ----

LPALCLOOPBACKOPENDEVICESOFT openLoopback;
LPALCRENDERSAMPLESSOFT renderSamples;

struct Al {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<ALuint> sources;
    std::vector<ALuint> buffers;
};

bool alOpen(Al& a, bool hrtf)
{
    openLoopback = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    renderSamples = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    if (!openLoopback || !renderSamples)
        return false;
    a.device = openLoopback(nullptr);
    if (!a.device)
        return false;
    ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, OutputRate, ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE,
                      ALC_MONO_SOURCES, 300, ALC_STEREO_SOURCES, 8, 0};
    a.context = alcCreateContext(a.device, attrs);
    if (!a.context)
        return false;
    alcMakeContextCurrent(a.context);
    alDistanceModel(AL_NONE);
    return true;
}

void alClose(Al& a)
{
    alDeleteSources((ALsizei)a.sources.size(), a.sources.data());
    alDeleteBuffers((ALsizei)a.buffers.size(), a.buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(a.context);
    alcCloseDevice(a.device);
}

// A source placed on the horizontal circle where our pan would put it.
ALuint alSource(Al& a, const std::vector<int16_t>& pcm, int channels, int rate, const Source& s, float x, float z)
{
    ALuint buffer, source;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                 (ALsizei)(pcm.size() * 2), rate);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, (ALint)buffer);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, x, 0.0f, z);
    alSourcef(source, AL_GAIN, (float)std::pow(10.0, s.volume / 2000.0));
    alSourcei(source, AL_LOOPING, s.loop ? AL_TRUE : AL_FALSE);
    a.buffers.push_back(buffer);
    a.sources.push_back(source);
    return source;
}

void alStart(Al& a)
{
    for (ALuint s : a.sources) {
        alSourceRewind(s);
        alSourcePlay(s);
    }
}

double alSecond(Al& a)
{
    static float out[OutputPeriodFrames * OutputChannels];
    auto t = std::chrono::steady_clock::now();
    for (int p = 0; p < FramesPerSecond / OutputPeriodFrames; p++)
        renderSamples(a.device, out, OutputPeriodFrames);
    return secondsSince(t);
}

double nsPerFrame(double seconds)
{
    return seconds * 1e9 / FramesPerSecond;
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

struct Costs {
    double ours, theirs;   // ns per output frame
};

// The same sources at one rate on both sides, measured in turns.
Costs compare(AudioDevice* device, const std::vector<Source>& sources, int rate)
{
    Al al;
    if (!alOpen(al, false)) {
        fprintf(stderr, "OpenAL Soft loopback not available\n");
        exit(1);
    }
    Ours ours;
    for (const Source& s : sources) {
        float angle = (float)(s.pan / 10000.0 * M_PI / 2);
        std::vector<int16_t> pcm = samples(s, rate);
        alSource(al, pcm, s.channels, rate, s, std::sin(angle), -std::cos(angle));
        AudioBuffer* b = ourBuffer(device, pcm, s.channels, (uint32_t)rate,
                                   BufferStatic | BufferCtrlPan | BufferCtrlVolume, AlgorithmDefault);
        if (!b) {
            fprintf(stderr, "no buffer\n");
            exit(1);
        }
        audioSetPan(b, s.pan);
        audioSetVolume(b, s.volume);
        ours.buffers.push_back(b);
        ours.loops.push_back(s.loop);
    }
    if (alGetError() != AL_NO_ERROR) {
        fprintf(stderr, "OpenAL Soft refused the %zu sources\n", sources.size());
        exit(1);
    }
    std::vector<double> tOurs, tAl;
    for (int r = 0; r < Rounds; r++) {
        ourStart(ours);
        tOurs.push_back(ourSecond());
        alStart(al);
        tAl.push_back(alSecond(al));
    }
    for (AudioBuffer* b : ours.buffers)
        audioReleaseBuffer(b);
    alClose(al);
    return {nsPerFrame(best(tOurs)), nsPerFrame(best(tAl))};
}

// The match's worst case in the mixer groups the game puts its clips in
// (balls and the effect in effects, the loop in music), rendered in turns
// with every group at the default gain and with the player's volumes set.
Costs compareVolumes(AudioDevice* device, const std::vector<Source>& sources)
{
    // The groups of sound/clip_category.h: music 2, effects 3.
    constexpr int MusicGroup = 2, EffectsGroup = 3;
    Ours ours;
    for (const Source& s : sources) {
        AudioBuffer* b = ourBuffer(device, samples(s, OutputRate), s.channels, (uint32_t)OutputRate,
                                   BufferStatic | BufferCtrlPan | BufferCtrlVolume, AlgorithmDefault);
        if (!b) {
            fprintf(stderr, "no buffer\n");
            exit(1);
        }
        audioSetPan(b, s.pan);
        audioSetVolume(b, s.volume);
        audioSetBufferGroup(b, s.channels == 2 ? MusicGroup : EffectsGroup);
        ours.buffers.push_back(b);
        ours.loops.push_back(s.loop);
    }
    std::vector<double> tDefault, tSet;
    for (int r = 0; r < Rounds; r++) {
        for (int g = 0; g < 4; g++)
            audioSetGroupGain(g, 1.0f);
        ourStart(ours);
        tDefault.push_back(ourSecond());
        // Master -3 dB, music -9 dB, effects -6 dB (times the master).
        audioSetGroupGain(0, 0.708f);
        audioSetGroupGain(MusicGroup, 0.708f * 0.355f);
        audioSetGroupGain(EffectsGroup, 0.708f * 0.501f);
        ourStart(ours);
        tSet.push_back(ourSecond());
    }
    for (AudioBuffer* b : ours.buffers)
        audioReleaseBuffer(b);
    for (int g = 0; g < 4; g++)
        audioSetGroupGain(g, 1.0f);
    return {nsPerFrame(best(tSet)), nsPerFrame(best(tDefault))};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        Rounds = 2;
    audioSelectOutput(AudioOutputKind::Virtual);
    AudioDevice* device = nullptr;
    if (audioCreateDevice(&device) < 0) {
        fprintf(stderr, "no device\n");
        return 1;
    }

    const std::vector<Source> match = matchSources();
    Costs same = compare(device, match, OutputRate), low = compare(device, match, LowRate);
    printf("mixing, 10 sources (8 ball loops, music, effect), 48 kHz stereo float out, best of %d seconds:\n", Rounds);
    printf("  sources at %d Hz (the game's):   ours %7.2f, OpenAL Soft %7.2f ns per output frame; ratio %.3f\n",
           OutputRate, same.ours, same.theirs, same.ours / same.theirs);
    printf("  sources at %d Hz:                ours %7.2f, OpenAL Soft %7.2f ns per output frame; ratio %.3f\n",
           LowRate, low.ours, low.theirs, low.ours / low.theirs);
    printf("    (at %d Hz ours plays a float copy made at load; OpenAL Soft resamples while it mixes)\n", LowRate);
    benchFigure("mixing, match worst case (8 balls, music, effect), 48 kHz sources both sides", same.ours,
                "ns/frame", same.theirs, "OpenAL Soft", same.ours / same.theirs, "<= 0.5 x",
                same.ours / same.theirs <= 0.5);
    benchFigure("mixing, match worst case, 22050 Hz sources (ours converted at load)", low.ours, "ns/frame",
                low.theirs, "OpenAL Soft, resampling", low.ours / low.theirs, "(report)", true);

    Costs volumes = compareVolumes(device, match);
    printf("  with the player's volumes:       ours %7.2f, at the default gains %7.2f ns per output frame; ratio %.3f\n",
           volumes.ours, volumes.theirs, volumes.ours / volumes.theirs);
    benchFigure("mixing, match worst case with the player's volumes", volumes.ours, "ns/frame", volumes.theirs,
                "the same at the default gains", volumes.ours / volumes.theirs, "<= 1.05 x",
                volumes.ours / volumes.theirs <= 1.05);

    printf("\nscaling, looping 48 kHz mono voices spread over the field, ns per output frame:\n");
    printf("  %7s %10s %12s %8s %14s\n", "voices", "ours", "OpenAL Soft", "ratio", "ours per voice");
    for (int n : {1, 8, 32, 128, 256}) {
        Costs c = compare(device, spreadSources(n), OutputRate);
        printf("  %7d %10.2f %12.2f %8.3f %14.2f\n", n, c.ours, c.theirs, c.ours / c.theirs, c.ours / n);
        char name[96];
        snprintf(name, sizeof name, "mixing, %d voice%s at 48 kHz", n, n == 1 ? "" : "s");
        benchFigure(name, c.ours, "ns/frame", c.theirs, "OpenAL Soft", c.ours / c.theirs, "(report)", true);
    }
    printf("\n");

    // One voice through head-related filters.
    Source voice{1, 3.0, true, 0, 0, 700.0};
    AudioBuffer* b3d = ourBuffer(device, samples(voice, OutputRate), 1, OutputRate,
                                 BufferStatic | BufferCtrl3d | BufferCtrlVolume, AlgorithmHrtfFull);
    Audio3dBuffer* control = nullptr;
    audioQuery3dBuffer(b3d, &control);
    audioSet3dMinDistance(control, 10.0f, Apply3dImmediate);
    audioSet3dPosition(control, -1.0f, 0.0f, 5.0f, Apply3dImmediate);
    Al alHrtf;
    if (!alOpen(alHrtf, true))
        return 1;
    ALCint hrtfOn = 0;
    alcGetIntegerv(alHrtf.device, ALC_HRTF_SOFT, 1, &hrtfOn);
    alSource(alHrtf, samples(voice, OutputRate), 1, OutputRate, voice, -1.0f, -5.0f);
    std::vector<double> tOurs3d, tAl3d;
    for (int r = 0; r < Rounds; r++) {
        audioSetCurrentPosition(b3d, 0);
        audioPlay(b3d, 0, 0, PlayLooping);
        tOurs3d.push_back(ourSecond());
        alStart(alHrtf);
        tAl3d.push_back(alSecond(alHrtf));
    }
    double our3d = nsPerFrame(best(tOurs3d)), al3d = nsPerFrame(best(tAl3d));
    printf("one HRTF voice at (-1, 0, 5), 48 kHz source, best of %d seconds:\n", Rounds);
    printf("  ours                                  %7.2f ns per output frame\n", our3d);
    printf("  OpenAL Soft, HRTF %s               %7.2f ns per output frame\n", hrtfOn ? "on " : "OFF", al3d);
    printf("  ratio ours / OpenAL Soft             %7.3f\n", our3d / al3d);
    benchFigure("mixing, one HRTF voice (speaker test)", our3d, "ns/frame", al3d,
                hrtfOn ? "OpenAL Soft, HRTF on" : "OpenAL Soft, HRTF OFF", our3d / al3d, "(report)", true);
    alClose(alHrtf);
    audioRelease3dBuffer(control);
    audioReleaseBuffer(b3d);
    audioReleaseDevice(device);
    return 0;
}
