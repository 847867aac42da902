// 3D buffers on rendered samples: direction through the head-related
// filters, distance, and the plain-pan substitute when no filter set loads.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/hrtf.h"
#include "platform/sound_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A known sum of tones is played from chosen positions through the virtual output, and the
// captured samples are measured for level and spectrum at each ear. The fixture builds the device
// and the filled buffer, hear does one placement and measurement, and the tests compare two or
// more such results, so absolute loudness hardly matters. The filter path must be chosen before
// the first 3D buffer is made, because that is when the set is loaded.
constexpr uint32_t Flags3d = BufferStatic | BufferCtrl3d | BufferCtrlVolume;
constexpr double Tones[] = {400, 800, 1600, 3200, 5000, 6400, 8000, 10000, 12800};

std::array<uint8_t, 16> monoFormat16()
{
    // The array starts zeroed, so setting the low byte is enough for the small fields. The layout
    // is the usual wave format header: PCM, one channel, 48000 frames a second, 2 bytes a frame,
    // 16 bits.
    std::array<uint8_t, 16> f{};
    const uint32_t rate = 48000, byteRate = 96000;
    f[0] = 1;
    f[2] = 1;
    memcpy(&f[4], &rate, 4);
    memcpy(&f[8], &byteRate, 4);
    f[12] = 2;
    f[14] = 16;
    return f;
}

// One second of a sum of equal tones, one at each of Tones.
std::vector<uint8_t> toneComb()
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 48000; i++) {
        double v = 0;
        // Nine tones of 0.08 add up to at most 0.72, so the sum cannot clip. Using the frequency
        // as a phase offset keeps the tones from all starting together.
        for (double hz : Tones)
            v += 0.08 * std::sin(2 * M_PI * hz * i / 48000.0 + hz);
        int16_t s = (int16_t)std::lround(v * 32767);
        // Samples are stored low byte first, as 16-bit PCM requires.
        bytes.push_back((uint8_t)(s & 0xFF));
        bytes.push_back((uint8_t)((s >> 8) & 0xFF));
    }
    return bytes;
}

struct Mixer3dTest : ::testing::Test {
    AudioDevice* device = nullptr;
    void SetUp() override
    {
        // Clock and output are switched to their virtual forms before the device exists, so that
        // rendering follows clockAdvanceMs and lands in the capture.
        clockUseVirtual();
        audioSelectOutput(AudioOutputKind::Virtual);
        ASSERT_EQ(audioCreateDevice(&device), AudioOk);
    }
    void TearDown() override { audioReleaseDevice(device); }

    // The expected result is a parameter because a buffer can be delivered along with a code other
    // than AudioOk, as happens without a filter set. Null comes back if there is no buffer, and
    // callers must check for it.
    AudioBuffer* make3d(int expected, AudioAlgorithm algorithm = AlgorithmHrtfFull)
    {
        auto pcm = toneComb();
        auto format = monoFormat16();
        AudioBufferDesc desc{36, Flags3d, (uint32_t)pcm.size(), 0, format.data(), algorithm};
        AudioBuffer* b = nullptr;
        EXPECT_EQ(audioCreateBuffer(device, &desc, &b), expected);
        if (!b)
            return nullptr;
        void *r1, *r2;
        uint32_t b1, b2;
        EXPECT_EQ(audioLock(b, 0, 0, &r1, &b1, &r2, &b2, 2), AudioOk);  // the entire buffer
        // A lock from offset 0 does not wrap, so the first range takes all the data and the second
        // needs no copy.
        memcpy(r1, pcm.data(), b1);
        EXPECT_EQ(audioUnlock(b, r1, b1, r2, b2), AudioOk);
        return b;
    }
};

// Index 0 is the left ear and 1 the right. With values in dB, subtracting two of them gives a gain
// ratio.
struct Heard {
    double level[2];                 // rms dB per ear
    double tone[2][std::size(Tones)];  // dB of each tone per ear
};

