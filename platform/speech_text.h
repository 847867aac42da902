// Speech as text, for the player's own screen reader or system voice: the
// game hands over each phrase as it would start its recording, and the
// system speaks it with the player's voice and rate. The program installs
// the system's layer; the tests install the null one, which records what it
// was given. Game thread only.
#pragma once

#include <cstdint>

struct SpeechTextLayer {
    // Connects to the system's speech; 1 when text can be spoken. Called
    // once, when the player's setting asks for it; never at start-up when
    // the setting is absent.
    int (*open)(char* why, int whySize);
    // Queues one phrase behind those still being spoken.
    void (*say)(const char* text);
    // Stops what is being spoken and drops the queue.
    void (*cancel)();
    void (*close)();
};

// The system's layer: speech-dispatcher on Linux (platform/speechd/), the
// page's live regions in the browser (platform/web/); a system without one
// lists platform/nospeech/, whose layer never opens.
extern const SpeechTextLayer SystemSpeechText;
// A layer that speaks nothing and keeps every phrase (speech_text_null.cpp).
extern const SpeechTextLayer NullSpeechText;

// The layer in use: SystemSpeechText unless another was installed.
const SpeechTextLayer* speechTextLayer();
void useSpeechTextLayer(const SpeechTextLayer* layer);

// What the null layer was given, in order: phrases as they are, and each
// cancel as the entry "<cancel>". Cleared by nullSpeechTextClear.
int nullSpeechTextCount();
const char* nullSpeechTextAt(int index);
// When it was given, in ms on the platform clock.
int64_t nullSpeechTextTimeAt(int index);
void nullSpeechTextClear();
