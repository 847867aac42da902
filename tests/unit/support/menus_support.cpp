/*
 * Gives the clips of the menus, the spoken numbers and the speaker test a tone and a length
 * computed from their index, writes them as files, and later finds them again in the captured
 * sound by frequency. Writers and listeners use the same plan functions, so a change to a formula
 * reaches both. Time moves only through the tick and key helpers, and the listeners look back over
 * spans already played.
 */
#include <cstdio>
#include "support/menus_support.h"

#include "menus/learn_sounds.h"
#include "menus/main_menu.h"
#include "platform/mixer.h"
#include "shell/modes.h"
#include "sound/speaker_test.h"
#include "speech/number_bank.h"
#include "support/test_support.h"

#include <vector>

// Tone plan (Hz): music 300/400, menu items 500..1200, learn 1300..2100,
// speaker test 2200..2500, intro 2600, game over 2700, goodbye 2800,
// number bank 3000..6700.
PlannedClip menuClipPlan(int position)
{
    // The music's plan names only the body tone; writeMenuClips builds its file separately because
    // of the head tone.
    if (position == MenuMusic)
        return {MenuClipNames[MenuMusic], MusicBodyHz, MusicLoopMs};
    // Position 3, for example, is 800 Hz for 360 ms.
    return {MenuClipNames[position], 500.0 + 100 * position, 300 + 20 * position};
}

PlannedClip learnClipPlan(int index)
{
    return {LearnClipNames[index], 1300.0 + 100 * index, 250 + 20 * index};
}

PlannedClip speakerClipPlan(int index)
{
    return {SpeakerTestPlaces[index].file, 2200.0 + 100 * index, 300 + 50 * index};
}

PlannedClip numberBankClipPlan(int index)
{
    // PlannedClip keeps only a pointer, so the names must outlive the call; a row for each index
    // lets several plans be held at once.
    static char names[NumberBankSize][64];
    numberBankClipName(index, names[index], sizeof names[index]);
    return {names[index], 3000.0 + 100 * index, 120 + 4 * index};
}

PlannedClip introClipPlan() { return {"game\\game_intro.bmc", 2600, 700}; }
PlannedClip gameOverClipPlan() { return {"game\\say_game_over.bmc", 2700, 600}; }
PlannedClip exitClipPlan() { return {"game\\exit_game.bmc", 2800, 900}; }

void writePlannedClip(const PlannedClip& clip)
{
    writeClipFile(clip.name, makeToneWave(clip.hz, clip.ms, 1, 22050, 16, PlanAmplitude));
}

static std::vector<uint8_t> waveSamples(double hz, int ms)
{
    std::vector<uint8_t> w = makeToneWave(hz, ms, 1, 22050, 16, PlanAmplitude);
    // Drops the 44-byte wave header, leaving bare samples that can be joined to others.
    return std::vector<uint8_t>(w.begin() + 44, w.end());
}

void writeMenuClips()
{
    for (int i = 0; i < MenuMusic; i++)
        writePlannedClip(menuClipPlan(i));
    // 200 ms of head and 1000 ms of body make the 1200 ms loop; makeWave then puts a single header
    // on the joined samples.
    std::vector<uint8_t> music = waveSamples(MusicHeadHz, MusicHeadMs);
    std::vector<uint8_t> body = waveSamples(MusicBodyHz, MusicLoopMs - MusicHeadMs);
    music.insert(music.end(), body.begin(), body.end());
    writeClipFile(MenuClipNames[MenuMusic], makeWave(music, 1, 22050, 16));
}

void writeLearnClips()
{
    for (int i = 0; i < LearnClipCount; i++)
        writePlannedClip(learnClipPlan(i));
}

void writeSpeakerClips()
{
    for (int i = 0; i < SpeakerTestClipCount; i++)
        writePlannedClip(speakerClipPlan(i));
}

void writeNumberBankClips()
{
    for (int i = 0; i < NumberBankSize; i++)
        writePlannedClip(numberBankClipPlan(i));
}

void tickOnce()
{
    routeTick(TickTimerId);
    advanceMs(100);
}

void tickTimes(int n)
{
    for (int i = 0; i < n; i++)
        tickOnce();
}

int tickUntilModeIs(int32_t mode, int n)
{
    int taken = 0;
    // The mode is checked before each tick, so 0 means it was already reached. A return of n can
    // also mean that it never came; check GameMode to tell.
    while (GameMode != mode && taken < n) {
        tickOnce();
        taken++;
    }
    return taken;
}

