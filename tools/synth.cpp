// brimble-synth: the game's music loops and sound effects.
//
//   brimble-synth OUT_DIR
//
// Writes OUT_DIR/menu/bgrn.bmc, OUT_DIR/level1/{bgrn,ball,blow,miss,err}.bmc
// (the folders must exist). Everything is computed from fixed tables and a
// fixed-seed generator, so every run writes the same bytes. 16-bit, 48000 Hz,
// the game's output rate, so the game plays the samples as stored.
//
// Loops are rendered on a circle: a note that rings past the end of the loop
// wraps round to its start, so the sample after the last one is the first.
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int Rate = 48000;
constexpr double Pi = 3.14159265358979323846;

// Levels, in dB of full scale (RMS unless named a peak). The speech clips
// stand at -24 dBFS; the menu music, under which the menu and its side modes
// speak, sits 26 dB under them, so that even its louder bars stay 20 dB under
// every word said over it. Nothing is said over the match music; it sits
// 21 dB under the speech, and the ball is loud enough to be heard over it
// even 20 dB down.
constexpr double MenuMusicRmsDb = -50.0;
constexpr double MatchMusicRmsDb = -45.0;
constexpr double BallRmsDb = -18.0;
constexpr double EffectRmsDb = -21.0;
constexpr double EffectPeakDb = -1.5;
constexpr double CeilingDb = -1.5;

static double fromDb(double db) { return std::pow(10.0, db / 20.0); }
static double toDb(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }
static double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A fixed-seed xorshift generator: white noise in [-1, 1).
struct Noise {
    uint32_t state;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double)state / 2147483648.0 - 1.0;
    }
};

// A stereo loop of doubles, written to on a circle.
struct Loop {
    std::vector<double> left, right;
    explicit Loop(size_t frames) : left(frames, 0.0), right(frames, 0.0) {}
    void add(long at, double value, double pan)  // pan -1 left .. +1 right
    {
        long n = (long)left.size();
        long i = ((at % n) + n) % n;
        left[(size_t)i] += value * std::cos((pan + 1) * Pi / 4);
        right[(size_t)i] += value * std::sin((pan + 1) * Pi / 4);
    }
};

// Instruments. Each adds one note to the loop at frame `at`.

static void pad(Loop& loop, long at, long frames, double hz, double amp, double pan)
{
    const double attack = 0.35 * Rate, release = 0.9 * Rate;
    long total = frames + (long)release;
    for (long i = 0; i < total; i++) {
        double t = (double)i / Rate;
        double env = std::min(1.0, i / attack);
        if (i > frames)
            env *= std::exp(-(double)(i - frames) / (release / 5));
        double v = std::sin(2 * Pi * hz * 0.9985 * t) + std::sin(2 * Pi * hz * 1.0015 * t) +
                   0.3 * std::sin(2 * Pi * hz * 2 * t) + 0.08 * std::sin(2 * Pi * hz * 3 * t);
        loop.add(at + i, amp * env * v * 0.4, pan);
    }
}

static void pluck(Loop& loop, long at, double hz, double amp, double pan, double decay, double bright)
{
    long total = (long)(decay * 6 * Rate);
    for (long i = 0; i < total; i++) {
        double t = (double)i / Rate;
        double env = std::min(1.0, i / (0.004 * Rate)) * std::exp(-t / decay);
        double v = std::sin(2 * Pi * hz * t) + bright * std::exp(-t / (decay * 0.3)) * std::sin(4 * Pi * hz * t) +
                   0.5 * bright * bright * std::exp(-t / (decay * 0.2)) * std::sin(6 * Pi * hz * t);
        loop.add(at + i, amp * env * v, pan);
    }
}

