// Hostile files of the unit tests, built without the game's code: clip
// files broken in every way the game must refuse, and best.dat as its
// published layout reads (tests/unit/hostile_files_test.cpp and its POSIX
// part in posix/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The match's five clip files, each its own tone; the hostile clips are cut
// from a tone of their own, so that anything of them that sounds is told.
struct MatchFile {
    const char* name;
    double hz;
    int ms;
};
extern const MatchFile MatchFiles[5];
constexpr double HostileHz = 8700;
void writeMatchFiles();

// The bytes of a clip file as they lie on disk: the head reversed.
std::vector<uint8_t> stored(std::vector<uint8_t> plain);

struct HostileClip {
    std::string what;
    std::vector<uint8_t> bytes;   // as stored
};
// Every way a clip file is broken that the game must refuse.
std::vector<HostileClip> hostileClips();

// best.dat: the ten key bytes added (sign +1) or taken off (-1) over the
// first 100 bytes; a file of the given scores; the leading records that
// are written as the game writes them.
std::vector<uint8_t> keyed(std::vector<uint8_t> bytes, int sign);
std::vector<uint8_t> bestFileOf(const std::vector<int32_t>& scores);
bool canonicalRecord(const uint8_t* r, int32_t& value);
std::vector<int32_t> canonicalList(const std::vector<uint8_t>& atRest);