// Measures one frequency with the Goertzel recurrence over interleaved stereo frames. The result
// is scaled to the tone's amplitude, so a tone of 0.08 reads about -21.9 dB. The small floor keeps
// silence from reaching the logarithm as zero.
double goertzelDb(const std::vector<float>& capture, size_t from, size_t to, int channel, double hz)
{
    double coeff = 2 * std::cos(2 * M_PI * hz / OutputRate), s1 = 0, s2 = 0;
    for (size_t f = from; f < to; f++) {
        double s = capture[f * 2 + channel] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 20 * std::log10(2 * std::sqrt(std::max(power, 1e-30)) / (double)(to - from));
}

// Plays the comb once at (x, y, z) and measures 500 ms of it.
Heard hear(AudioBuffer* b, float x, float y, float z, float minDistance = 10.0f)
{
    Audio3dBuffer* control = nullptr;
    EXPECT_EQ(audioQuery3dBuffer(b, &control), AudioOk);
    // With the default minimum of 10, a source at (-1, 0, 5) is about 5.1 away and gets no
    // distance loss, so the direction tests see direction alone.
    EXPECT_EQ(audioSet3dMinDistance(control, minDistance, Apply3dImmediate), AudioOk);
    EXPECT_EQ(audioSet3dPosition(control, x, y, z, Apply3dImmediate), AudioOk);
    EXPECT_EQ(audioRelease3dBuffer(control), AudioOk);
    // Clearing first makes frame 0 of the capture the start of this playback; the buffer is
    // rewound as well, because tests reuse it.
    virtualOutputClearCapture();
    EXPECT_EQ(audioSetCurrentPosition(b, 0), AudioOk);
    EXPECT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    clockAdvanceMs(600);
    audioStop(b);
    clockAdvanceMs(20);
    const std::vector<float>& c = virtualOutputCapture();
    // Frames 4800 to 28800 are the stretch from 100 to 600 ms, past the start and before the stop.
    // Each tone fits a whole number of cycles into it, 200 for 400 Hz, so the tones do not leak
    // into one another's measurement.
    size_t from = 4800, to = from + 24000;
    Heard h{};
    for (int ear = 0; ear < 2; ear++) {
        double sum = 0;
        for (size_t f = from; f < to; f++)
            sum += (double)c[f * 2 + ear] * c[f * 2 + ear];
        h.level[ear] = 10 * std::log10(sum / (double)(to - from) + 1e-30);
        for (size_t t = 0; t < std::size(Tones); t++)
            h.tone[ear][t] = goertzelDb(c, from, to, ear, Tones[t]);
    }
    return h;
}

TEST_F(Mixer3dTest, TheFilterSetLoadsWithTheFirst3dBufferOnly)
{
    // Creating the device in SetUp must not have loaded the set.
    EXPECT_FALSE(hrtfLoaded());
    AudioBuffer* b = make3d(AudioOk);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(hrtfLoaded());
}

TEST_F(Mixer3dTest, ASourceAheadOnOneSideIsLouderInThatEar)
{
    AudioBuffer* b = make3d(AudioOk);
    ASSERT_NE(b, nullptr);
    Heard left = hear(b, -1, 0, 5);
    Heard right = hear(b, 1, 0, 5);
    EXPECT_GT(left.level[0] - left.level[1], 2.0);
    EXPECT_GT(right.level[1] - right.level[0], 2.0);
    // Mirror images: about the same difference either way.
    EXPECT_NEAR(left.level[0] - left.level[1], right.level[1] - right.level[0], 1.5);
}

TEST_F(Mixer3dTest, FrontAndRearAtTheSameLateralAngleDifferInSpectrum)
{
    // The two positions mirror each other across the line through the ears, at equal distance.
    // Level differences between the ears barely tell them apart, so the test looks for one tone in
    // the left ear that changes by more than 3 dB.
    AudioBuffer* b = make3d(AudioOk);
    ASSERT_NE(b, nullptr);
    Heard front = hear(b, -1, 0, 5);
    Heard rear = hear(b, -1, 0, -5);
    double widest = 0;
    for (size_t t = 0; t < std::size(Tones); t++)
        widest = std::max(widest, std::fabs(front.tone[0][t] - rear.tone[0][t]));
    EXPECT_GT(widest, 3.0);
    // Both are on the left.
    EXPECT_GT(rear.level[0], rear.level[1]);
}

TEST_F(Mixer3dTest, BeyondTheMinimumDistanceTheGainIsMinOverDistance)
{
    AudioBuffer* b = make3d(AudioOk);
    ASSERT_NE(b, nullptr);
    // Distances 3 and 5 both lie within the minimum of 5 and play at full gain; 20 gives 5/20,
    // about -12.04 dB.
    Heard within = hear(b, 0, 0, 3, 5.0f);
    Heard atMin = hear(b, 0, 0, 5, 5.0f);
    Heard far = hear(b, 0, 0, 20, 5.0f);
    for (int ear = 0; ear < 2; ear++) {
        EXPECT_NEAR(within.level[ear], atMin.level[ear], 0.05);
        EXPECT_NEAR(far.level[ear] - atMin.level[ear], 20 * std::log10(5.0 / 20.0), 0.1);
    }
}

TEST_F(Mixer3dTest, WithoutAFilterSetTheBufferIsPannedAndSaysSo)
{
    hrtfSetPath("/nonexistent/none.sofa");
    // The buffer is still usable; the special result just reports that it will be panned.
    AudioBuffer* b = make3d(AudioNoVirtualization);
    ASSERT_NE(b, nullptr);
    Heard left = hear(b, -1, 0, 5);
    Heard right = hear(b, 1, 0, 5);
    EXPECT_GT(left.level[0] - left.level[1], 1.0);
    EXPECT_GT(right.level[1] - right.level[0], 1.0);
    Heard far = hear(b, 0, 0, 40);
    // Uses the default minimum of 10, so 40 gives 10/40, again -12.04 dB: the distance rule does
    // not depend on the filters.
    EXPECT_NEAR(far.level[0] - hear(b, 0, 0, 10).level[0], -12.04, 0.1);
}

TEST_F(Mixer3dTest, TheDefaultAlgorithmIsAPlainPan)
{
    AudioBuffer* b = make3d(AudioOk, AlgorithmDefault);
    // Asking for the default algorithm is a full success, unlike the fallback above, and must
    // leave the filter set unloaded.
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(hrtfLoaded());
    Heard h = hear(b, -1, 0, 5);
    EXPECT_GT(h.level[0], h.level[1]);
}

}  // namespace
