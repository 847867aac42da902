// The game's own HRTF table: filter pairs at OutputRate on a fixed grid of
// directions, made at build time from a SOFA set (tools/hrtf_table.cpp) with
// the filters exactly as the SOFA reader hands them to the mixer (resampled,
// cut to MixerFilterTaps, scaled for speech ahead). The systems without
// libmysofa read only this; Linux reads it when named. Between grid points
// a direction gets the pair interpolated from its four neighbours.
//
// The file (docs/formats.md), all numbers little-endian:
//   0   8 bytes  "BRIMHRTF"
//   8   u32      version, 1
//   12  u32      sample rate (48000)
//   16  u32      taps per filter (MixerFilterTaps)
//   20  u32      azimuths, evenly spaced from 0 (ahead) towards the left
//   24  i32      lowest elevation, hundredths of a degree
//   28  u32      elevation step, hundredths of a degree
//   32  u32      elevations
//   36  f32      sample scale: a stored sample s is the value s * scale
//   40  u32      FNV-1a of every byte from 64 to the end
//   44  20 bytes zero
//   64  for each elevation (lowest first), for each azimuth: the left
//       filter's taps then the right's, i16 each.
// Main thread, as the SOFA reader.
#pragma once

#include <cstdint>

constexpr char HrtfTableMagic[8] = {'B', 'R', 'I', 'M', 'H', 'R', 'T', 'F'};
constexpr uint32_t HrtfTableVersion = 1;
constexpr int HrtfTableHeaderBytes = 64;
// The grid the build makes: every 5 degrees around, from 45 below to straight
// above, about 2 MB. Fine enough that the speaker test's four placed words
// sound as from the SOFA set, within 0.5 dB in every band.
constexpr int HrtfTableAzimuths = 72;
constexpr int HrtfTableLowestElevation = -4500;
constexpr int HrtfTableElevationStep = 500;
constexpr int HrtfTableElevations = 28;

// Reads a table; 1 when it is complete and checks out, else 0 with the
// reason left in failureReason(). A table already open is closed first.
int hrtfTableOpen(const char* path);
void hrtfTableClose();
bool hrtfTableLoaded();
// The pair for the direction of (x, y, z) in the listener's space (+x right,
// +y up, +z ahead); the origin is straight ahead. Only while a table is open.
void hrtfTableFilters(float x, float y, float z, float* left, float* right);

// The direction of grid point (elevation row e, azimuth column a) as a point
// of the listener's space at distance 1, for the tool that makes the table.
void hrtfTableDirection(int e, int a, float* x, float* y, float* z);
// FNV-1a over bytes, as the header's check.
uint32_t hrtfTableCheck(const uint8_t* bytes, int64_t count);
