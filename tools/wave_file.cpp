/*
 * Converts between raw file bytes and a WaveSound, in both directions. Input bytes go through
 * parseWave, which walks chunks in whatever order they come, or parseClip, which expects one fixed
 * layout; both share the same format and size checks, and report the first failure as a message
 * through refuse. Output runs the other way: sound16 packs samples into a WaveSound, canonicalWave
 * lays out header and data, and clipImage reverses the head of that image. No state is kept
 * between calls.
 */
#include "wave_file.h"

#include "sound/clip_file.h"
#include "sound/clip_reader.h"

#include <cstdio>
#include <cstring>

// Stores v low byte first, as RIFF fields require, whatever the host's byte order. The vector must
// already reach at + 4, since nothing here grows it.
static void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
    out[at + 2] = (uint8_t)(v >> 16);
    out[at + 3] = (uint8_t)(v >> 24);
}

static void put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}

// An empty file is a success with no bytes, so callers must look at *ok, not at the size. After a
// read error the bytes read so far are still returned, with *ok false.
std::vector<uint8_t> readWholeFile(const std::string& path, bool* ok)
{
    std::vector<uint8_t> bytes;
    *ok = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t chunk[65536];
    size_t got;
    // fread returns 0 both at the end of the file and on an error; the ferror call below tells the
    // two apart and has to come before fclose.
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    *ok = !std::ferror(f);
    std::fclose(f);
    return bytes;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may only reach the disk at fclose, so its result counts too. It stands first
    // in the expression so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

// Starts from a fresh result, so ok stays false and no half-filled sound reaches the caller.
static WaveReadResult refuse(const std::string& message)
{
    WaveReadResult r;
    r.message = message;
    return r;
}

// Checks a format record's numbers and fills in the sound's format.
static std::string checkFormat(int tag, int channels, uint32_t rate, uint32_t bytesPerSec,
                               int blockAlign, int bits, WaveSound* sound)
{
    if (tag != 1)
        return "not PCM (format tag " + std::to_string(tag) + "); only PCM sound can be a clip";
    if (channels < 1 || channels > 2)
        return std::to_string(channels) + " channels; a clip has 1 or 2";
    if (bits != 8 && bits != 16)
        return std::to_string(bits) + " bits per sample; a clip has 8 or 16";
    if (rate == 0)
        return "a sample rate of 0";
    // One frame in bytes: 2 channels of 16 bits give 4, 1 channel of 8 bits gives 1.
    if (blockAlign != channels * bits / 8)
        return "a block alignment of " + std::to_string(blockAlign) + " where " +
               std::to_string(channels * bits / 8) + " is due";
    if (bytesPerSec != rate * (uint32_t)blockAlign)
        return "a byte rate of " + std::to_string(bytesPerSec) + " where " +
               std::to_string(rate * (uint32_t)blockAlign) + " is due";
    // Filled in only once every check has passed, so a refused format leaves the sound untouched.
    sound->channels = channels;
    sound->sampleRate = (int)rate;
    sound->bitsPerSample = bits;
    return "";
}

// The largest sample data the game's read buffer takes in one clip file.
constexpr uint32_t ClipMaxDataBytes = (uint32_t)(ClipReadBufferBytes - ClipHeaderBytes);

// Call this only after checkFormat has accepted the sound: with channels or bits still 0, block
// would be 0 and the remainder a division by zero. A size of 0 passes.
static std::string checkDataSize(uint32_t size, const WaveSound& sound)
{
    uint32_t block = (uint32_t)(sound.channels * sound.bitsPerSample / 8);
    if (size % block != 0)
        return "a data size of " + std::to_string(size) + " bytes, not a whole number of " +
               std::to_string(block) + "-byte frames";
    if (size > ClipMaxDataBytes)
        return "a data size of " + std::to_string(size) + " bytes; a clip holds at most " +
               std::to_string(ClipMaxDataBytes);
    return "";
}

// The subformat GUID tail shared by every WAVE_FORMAT_EXTENSIBLE subtype.
static const uint8_t GuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                     0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

WaveReadResult parseWave(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return refuse("not a RIFF WAVE file");
    WaveReadResult r;
    bool haveFormat = false;
    bool haveData = false;
    size_t at = 12;
    // Needs a whole 8-byte chunk header, which also keeps the subtraction for left from wrapping
    // below zero. Fewer than 8 stray bytes at the end are ignored.
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        uint32_t size = clipRead32(chunk + 4);
        size_t body = at + 8;
        size_t left = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > left)
                return refuse("a format chunk of " + std::to_string(size) + " bytes that does not fit");
            const uint8_t* f = bytes.data() + body;
            int tag = clipRead16(f);
            // The extensible form keeps the real format tag in the first two bytes of the
            // subformat GUID, at offset 24; the other 14 bytes must match GuidTail. The tag found
            // there then goes through checkFormat like a plain one.
            if (tag == 0xFFFE) {
                if (size < 40)
                    return refuse("an extensible format chunk shorter than 40 bytes");
                int sub = clipRead16(f + 24);
                if (std::memcmp(f + 26, GuidTail, 14) != 0)
                    return refuse("an extensible format with an unknown subformat");
                int valid = clipRead16(f + 18);
                if (valid != clipRead16(f + 14))
                    return refuse("an extensible format whose valid bits differ from its container");
                tag = sub;
            }
            std::string why = checkFormat(tag, clipRead16(f + 2), clipRead32(f + 4), clipRead32(f + 8),
                                          clipRead16(f + 12), clipRead16(f + 14), &r.sound);
            if (!why.empty())
                return refuse(why);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (haveData)
                return refuse("more than one data chunk");
            if (size > left)
                return refuse("a data size of " + std::to_string(size) + " bytes where the file holds only " +
                              std::to_string(left));
            r.sound.data.assign(bytes.begin() + (long)body, bytes.begin() + (long)(body + size));
            haveData = true;
        } else if (size > left) {
            return refuse("a chunk that runs past the end of the file");
        }
        // Chunks are padded to an even length, and the pad byte is not counted in size: a 5-byte
        // body moves on by 8 + 5 + 1 = 14 bytes. If the last pad byte is absent, at lands one past
        // the end and the loop simply stops.
        at = body + size + (size & 1);
    }
    if (!haveFormat)
        return refuse("no format chunk");
    if (!haveData)
        return refuse("no data chunk");
    // Waits until the loop is done because the data chunk may come before the format chunk, and
    // the frame size is unknown until then.
    std::string why = checkDataSize((uint32_t)r.sound.data.size(), r.sound);
    if (!why.empty())
        return refuse(why);
    r.ok = true;
    return r;
}