bool planHeard(const PlannedClip& clip, int64_t fromMs, int64_t toMs)
{
    return planOnset(clip, fromMs, toMs) >= 0;
}

int64_t planOnset(const PlannedClip& clip, int64_t fromMs, int64_t toMs)
{
    return steadyToneOnsetMs(clip.hz, fromMs, toMs, -40.0);
}

bool steadyToneHeard(double hz, int64_t fromMs, int64_t toMs, double thresholdDb)
{
    return steadyToneOnsetMs(hz, fromMs, toMs, thresholdDb) >= 0;
}

// A window in which one clip starts, stops or jumps smears a little of every
// tone into its neighbours, but only that one window: a tone counts as heard
// in a window when it is also heard in the window before or after it.
static bool toneIn(double hz, int64_t t, double thresholdDb)
{
    return toneDb(hz, t, t + 10) > thresholdDb;
}

int64_t steadyToneOnsetMs(double hz, int64_t fromMs, int64_t toMs, double thresholdDb)
{
    for (int64_t t = fromMs; t + 10 <= toMs; t += 10) {
        // One neighbour is enough, so a tone's first and last windows count. The neighbours may
        // lie up to 10 ms outside the span asked for.
        if (toneIn(hz, t, thresholdDb) &&
            (toneIn(hz, t - 10, thresholdDb) || toneIn(hz, t + 10, thresholdDb)))
            return t;
    }
    return -1;
}

int heldVoiceCount()
{
    // Counts by exhaustion: opens voices until none is left and subtracts those from the total.
    // They are closed only after the count, so each free voice is counted once.
    std::vector<int> opened;
    for (;;) {
        int v = mixerOpenVoice(false);
        if (v < 0)
            break;
        opened.push_back(v);
    }
    for (int v : opened)
        (void)mixerCloseVoice(v);   // a fresh voice holds no data
    return MixerVoiceCount - (int)opened.size();
}

int64_t enterMenuForTest()
{
    writeMenuClips();
    if (loadMenuClips() != 1)
        return -1;
    StraightArrows = 1;
    GameMode = ModeMenu;
    ActiveFlag = 1;
    // Taken before startMenu, as the loop start that musicFollowsLoop measures from.
    int64_t start = nowMs();
    startMenu();
    return start;
}

void walkMenuTo(int position)
{
    // Eight presses at most, so a position that never comes up cannot hang the test.
    for (int i = 0; i < 8 && MenuIndex != position; i++) {
        routeKeyDown(KeyDown);
        advanceMs(10);
    }
    // The item's own length plus 20 ms, 380 ms for position 3, so its tone is over before the next
    // check.
    advanceMs(menuClipPlan(position).ms + 20);
}

bool musicFollowsLoop(int64_t loopStartMs, int64_t fromMs, int64_t toMs)
{
    // The part of the loop that should sound must stand well above the
    // other (a restart puts the head tone where the body belongs).
    const int margin = 20;
    const double clearDb = 10.0;
    for (int64_t t = fromMs; t + 10 <= toMs; t += 10) {
        // The remainder is negative for times before the loop start: 20 ms early gives -20, which
        // becomes 1180.
        int64_t phase = (t - loopStartMs) % MusicLoopMs;
        if (phase < 0)
            phase += MusicLoopMs;
        double head = toneDb(MusicHeadHz, t, t + 10);
        double body = toneDb(MusicBodyHz, t, t + 10);
        // Windows within 20 ms of a change of tone are not judged, as both tones may show there.
        // The head is checked at phases 20 to 170, the body at 220 to 1170.
        if (phase >= margin && phase + 10 <= MusicHeadMs - margin) {
            if (head < -40.0 || head < body + clearDb) {
                fprintf(stderr, "music: head expected at %ld ms (phase %ld): head %.1f dB, body %.1f dB\n", (long)t, (long)phase, head, body);
                return false;
            }
        } else if (phase >= MusicHeadMs + margin && phase + 10 <= MusicLoopMs - margin) {
            if (body < -40.0 || body < head + clearDb) {
                fprintf(stderr, "music: body expected at %ld ms (phase %ld): head %.1f dB, body %.1f dB\n", (long)t, (long)phase, head, body);
                return false;
            }
        }
    }
    return true;
}

bool noMenuItemHeard(int64_t fromMs, int64_t toMs)
{
    // Stops short of MenuMusic, so the music may go on playing.
    for (int i = 0; i < MenuMusic; i++)
        if (planHeard(menuClipPlan(i), fromMs, toMs))
            return false;
    return true;
}
