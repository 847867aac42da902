// The peer of the sound-server benchmark's idle figure: a plain SDL client
// that plays a quiet tone through the default output (48 kHz float stereo,
// SDL's own choice of period) and does nothing else, its main thread asleep
// until it is killed. The benchmark gives it the same server buffer as the
// game (PULSE_LATENCY_MSEC). Linked with SDL alone.
//
//   brimble-plain-client [FRAMES]   prints the period SDL chose, then plays
//                                   (FRAMES: the period to ask for; 0, SDL's own)
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Rate = 48000;
constexpr double ToneHz = 220.0;
constexpr float ToneAmplitude = 0.05f;   // about the level of the menu's music
long ToneFrame = 0;

void SDLCALL fillPeriod(void*, Uint8* stream, int bytes)
{
    float* out = (float*)stream;
    int frames = bytes / (int)(2 * sizeof(float));
    for (int i = 0; i < frames; i++, ToneFrame++) {
        float v = ToneAmplitude * (float)std::sin(2 * M_PI * ToneHz * (double)ToneFrame / Rate);
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "plain client");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // SIGTERM ends it
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 1;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = Rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = (Uint16)(argc > 1 ? atoi(argv[1]) : 0);   // 0: SDL's default for the rate
    want.callback = fillPeriod;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device)
        return 1;
    printf("period %d frames (%s driver)\n", have.samples, SDL_GetCurrentAudioDriver());
    fflush(stdout);
    SDL_PauseAudioDevice(device, 0);
    for (;;)
        SDL_Delay(60000);
}
