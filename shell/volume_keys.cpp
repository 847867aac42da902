// The volume keys and their ticks: one short tone for each volume, made in
// memory when first wanted and played in that volume's mixer group, so the
// tick is heard at the level just chosen (and not at all when it is mute).
// The settings file remembers each change (shell/settings.h).
#include "shell/volume_keys.h"

#include "platform/clock.h"
#include "platform/keymap.h"
#include "shell/settings.h"
#include "sound/clip_category.h"
#include "sound/clips.h"
#include "sound/speech_output.h"

#include <cstdio>

// The tick's highest sample: 12 dB under full scale, below the loudest of
// the recordings, so a tick never stands out over the game.
constexpr double TickPeak = 0.25;

static const ClipCategory TickGroups[VolumeCategoryCount] = {ClipUncategorised, ClipSpeech, ClipMusic,
                                                              ClipEffects};
static SoundClip Ticks[VolumeCategoryCount] = {};
static VolumeCategory Chosen = VolumeMaster;

static void answer(bool chosen)
{
    if (!Ticks[Chosen])
        Ticks[Chosen] = makeToneClip(VolumeTickHz[Chosen], VolumeTickMs, TickPeak, TickGroups[Chosen]);
    playClip(Ticks[Chosen], 0, 0);
    int db = volumeLevelDb(Chosen);
    char text[80];
    if (db <= VolumeMuteDb)
        snprintf(text, sizeof text, "%s%s mute", VolumeCategoryNames[Chosen], chosen ? " volume," : "");
    else
        snprintf(text, sizeof text, "%s%s %d dB", VolumeCategoryNames[Chosen], chosen ? " volume," : "", db);
    speechOutputSay(text);
}

int volumeKeyDown(int vk)
{
    if (vk >= '1' && vk < '1' + VolumeCategoryCount) {
        Chosen = (VolumeCategory)(vk - '1');
        answer(true);
        return 1;
    }
    if (vk == VkUp || vk == VkDown) {
        volumeStep(Chosen, vk == VkUp ? 1 : -1);
        settingsChanged(clockNowMs());
        answer(false);
        return 1;
    }
    return 0;
}

VolumeCategory chosenVolume()
{
    return Chosen;
}

void releaseVolumeKeys()
{
    for (SoundClip& tick : Ticks) {
        releaseClip(tick);
        tick = nullptr;
    }
    Chosen = VolumeMaster;
}
