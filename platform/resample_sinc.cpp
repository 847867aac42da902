// Our own converter for any ratio of rates: a Kaiser-windowed sinc read
// from a table of its values at SincSteps points per zero crossing, linearly
// interpolated between them. Output frame j is the sound at input time
// j / ratio exactly (no added delay), as libsamplerate's converters give it,
// so the two can stand in for each other behind resampleFloatOtherRate.
// Used by the systems without libsamplerate (Windows, the browser), and by
// the tests on Linux, which measure it against libsamplerate.
#include "platform/resample_sinc.h"

#include <algorithm>
#include <cmath>

// Zero crossings on each side of the centre, at the lower of the two rates:
// 16 reach about 95 dB of stopband with this window (our "fastest"), 48
// about 130 dB (our "best"). SincSteps points per crossing keep the error of
// the linear interpolation below the stopband's own.
static constexpr int FastCrossings = 16;
static constexpr int BestCrossings = 48;
static constexpr int SincSteps = 512;
static constexpr double FastBeta = 9.0;
static constexpr double BestBeta = 13.0;
// The passband edge as a share of the lower Nyquist frequency: the
// transition band lies just below it, as in libsamplerate's converters.
static constexpr double CutOff = 0.95;

struct SincTable {
    int crossings = 0;
    float values[BestCrossings * SincSteps + 2] = {};
};
static SincTable Tables[2];

static double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; k++) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// The window times sinc, for t = 0 .. crossings (the right half; it is even).
static const SincTable& sincTable(int best)
{
    SincTable& table = Tables[best ? 1 : 0];
    if (table.crossings)
        return table;
    int crossings = best ? BestCrossings : FastCrossings;
    double beta = best ? BestBeta : FastBeta;
    double norm = besselI0(beta);
    int points = crossings * SincSteps;
    for (int i = 0; i <= points + 1; i++) {
        double t = (double)i / SincSteps;
        double r = t / crossings;
        double window = r < 1.0 ? besselI0(beta * std::sqrt(1.0 - r * r)) / norm : 0.0;
        double x = M_PI * t * CutOff;
        double sinc = i == 0 ? 1.0 : std::sin(x) / x;
        table.values[i] = (float)(window * sinc * CutOff);
    }
    table.crossings = crossings;
    return table;
}

int64_t resampleSincFloat(const float* in, int64_t inFrames, float* out, int64_t outFrames, double ratio, int channels,
                          int best)
{
    if (!(ratio > 0.0) || inFrames <= 0 || channels < 1 || channels > 2 || outFrames < 0)
        return -1;
    const SincTable& table = sincTable(best);
    // Below the input rate the filter is widened by 1 / ratio so that it
    // cuts at the output's Nyquist frequency instead.
    const double scale = ratio < 1.0 ? ratio : 1.0;
    const double reach = table.crossings / scale;        // input frames on each side
    const double stepsPerFrame = SincSteps * scale;      // table points per input frame
    const int64_t made = std::min<int64_t>(outFrames, (int64_t)std::floor(inFrames * ratio));
    const int points = table.crossings * SincSteps;
    for (int64_t j = 0; j < made; j++) {
        double t = (double)j / ratio;
        int64_t first = (int64_t)std::ceil(t - reach);
        int64_t last = (int64_t)std::floor(t + reach);
        if (first < 0)
            first = 0;
        if (last > inFrames - 1)
            last = inFrames - 1;
        double sum[2] = {0.0, 0.0};
        for (int64_t n = first; n <= last; n++) {
            double pos = std::fabs(t - (double)n) * stepsPerFrame;
            int i = (int)pos;
            if (i >= points)
                continue;
            double frac = pos - i;
            double h = table.values[i] + (table.values[i + 1] - table.values[i]) * frac;
            for (int c = 0; c < channels; c++)
                sum[c] += h * in[n * channels + c];
        }
        for (int c = 0; c < channels; c++)
            out[j * channels + c] = (float)(sum[c] * scale);
    }
    return made;
}
