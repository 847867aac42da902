// Head-related filters for 3D voices, resampled to OutputRate and cut to
// MixerFilterTaps taps, looked up by direction in the listener's space (+x
// right, +y up, +z ahead). On Linux the default set is the SOFA set of the
// system's libmysofa package; elsewhere, and on Linux where that set is
// missing, it is the game's own table made from it (platform/hrtf_table.h).
#pragma once

constexpr int MixerFilterTaps = 256;

// Loads the set on first use; true when it is available. Slow (a fraction
// of a second) the first time; never called during start-up.
bool hrtfLoad();
bool hrtfLoaded();
void hrtfUnload();

// The filter pair for the direction of (x, y, z); a point at the origin is
// heard straight ahead. Filters are scaled so that speech straight ahead
// has the loudness of an unpanned clip (within a decibel).
void hrtfFilters(float x, float y, float z, float* left, float* right);

// The set hrtfLoad reads: a SOFA file (a name ending in ".sofa", where the
// system reads SOFA files) or one of the game's tables. Tests point it
// elsewhere to see the plain-pan substitute; null restores the default.
void hrtfSetPath(const char* path);

// The game's own table as installed with the recordings; the shell names it
// at start-up. A set named with hrtfSetPath is never replaced by it.
void hrtfSetGameTable(const char* path);
