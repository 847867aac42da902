// The sound device on rendered samples: buffers made from synthetic PCM
// through lock/unlock, played on the virtual output, measured in the capture.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pan and 3D exclude each other, as the refusal table below checks, so ordinary clips and 3D clips
// need separate flag sets.
constexpr uint32_t PanVolumeFlags = BufferStatic | BufferCtrlPan | BufferCtrlVolume;  // 194
constexpr uint32_t Flags3d = BufferStatic | BufferCtrl3d | BufferCtrlVolume;         // 146

// Builds the 16-byte little-endian format record field by field. Block align and byte rate are
// derived from the other arguments, so they agree with them: 2 channels of 16 bits at 22050 Hz
// give align 4 and byte rate 88200. Nothing is checked here, which lets the refusal test ask for
// 24 bits, three channels or another tag.
std::array<uint8_t, 16> formatRecord(int channels, int rate, int bits, int tag = 1)
{
    std::array<uint8_t, 16> f{};
    int align = channels * bits / 8;
    uint32_t byteRate = (uint32_t)rate * align;
    // Stores the low byte first. The 32-bit fields go in as two halves, low half first: rate
    // 200000 is 0x30D40, so bytes 4 to 7 become 40 0D 03 00.
    auto put16 = [&](int at, uint32_t v) {
        f[at] = v & 0xFF;
        f[at + 1] = (v >> 8) & 0xFF;
    };
    put16(0, tag);
    put16(2, channels);
    put16(4, rate & 0xFFFF);
    put16(6, (uint32_t)rate >> 16);
    put16(8, byteRate & 0xFFFF);
    put16(10, byteRate >> 16);
    put16(12, align);
    put16(14, bits);
    return f;
}

// 16-bit PCM of a function of time (seconds) per channel.
template <typename F>
std::vector<uint8_t> pcm16(int frames, int channels, int rate, F signal)
{
    // Frames are interleaved: the samples of all channels of one frame lie next to each other,
    // each low byte first.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            double v = signal((double)i / rate, c);
            // Clamping comes before scaling, so a signal beyond full level saturates instead of
            // wrapping round in 16 bits. The scale is 32767: 0.5 gives 16383.5, which lround takes
            // away from zero to 16384.
            int s = (int)std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
            bytes.push_back((uint8_t)(s & 0xFF));
            bytes.push_back((uint8_t)((s >> 8) & 0xFF));
        }
    return bytes;
}

// The same sine goes to every channel and starts at phase zero. With the default amplitude its RMS
// is 0.5 / sqrt(2), about 0.354 or -9.03 dB, the level the tests below expect at full volume.
std::vector<uint8_t> sine16(double hz, int frames, int channels = 1, int rate = 48000, double amp = 0.5)
{
    return pcm16(frames, channels, rate, [=](double t, int) { return amp * std::sin(2 * M_PI * hz * t); });
}

// Gives each test a fresh device on the virtual output. A test fills buffers through create or
// make, moves time on with clockAdvanceMs, and reads what was rendered in that time from the
// capture by absolute frame number. At 48000 Hz one millisecond is 48 frames.
struct MixerTest : ::testing::Test {
    AudioDevice* device = nullptr;

    void SetUp() override
    {
        clockUseVirtual();
        audioSelectOutput(AudioOutputKind::Virtual);
        // A fatal failure here skips the test body, so the tests can use the device without
        // checking it.
        ASSERT_EQ(audioCreateDevice(&device), AudioOk);
        ASSERT_EQ(audioSetCooperativeLevel(device, nullptr, CooperativeNormal), AudioOk);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no device to release.
        if (device)
            audioReleaseDevice(device);
    }

