// The hostile files of the unit tests (hostile_support.h).
#include "support/hostile_support.h"

#include "support/test_support.h"

#include <algorithm>
#include <string>

// --- Clip files --------------------------------------------------------------

const MatchFile MatchFiles[5] = {
    {"level1\\bgrn.bmc", 7000, 1000},
    {"level1\\ball.bmc", 7200, 900},
    {"level1\\blow.bmc", 7400, 300},
    {"level1\\miss.bmc", 7600, 350},
    {"level1\\err.bmc", 7800, 250},
};
constexpr int HeadBytes = 32;      // the reversed head of a clip file
constexpr int DataSizeAt = 40;

void writeMatchFiles()
{
    for (const MatchFile& f : MatchFiles)
        writeToneClip(f.name, f.hz, f.ms);
}

static void put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}

static void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

// The bytes of a clip file as they lie on disk: the head reversed.
std::vector<uint8_t> stored(std::vector<uint8_t> plain)
{
    if (plain.size() >= (size_t)HeadBytes)
        std::reverse(plain.begin(), plain.begin() + HeadBytes);
    return plain;
}

// Every way a clip file is broken that the game must refuse.
std::vector<HostileClip> hostileClips()
{
    const std::vector<uint8_t> good = makeToneWave(HostileHz, 60);
    const std::vector<uint8_t> onDisk = stored(good);
    std::vector<HostileClip> rows;
    for (size_t cut = 0; cut <= 44; cut++)
        rows.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(onDisk.begin(), onDisk.begin() + (long)cut)});
    rows.push_back({"one sample byte short", std::vector<uint8_t>(onDisk.begin(), onDisk.end() - 1)});

    uint32_t held = (uint32_t)(good.size() - 44);
    for (uint32_t size : {held + 1, held + 2, 9999957u, 10000000u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        std::vector<uint8_t> v = good;
        put32(v, DataSizeAt, size);
        rows.push_back({"data size " + std::to_string(size), stored(v)});
    }
    std::vector<uint8_t> samples(good.begin() + 44, good.end());
    samples.resize(samples.size() / 12 * 12);   // whole frames for 1, 2 and 3 channels
    rows.push_back({"0 channels", stored(makeWave(samples, 0, 22050, 16))});
    rows.push_back({"3 channels", stored(makeWave(samples, 3, 22050, 16))});
    rows.push_back({"rate 0", stored(makeWave(samples, 1, 0, 16))});
    {
        // 0 channels whose block align and byte rate still claim mono
        std::vector<uint8_t> v = good;
        put16(v, 22, 0);
        rows.push_back({"0 channels, mono block", stored(v)});
    }
    {
        std::vector<uint8_t> v = good;
        put32(v, 24, 0);
        rows.push_back({"rate 0, mono byte rate", stored(v)});
    }
    return rows;
}


// --- best.dat ----------------------------------------------------------------

// The published layout, read without the game's code: ten key bytes added
// over the first 100 bytes; 7-byte records of "%d" digits, a zero byte and
// filler; at most 11 records are read.
static const uint8_t FileKey[10] = {31, 7, 113, 58, 200, 3, 77, 141, 19, 92};

std::vector<uint8_t> keyed(std::vector<uint8_t> bytes, int sign)
{
    for (size_t i = 0; i < bytes.size() && i < 100; i++)
        bytes[i] = (uint8_t)(bytes[i] + sign * FileKey[i % 10]);
    return bytes;
}

std::vector<uint8_t> bestFileOf(const std::vector<int32_t>& scores)
{
    std::vector<uint8_t> plain;
    for (int32_t s : scores) {
        std::string digits = std::to_string(s);
        digits.resize(7, '\0');
        plain.insert(plain.end(), digits.begin(), digits.end());
    }
    return keyed(plain, +1);
}

// The record as the game should write it: exactly "%d", then zero bytes.
bool canonicalRecord(const uint8_t* r, int32_t& value)
{
    std::string text;
    size_t i = 0;
    while (i < 7 && r[i] != 0)
        text += (char)r[i++];
    for (size_t k = i; k < 7; k++)
        if (r[k] != 0)
            return false;
    if (text.empty() || text.size() > 6)
        return false;
    try {
        size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size() && std::to_string(value) == text;
    } catch (...) {
        return false;
    }
}

// The leading records that are written as the game writes them.
std::vector<int32_t> canonicalList(const std::vector<uint8_t>& atRest)
{
    std::vector<uint8_t> plain = keyed(atRest, -1);
    std::vector<int32_t> list;
    int32_t v;
    for (size_t at = 0; at + 7 <= plain.size() && list.size() < 11 && canonicalRecord(&plain[at], v); at += 7)
        list.push_back(v);
    return list;
}
