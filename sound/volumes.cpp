// The player's volumes and the group gains they give the sound device.
#include "sound/volumes.h"

#include "platform/sound_device.h"
#include "sound/clip_category.h"

#include <cmath>

const char* const VolumeCategoryNames[VolumeCategoryCount] = {"master", "speech", "music", "effects"};

// Each level is 0 or a negative multiple of VolumeStepDb, down to VolumeMuteDb (-48).
static int LevelsDb[VolumeCategoryCount] = {0, 0, 0, 0};
static bool SpeechSilent = false;

int volumeLevelDb(VolumeCategory category)
{
    return category >= 0 && category < VolumeCategoryCount ? LevelsDb[category] : 0;
}

static int clampLevel(int db)
{
    if (db > 0)
        return 0;
    if (db < VolumeMuteDb)
        return VolumeMuteDb;
    // Rounds towards 0 dB to a whole step: -7 gives -(7 / 3) * 3 = -6, and -47 gives -45, so only
    // -48 and below is mute.
    return -((-db) / VolumeStepDb) * VolumeStepDb;
}

void volumeSetLevelDb(VolumeCategory category, int db)
{
    if (category < 0 || category >= VolumeCategoryCount)
        return;
    LevelsDb[category] = clampLevel(db);
    applyVolumes();
}

int volumeStep(VolumeCategory category, int steps)
{
    // The clamp stops steps at both ends: up from 0 stays at 0, down from -45 gives -48, which is
    // mute.
    volumeSetLevelDb(category, volumeLevelDb(category) + steps * VolumeStepDb);
    return volumeLevelDb(category);
}

float volumeGainOfDb(int db)
{
    if (db >= 0)
        return 1.0f;
    if (db <= VolumeMuteDb)
        return 0.0f;
    // Decibels of amplitude: -6 gives about 0.5, -45 about 0.0056.
    return (float)std::pow(10.0, db / 20.0);
}

void volumeSetSpeechSilent(bool silent)
{
    SpeechSilent = silent;
    applyVolumes();
}

void applyVolumes()
{
    const float master = volumeGainOfDb(LevelsDb[VolumeMaster]);
    const struct {
        ClipCategory group;
        VolumeCategory volume;
    } groups[] = {{ClipSpeech, VolumeSpeech}, {ClipMusic, VolumeMusic}, {ClipEffects, VolumeEffects}};
    // Clips without a category have no level of their own and follow the master alone.
    audioSetGroupGain(ClipUncategorised, master);
    for (const auto& g : groups) {
        // One gain per group; at 0 dB both factors are exactly 1.
        float gain = master * volumeGainOfDb(LevelsDb[g.volume]);
        // Overrides the gain but leaves the speech level as it is, so that level counts again once
        // the flag is cleared.
        if (g.group == ClipSpeech && SpeechSilent)
            gain = 0.0f;
        audioSetGroupGain(g.group, gain);
    }
}

void resetVolumes()
{
    for (int& level : LevelsDb)
        level = 0;
    SpeechSilent = false;
    applyVolumes();
}
