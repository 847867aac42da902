// Mixing cost of the match's worst case, side by side with OpenAL Soft in the
// same run: 8 looping mono ball clips with their own pan and volume, one
// stereo music loop and one effect, rendered to one second of 48 kHz stereo
// float in 5 ms periods. Also the cost of one voice through head-related
// filters, beside OpenAL Soft with its HRTF on. Prints ns per output frame.
#include "bench/bench_report.h"
#include "platform/audio_output.h"
#include "platform/sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int SourceRate = 22050;
int Rounds = 15;
constexpr int FramesPerSecond = OutputRate;

struct Source {
    int channels;
    int frames;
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
        s.push_back({1, SourceRate * 3 / 2, true, -8000 + i * 2200, -300 * i, 300.0 + 50 * i});
    s.push_back({2, SourceRate * 8, true, 0, -800, 110.0});  // music
    s.push_back({1, SourceRate * 3, false, 0, 0, 900.0});    // an effect, longer than the measurement
    return s;
}

std::vector<int16_t> samples(const Source& s, int rate)
{
    int frames = (int)((int64_t)s.frames * rate / SourceRate);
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

AudioBuffer* ourBuffer(AudioDevice* device, const std::vector<int16_t>& pcm, int channels, uint32_t flags,
                       const AudioAlgorithm& algorithm)
{
    uint8_t format[16] = {};
    uint32_t rate = SourceRate, align = channels * 2, byteRate = rate * align;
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
                      ALC_FREQUENCY, OutputRate, ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE, 0};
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        Rounds = 2;
    audioSelectOutput(AudioOutputKind::Virtual);
    Ours ours;
    if (audioCreateDevice(&ours.device) < 0) {
        fprintf(stderr, "no device\n");
        return 1;
    }
    const std::vector<Source> sources = matchSources();
    Al alOwnRate, alOutputRate;
    if (!alOpen(alOwnRate, false)) {
        fprintf(stderr, "OpenAL Soft loopback not available\n");
        return 1;
    }
    for (const Source& s : sources) {
        float angle = (float)(s.pan / 10000.0 * M_PI / 2);
        alSource(alOwnRate, samples(s, SourceRate), s.channels, SourceRate, s, std::sin(angle), -std::cos(angle));
    }
    // The same sources handed over at the output rate (no resampling while mixing).
    Al& alSameRate = alOutputRate;
    ALCcontext* previous = alOwnRate.context;
    if (!alOpen(alSameRate, false))
        return 1;
    for (const Source& s : sources) {
        float angle = (float)(s.pan / 10000.0 * M_PI / 2);
        alSource(alSameRate, samples(s, OutputRate), s.channels, OutputRate, s, std::sin(angle), -std::cos(angle));
    }
    for (const Source& s : sources) {
        AudioBuffer* b = ourBuffer(ours.device, samples(s, SourceRate), s.channels,
                                   BufferStatic | BufferCtrlPan | BufferCtrlVolume, AlgorithmDefault);
        audioSetPan(b, s.pan);
        audioSetVolume(b, s.volume);
        ours.buffers.push_back(b);
        ours.loops.push_back(s.loop);
    }

    std::vector<double> tOurs, tAlOwn, tAlSame;
    for (int r = 0; r < Rounds; r++) {
        ourStart(ours);
        tOurs.push_back(ourSecond());
        alcMakeContextCurrent(previous);
        alStart(alOwnRate);
        tAlOwn.push_back(alSecond(alOwnRate));
        alcMakeContextCurrent(alSameRate.context);
        alStart(alSameRate);
        tAlSame.push_back(alSecond(alSameRate));
    }
    for (AudioBuffer* b : ours.buffers)
        audioStop(b);
    auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    double ourNs = nsPerFrame(best(tOurs)), alOwnNs = nsPerFrame(best(tAlOwn)), alSameNs = nsPerFrame(best(tAlSame));
    printf("mixing, 10 sources (8 ball loops, music, effect), 48 kHz stereo float, best of %d seconds:\n", Rounds);
    printf("  ours                                  %7.2f ns per output frame\n", ourNs);
    printf("  OpenAL Soft, sources at %d Hz      %7.2f ns per output frame\n", SourceRate, alOwnNs);
    printf("  OpenAL Soft, sources at %d Hz      %7.2f ns per output frame\n", OutputRate, alSameNs);
    printf("  ratio ours / OpenAL Soft             %7.3f (%d Hz sources), %.3f (%d Hz sources); goal <= 0.5\n",
           ourNs / alOwnNs, SourceRate, ourNs / alSameNs, OutputRate);
    benchFigure("mixing, match worst case (8 balls, music, effect)", ourNs, "ns/frame", alOwnNs, "OpenAL Soft",
                ourNs / alOwnNs, "<= 0.5 x", ourNs / alOwnNs <= 0.5);
    alcMakeContextCurrent(previous);
    alClose(alOwnRate);
    alcMakeContextCurrent(alSameRate.context);
    alClose(alSameRate);

    // One voice through head-related filters.
    Source voice{1, SourceRate * 3, true, 0, 0, 700.0};
    AudioBuffer* b3d = ourBuffer(ours.device, samples(voice, SourceRate), 1,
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
    alSource(alHrtf, samples(voice, SourceRate), 1, SourceRate, voice, -1.0f, -5.0f);
    std::vector<double> tOurs3d, tAl3d;
    for (int r = 0; r < Rounds; r++) {
        audioSetCurrentPosition(b3d, 0);
        audioPlay(b3d, 0, 0, PlayLooping);
        tOurs3d.push_back(ourSecond());
        alStart(alHrtf);
        tAl3d.push_back(alSecond(alHrtf));
    }
    double our3d = nsPerFrame(best(tOurs3d)), al3d = nsPerFrame(best(tAl3d));
    printf("one HRTF voice at (-1, 0, 5), best of %d seconds:\n", Rounds);
    printf("  ours                                  %7.2f ns per output frame\n", our3d);
    printf("  OpenAL Soft, HRTF %s               %7.2f ns per output frame\n", hrtfOn ? "on " : "OFF", al3d);
    printf("  ratio ours / OpenAL Soft             %7.3f\n", our3d / al3d);
    benchFigure("mixing, one HRTF voice (speaker test)", our3d, "ns/frame", al3d,
                hrtfOn ? "OpenAL Soft, HRTF on" : "OpenAL Soft, HRTF OFF", our3d / al3d, "(report)", true);
    alClose(alHrtf);
    audioRelease3dBuffer(control);
    audioReleaseBuffer(b3d);
    audioReleaseDevice(ours.device);
    return 0;
}