    // Creates a buffer and fills it with the whole clip. The result of the creation is handed back
    // rather than asserted, because some callers accept any result that is not negative.
    int create(uint32_t flags, const std::vector<uint8_t>& pcm, int channels, int rate, int bits,
               AudioBuffer** buffer, AudioAlgorithm algorithm = AlgorithmDefault)
    {
        auto format = formatRecord(channels, rate, bits);
        AudioBufferDesc desc{36, flags, (uint32_t)pcm.size(), 0, format.data(), algorithm};
        int result = audioCreateBuffer(device, &desc, buffer);
        // A negative result means there is no buffer to lock, so it goes back before the fill.
        if (result < 0)
            return result;
        void *r1 = nullptr, *r2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        // A lock from offset 0 over the full size does not cross the end, so the first region must
        // hold the whole clip and the second is not written.
        EXPECT_EQ(audioLock(*buffer, 0, (uint32_t)pcm.size(), &r1, &b1, &r2, &b2, 0), AudioOk);
        EXPECT_EQ(b1, pcm.size());
        memcpy(r1, pcm.data(), b1);
        EXPECT_EQ(audioUnlock(*buffer, r1, b1, r2, b2), AudioOk);
        return result;
    }

    AudioBuffer* make(const std::vector<uint8_t>& pcm, int channels = 1, int rate = 48000, int bits = 16)
    {
        AudioBuffer* b = nullptr;
        // A failed expectation does not stop the test, so the tests that use this rely on the
        // creation succeeding.
        EXPECT_EQ(create(PanVolumeFlags, pcm, channels, rate, bits, &b), AudioOk);
        return b;
    }
};

// Absolute output frame about to be rendered.
size_t frameNow()
{
    // The capture starts at virtualOutputFirstFrame, not necessarily at frame 0. Adding that start
    // keeps frame numbers comparable between calls even if the start moves.
    return virtualOutputFirstFrame() + virtualOutputCapture().size() / OutputChannels;
}

float sampleAt(size_t frame, int channel)
{
    // The frame must lie inside the capture. An earlier one would wrap round in the unsigned
    // subtraction, and neither end is checked.
    return virtualOutputCapture()[(frame - virtualOutputFirstFrame()) * OutputChannels + channel];
}

// Covers from up to but not including to, and needs at least one frame, since an empty range
// divides zero by zero. Pure silence gives exactly 0.0, so tests may compare with equality. Ranges
// of whole periods keep the result independent of phase.
double rms(size_t from, size_t to, int channel)
{
    double sum = 0;
    for (size_t f = from; f < to; f++)
        sum += (double)sampleAt(f, channel) * sampleAt(f, channel);
    return std::sqrt(sum / (double)(to - from));
}

// For amplitudes, hence the factor 20: 0.5 gives about -6.02. Zero gives minus infinity, so
// silence has to be tested on the plain level instead.
double db(double v)
{
    return 20.0 * std::log10(v);
}

uint32_t status(AudioBuffer* b)
{
    // Starts at a value that is no expected status, so a call that wrote nothing cannot pass for
    // stopped, which is 0.
    uint32_t s = 99;
    EXPECT_EQ(audioGetStatus(b, &s), AudioOk);
    return s;
}

// Largest step between neighbouring frames of a channel.
double largestStep(size_t from, size_t to, int channel)
{
    // The first step compared is from frame from to from + 1, so nothing before the range is read.
    double worst = 0;
    for (size_t f = from + 1; f < to; f++)
        worst = std::max(worst, (double)std::fabs(sampleAt(f, channel) - sampleAt(f - 1, channel)));
    return worst;
}

// Does without the fixture, whose SetUp selects the virtual output and demands a device.
TEST(MixerDevice, NoOutputMeansNoDevice)
{
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::None);
    // The pointers start as non-null junk, so the null checks prove that a refused call clears its
    // result.
    AudioDevice* device = reinterpret_cast<AudioDevice*>(1);
    EXPECT_LT(audioCreateDevice(&device), 0);
    EXPECT_EQ(device, nullptr);
    AudioBuffer* buffer = reinterpret_cast<AudioBuffer*>(1);
    auto format = formatRecord(1, 22050, 16);
    AudioBufferDesc desc{36, PanVolumeFlags, 100, 0, format.data(), AlgorithmDefault};
    EXPECT_LT(audioCreateBuffer(nullptr, &desc, &buffer), 0);
    EXPECT_EQ(buffer, nullptr);
}

