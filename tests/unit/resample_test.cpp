// The conversion of clip samples to the output rate: the level of a tone
// anywhere in the passband, everything else the conversion adds (images,
// noise), agreement with libsamplerate's best converter on a sweep, and the
// seam of a looping clip.
#include "platform/audio_output.h"
#include "platform/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> pcm16(const std::vector<double>& samples)
{
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        int16_t v = (int16_t)std::lround(std::fmax(-32768.0, std::fmin(32767.0, samples[i] * 32768.0)));
        b[2 * i] = (uint8_t)(v & 0xff);
        b[2 * i + 1] = (uint8_t)((uint16_t)v >> 8);
    }
    return b;
}

// frames of a tone that repeats exactly over the clip (a whole number of
// cycles), interleaved over channels with its own frequency for each.
std::vector<double> tones(int rate, int frames, std::vector<double> hz, double amplitude)
{
    const int channels = (int)hz.size();
    std::vector<double> s((size_t)frames * channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            s[(size_t)i * channels + c] = amplitude * std::sin(2 * M_PI * hz[c] * i / rate);
    return s;
}

std::vector<float> convert(const std::vector<uint8_t>& pcm, int channels, int bits, int rate)
{
    int64_t inFrames = (int64_t)pcm.size() / (channels * bits / 8);
    std::vector<float> out((size_t)(resampledFrames(inFrames, rate) * channels));
    EXPECT_EQ(resampleToOutput(pcm.data(), inFrames, channels, bits, rate, out.data()), 1);
    return out;
}

struct ToneFit {
    double levelDb;     // the tone's amplitude, dB re full scale
    double residualDb;  // everything else, dB re the tone
};

// Least-squares fit of a tone at hz to channel c of interleaved output.
ToneFit fitTone(const std::vector<float>& out, int channels, int c, double hz)
{
    const size_t frames = out.size() / channels;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < frames; i++) {
        double ph = 2 * M_PI * hz * (double)i / OutputRate;
        double s = std::sin(ph), k = std::cos(ph), y = out[i * channels + c];
        ss += s * s;
        sc += s * k;
        cc += k * k;
        ys += y * s;
        yc += y * k;
    }
    double det = ss * cc - sc * sc;
    double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double rest = 0;
    for (size_t i = 0; i < frames; i++) {
        double ph = 2 * M_PI * hz * (double)i / OutputRate;
        double e = out[i * channels + c] - (a * std::sin(ph) + b * std::cos(ph));
        rest += e * e;
    }
    double amp = std::hypot(a, b);
    double restRms = std::sqrt(rest / frames);
    return {20 * std::log10(amp), 20 * std::log10(restRms / (amp / std::sqrt(2.0)))};
}

constexpr double Amplitude = 0.5;
const double AmplitudeDb = 20 * std::log10(Amplitude);

}  // namespace

