// Our own any-ratio converter, which the systems without libsamplerate use,
// measured against libsamplerate's converters on the rates the game meets
// outside its polyphase table.
#include "platform/resample.h"
#include "platform/resample_sinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A sweep over 30 Hz .. 0.4 of the lower rate, faded at both ends.
std::vector<float> sweep(int frames, double rate, double top)
{
    std::vector<float> s(frames);
    double phase = 0;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / frames;
        double fade = std::sin(M_PI * t);
        s[i] = (float)(0.5 * fade * fade * std::sin(phase));
        phase += 2 * M_PI * 30.0 * std::pow(top / 30.0, t) / rate;
    }
    return s;
}

TEST(ResampleSinc, MatchesLibsamplerateOverThePassband)
{
    // Up from odd rates, and down from rates above the output's.
    for (int rate : {11000, 22000, 37800, 96000, 192000}) {
        for (int best : {0, 1}) {
            double ratio = 48000.0 / rate;
            double top = 0.4 * std::min(rate, 48000);
            std::vector<float> in = sweep(rate / 2, rate, top);
            int64_t outFrames = (int64_t)(in.size() * ratio) + 64;
            std::vector<float> ours(outFrames), theirs(outFrames);
            int64_t a = resampleSincFloat(in.data(), (int64_t)in.size(), ours.data(), outFrames, ratio, 1, best);
            int64_t b = resampleFloatOtherRate(in.data(), (int64_t)in.size(), theirs.data(), outFrames, ratio, 1, 1);
            ASSERT_GT(a, 0);
            EXPECT_NEAR((double)a, (double)b, 2.0) << rate;
            // Away from the ends, where the two treat the edge differently.
            double diff = 0, power = 0;
            for (int64_t i = 200; i < std::min(a, b) - 200; i++) {
                diff += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
                power += theirs[i] * theirs[i];
            }
            EXPECT_LT(10 * std::log10(diff / power), best ? -120.0 : -90.0) << rate << " Hz, best " << best;
        }
    }
}

TEST(ResampleSinc, StereoChannelsStayApartAndAConstantStaysPut)
{
    const int rate = 37800;
    std::vector<float> in(2 * 4000);
    for (int i = 0; i < 4000; i++) {
        in[2 * i] = 0.25f;
        in[2 * i + 1] = (float)(0.5 * std::sin(2 * M_PI * 1000.0 * i / rate));
    }
    double ratio = 48000.0 / rate;
    std::vector<float> out(2 * 6000);
    int64_t made = resampleSincFloat(in.data(), 4000, out.data(), 6000, ratio, 2, 0);
    ASSERT_EQ(made, (int64_t)std::floor(4000 * ratio));
    double worstConstant = 0, worstTone = 0;
    for (int64_t j = 100; j < made - 100; j++) {
        worstConstant = std::max(worstConstant, std::fabs(out[2 * j] - 0.25));
        double expected = 0.5 * std::sin(2 * M_PI * 1000.0 * (j / ratio) / rate);
        worstTone = std::max(worstTone, std::fabs(out[2 * j + 1] - expected));
    }
    EXPECT_LT(worstConstant, 1e-4);
    EXPECT_LT(worstTone, 1e-3);
    EXPECT_EQ(resampleSincFloat(in.data(), 0, out.data(), 6000, ratio, 2, 0), -1);
    EXPECT_EQ(resampleSincFloat(in.data(), 4000, out.data(), 6000, 0.0, 2, 0), -1);
}

}  // namespace