// The refused rows each depart from an acceptable description in one respect, so a row that is
// wrongly accepted points to the missing check. The rates 100 and 200000 are accepted and 99 and
// 200001 refused, which fixes both limits as inclusive.
TEST_F(MixerTest, DescriptionsThatCannotBeMetAreRefused)
{
    struct Case {
        const char* what;
        uint32_t flags;
        // Sizes are whole numbers of blocks, so that the size is not what gets a row refused: 99
        // bytes are 33 blocks of 24-bit mono, and 96 bytes are 16 blocks of three 16-bit channels.
        uint32_t bytes;
        std::array<uint8_t, 16> format;
        bool accepted;
    };
    // Overwrites one 16-bit field after the record is built, so the derived fields stay as they
    // were. Asking formatRecord for zero channels would also zero the align and the byte rate. The
    // proper byte rate 44100 fits in the low half, so patching offset 8 alone turns it into 44101.
    auto patched = [](std::array<uint8_t, 16> f, int at, uint16_t v) {
        f[at] = v & 0xFF;
        f[at + 1] = v >> 8;
        return f;
    };
    const Case cases[] = {
        {"plain 16-bit mono", PanVolumeFlags, 100, formatRecord(1, 22050, 16), true},
        {"8-bit stereo at the lowest rate", PanVolumeFlags, 100, formatRecord(2, 100, 8), true},
        {"16-bit stereo at the highest rate", PanVolumeFlags, 100, formatRecord(2, 200000, 16), true},
        {"3D mono", Flags3d, 100, formatRecord(1, 22050, 16), true},
        {"no data", PanVolumeFlags, 0, formatRecord(1, 22050, 16), false},
        {"not PCM", PanVolumeFlags, 100, formatRecord(1, 22050, 16, 3), false},
        {"24 bits", PanVolumeFlags, 99, formatRecord(1, 22050, 24), false},
        {"three channels", PanVolumeFlags, 96, formatRecord(3, 22050, 16), false},
        {"no channels", PanVolumeFlags, 100, patched(formatRecord(1, 22050, 16), 2, 0), false},
        {"rate below 100", PanVolumeFlags, 100, formatRecord(1, 99, 16), false},
        {"rate above 200000", PanVolumeFlags, 100, formatRecord(1, 200001, 16), false},
        {"wrong block align", PanVolumeFlags, 100, patched(formatRecord(1, 22050, 16), 12, 4), false},
        {"wrong byte rate", PanVolumeFlags, 100, patched(formatRecord(1, 22050, 16), 8, 44101), false},
        {"3D stereo", Flags3d, 100, formatRecord(2, 22050, 16), false},
        {"pan with 3D", Flags3d | BufferCtrlPan, 100, formatRecord(1, 22050, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBufferDesc desc{36, c.flags, c.bytes, 0, c.format.data(), AlgorithmDefault};
        AudioBuffer* b = reinterpret_cast<AudioBuffer*>(1);
        int result = audioCreateBuffer(device, &desc, &b);
        if (c.accepted) {
            // Success may be a code other than AudioOk, so only the sign is tested.
            EXPECT_GE(result, 0);
            ASSERT_NE(b, nullptr);
            audioReleaseBuffer(b);
        } else {
            EXPECT_LT(result, 0);
            EXPECT_EQ(b, nullptr);
        }
    }
}

// A lock that runs past the end goes on from the start of the buffer: 300 bytes from offset 900 of
// 1000 are 100 bytes up to the end and 200 from the beginning.
TEST_F(MixerTest, LockYieldsTwoRegionsAcrossTheEnd)
{
    AudioBuffer* b = make(std::vector<uint8_t>(1000, 0));
    void *r1, *r2;
    uint32_t b1, b2;
    ASSERT_EQ(audioLock(b, 900, 300, &r1, &b1, &r2, &b2, 0), AudioOk);
    EXPECT_EQ(b1, 100u);
    EXPECT_EQ(b2, 200u);
    // The first region starts 900 bytes after the second, so the second starts at byte 0 of the
    // same memory.
    EXPECT_EQ((uint8_t*)r1 - (uint8_t*)r2, 900);
    EXPECT_EQ(audioUnlock(b, r1, b1, r2, b2), AudioOk);
    ASSERT_EQ(audioLock(b, 0, 1000, &r1, &b1, &r2, &b2, 0), AudioOk);
    EXPECT_EQ(b1, 1000u);
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(b2, 0u);
    // Offset 1000 is the first one past the data, and 1001 bytes would cover a byte twice. Both
    // are refused rather than wrapped or shortened.
    EXPECT_LT(audioLock(b, 1000, 1, &r1, &b1, &r2, &b2, 0), 0);
    EXPECT_LT(audioLock(b, 0, 1001, &r1, &b1, &r2, &b2, 0), 0);
}

// Volume counts in hundredths of a decibel below full level, so -600 must lower the RMS by 6 dB on
// both channels. Levels are compared with a reference measured at full volume.
TEST_F(MixerTest, VolumeFollowsTheDecibelLaw)
{
    AudioBuffer* b = make(sine16(1000, 48000));
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    // The first milliseconds are left out, so that the start of the voice does not weigh on the
    // reference. The 100 ms measured next hold 100 whole periods of 1000 Hz.
    clockAdvanceMs(20);
    size_t from = frameNow();
    clockAdvanceMs(100);
    double reference = db(rms(from, frameNow(), 0));
    EXPECT_NEAR(reference, db(0.5 / std::sqrt(2.0)), 0.1);
    // At -9000 the sine's peak is about 0.000016, less than one 16-bit step of 0.00003, so the
    // lowest level can only be measured because the output is captured as floats.
    for (int32_t volume : {-1, -600, -2000, -4500, -9000}) {
        SCOPED_TRACE(volume);
        ASSERT_EQ(audioSetVolume(b, volume), AudioOk);
        clockAdvanceMs(10);
        size_t start = frameNow();
        clockAdvanceMs(100);
        for (int channel = 0; channel < 2; channel++)
            EXPECT_NEAR(db(rms(start, frameNow(), channel)) - reference, volume / 100.0, 0.1);
    }
    // The minimum means exact silence, not merely a very low level, so each sample is compared
    // with zero.
    ASSERT_EQ(audioSetVolume(b, VolumeMin), AudioOk);
    clockAdvanceMs(10);
    size_t start = frameNow();
    clockAdvanceMs(50);
    for (size_t f = start; f < frameNow(); f++)
        ASSERT_TRUE(sampleAt(f, 0) == 0.0f && sampleAt(f, 1) == 0.0f);
}

// Positive pan lowers the left side and negative pan the right, while the other side keeps its
// level. Volume then lowers both: pan 150 with volume -500 gives 1.5 + 5 = 6.5 dB down on the left
// and 5 dB on the right.
TEST_F(MixerTest, PanLowersOneSideAndAddsToVolume)
{
    struct Case {
        int32_t pan, volume;
        double leftDb, rightDb;  // relative to full level; -inf is exact silence
    };
    const double silent = -INFINITY;
    const Case cases[] = {
        {0, 0, 0, 0},          {2000, 0, -20, 0},        {-3000, 0, 0, -30},
        {150, -500, -6.5, -5}, {-7000, -1200, -12, -82}, {PanRight, 0, silent, 0},
        {PanLeft, -300, -3, silent},
    };
    AudioBuffer* b = make(sine16(1000, 48000));
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    clockAdvanceMs(20);
    size_t from = frameNow();
    clockAdvanceMs(100);
    double reference = db(rms(from, frameNow(), 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " volume " << c.volume);
        ASSERT_EQ(audioSetPan(b, c.pan), AudioOk);
        ASSERT_EQ(audioSetVolume(b, c.volume), AudioOk);
        clockAdvanceMs(10);
        size_t start = frameNow();
        clockAdvanceMs(100);
        double expected[2] = {c.leftDb, c.rightDb};
        for (int channel = 0; channel < 2; channel++) {
            double level = rms(start, frameNow(), channel);
            // The logarithm of silence is minus infinity, and a difference of infinities would
            // fail any near comparison, so the level itself must be zero.
            if (std::isinf(expected[channel]))
                EXPECT_EQ(level, 0.0);
            else
                EXPECT_NEAR(db(level) - reference, expected[channel], 0.1);
        }
    }
}

// The right channel has half the left's amplitude, 6.02 dB less, and pan 600 takes 6 dB off the
// left, so the two end up about 0.02 dB apart. Mixing the channels together would leave -6 dB, and
// swapping them about -12 dB.
TEST_F(MixerTest, StereoClipsKeepTheirChannels)
{
    auto pcm = pcm16(48000, 2, 48000, [](double t, int c) { return (c == 0 ? 0.5 : 0.25) * std::sin(2 * M_PI * 500 * t); });
    AudioBuffer* b = make(pcm, 2);
    ASSERT_EQ(audioSetPan(b, 600), AudioOk);
    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    clockAdvanceMs(100);
    double left = db(rms(0, frameNow(), 0)), right = db(rms(0, frameNow(), 1));
    EXPECT_NEAR(left - right, 20 * std::log10(2.0) - 6.0, 0.1);
}

// The pan, volume and play state set first must survive each refused call, so the levels of both
// channels are measured before and after.
TEST_F(MixerTest, RefusedSettingsLeaveTheBufferAsItWas)
{
    AudioBuffer* b = make(sine16(1000, 48000));
    ASSERT_EQ(audioSetPan(b, 1000), AudioOk);
    ASSERT_EQ(audioSetVolume(b, -600), AudioOk);
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    clockAdvanceMs(20);
    size_t from = frameNow();
    clockAdvanceMs(100);
    double left = rms(from, frameNow(), 0), right = rms(from, frameNow(), 1);

    EXPECT_LT(audioSetPan(b, 10200), 0);
    EXPECT_LT(audioSetPan(b, -10200), 0);
    EXPECT_LT(audioSetVolume(b, 1), 0);
    EXPECT_LT(audioSetVolume(b, -10001), 0);
    // The position is in bytes: 48000 frames of 2 bytes make 96000 the first offset past the end.
    EXPECT_LT(audioSetCurrentPosition(b, 96000), 0);
    clockAdvanceMs(10);
    size_t start = frameNow();
    clockAdvanceMs(100);
    EXPECT_NEAR(db(rms(start, frameNow(), 0)), db(left), 0.01);
    EXPECT_NEAR(db(rms(start, frameNow(), 1)), db(right), 0.01);
    EXPECT_EQ(status(b), StatusPlaying | StatusLooping);

    AudioBuffer* solid = nullptr;
    ASSERT_GE(create(Flags3d, sine16(1000, 4800), 1, 48000, 16, &solid), 0);
    // Even a pan of 0, which would change nothing, is refused on a buffer created without pan
    // control. Volume below is tied to its own flag in the same way.
    EXPECT_EQ(audioSetPan(solid, 0), AudioUnsupported);
    AudioBuffer* fixed = nullptr;
    ASSERT_EQ(create(BufferStatic | BufferCtrlPan, sine16(1000, 4800), 1, 48000, 16, &fixed), AudioOk);
    EXPECT_EQ(audioSetVolume(fixed, -100), AudioUnsupported);
}

TEST_F(MixerTest, StatusIsStoppedOnceOrLooping)
{
    AudioBuffer* b = make(sine16(1000, 4800));  // 100 ms
    EXPECT_EQ(audioBufferLengthMs(b), 100u);
    EXPECT_EQ(status(b), 0u);
    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    EXPECT_EQ(status(b), StatusPlaying);
    // Stopping at 99 ms and then going on by 1 ms pins the end of the 100 ms clip to the
    // millisecond.
    clockAdvanceMs(99);
    EXPECT_EQ(status(b), StatusPlaying);
    clockAdvanceMs(1);
    EXPECT_EQ(status(b), 0u);
    size_t after = frameNow();
    clockAdvanceMs(20);
    EXPECT_EQ(rms(after, frameNow(), 0), 0.0);

    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    EXPECT_EQ(status(b), StatusPlaying | StatusLooping);
    // Three and a half passes, so a loop that ended after any of the first three would show.
    clockAdvanceMs(350);
    EXPECT_EQ(status(b), StatusPlaying | StatusLooping);
    ASSERT_EQ(audioStop(b), AudioOk);
    EXPECT_EQ(status(b), 0u);
}

// A clip whose samples tell their own position: a slow ramp from -0.5 up.
std::vector<uint8_t> positionRamp(int frames)
{
    // Frame i holds -0.5 + i / frames, so a single rendered sample tells which frame is being
    // heard. With 48000 frames one 16-bit step spans about 1.5 frames, hence the tolerance of 3
    // frames in the tests.
    return pcm16(frames, 1, 48000, [frames](double t, int) { return -0.5 + t * 48000.0 / frames; });
}

// Undoes the ramp: -0.2 in a clip of 48000 frames is frame 14400, or 300 ms. It holds only at full
// volume with centred pan and no fade under way.
double positionOf(float sample, int frames)
{
    return (sample + 0.5) * frames;
}

TEST_F(MixerTest, StopKeepsThePositionAndALoopGoesOnFromIt)
{
    const int frames = 48000;
    AudioBuffer* b = make(positionRamp(frames));
    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    clockAdvanceMs(300);
    ASSERT_EQ(audioStop(b), AudioOk);
    // Time passes while the buffer is stopped, and must not move its position.
    clockAdvanceMs(50);
    EXPECT_EQ(status(b), 0u);
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    size_t resumed = frameNow();
    clockAdvanceMs(20);
    // After the short fade-in, the clip is where it stopped plus what it played since.
    EXPECT_NEAR(positionOf(sampleAt(resumed + 500, 0), frames), 300 * 48 + 500, 3);
}

// A second play call changes only whether the clip loops. After 250 ms of a 200 ms loop the clip
// is 50 ms into its second pass, so once looping is off it has 150 ms left: 10 + 139 ms still play
// and 1 ms more ends it.
TEST_F(MixerTest, PlayOnAPlayingBufferOnlySwitchesOnceAndLooping)
{
    const int frames = 9600;  // 200 ms
    AudioBuffer* b = make(positionRamp(frames));
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    clockAdvanceMs(250);  // into the second pass
    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    EXPECT_EQ(status(b), StatusPlaying);
    size_t switched = frameNow();
    clockAdvanceMs(10);
    EXPECT_NEAR(positionOf(sampleAt(switched + 10, 0), frames), 50 * 48 + 10, 3);
    // The ramp itself climbs about 0.0001 a frame, so a restart or a fade at the switch would
    // stand out.
    EXPECT_LT(largestStep(switched - 100, switched + 100, 0), 0.001);
    clockAdvanceMs(139);
    EXPECT_EQ(status(b), StatusPlaying);
    clockAdvanceMs(1);
    EXPECT_EQ(status(b), 0u);

    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    clockAdvanceMs(50);
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    // 450 ms in all is more than two passes, so the clip still plays only if the switch to looping
    // took hold.
    clockAdvanceMs(400);
    EXPECT_EQ(status(b), StatusPlaying | StatusLooping);
}

TEST_F(MixerTest, ALoopWrapsWithoutAGapOrAClick)
{
    // 22050 Hz source: the wrap also passes through the rate conversion.
    for (int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        AudioBuffer* b = make(sine16(440, rate / 10, 1, rate), 1, rate);  // 100 ms, 44 whole periods
        ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
        size_t from = frameNow();
        clockAdvanceMs(500);
        size_t to = frameNow();
        double step = 2 * M_PI * 440 / 48000 * 0.5;  // the largest step of the sine itself
        // The small margin leaves room for rounding and rate conversion. The range starts one
        // frame late, so the onset of the voice is not counted as a step.
        EXPECT_LT(largestStep(from + 1, to, 0), step * 1.02);
        // Silence that begins and ends near a zero crossing would pass the step check, so each
        // millisecond must also carry sound. It covers 0.44 of a period, and even centred on a
        // crossing its RMS is about 0.33.
        for (size_t f = from; f + 48 <= to; f += 48)
            ASSERT_GT(rms(f, f + 48, 0), 0.1) << "silent ms at frame " << f - from;
        audioStop(b);
        // Lets the stopped voice die away, so that none of it mixes into the next round.
        clockAdvanceMs(20);
        audioReleaseBuffer(b);
    }
}

// Pan, volume and a repeated play are applied to a sounding loop. The output must keep its phase
// and glide to the new levels without a jump.
TEST_F(MixerTest, ARetuneNeitherRestartsNorClicks)
{
    AudioBuffer* b = make(sine16(500, 48000));
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    clockAdvanceMs(100);
    size_t changed = frameNow();
    ASSERT_EQ(audioSetPan(b, -4000), AudioOk);
    ASSERT_EQ(audioSetVolume(b, -1500), AudioOk);
    ASSERT_EQ(audioPlay(b, 0, 0, PlayLooping), AudioOk);
    clockAdvanceMs(100);
    // The left channel holds the phase of an unbroken sine all through.
    double worst = 0;
    for (size_t f = changed - 480; f < changed + 480 * 4; f++) {
        // The loop has played since frame 0 of a fresh device, so the absolute frame number gives
        // the phase directly.
        double expected = 0.5 * std::sin(2 * M_PI * 500 * (double)f / 48000);
        // Close to a zero crossing the quotient would magnify tiny errors, so those frames are
        // skipped.
        double gain = std::fabs(expected) > 0.05 ? sampleAt(f, 0) / expected : 0;
        if (gain != 0) {
            // The left gain may only lie between the new level, 15 dB down or about 0.178, and the
            // old level of 1. A restart would break the phase and throw the quotient outside these
            // bounds.
            EXPECT_GT(gain, std::pow(10, -1500 / 2000.0) - 0.01) << f;
            EXPECT_LT(gain, 1.01) << f;
        }
        // The right channel drops by 55 dB, the larger change, so a level that jumped would show
        // most clearly here.
        worst = std::max(worst, (double)std::fabs(sampleAt(f, 1) - sampleAt(f - 1, 1)));
    }
    EXPECT_LT(worst, 2 * M_PI * 500 / 48000 * 0.5 * 1.05);
    // The level settles on the new setting within one period.
    size_t settled = changed + OutputPeriodFrames;
    // The 960 frames are ten whole periods of 500 Hz. Volume takes 15 dB off the left, and volume
    // and pan together 15 + 40 = 55 dB off the right.
    EXPECT_NEAR(db(rms(settled, settled + 960, 0)), db(0.5 / std::sqrt(2.0)) - 15, 0.1);
    EXPECT_NEAR(db(rms(settled, settled + 960, 1)), db(0.5 / std::sqrt(2.0)) - 55, 0.1);
}

TEST_F(MixerTest, PositionZeroWhilePlayingRestartsAtOnce)
{
    const int frames = 48000;
    AudioBuffer* b = make(positionRamp(frames));
    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    clockAdvanceMs(400);
    size_t restarted = frameNow();
    // No play call follows: moving the position must not stop the buffer. Without the jump the
    // sample read below would stand near frame 19500 instead of 300.
    ASSERT_EQ(audioSetCurrentPosition(b, 0), AudioOk);
    clockAdvanceMs(10);
    EXPECT_EQ(status(b), StatusPlaying);
    // Once the old sound has faded out (a few ms), the clip is heard from its start.
    EXPECT_NEAR(positionOf(sampleAt(restarted + 300, 0), frames), 300, 3);
}

TEST_F(MixerTest, ClipsPlayAtTheirOwnRate)
{
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> pcm = sine16(1000, 11025, 1, 22050);
        if (bits == 8) {
            std::vector<uint8_t> narrow;
            for (size_t i = 0; i < pcm.size(); i += 2)
                narrow.push_back((uint8_t)((int8_t)pcm[i + 1] + 128));
            pcm = narrow;
        }
        AudioBuffer* b = make(pcm, 1, 22050, bits);
        EXPECT_EQ(audioBufferLengthMs(b), 500u);
        ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
        size_t from = frameNow();
        clockAdvanceMs(499);
        EXPECT_EQ(status(b), StatusPlaying);
        clockAdvanceMs(1);
        EXPECT_EQ(status(b), 0u);
        // Count upward zero crossings: 1000 Hz for half a second.
        int crossings = 0;
        // Only the step from below zero to zero or above counts, so each period is counted once. A
        // crossing at either edge may be missed, hence the tolerance of one.
        for (size_t f = from + 1; f < from + 24000; f++)
            crossings += sampleAt(f - 1, 0) < 0 && sampleAt(f, 0) >= 0;
        EXPECT_NEAR(crossings, 500, 1);
        // Leaves out 10 ms at each end, where the start and end of the clip would disturb the
        // level.
        EXPECT_NEAR(db(rms(from + 480, from + 23520, 0)), db(0.5 / std::sqrt(2.0)), 0.1);
        audioReleaseBuffer(b);
    }
}

TEST_F(MixerTest, AnInactiveWindowSilencesButClipsAdvance)
{
    AudioBuffer* b = make(sine16(1000, 9600));  // 200 ms
    // The window goes inactive before the play call, so the clip must start and run its first half
    // unheard.
    audioSetWindowActive(false);
    ASSERT_EQ(audioPlay(b, 0, 0, 0), AudioOk);
    size_t from = frameNow();
    clockAdvanceMs(100);
    EXPECT_EQ(rms(from, frameNow(), 0), 0.0);
    EXPECT_EQ(status(b), StatusPlaying);
    audioSetWindowActive(true);
    size_t heard = frameNow();
    // Only 100 of the 200 ms are left, which shows that the clip kept its pace while silenced.
    clockAdvanceMs(99);
    EXPECT_GT(rms(heard, frameNow(), 0), 0.3);
    clockAdvanceMs(1);
    EXPECT_EQ(status(b), 0u);
}

TEST_F(MixerTest, ThePrimaryBufferYieldsTheListener)
{
    // A primary buffer is described without data: a size of 100 is refused, while size 0 with no
    // format is accepted.
    AudioBufferDesc bad{36, BufferPrimary | BufferCtrl3d, 100, 0, nullptr, AlgorithmDefault};
    AudioBuffer* primary = nullptr;
    EXPECT_LT(audioCreateBuffer(device, &bad, &primary), 0);
    AudioBufferDesc plain{36, BufferPrimary, 0, 0, nullptr, AlgorithmDefault};
    ASSERT_EQ(audioCreateBuffer(device, &plain, &primary), AudioOk);
    AudioListener* listener = nullptr;
    // The listener belongs to the 3D flag, so a plain primary buffer refuses it and leaves the
    // result null.
    EXPECT_LT(audioQueryListener(primary, &listener), 0);
    EXPECT_EQ(listener, nullptr);
    audioReleaseBuffer(primary);

    AudioBufferDesc desc{36, BufferPrimary | BufferCtrl3d, 0, 0, nullptr, AlgorithmDefault};
    ASSERT_EQ(audioCreateBuffer(device, &desc, &primary), AudioOk);
    ASSERT_EQ(audioQueryListener(primary, &listener), AudioOk);
    EXPECT_NE(listener, nullptr);
    EXPECT_EQ(audioReleaseListener(listener), AudioOk);
    AudioBuffer* clip = nullptr;
    EXPECT_EQ(audioQuery3dBuffer(primary, nullptr), AudioInvalidParam);
    EXPECT_EQ(create(PanVolumeFlags, sine16(1000, 480), 1, 48000, 16, &clip), AudioOk);
    Audio3dBuffer* control = nullptr;
    // An ordinary clip created without the 3D flag has no 3D control to give.
    EXPECT_LT(audioQuery3dBuffer(clip, &control), 0);
    EXPECT_EQ(control, nullptr);
}

}  // namespace
