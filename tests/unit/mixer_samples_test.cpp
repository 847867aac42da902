// Buffers at the output rate are played from their own stored samples: the
// rendered output is each 16-bit or 8-bit sample as it lies in the buffer,
// what a lock hands out is heard only once it is unlocked, and such a buffer
// holds no second, float copy of its data.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t PanVolumeFlags = BufferStatic | BufferCtrlPan | BufferCtrlVolume;

std::array<uint8_t, 16> formatRecord(int channels, int rate, int bits)
{
    std::array<uint8_t, 16> f{};
    uint32_t align = (uint32_t)(channels * bits / 8), byteRate = (uint32_t)rate * align;
    uint32_t fields32[2] = {(uint32_t)rate, byteRate};
    f[0] = 1;
    f[2] = (uint8_t)channels;
    memcpy(&f[4], &fields32[0], 4);
    memcpy(&f[8], &fields32[1], 4);
    f[12] = (uint8_t)align;
    f[14] = (uint8_t)bits;
    return f;
}

// Bytes that are no simple pattern: every sample value differs from its
// neighbours, and both channels differ.
std::vector<uint8_t> patternBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> b(count);
    uint32_t x = seed;
    for (uint8_t& v : b) {
        x = x * 1664525u + 1013904223u;
        v = (uint8_t)(x >> 24);
    }
    return b;
}