static void bass(Loop& loop, long at, long frames, double hz, double amp)
{
    const double release = 0.15 * Rate;
    long total = frames + (long)(release * 5);
    for (long i = 0; i < total; i++) {
        double t = (double)i / Rate;
        double env = std::min(1.0, i / (0.02 * Rate)) * std::exp(-t / 1.5);
        if (i > frames)
            env *= std::exp(-(double)(i - frames) / release);
        double v = std::sin(2 * Pi * hz * t) + 0.25 * std::sin(4 * Pi * hz * t);
        loop.add(at + i, amp * env * v, 0.0);
    }
}

// A soft, pitched thump (no noise, so it cannot be taken for the ball).
static void thump(Loop& loop, long at, double amp)
{
    long total = (long)(0.25 * Rate);
    double phase = 0;
    for (long i = 0; i < total; i++) {
        double t = (double)i / Rate;
        double hz = 48 + 50 * std::exp(-t / 0.03);
        phase += 2 * Pi * hz / Rate;
        double env = std::min(1.0, i / (0.003 * Rate)) * std::exp(-t / 0.07);
        loop.add(at + i, amp * env * std::sin(phase), 0.0);
    }
}

// Chords as MIDI notes: the root for the bass, then the chord tones.
struct Chord {
    int root;
    int tones[4];
};

static Loop menuMusic()
{
    // 80 beats a minute, four beats a bar, eight bars: 24 s.
    const long beat = Rate * 60 / 80;
    const Chord bars[8] = {
        {36, {60, 64, 67, 71}}, {33, {57, 60, 64, 67}}, {41, {57, 60, 64, 65}}, {43, {59, 62, 64, 67}},
        {40, {59, 62, 64, 67}}, {33, {57, 60, 64, 67}}, {38, {57, 60, 62, 65}}, {43, {59, 62, 65, 67}},
    };
    const int arp[4] = {0, 2, 1, 3};
    Loop loop(8 * 4 * (size_t)beat);
    for (int b = 0; b < 8; b++) {
        long bar = b * 4 * beat;
        for (int k = 0; k < 4; k++)
            pad(loop, bar, 4 * beat - beat / 4, midiHz(bars[b].tones[k]), 0.10, -0.4 + 0.27 * k);
        bass(loop, bar, 2 * beat, midiHz(bars[b].root), 0.30);
        bass(loop, bar + 2 * beat, 2 * beat, midiHz(bars[b].root + 7), 0.22);
        for (int k = 0; k < 4; k++)
            pluck(loop, bar + k * beat, midiHz(bars[b].tones[arp[k]] + 12), 0.16, 0.5 - 0.33 * k, 0.5, 0.3);
    }
    return loop;
}

static Loop matchMusic()
{
    // 105 beats a minute, four beats a bar, eight bars: about 18.3 s.
    const long beat = Rate * 60 / 105;
    const Chord bars[8] = {
        {45, {57, 60, 64, 69}}, {41, {57, 60, 65, 69}}, {48, {55, 60, 64, 67}}, {43, {55, 59, 62, 67}},
        {45, {57, 60, 64, 69}}, {41, {57, 60, 65, 69}}, {38, {57, 62, 65, 69}}, {40, {56, 59, 64, 68}},
    };
    const int arp[8] = {0, 1, 2, 3, 2, 1, 2, 1};
    Loop loop(8 * 4 * (size_t)beat);
    for (int b = 0; b < 8; b++) {
        long bar = b * 4 * beat;
        for (int k = 1; k < 4; k++)
            pad(loop, bar, 4 * beat - beat / 3, midiHz(bars[b].tones[k] - 12), 0.06, -0.3 + 0.3 * (k - 1));
        for (int q = 0; q < 4; q++)
            bass(loop, bar + q * beat, beat - beat / 5, midiHz(bars[b].root + (q % 2 ? 12 : 0)), 0.24);
        thump(loop, bar, 0.35);
        thump(loop, bar + 2 * beat, 0.28);
        for (int e = 0; e < 8; e++)
            pluck(loop, bar + e * beat / 2, midiHz(bars[b].tones[arp[e]] + 12), e % 2 ? 0.09 : 0.13,
                  e % 2 ? 0.35 : -0.35, 0.22, 0.8);
    }
    return loop;
}

