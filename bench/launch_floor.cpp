// The floor of a launch measured from outside: the least an SDL program does
// to be heard. It opens the game's window (215 x 228, the same SDL hints and
// video driver) and the game's output (48 kHz float stereo, 240-frame
// periods) and plays a tone from the output's first period, then waits for
// events until it is killed. Linked with SDL alone.
//
//   brimble-launch-floor [STAMPS_FILE]
//
// With STAMPS_FILE it writes when each step ended, in ms of the monotonic
// clock (the clock the benchmark dates exec by): main, video (SDL's video and
// the X connection), window, output (audio subsystem and device open), first
// period (the first callback, in the audio thread).
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int Rate = 48000;
constexpr int PeriodFrames = 240;
constexpr double ToneHz = 440.0;
constexpr float ToneAmplitude = 0.1f;   // -20 dBFS peak: well above both thresholds

double Stamp[5];
long ToneFrame = 0;

double nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void SDLCALL fillPeriod(void*, Uint8* stream, int bytes)
{
    if (Stamp[4] == 0)
        Stamp[4] = nowMs();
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
    Stamp[0] = nowMs();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    Stamp[1] = nowMs();
    SDL_Window* window =
        SDL_CreateWindow("Brimble", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 215, 228, SDL_WINDOW_SHOWN);
    if (!window)
        return 1;
    Stamp[2] = nowMs();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 1;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = Rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = PeriodFrames;
    want.callback = fillPeriod;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device)
        return 1;
    SDL_PauseAudioDevice(device, 0);
    Stamp[3] = nowMs();

    bool written = argc < 2;
    for (;;) {
        SDL_Event e;
        bool got = SDL_WaitEventTimeout(&e, 5) != 0;
        if (got && e.type == SDL_QUIT)
            break;
        if (got && e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            if (surface) {
                SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 40, 60, 90));
                SDL_UpdateWindowSurface(window);
            }
        }
        if (!written && Stamp[4] != 0) {
            FILE* f = fopen(argv[1], "w");
            if (f) {
                fprintf(f, "main %.3f\nvideo %.3f\nwindow %.3f\noutput %.3f\nfirst-period %.3f\n", Stamp[0],
                        Stamp[1], Stamp[2], Stamp[3], Stamp[4]);
                fclose(f);
            }
            written = true;
        }
    }
    SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
