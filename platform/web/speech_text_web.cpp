// The speech-text layer (platform/speech_text.h) in a web page: each phrase
// goes into the page's live regions (page/page.js), which the player's
// screen reader announces in its own voice and rate. A phrase after a
// cancel goes to the assertive region, so that it cuts in on whatever the
// screen reader is still saying of the phrases before; the others go to the
// polite one and wait their turn. Through the imports of library_brimble.js.
#include "platform/speech_text.h"

#include "platform/web/web_imports.h"

#include <cstdio>

// Since the last phrase a cancel came: the next one should interrupt.
static int CancelledSinceSaid = 0;

static int webSpeechOpen(char* why, int whySize)
{
    if (!brimble_speech_open()) {
        snprintf(why, (size_t)whySize, "the page has no live region for the screen reader");
        return 0;
    }
    CancelledSinceSaid = 0;
    return 1;
}

static void webSpeechSay(const char* text)
{
    brimble_speech_say(text, CancelledSinceSaid);
    CancelledSinceSaid = 0;
}

static void webSpeechCancel()
{
    brimble_speech_cancel();
    CancelledSinceSaid = 1;
}

static void webSpeechClose()
{
    brimble_speech_cancel();
}

const SpeechTextLayer SystemSpeechText = {webSpeechOpen, webSpeechSay, webSpeechCancel, webSpeechClose};
