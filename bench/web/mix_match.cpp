// The mixer's cost in the match's worst case (8 looping mono ball clips with
// their own pan and volume, a stereo music loop and an effect, 48 kHz
// sources as the recordings are stored), rendering one second of 48 kHz
// stereo float in 5 ms periods, best of the rounds. The same source is built
// natively (brimble-bench-mix-match) and as WebAssembly for node
// (web-build/web/brimble-bench-mix-wasm.js), so that bench/web/run.sh sets the
// browser's mixing cost beside the desktop's on the same machine.
// Prints "ns-per-frame N".
#include "platform/audio_output.h"
#include "platform/sound_device.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Enough rounds for a steady best on a loaded machine; each is one second
// of sound (about 1-3 ms of work).
int Rounds = 200;

std::vector<int16_t> tone(int channels, double seconds, double hz)
{
    int frames = (int)(seconds * OutputRate);
    std::vector<int16_t> v((size_t)frames * channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            v[(size_t)i * channels + c] =
                (int16_t)(9000 * std::sin(2 * M_PI * hz * (c + 1) * i / OutputRate) + 2000 * std::sin(0.37 * i));
    return v;
}

AudioBuffer* buffer(AudioDevice* device, const std::vector<int16_t>& pcm, int channels)
{
    uint8_t format[16] = {};
    uint32_t rate = OutputRate, align = channels * 2, byteRate = rate * align;
    format[0] = 1;
    format[2] = (uint8_t)channels;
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
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        Rounds = 5;
    audioSelectOutput(AudioOutputKind::Virtual);
    AudioDevice* device = nullptr;
    if (audioCreateDevice(&device) < 0) {
        fprintf(stderr, "no device\n");
        return 1;
    }
    struct Voice {
        AudioBuffer* b;
        bool loop;
    };
    std::vector<Voice> voices;
    for (int i = 0; i < 8; i++) {
        AudioBuffer* b = buffer(device, tone(1, 1.5, 300.0 + 50 * i), 1);
        audioSetPan(b, -8000 + i * 2200);
        audioSetVolume(b, -300 * i);
        voices.push_back({b, true});
    }
    voices.push_back({buffer(device, tone(2, 8.0, 110.0), 2), true});
    voices.push_back({buffer(device, tone(1, 3.0, 900.0), 1), false});
    static float out[OutputPeriodFrames * OutputChannels];
    double best = 1e9;
    for (int r = 0; r < Rounds; r++) {
        for (const Voice& v : voices) {
            audioSetCurrentPosition(v.b, 0);
            audioPlay(v.b, 0, 0, v.loop ? PlayLooping : 0);
        }
        auto t = std::chrono::steady_clock::now();
        for (int p = 0; p < OutputRate / OutputPeriodFrames; p++)
            mixerRender(out, OutputPeriodFrames);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (s < best)
            best = s;
    }
    printf("ns-per-frame %.3f\n", best * 1e9 / OutputRate);
    return 0;
}
