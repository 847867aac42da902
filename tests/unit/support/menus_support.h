// Helpers for the tests of the menus, the spoken numbers and the speaker
// test: one plan of distinct tones for every clip those modes load, writers
// for their clip files, and a tick driver on the virtual clock.
#pragma once

#include <cstdint>
#include <string>

// Every clip is a sine at its own multiple of 100 Hz with its own length, so
// a failure names the clip. Quiet enough that several can mix unclipped.
constexpr double PlanAmplitude = 0.2;

struct PlannedClip {
    const char* name;
    double hz;
    int ms;
};

// Menu: positions 0..7 and the music (index 8).
PlannedClip menuClipPlan(int position);
// The music has two parts: MusicHeadMs of the head tone, then the body tone to
// the end of the loop, so a restart of the loop can be heard.
constexpr double MusicHeadHz = 300;
constexpr double MusicBodyHz = 400;
constexpr int MusicHeadMs = 200;
constexpr int MusicLoopMs = 1200;

PlannedClip learnClipPlan(int index);        // LearnClips 0..8
PlannedClip speakerClipPlan(int index);      // the four test clips
PlannedClip numberBankClipPlan(int index);   // NumberBank 0..37
PlannedClip introClipPlan();
PlannedClip gameOverClipPlan();
PlannedClip exitClipPlan();

void writePlannedClip(const PlannedClip& clip);
void writeMenuClips();      // all nine, the music with its head and body
void writeLearnClips();
void writeSpeakerClips();
void writeNumberBankClips();

// One tick: routeTick(TickTimerId), then 100 ms of virtual time.
void tickOnce();
void tickTimes(int n);
// Ticks until the mode changes or n ticks have passed; the ticks taken.
int tickUntilModeIs(int32_t mode, int n);

// Heard steadily between two virtual times: in a 10 ms window in the span
// and in the window before or after it too, above -40 dB.
bool planHeard(const PlannedClip& clip, int64_t fromMs, int64_t toMs);
int64_t planOnset(const PlannedClip& clip, int64_t fromMs, int64_t toMs);
bool steadyToneHeard(double hz, int64_t fromMs, int64_t toMs, double thresholdDb = -40.0);
// The first 10 ms window of the span in which hz is heard steadily, or -1.
int64_t steadyToneOnsetMs(double hz, int64_t fromMs, int64_t toMs, double thresholdDb);

// The number of voices the sound device holds right now.
int heldVoiceCount();

// The menu as start-up leaves it after the intro: clips written and loaded,
// ModeMenu, ActiveFlag 1, startMenu called. Returns the virtual time at
// which the music loop began.
int64_t enterMenuForTest();
// Presses Down (10 ms apart) until MenuIndex is position, then lets the
// item be said to its end.
void walkMenuTo(int position);

// True when, in [fromMs, toMs), the music is heard exactly as an undisturbed
// loop begun at loopStartMs would sound: its head tone at the start of every
// pass and its body tone after, with no restart and no gap.
bool musicFollowsLoop(int64_t loopStartMs, int64_t fromMs, int64_t toMs);
// True when no menu item (prompt and the seven items) is heard in [fromMs, toMs).
bool noMenuItemHeard(int64_t fromMs, int64_t toMs);
