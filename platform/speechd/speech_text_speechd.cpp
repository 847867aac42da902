// The speech-text layer of Linux (platform/speech_text.h) over
// speech-dispatcher, which speaks with the voice, rate and output the player
// chose for it (and which Orca uses). libspeechd is loaded when the player's
// setting first asks for it, so a game that never speaks text never loads it
// nor glib under it. The connection is threaded: a say returns at once.
#include "platform/speech_text.h"

#include <speech-dispatcher/libspeechd.h>

#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>

// The soname of Debian's libspeechd2.
static const char SpeechdLibrary[] = "libspeechd.so.2";

static SPDConnection* (*Open2)(const char*, const char*, const char*, SPDConnectionMode,
                               const SPDConnectionAddress*, int, char**) = nullptr;
static int (*Say)(SPDConnection*, SPDPriority, const char*) = nullptr;
static int (*Cancel)(SPDConnection*) = nullptr;
static void (*Close)(SPDConnection*) = nullptr;
static void* Library = nullptr;
static SPDConnection* Connection = nullptr;

template <typename F>
static bool bind(F& f, const char* name)
{
    f = reinterpret_cast<F>(dlsym(Library, name));
    return f != nullptr;
}

static int speechdOpen(char* why, int whySize)
{
    if (Connection)
        return 1;
    if (!Library) {
        Library = dlopen(SpeechdLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!Library) {
            snprintf(why, whySize, "%s could not be loaded (is libspeechd2 installed?)", SpeechdLibrary);
            return 0;
        }
        if (!bind(Open2, "spd_open2") || !bind(Say, "spd_say") || !bind(Cancel, "spd_cancel") ||
            !bind(Close, "spd_close")) {
            snprintf(why, whySize, "%s lacks the calls of speech-dispatcher 0.8 or later", SpeechdLibrary);
            dlclose(Library);
            Library = nullptr;
            return 0;
        }
    }
    char* error = nullptr;
    // Autospawn: speech-dispatcher starts for the player when it is not running.
    Connection = Open2("brimble", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (!Connection) {
        snprintf(why, whySize, "speech-dispatcher did not answer: %s", error ? error : "no reason given");
        free(error);
        return 0;
    }
    free(error);
    return 1;
}

static void speechdSay(const char* text)
{
    // Text priority: phrases queue behind each other as the recordings do.
    if (Connection && text && text[0])
        Say(Connection, SPD_TEXT, text);
}

static void speechdCancel()
{
    if (Connection)
        Cancel(Connection);
}

static void speechdClose()
{
    if (Connection)
        Close(Connection);
    Connection = nullptr;
}

const SpeechTextLayer SystemSpeechText = {speechdOpen, speechdSay, speechdCancel, speechdClose};
