// The real output: SDL's audio callback pulls each period from the mixer.
#include "platform/audio_output.h"

#include <SDL.h>

static SDL_AudioDeviceID SdlDevice = 0;

static void SDLCALL fillPeriod(void*, Uint8* stream, int bytes)
{
    mixerRender((float*)stream, bytes / (int)(sizeof(float) * OutputChannels));
}

int outputSdlOpen()
{
    if (SdlDevice)
        return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = OutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = OutputChannels;
    want.samples = OutputPeriodFrames;
    want.callback = fillPeriod;
    SdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!SdlDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(SdlDevice, 0);
    return 1;
}

void outputSdlClose()
{
    if (!SdlDevice)
        return;
    SDL_CloseAudioDevice(SdlDevice);
    SdlDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