TEST(ResampleTest, LengthsFollowTheRatio)
{
    const struct {
        int64_t in;
        int rate;
        int64_t out;
    } cases[] = {{22050, 22050, 48000}, {32000, 32000, 48000}, {44100, 44100, 48000}, {1, 32000, 2},
                 {147, 44100, 160}, {48000, 48000, 48000}, {96000, 96000, 48000}, {0, 32000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(resampledFrames(c.in, c.rate), c.out) << c.in << " frames at " << c.rate;
}

// Every rate the recordings use, tones from the bottom to the top of the
// passband (0.4 of the rate): the level stays within 0.1 dB and everything
// else in the output (the images above the input's band folded back, and
// the converter's noise) stays 60 dB below the tone. The tone repeats over
// the clip, so the whole output is one steady tone only if the wrap from the
// clip's end to its start is seamless too.
TEST(ResampleTest, PassbandIsFlatAndImagesStayFarBelow)
{
    for (int rate : {22050, 32000, 44100, 11025, 16000, 24000}) {
        for (double fraction : {0.005, 0.05, 0.13, 0.25, 0.33, 0.4}) {
            double hz = std::round(fraction * rate);
            std::vector<float> out = convert(pcm16(tones(rate, rate, {hz}, Amplitude)), 1, 16, rate);
            ASSERT_EQ(out.size(), (size_t)OutputRate);
            ToneFit fit = fitTone(out, 1, 0, hz);
            EXPECT_NEAR(fit.levelDb, AmplitudeDb, 0.1) << hz << " Hz at " << rate << " Hz";
            EXPECT_LT(fit.residualDb, -60.0) << hz << " Hz at " << rate << " Hz";
        }
    }
}

// The same for a stereo clip: each side keeps its own tone and nothing of
// the other's.
TEST(ResampleTest, StereoSidesStaySeparate)
{
    const int rate = 44100;
    const double left = 1000, right = 15000;
    std::vector<float> out = convert(pcm16(tones(rate, rate / 2, {left, right}, Amplitude)), 2, 16, rate);
    ASSERT_EQ(out.size(), (size_t)OutputRate);
    for (int c = 0; c < 2; c++) {
        ToneFit fit = fitTone(out, 2, c, c == 0 ? left : right);
        EXPECT_NEAR(fit.levelDb, AmplitudeDb, 0.1) << "side " << c;
        EXPECT_LT(fit.residualDb, -60.0) << "side " << c;
    }
}

// A sweep over the passband, faded in and out so that its repetition has no
// seam: the output matches libsamplerate's best converter to 60 dB.
TEST(ResampleTest, SweepMatchesLibsamplerate)
{
    for (int rate : {22050, 32000, 44100}) {
        const int frames = rate;
        const double f0 = 30, f1 = 0.4 * rate;
        std::vector<double> s(frames);
        double phase = 0;
        for (int i = 0; i < frames; i++) {
            double t = (double)i / frames;
            double fade = std::sin(M_PI * t);
            s[i] = Amplitude * fade * fade * std::sin(phase);
            phase += 2 * M_PI * f0 * std::pow(f1 / f0, t) / rate;
        }
        std::vector<uint8_t> pcm = pcm16(s);
        std::vector<float> ours = convert(pcm, 1, 16, rate);
        std::vector<float> theirs(ours.size());
        ASSERT_EQ(resampleWithLibsamplerate(pcm.data(), frames, 1, 16, rate, theirs.data(), 1), 1);
        double diff = 0, power = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            diff += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
            power += theirs[i] * theirs[i];
        }
        EXPECT_LT(10 * std::log10(diff / power), -60.0) << rate << " Hz";
    }
}

// Silence stays silence and a constant stays exactly that constant, for
// 8-bit and 16-bit data: the converter adds no ripple of its own.
TEST(ResampleTest, ConstantsComeThroughUnchanged)
{
    for (int rate : {22050, 32000, 44100}) {
        std::vector<uint8_t> eight(1000, 0xA0);   // +0.25
        std::vector<float> out8 = convert(eight, 1, 8, rate);
        std::vector<float> out16 = convert(pcm16(std::vector<double>(1000, -0.375)), 1, 16, rate);
        for (float v : out8)
            ASSERT_NEAR(v, 0.25f, 1e-6f) << rate;
        for (float v : out16)
            ASSERT_NEAR(v, -0.375f, 1e-6f) << rate;
    }
}

// A clip whose one sample is a click comes out as one band-limited click at
// the same time, not smeared across the clip nor shifted.
TEST(ResampleTest, AClickStaysInPlace)
{
    for (int rate : {22050, 32000, 44100}) {
        std::vector<double> s(rate / 10, 0.0);
        const int at = (int)s.size() / 2;
        s[at] = 0.9;
        std::vector<float> out = convert(pcm16(s), 1, 16, rate);
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); i++)
            if (std::fabs(out[i]) > std::fabs(out[peak]))
                peak = i;
        double expected = (double)at * OutputRate / rate;
        EXPECT_NEAR((double)peak, expected, 1.0) << rate;
        for (size_t i = 0; i < out.size(); i++) {
            if (std::fabs((double)i - expected) > 40) {
                ASSERT_LT(std::fabs(out[i]), 1e-4f) << rate << " at frame " << i;
            }
        }
    }
}

// Rates outside the polyphase converter's table (above the output rate, or
// of no simple ratio to it) and the output rate itself still convert
// faithfully, 8-bit data too.
TEST(ResampleTest, OtherRatesStillConvert)
{
    EXPECT_TRUE(resampleUsesPolyphase(22050) && resampleUsesPolyphase(32000) && resampleUsesPolyphase(44100));
    for (int rate : {96000, 22051, 48000}) {
        EXPECT_FALSE(resampleUsesPolyphase(rate));
        const double hz = 3000;
        std::vector<float> out = convert(pcm16(tones(rate, rate, {hz}, Amplitude)), 1, 16, rate);
        ToneFit fit = fitTone(out, 1, 0, hz);
        EXPECT_NEAR(fit.levelDb, AmplitudeDb, 0.1) << rate;
        EXPECT_LT(fit.residualDb, -60.0) << rate;
    }
    std::vector<double> s = tones(32000, 32000, {500}, Amplitude);
    std::vector<uint8_t> eight(s.size());
    for (size_t i = 0; i < s.size(); i++)
        eight[i] = (uint8_t)std::lround(128 + 127 * s[i] / Amplitude * 0.5);
    ToneFit fit = fitTone(convert(eight, 1, 8, 32000), 1, 0, 500);
    EXPECT_NEAR(fit.levelDb, 20 * std::log10(127.0 * 0.5 / 128.0), 0.1);
    EXPECT_LT(fit.residualDb, -35.0);   // 8-bit quantisation
}

// Very short clips (shorter than the filter) still convert, as a repeating
// signal.
TEST(ResampleTest, ClipsShorterThanTheFilter)
{
    for (int frames : {1, 2, 7}) {
        std::vector<float> out = convert(pcm16(std::vector<double>((size_t)frames, 0.5)), 1, 16, 32000);
        ASSERT_EQ((int64_t)out.size(), resampledFrames(frames, 32000));
        for (float v : out)
            EXPECT_NEAR(v, 0.5f, 1e-4f) << frames;
    }
}
