// A mode's fixed table of clips: loaded whole or not at all, released slot
// by slot so that nothing is released twice.
#pragma once

#include "sound/clips.h"

// Loads names[0..count) into table in order with loadClip. On the first
// clip that cannot be had, releases the whole table and returns 0.
// Whatever the table still held is released first.
int loadClipTable(SoundClip* table, const char* const* names, int count);

// Releases every loaded slot once and empties it; empty slots are skipped.
void releaseClipTable(SoundClip* table, int count);

void stopClipTable(SoundClip* table, int count);