// One-pole low-pass over a periodic signal: run three times round the
// circle and keep the last turn, so the filter's state joins up.
static std::vector<double> lowPassLoop(const std::vector<double>& x, double hz)
{
    double a = std::exp(-2 * Pi * hz / Rate);
    std::vector<double> y(x.size());
    double s = 0;
    for (int turn = 0; turn < 3; turn++)
        for (size_t i = 0; i < x.size(); i++) {
            s = (1 - a) * x[i] + a * s;
            y[i] = s;
        }
    return y;
}

static std::vector<double> ballSound()
{
    // One second: every component repeats a whole number of times in it.
    const size_t n = Rate;
    Noise noise{0x2545F491u};
    std::vector<double> white(n);
    for (double& v : white)
        v = noise.next();
    std::vector<double> rumble = lowPassLoop(lowPassLoop(white, 260), 260);
    std::vector<double> smooth = lowPassLoop(white, 2500);
    std::vector<double> hiss(n);
    for (size_t i = 0; i < n; i++)
        hiss[i] = white[i] - smooth[i];
    double rumbleRms = 0, hissRms = 0;
    for (size_t i = 0; i < n; i++) {
        rumbleRms += rumble[i] * rumble[i];
        hissRms += hiss[i] * hiss[i];
    }
    rumbleRms = std::sqrt(rumbleRms / n);
    hissRms = std::sqrt(hissRms / n);

    std::vector<double> x(n);
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / Rate;
        // Rolling: seven bumps a second, with a slower sway of two.
        double roll = 0.55 + 0.35 * (0.5 + 0.5 * std::sin(2 * Pi * 7 * t)) + 0.10 * std::sin(2 * Pi * 2 * t);
        // The pitched part: a buzzing 165 Hz tone with a slight warble.
        double phase = 2 * Pi * 165 * t + 0.6 * std::sin(2 * Pi * 3 * t);
        double tone = 0;
        for (int h = 1; h <= 12; h++)
            tone += std::sin(h * phase) / (h * (h % 2 ? 1.0 : 1.6));
        x[i] = roll * (1.0 * rumble[i] / rumbleRms + 0.45 * hiss[i] / hissRms) + 0.55 * tone;
    }
    // Even out the peaks with a soft saturation, then set the level.
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    for (double& v : x)
        v = std::tanh(2.5 * v / peak);
    return x;
}

static std::vector<double> blowSound()
{
    const size_t n = (size_t)(0.35 * Rate);
    Noise noise{0x9E3779B9u};
    const double partials[4][3] = {{1318.5, 1.0, 0.12}, {2650.0, 0.6, 0.08}, {3980.0, 0.4, 0.05}, {5300.0, 0.25, 0.03}};
    std::vector<double> x(n);
    double prev = 0;
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / Rate;
        double v = 0;
        for (const auto& p : partials)
            v += p[1] * std::exp(-t / p[2]) * std::sin(2 * Pi * p[0] * t);
        double w = noise.next();
        v += 1.2 * (w - prev) * std::exp(-t / 0.006);  // the crack of the strike
        prev = w;
        double fadeOut = std::min(1.0, (double)(n - i) / (0.02 * Rate));
        x[i] = v * std::min(1.0, i / (0.0008 * Rate)) * fadeOut;
    }
    return x;
}

static std::vector<double> missSound()
{
    const size_t n = (size_t)(0.9 * Rate);
    std::vector<double> x(n);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / Rate;
        double hz = 330.0 * std::pow(55.0 / 330.0, t / 0.9);  // falls by two and a half octaves
        phase += 2 * Pi * hz / Rate;
        double env = std::min(1.0, i / (0.01 * Rate)) * (1.0 - t / 0.9) * (0.85 + 0.15 * std::cos(2 * Pi * 9 * t));
        x[i] = env * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase));
    }
    return x;
}

