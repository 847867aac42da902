// The volume keys, held with Alt so that the game's own key handling never
// sees them: Alt+1 to Alt+4 choose master, speech, music or effects, and
// Alt+Up and Alt+Down turn the chosen one up or down a step. Each press is
// answered at once by a short tick at the chosen volume's new level, in
// that volume's own group, over whatever is playing.
#pragma once

#include "sound/volumes.h"

// 1 when vk (held with Alt) is a volume key and was acted on.
int volumeKeyDown(int vk);
VolumeCategory chosenVolume();

// The tick's pitch for each volume, told apart by ear: master, speech,
// music, effects.
constexpr double VolumeTickHz[VolumeCategoryCount] = {1000.0, 1500.0, 750.0, 2000.0};
constexpr int VolumeTickMs = 40;

// Releases the ticks (with the sound device) and forgets the choice.
void releaseVolumeKeys();
