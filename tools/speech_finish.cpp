// brimble-speech-finish: turns the synthesiser's raw speech into clip files.
//
//   brimble-speech-finish LIST
//
// LIST holds one "raw.wav<TAB>out.bmc" pair a line. Every clip is mixed to
// mono, trimmed to at most SpeechLeadMs of silence before its first sound
// and SpeechTailMs after its last (so that a spoken answer starts at once,
// and number words strung together sound like one sentence), brought to one
// loudness (SpeechRmsDb) with its peaks held below SpeechCeilingDb, and
// written as a 16-bit clip file. The raw speech comes already resampled to the game's
// output rate (ClipRate), so that the game plays it as stored; any other rate
// is refused. Prints the loudness of each clip and a summary line.
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

constexpr double SpeechRmsDb = -24.0;
constexpr double SpeechCeilingDb = -1.5;
// Together the two make the pause between words strung together.
constexpr double SpeechLeadMs = 5.0;
constexpr double SpeechTailMs = 35.0;
// The game's output rate: a clip at any other rate would be converted at load.
constexpr int ClipRate = 48000;
// Below this share of a clip's peak is silence; the floor keeps the
// synthesiser's own hiss out of the sound.
constexpr double SilenceShare = 0.006;
constexpr double SilenceFloor = 0.001;

static double toDb(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }
static double fromDb(double db) { return std::pow(10.0, db / 20.0); }

static double rmsOf(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / (double)x.size());
}

