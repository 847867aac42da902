// The mixer alone, as the same source builds for every system: the match's
// worst case (8 looping mono ball clips with their own pan and volume, a
// stereo music loop and an effect) and 32 looping voices, rendered for one
// second of 48 kHz stereo float in 5 ms periods on the virtual output;
// prints ns per output frame, best of the rounds. bench/windows.sh runs the
// Linux build of it beside the cross-built one under Wine, on the same CPU.
#include "platform/audio_output.h"
#include "platform/sound_device.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Rounds = 15;

struct Source {
    int channels;
    double seconds;
    bool loop;
    int32_t pan, volume;
    double hz;
};

AudioBuffer* bufferOf(AudioDevice* device, const Source& s)
{
    int frames = (int)(s.seconds * OutputRate);
    std::vector<int16_t> pcm((size_t)frames * s.channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < s.channels; c++)
            pcm[(size_t)i * s.channels + c] =
                (int16_t)(9000 * std::sin(2 * M_PI * s.hz * (c + 1) * i / OutputRate) + 2000 * std::sin(0.37 * i));
    uint8_t format[16] = {};
    uint32_t rate = OutputRate, align = s.channels * 2, byteRate = rate * align;
    format[0] = 1;
    format[2] = (uint8_t)s.channels;
    memcpy(format + 4, &rate, 4);
    memcpy(format + 8, &byteRate, 4);
    format[12] = (uint8_t)align;
    format[14] = 16;
    AudioBufferDesc desc{36, BufferStatic | BufferCtrlPan | BufferCtrlVolume, (uint32_t)(pcm.size() * 2), 0, format,
                         AlgorithmDefault};
    AudioBuffer* b = nullptr;
    if (audioCreateBuffer(device, &desc, &b) < 0)
        return nullptr;
    void *r1, *r2;
    uint32_t b1, b2;
    audioLock(b, 0, desc.bufferBytes, &r1, &b1, &r2, &b2, 0);
    memcpy(r1, pcm.data(), b1);
    audioUnlock(b, r1, b1, r2, b2);
    audioSetPan(b, s.pan);
    audioSetVolume(b, s.volume);
    return b;
}

double nsPerFrame(AudioDevice* device, const std::vector<Source>& sources)
{
    std::vector<AudioBuffer*> buffers;
    for (const Source& s : sources)
        buffers.push_back(bufferOf(device, s));
    static float out[OutputPeriodFrames * OutputChannels];
    double best = 1e9;
    for (int round = 0; round < Rounds; round++) {
        for (size_t i = 0; i < buffers.size(); i++) {
            audioSetCurrentPosition(buffers[i], 0);
            audioPlay(buffers[i], 0, 0, sources[i].loop ? PlayLooping : 0);
        }
        auto t = std::chrono::steady_clock::now();
        for (int p = 0; p < OutputRate / OutputPeriodFrames; p++)
            mixerRender(out, OutputPeriodFrames);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        best = s < best ? s : best;
    }
    for (AudioBuffer* b : buffers)
        audioReleaseBuffer(b);
    return best * 1e9 / OutputRate;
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
    std::vector<Source> match;
    for (int i = 0; i < 8; i++)
        match.push_back({1, 1.5, true, -8000 + i * 2200, -300 * i, 300.0 + 50 * i});
    match.push_back({2, 8.0, true, 0, -800, 110.0});
    match.push_back({1, 3.0, false, 0, 0, 900.0});
    std::vector<Source> spread;
    for (int i = 0; i < 32; i++)
        spread.push_back({1, 1.0 + 0.01 * i, true, -9000 + 18000 * i / 31, -(i % 7) * 150, 200.0 + 7 * i});
    printf("match %.2f\n", nsPerFrame(device, match));
    printf("voices32 %.2f\n", nsPerFrame(device, spread));
    audioReleaseDevice(device);
    return 0;
}
