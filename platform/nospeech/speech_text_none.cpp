// The speech-text layer (platform/speech_text.h) of a system that has no
// backend of its own yet: it never opens, so a player who asks for the
// screen reader gets one line on standard error and the recordings. No
// system calls. A platform lists "nospeech" among its backends until its
// own layer (SAPI or UI Automation on Windows) takes its place.
#include "platform/speech_text.h"

#include <cstdio>

static int noneOpen(char* why, int whySize)
{
    snprintf(why, (size_t)whySize, "this build has no speech of text for its system");
    return 0;
}

static void noneSay(const char*) {}
static void noneCancel() {}
static void noneClose() {}

const SpeechTextLayer SystemSpeechText = {noneOpen, noneSay, noneCancel, noneClose};
