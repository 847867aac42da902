// The software mixer behind the sound device: a fixed table of voices, each
// one buffer's sample data at OutputRate, read where it lies (16-bit or 8-bit
// PCM as stored, or float) and converted to float as it is mixed, with its
// play position, once/looping state and left/right gains (or, for a 3D voice,
// a mono gain and a pair of head-related filters). The game thread changes
// voices through these calls; the audio thread reads them in mixerRender
// (audio_output.h). Every call here is short and safe against the render.
#pragma once

#include <cstdint>

constexpr int MixerVoiceCount = 256;
// Gain changes, position jumps and stops are smoothed over this many frames.
constexpr int MixerRampFrames = 128;

// How a voice's samples are stored: float in -1..1, signed 16-bit
// little-endian, or unsigned 8-bit with silence at 128.
enum class MixerSamples { Float, Signed16, Unsigned8 };

// A free voice, stopped at position 0, silent, with no data; -1 when the
// table is full. A filtered voice renders through its head-related filters.
int mixerOpenVoice(bool filtered);
// Removes the voice from mixing and returns its data, which stays the
// caller's; once it returns, the audio thread no longer reads that data.
const void* mixerCloseVoice(int voice);

// Puts new sample data (interleaved, channels 1 or 2, at OutputRate, in the
// given format) in place; frames is its length and may be set with null data
// (the voice then plays silence of that length). The voice reads the data
// where it lies until the next swap or close, so the caller keeps it
// unchanged meanwhile. Returns the data it replaced, which is free for the
// caller again.
const void* mixerSwapData(int voice, const void* data, MixerSamples format, int channels, int64_t frames);

// Target gains, reached by a short ramp. A filtered voice uses left only.
// They are the game's own; the voice's group gain multiplies them.
void mixerSetGains(int voice, float left, float right);

// Groups of voices with one gain each over the voices' own gains (the
// player's volume of speech, music and effects). Every voice opens in group
// 0; every group's gain is 1 until set. A gain of exactly 1 is never
// multiplied in, so the game's own gains reach the render unchanged. A new
// group gain reaches the voices of the group by the same short ramp.
constexpr int MixerGroupCount = 4;
void mixerSetVoiceGroup(int voice, int group);
void mixerSetGroupGain(int group, float gain);
float mixerGroupGain(int group);
// The filters of a filtered voice (MixerFilterTaps each), crossfaded in.
void mixerSetFilters(int voice, const float* left, const float* right);

// Moves the play position (in frames at OutputRate, clamped to the data).
void mixerSetPosition(int voice, int64_t frame);
int64_t mixerPosition(int voice);
// Starts the voice from its position, or switches a playing voice between
// once and looping.
void mixerPlay(int voice, bool looping);
void mixerStop(int voice);
bool mixerIsPlaying(int voice);
bool mixerIsLooping(int voice);

// While silent, voices advance as usual and the output is all zeros.
void mixerSetSilent(bool silent);
// Closes every voice.
void mixerReset();
