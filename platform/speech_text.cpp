// The choice of speech-text layer (the contract is speech_text.h).
#include "platform/speech_text.h"

static const SpeechTextLayer* Installed = nullptr;

const SpeechTextLayer* speechTextLayer()
{
    return Installed ? Installed : &SystemSpeechText;
}

void useSpeechTextLayer(const SpeechTextLayer* layer)
{
    Installed = layer;
}
