// The player's volumes: master, speech, music and effects, each an
// attenuation from the recordings' own level (0 dB) down in 3 dB steps to
// VolumeLowestDb, then mute. Never above 0 dB, so nothing clips that the
// recordings do not. Each category's gain (times the master's) is one group
// gain of the mixer over the game's own volumes and pans.
#pragma once

enum VolumeCategory { VolumeMaster = 0, VolumeSpeech, VolumeMusic, VolumeEffects, VolumeCategoryCount };

constexpr int VolumeStepDb = 3;
// The quietest level above mute: 15 steps, about 1/180 of the amplitude,
// where a category is still just heard under the others at their own level.
constexpr int VolumeLowestDb = -45;
// The level below the lowest: silence.
constexpr int VolumeMuteDb = VolumeLowestDb - VolumeStepDb;

// The setting's word for each category ("master", "speech", ...).
extern const char* const VolumeCategoryNames[VolumeCategoryCount];

int volumeLevelDb(VolumeCategory category);
// Sets a level (clamped to VolumeMuteDb..0 and to whole steps) and applies it.
void volumeSetLevelDb(VolumeCategory category, int db);
// One step up or down; returns the new level.
int volumeStep(VolumeCategory category, int steps);
// The gain of a level: exactly 1 at 0 dB, exactly 0 at mute.
float volumeGainOfDb(int db);

// Whether the recorded speech plays silently (the screen reader speaks).
void volumeSetSpeechSilent(bool silent);

// Gives every group of the sound device its gain; the device starts with
// every gain at 1, so this is called when it is made and on each change.
void applyVolumes();
// Every level back to 0 dB, speech heard.
void resetVolumes();