WaveReadResult parseClip(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < (size_t)ClipHeaderBytes)
        return refuse("shorter than the " + std::to_string(ClipHeaderBytes) + "-byte clip header");
    // The head is turned back in place, so it is done on a copy. The length check above must come
    // first, as reverseClipHead is given only a pointer.
    std::vector<uint8_t> plain = bytes;
    reverseClipHead(plain.data());
    const uint8_t* p = plain.data();
    if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVEfmt ", 8) != 0 ||
        clipRead32(p + 16) != 16 || std::memcmp(p + 36, "data", 4) != 0)
        return refuse("not a clip file (no canonical header under the reversed head)");
    WaveReadResult r;
    const uint8_t* f = p + ClipFormatOffset;
    std::string why = checkFormat(clipRead16(f), clipRead16(f + 2), clipRead32(f + 4), clipRead32(f + 8),
                                  clipRead16(f + 12), clipRead16(f + 14), &r.sound);
    if (!why.empty())
        return refuse(why);
    uint32_t size = clipRead32(p + ClipDataSizeOffset);
    // Widened to 64 bits so that a size near the 32-bit limit cannot wrap round and match.
    // Equality also rules out trailing bytes.
    if ((uint64_t)size + ClipDataOffset != bytes.size())
        return refuse("a data size of " + std::to_string(size) + " bytes in a file of " +
                      std::to_string(bytes.size()) + " bytes");
    why = checkDataSize(size, r.sound);
    if (!why.empty())
        return refuse(why);
    r.sound.data.assign(plain.begin() + ClipDataOffset, plain.end());
    r.ok = true;
    return r;
}

std::vector<uint8_t> canonicalWave(const WaveSound& sound)
{
    uint32_t size = (uint32_t)sound.data.size();
    int block = sound.channels * sound.bitsPerSample / 8;
    std::vector<uint8_t> out(ClipHeaderBytes + size);
    std::memcpy(out.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 + size - 8. For 1000 data bytes it is
    // 1036.
    put32(out, 4, 36 + size);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    put32(out, 16, 16);
    put16(out, ClipFormatOffset, 1);
    put16(out, ClipFormatOffset + 2, (uint16_t)sound.channels);
    put32(out, ClipFormatOffset + 4, (uint32_t)sound.sampleRate);
    put32(out, ClipFormatOffset + 8, (uint32_t)(sound.sampleRate * block));
    put16(out, ClipFormatOffset + 12, (uint16_t)block);
    put16(out, ClipFormatOffset + 14, (uint16_t)sound.bitsPerSample);
    std::memcpy(out.data() + 36, "data", 4);
    put32(out, ClipDataSizeOffset, size);
    // An empty vector's data() may be null, which memcpy must not be given even for a length of 0.
    if (size > 0)
        std::memcpy(out.data() + ClipDataOffset, sound.data.data(), size);
    return out;
}

std::vector<uint8_t> clipImage(const WaveSound& sound)
{
    std::vector<uint8_t> out = canonicalWave(sound);
    reverseClipHead(out.data());
    return out;
}

// Samples come interleaved by channel and are stored low byte first: -2 becomes 0xFFFE, then the
// bytes FE FF.
WaveSound sound16(int channels, int sampleRate, const std::vector<int16_t>& samples)
{
    WaveSound s;
    s.channels = channels;
    s.sampleRate = sampleRate;
    s.bitsPerSample = 16;
    s.data.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        uint16_t v = (uint16_t)samples[i];
        s.data[2 * i] = (uint8_t)v;
        s.data[2 * i + 1] = (uint8_t)(v >> 8);
    }
    return s;
}

// Undoes sound16. It does not look at bitsPerSample, so the caller must know that the sound is
// 16-bit; an odd last byte is dropped.
std::vector<int16_t> samples16(const WaveSound& sound)
{
    std::vector<int16_t> out(sound.data.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (int16_t)clipRead16(sound.data.data() + 2 * i);
    return out;
}
