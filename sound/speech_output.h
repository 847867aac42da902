// Where the game's speech goes: its recordings (as always), the player's
// screen reader (the text of each phrase goes out as its clip starts, and
// the recording plays on silently, so every wait of the game is as long as
// before), or both. The clip operations report loads, starts, stops and
// releases of the speech clips here.
#pragma once

#include "sound/clips.h"

enum class SpeechOutput { Recordings, ScreenReader, Both };

// Chooses the output. The screen reader's layer is opened the first time it
// is wanted; when it cannot be, one line on standard error says why and the
// recordings speak. Returns the output in effect.
SpeechOutput speechOutputSet(SpeechOutput output);
SpeechOutput speechOutput();
// The setting's words: "recordings", "screen-reader", "both".
const char* speechOutputName(SpeechOutput output);
// 1 with the output of that word in out, 0 for a word that names none.
int speechOutputOfName(const char* name, SpeechOutput* out);

// The clip operations' reports: a speech clip of that game path was loaded,
// started from its beginning, stopped, released.
void speechClipLoaded(SoundClip clip, const char* name);
void speechClipStarted(SoundClip clip);
void speechClipStopped(SoundClip clip);
void speechClipReleased(SoundClip clip);
// Every clip at once, with the device.
void speechClipsReleased();

// Text of the game's own that has no recording (the volume keys' answers):
// said by the screen reader unless the speech is the recordings'.
void speechOutputSay(const char* text);

// Back to the recordings, every clip forgotten, the layer closed.
void resetSpeechOutput();
