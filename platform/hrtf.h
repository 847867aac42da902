// Head-related filters for 3D voices: the SOFA set of the system's libmysofa
// package, resampled to OutputRate and cut to MixerFilterTaps taps, looked up
// by direction in the listener's space (+x right, +y up, +z ahead).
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

// The SOFA file hrtfLoad reads (the system's default set unless changed;
// tests point it elsewhere to see the plain-pan substitute; null restores
// the default).
void hrtfSetPath(const char* path);