// The float a stored sample stands for.
float storedSample(const std::vector<uint8_t>& bytes, size_t index, int bits)
{
    if (bits == 8)
        return (float)((int)bytes[index] - 128) / 128.0f;
    int16_t s = (int16_t)(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    return (float)s / 32768.0f;
}

struct StoredSamples : ::testing::Test {
    AudioDevice* device = nullptr;

    void SetUp() override
    {
        clockUseVirtual();
        audioSelectOutput(AudioOutputKind::Virtual);
        ASSERT_EQ(audioCreateDevice(&device), AudioOk);
    }
    void TearDown() override
    {
        if (device)
            audioReleaseDevice(device);
    }

    AudioBuffer* make(const std::vector<uint8_t>& bytes, int channels, int bits, int rate = OutputRate)
    {
        auto format = formatRecord(channels, rate, bits);
        AudioBufferDesc desc{36, PanVolumeFlags, (uint32_t)bytes.size(), 0, format.data(), AlgorithmDefault};
        AudioBuffer* b = nullptr;
        EXPECT_EQ(audioCreateBuffer(device, &desc, &b), AudioOk);
        if (!b)
            return nullptr;
        write(b, 0, bytes);
        return b;
    }

    // Lock, write and unlock bytes at offset (one region).
    void write(AudioBuffer* b, uint32_t offset, const std::vector<uint8_t>& bytes)
    {
        void *r1 = nullptr, *r2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        ASSERT_EQ(audioLock(b, offset, (uint32_t)bytes.size(), &r1, &b1, &r2, &b2, 0), AudioOk);
        ASSERT_EQ(b1, bytes.size());
        memcpy(r1, bytes.data(), b1);
        ASSERT_EQ(audioUnlock(b, r1, b1, r2, b2), AudioOk);
    }
};

size_t frameNow()
{
    return virtualOutputFirstFrame() + virtualOutputCapture().size() / OutputChannels;
}

float heard(size_t frame, int channel)
{
    return virtualOutputCapture()[(frame - virtualOutputFirstFrame()) * OutputChannels + channel];
}

// How many of frames..frames+count differ from what the bytes hold (a voice of
// the given channels at full level, centred, looping from frame `from`).
int framesUnlike(const std::vector<uint8_t>& bytes, int channels, int bits, size_t from, size_t first, size_t count)
{
    const size_t clipFrames = bytes.size() / (size_t)(channels * bits / 8);
    int wrong = 0;
    for (size_t f = first; f < first + count; f++) {
        size_t i = (f - from) % clipFrames;
        for (int c = 0; c < OutputChannels; c++) {
            float want = storedSample(bytes, i * (size_t)channels + (size_t)(channels == 2 ? c : 0), bits);
            if (heard(f, c) != want) {
                wrong++;
                break;
            }
        }
    }
    return wrong;
}

TEST_F(StoredSamples, EveryStoredSampleIsHeardAsItLies)
{
    struct Case {
        const char* name;
        int channels, bits;
    } cases[] = {{"16-bit mono", 1, 16}, {"16-bit stereo", 2, 16}, {"8-bit mono", 1, 8}, {"8-bit stereo", 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = 4801;   // not a whole number of periods or vectors
        std::vector<uint8_t> bytes = patternBytes(frames * (size_t)(c.channels * c.bits / 8), 7);
        AudioBuffer* b = make(bytes, c.channels, c.bits);
        ASSERT_NE(b, nullptr);
        size_t from = frameNow();
        ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
        clockAdvanceMs(120);
        EXPECT_EQ(framesUnlike(bytes, c.channels, c.bits, from, from, frames), 0);
        for (size_t f = from + frames; f < from + frames + 480; f++)
            ASSERT_EQ(heard(f, 0), 0.0f) << "silence after the end, frame " << f - from;
        audioReleaseBuffer(b);
    }
}

TEST_F(StoredSamples, WhatALockHandsOutIsHeardOnlyOnceUnlocked)
{
    const size_t frames = 2400;
    std::vector<uint8_t> first = patternBytes(frames * 2, 1), second = patternBytes(frames * 2, 2);
    AudioBuffer* b = make(first, 1, 16);
    ASSERT_NE(b, nullptr);
    size_t from = frameNow();
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    clockAdvanceMs(10);

    // Locked and rewritten while it plays: the lock shows the bytes as they
    // are, and the loop goes on with them until the unlock.
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    ASSERT_EQ(audioLock(b, 0, (uint32_t)first.size(), &r1, &b1, &r2, &b2, 0), AudioOk);
    ASSERT_EQ(b1, first.size());
    EXPECT_EQ(memcmp(r1, first.data(), b1), 0) << "the lock shows the bytes last unlocked";
    memcpy(r1, second.data(), b1);
    size_t locked = frameNow();
    clockAdvanceMs(100);
    EXPECT_EQ(framesUnlike(first, 1, 16, from, locked, frameNow() - locked), 0) << "heard before its unlock";
    ASSERT_EQ(audioUnlock(b, r1, b1, r2, b2), AudioOk);
    size_t unlocked = frameNow();
    clockAdvanceMs(100);
    EXPECT_EQ(framesUnlike(second, 1, 16, from, unlocked, frameNow() - unlocked), 0) << "the unlocked bytes";

    // A lock of a part: the rest plays on as it was.
    std::vector<uint8_t> part = patternBytes(200, 3), third = second;
    memcpy(&third[1000], part.data(), part.size());
    write(b, 1000, part);
    size_t rewritten = frameNow();
    clockAdvanceMs(100);
    EXPECT_EQ(framesUnlike(third, 1, 16, from, rewritten, frameNow() - rewritten), 0);
    audioReleaseBuffer(b);
}

// Bytes the allocator has handed out and not had back.
size_t heldBytes()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST_F(StoredSamples, AtTheOutputRateABufferHoldsOnlyItsOwnBytes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no such count";
#endif
    const size_t bytes = 4 << 20;   // 2 s of 16-bit mono at 48000 Hz
    std::vector<uint8_t> pcm = patternBytes(bytes, 9);
    struct Case {
        int rate;
        size_t floor, ceiling;   // what the buffer may hold
    } cases[] = {
        {OutputRate, bytes, bytes + bytes / 10},
        // Any other rate gets a float copy at the output rate as well.
        {24000, bytes + bytes * 4, bytes + bytes * 4 + bytes / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        size_t before = heldBytes();
        AudioBuffer* b = make(pcm, 1, 16, c.rate);
        ASSERT_NE(b, nullptr);
        size_t held = heldBytes() - before;
        EXPECT_GE(held, c.floor);
        EXPECT_LE(held, c.ceiling);
        audioReleaseBuffer(b);
        EXPECT_LE(heldBytes(), before + bytes / 10) << "all given back";
    }
}

}  // namespace