static double peakOf(const std::vector<double>& x)
{
    double p = 0;
    for (double v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

static std::vector<double> monoOf(const WaveSound& s)
{
    std::vector<int16_t> raw = samples16(s);
    std::vector<double> x(raw.size() / (size_t)s.channels);
    for (size_t i = 0; i < x.size(); i++) {
        double sum = 0;
        for (int c = 0; c < s.channels; c++)
            sum += raw[i * (size_t)s.channels + (size_t)c];
        x[i] = sum / s.channels / 32768.0;
    }
    return x;
}

static std::vector<double> trimmed(const std::vector<double>& x, int rate)
{
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    double silence = std::max(SilenceFloor, SilenceShare * peak);
    size_t first = 0;
    while (first < x.size() && std::fabs(x[first]) < silence)
        first++;
    if (first == x.size())
        return {};
    size_t last = x.size() - 1;
    while (std::fabs(x[last]) < silence)
        last--;
    size_t lead = (size_t)(SpeechLeadMs * rate / 1000.0);
    size_t tail = (size_t)(SpeechTailMs * rate / 1000.0);
    size_t from = first > lead ? first - lead : 0;
    size_t to = std::min(x.size() - 1, last + tail);
    std::vector<double> out(x.begin() + (long)from, x.begin() + (long)to + 1);
    size_t fade = std::min(out.size() / 2, (size_t)(rate / 500));  // 2 ms
    for (size_t i = 0; i < fade; i++) {
        double g = (double)i / (double)fade;
        out[i] *= g;
        out[out.size() - 1 - i] *= g;
    }
    return out;
}

// Sliding minimum over a window of 2w+1 samples.
static std::vector<double> slidingMin(const std::vector<double>& g, size_t w)
{
    std::vector<double> out(g.size());
    std::deque<size_t> q;
    size_t n = g.size();
    size_t next = 0;
    for (size_t i = 0; i < n; i++) {
        size_t hi = std::min(n - 1, i + w);
        while (next <= hi) {
            while (!q.empty() && g[q.back()] >= g[next])
                q.pop_back();
            q.push_back(next++);
        }
        while (q.front() + w < i)
            q.pop_front();
        out[i] = g[q.front()];
    }
    return out;
}

// Holds |x| at or below ceiling with a smooth gain: the minimum of the
// needed gain over a window, averaged over the same window, is never more
// than the gain any sample in reach needs.
static void limitPeaks(std::vector<double>& x, double ceiling, int rate)
{
    std::vector<double> need(x.size());
    bool any = false;
    for (size_t i = 0; i < x.size(); i++) {
        double a = std::fabs(x[i]);
        need[i] = a > ceiling ? ceiling / a : 1.0;
        any = any || a > ceiling;
    }
    if (!any)
        return;
    size_t w = (size_t)(rate * 0.004);
    std::vector<double> m = slidingMin(need, w);
    double sum = 0;
    size_t n = x.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; i++)
        prefix[i + 1] = prefix[i] + m[i];
    for (size_t i = 0; i < n; i++) {
        size_t lo = i >= w ? i - w : 0;
        size_t hi = std::min(n - 1, i + w);
        // Outside the clip the needed gain is 1, so it counts as 1 in the mean.
        size_t outside = 2 * w + 1 - (hi - lo + 1);
        sum = prefix[hi + 1] - prefix[lo] + (double)outside;
        x[i] *= std::min(1.0, sum / (double)(2 * w + 1));
    }
}

static std::vector<double> levelled(std::vector<double> x, int rate)
{
    double target = fromDb(SpeechRmsDb);
    double ceiling = fromDb(SpeechCeilingDb);
    for (int round = 0; round < 6; round++) {
        double r = rmsOf(x);
        if (r <= 0)
            break;
        double gain = target / r;
        for (double& v : x)
            v *= gain;
        limitPeaks(x, ceiling, rate);
    }
    return x;
}

static std::vector<int16_t> quantised(const std::vector<double>& x)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); i++)
        out[i] = (int16_t)std::lround(std::clamp(x[i] * 32768.0, -32768.0, 32767.0));
    return out;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brimble-speech-finish LIST\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "brimble-speech-finish: cannot read %s\n", argv[1]);
        return 1;
    }
    double lowRms = 1e9, highRms = -1e9, highPeak = -1e9;
    int count = 0;
    std::string line;
    while (std::getline(list, line)) {
        size_t tab = line.find('\t');
        if (line.empty() || tab == std::string::npos)
            continue;
        std::string in = line.substr(0, tab);
        std::string out = line.substr(tab + 1);
        bool ok = false;
        WaveReadResult r = parseWave(readWholeFile(in, &ok));
        if (!ok || !r.ok || r.sound.bitsPerSample != 16) {
            std::fprintf(stderr, "brimble-speech-finish: %s: %s\n", in.c_str(),
                         !ok ? "cannot read" : r.ok ? "not 16-bit" : r.message.c_str());
            return 1;
        }
        int rate = r.sound.sampleRate;
        if (rate != ClipRate) {
            std::fprintf(stderr, "brimble-speech-finish: %s: %d Hz, not %d Hz\n", in.c_str(), rate, ClipRate);
            return 1;
        }
        std::vector<double> x = trimmed(monoOf(r.sound), rate);
        if (x.empty()) {
            std::fprintf(stderr, "brimble-speech-finish: %s: silent\n", in.c_str());
            return 1;
        }
        std::vector<int16_t> q = quantised(levelled(x, rate));
        std::vector<double> back(q.size());
        for (size_t i = 0; i < q.size(); i++)
            back[i] = q[i] / 32768.0;
        double rmsDb = toDb(rmsOf(back));
        double peakDb = toDb(peakOf(back));
        if (!writeWholeFile(out, clipImage(sound16(1, rate, q)))) {
            std::fprintf(stderr, "brimble-speech-finish: cannot write %s\n", out.c_str());
            return 1;
        }
        std::printf("%s\trms %.2f dBFS\tpeak %.2f dBFS\t%.3f s\n", out.c_str(), rmsDb, peakDb,
                    (double)q.size() / rate);
        lowRms = std::min(lowRms, rmsDb);
        highRms = std::max(highRms, rmsDb);
        highPeak = std::max(highPeak, peakDb);
        count++;
    }
    std::printf("speech: %d clips, rms %.2f to %.2f dBFS, highest peak %.2f dBFS\n", count, lowRms, highRms,
                highPeak);
    return count > 0 ? 0 : 1;
}