// The wrong press: a dull, rounded buzz on a 92.5 Hz pulse, steady in pitch
// (the miss falls), 0.3 s. Its fundamental is left out and its odd
// harmonics are shaped round 700 Hz, so the ear still hears the low 92.5 Hz
// buzz from their spacing while laptop speakers and earbuds, which play
// little under 300 Hz, play nearly all of it; nothing rings above 3 kHz, so
// it stays dull beside the bright strike.
constexpr double ErrHz = 92.5;
constexpr double ErrPeakHz = 700.0;
constexpr double ErrTopHz = 3000.0;

static std::vector<double> errSound()
{
    const size_t n = (size_t)(0.3 * Rate);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / Rate;
        double v = 0;
        for (int h = 3; h * ErrHz < ErrTopHz; h += 2) {
            // A rounded formant: a bell over log frequency, an octave and a half wide.
            double octaves = std::log2(h * ErrHz / ErrPeakHz);
            v += std::exp(-octaves * octaves / (2 * 0.55 * 0.55)) * std::sin(2 * Pi * ErrHz * h * t);
        }
        double env = std::min(1.0, i / (0.005 * Rate)) * std::min(1.0, (double)(n - i) / (0.03 * Rate));
        x[i] = v * env;
    }
    return x;
}

static double rmsOf(const std::vector<double>& x)
{
    double s = 0;
    for (double v : x)
        s += v * v;
    return std::sqrt(s / (double)x.size());
}

static double peakOf(const std::vector<double>& x)
{
    double p = 0;
    for (double v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

static std::vector<int16_t> quantised(const std::vector<double>& x)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); i++)
        out[i] = (int16_t)std::lround(std::clamp(x[i] * 32768.0, -32768.0, 32767.0));
    return out;
}

static bool writeClip(const std::string& path, int channels, std::vector<double> x, double gain)
{
    for (double& v : x)
        v *= gain;
    if (peakOf(x) > fromDb(CeilingDb) * 1.0001) {
        std::fprintf(stderr, "brimble-synth: %s would peak at %.2f dBFS\n", path.c_str(), toDb(peakOf(x)));
        return false;
    }
    std::printf("%s\trms %.2f dBFS\tpeak %.2f dBFS\t%.3f s\n", path.c_str(), toDb(rmsOf(x)), toDb(peakOf(x)),
                (double)x.size() / channels / Rate);
    if (!writeWholeFile(path, clipImage(sound16(channels, Rate, quantised(x))))) {
        std::fprintf(stderr, "brimble-synth: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Effects stand a little over the speech, unless their peaks forbid it.
static double effectGain(const std::vector<double>& x)
{
    return std::min(fromDb(EffectRmsDb) / rmsOf(x), fromDb(EffectPeakDb) / peakOf(x));
}

static bool writeMusic(const std::string& path, const Loop& loop, double rmsDb)
{
    std::vector<double> x(loop.left.size() * 2);
    for (size_t i = 0; i < loop.left.size(); i++) {
        x[2 * i] = loop.left[i];
        x[2 * i + 1] = loop.right[i];
    }
    return writeClip(path, 2, x, fromDb(rmsDb) / rmsOf(x));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brimble-synth OUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<double> ball = ballSound();
    std::vector<double> blow = blowSound(), miss = missSound(), err = errSound();
    bool ok = writeMusic(dir + "/menu/bgrn.bmc", menuMusic(), MenuMusicRmsDb) &&
              writeMusic(dir + "/level1/bgrn.bmc", matchMusic(), MatchMusicRmsDb) &&
              writeClip(dir + "/level1/ball.bmc", 1, ball, fromDb(BallRmsDb) / rmsOf(ball)) &&
              writeClip(dir + "/level1/blow.bmc", 1, blow, effectGain(blow)) &&
              writeClip(dir + "/level1/miss.bmc", 1, miss, effectGain(miss)) &&
              writeClip(dir + "/level1/err.bmc", 1, err, effectGain(err));
    return ok ? 0 : 1;
}
