// The speech output setting and the table of loaded speech clips with their
// texts (phrase_texts.h). A clip's text goes to the speech-text layer when it
// starts; a stop while it still sounds cancels what the layer is saying, as
// the recording is cut short.
#include "sound/speech_output.h"

#include "platform/mixer.h"
#include "platform/speech_text.h"
#include "sound/clip_category.h"
#include "sound/phrase_texts.h"
#include "sound/volumes.h"

#include <cstdio>
#include <cstring>

// As many as the sound device holds buffers: one a mixer voice.
constexpr int MaxSpeechClips = MixerVoiceCount;

// A null clip marks a free slot. The text points into the phrase table's static storage, so it is
// never freed here.
struct SpeechClip {
    SoundClip clip;
    const char* text;
};

static SpeechClip SpeechClips[MaxSpeechClips];
static SpeechOutput Output = SpeechOutput::Recordings;
static bool LayerOpen = false;

// In the order of the SpeechOutput values, since both functions below cast between index and
// value.
static const char* const OutputNames[] = {"recordings", "screen-reader", "both"};

const char* speechOutputName(SpeechOutput output)
{
    return OutputNames[(int)output];
}

int speechOutputOfName(const char* name, SpeechOutput* out)
{
    for (int i = 0; i < 3; i++)
        if (name && strcmp(name, OutputNames[i]) == 0) {
            *out = (SpeechOutput)i;
            return 1;
        }
    return 0;
}

SpeechOutput speechOutputSet(SpeechOutput output)
{
    // The layer stays open when the player goes back to the recordings, so a later choice does not
    // open it again; resetSpeechOutput closes it.
    if (output != SpeechOutput::Recordings && !LayerOpen) {
        char why[256] = "";
        if (speechTextLayer()->open(why, sizeof why) == 1) {
            LayerOpen = true;
        } else {
            fprintf(stderr, "brimble: no speech through the screen reader (%s); the recordings speak\n", why);
            output = SpeechOutput::Recordings;
        }
    }
    Output = output;
    // Only ScreenReader silences the recordings. After a failed open the output is Recordings by
    // now, so they are heard.
    volumeSetSpeechSilent(output == SpeechOutput::ScreenReader);
    return Output;
}

SpeechOutput speechOutput()
{
    return Output;
}

static SpeechClip* find(SoundClip clip)
{
    // Without this check a null clip would match the first free slot.
    if (!clip)
        return nullptr;
    for (SpeechClip& s : SpeechClips)
        if (s.clip == clip)
            return &s;
    return nullptr;
}

void speechClipLoaded(SoundClip clip, const char* name)
{
    if (!clip || clipCategoryOf(name) != ClipSpeech)
        return;
    const char* text = phraseTextOf(name);
    if (!text)
        return;
    // A clip already in the table keeps its slot, so it is listed once; otherwise the first free
    // slot is taken. With the table full the clip is not listed, and its starts send no text.
    SpeechClip* slot = find(clip);
    for (SpeechClip& s : SpeechClips)
        if (!slot && !s.clip)
            slot = &s;
    if (slot)
        *slot = SpeechClip{clip, text};
}

void speechClipStarted(SoundClip clip)
{
    if (Output == SpeechOutput::Recordings)
        return;
    if (SpeechClip* s = find(clip))
        speechTextLayer()->say(s->text);
}

void speechClipStopped(SoundClip clip)
{
    if (Output == SpeechOutput::Recordings)
        return;
    // Has to be called before the clip is really stopped, because it asks whether the clip still
    // sounds. A clip that has run out cancels nothing, so text said since then is not cut off.
    if (find(clip) && clipIsPlaying(clip))
        speechTextLayer()->cancel();
}

void speechClipReleased(SoundClip clip)
{
    // The slot is freed so that a later clip at the same address does not find the old text.
    if (SpeechClip* s = find(clip))
        *s = SpeechClip{nullptr, nullptr};
}

void speechOutputSay(const char* text)
{
    if (Output != SpeechOutput::Recordings && text)
        speechTextLayer()->say(text);
}

void speechClipsReleased()
{
    for (SpeechClip& s : SpeechClips)
        s = SpeechClip{nullptr, nullptr};
}

void resetSpeechOutput()
{
    speechClipsReleased();
    if (LayerOpen)
        speechTextLayer()->close();
    LayerOpen = false;
    Output = SpeechOutput::Recordings;
    // Also applies the gains again, so speech silenced for the screen reader is heard.
    volumeSetSpeechSilent(false);
}
