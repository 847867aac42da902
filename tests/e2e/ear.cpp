// brimble-ear: listens to the game from outside, through nothing but the
// sound it puts out and the keys of the X server.
//
//   brimble-ear find SIGNAL TEMPLATE [MIN_CORRELATION [RATE]]
//       SIGNAL and TEMPLATE are raw float32 mono files at RATE (8000 unless
//       given). Prints, one a line, "SECONDS CORRELATION" for every place
//       where TEMPLATE starts in SIGNAL: local maxima of the normalised
//       cross-correlation above MIN_CORRELATION (0.5 unless given), at
//       least 125 ms apart.
//
//   brimble-ear gain SOURCE PIECE [RATE]
//       PIECE (a stretch of the capture) is searched for in SOURCE (the
//       clip it should hold, at RATE as for find). Prints "SECONDS
//       CORRELATION DB" for the best place: where in SOURCE the piece
//       lies, how well it matches, and its level against SOURCE there (the
//       least-squares gain, in dB), to which other sounds in the piece add
//       little since they do not correlate with the clip.
//
//   brimble-ear band CAPTURE
//       Prints "SECONDS LEFT_DB RIGHT_DB" for every 100 ms of a raw float32
//       stereo 48 kHz capture: the mean square, in dB, of the band above
//       4 kHz where the ball is heard (see below).
//
//   brimble-ear play CAPTURE SECONDS
//       Plays a match by ear for SECONDS, then presses Esc. CAPTURE is the
//       growing raw float32 stereo 48 kHz file of the sound output; keys go
//       out through `xdotool key`. The ball's hiss lies above 4 kHz, where
//       the match music has almost nothing: the balance of that band tells
//       where the loudest ball is. Pan p (hundredths of a dB) puts the far
//       channel p/100 dB down, so the ball's pan is -100 times the band's
//       left-over-right balance in dB. A ball heard left is brought to the
//       centre with Left, a ball heard right with Right; a centred ball is
//       returned with Ctrl.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Complex = std::complex<double>;

static std::vector<float> readFloats(const char* path, long fromByte = 0)
{
    std::vector<float> data;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return data;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    if (size > fromByte) {
        data.resize((size_t)(size - fromByte) / sizeof(float));
        std::fseek(f, fromByte, SEEK_SET);
        data.resize(std::fread(data.data(), sizeof(float), data.size(), f));
    }
    std::fclose(f);
    return data;
}

static void fft(std::vector<Complex>& a, bool inverse)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = 2 * M_PI / (double)len * (inverse ? 1 : -1);
        Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (size_t k = 0; k < len / 2; k++) {
                Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The template t against every place of the signal s: the plain
// cross-correlation, the signal's energy under the template, and the
// normalised cross-correlation.
struct Correlation {
    std::vector<double> cross, energy, ncc;
};

static Correlation correlate(const std::vector<float>& s, const std::vector<float>& t)
{
    size_t n = 1;
    while (n < s.size() + t.size())
        n <<= 1;
    std::vector<Complex> a(n), b(n);
    for (size_t i = 0; i < s.size(); i++)
        a[i] = s[i];
    double templateEnergy = 0;
    for (size_t i = 0; i < t.size(); i++) {
        b[i] = t[i];
        templateEnergy += (double)t[i] * t[i];
    }
    fft(a, false);
    fft(b, false);
    for (size_t i = 0; i < n; i++)
        a[i] *= std::conj(b[i]);
    fft(a, true);

    size_t m = t.size(), positions = s.size() - m + 1;
    std::vector<double> energy(s.size() + 1, 0.0);  // prefix sums of s^2
    for (size_t i = 0; i < s.size(); i++)
        energy[i + 1] = energy[i] + (double)s[i] * s[i];
    Correlation c{std::vector<double>(positions), std::vector<double>(positions), std::vector<double>(positions, 0.0)};
    for (size_t k = 0; k < positions; k++) {
        double e = energy[k + m] - energy[k];
        c.cross[k] = a[k].real() / (double)n;
        c.energy[k] = e;
        if (e > 1e-3 * templateEnergy)
            c.ncc[k] = c.cross[k] / std::sqrt(e * templateEnergy);
    }
    return c;
}

static int nothingToSearch(const std::vector<float>& s, const std::vector<float>& t)
{
    if (!s.empty() && !t.empty() && t.size() <= s.size())
        return 0;
    std::fprintf(stderr, "brimble-ear: nothing to search (%zu samples, template %zu)\n", s.size(), t.size());
    return 1;
}

static int find(const char* signalPath, const char* templatePath, double minCorrelation, double rate)
{
    std::vector<float> s = readFloats(signalPath), t = readFloats(templatePath);
    if (nothingToSearch(s, t))
        return 1;
    const std::vector<double> ncc = correlate(s, t).ncc;
    size_t m = t.size(), positions = ncc.size();
    // A clip cut off by its own restart may start again soon after: peaks
    // count apart from 125 ms on.
    size_t apart = std::min(m, (size_t)(rate / 8));
    for (size_t k = 0; k < positions; k++) {
        if (ncc[k] < minCorrelation)
            continue;
        size_t from = k > apart ? k - apart : 0, to = std::min(positions, k + apart + 1);
        if (*std::max_element(ncc.begin() + (long)from, ncc.begin() + (long)to) > ncc[k])
            continue;
        std::printf("%.3f %.3f\n", (double)k / rate, ncc[k]);
        k += apart;
    }
    return 0;
}

static int gain(const char* sourcePath, const char* piecePath, double rate)
{
    std::vector<float> s = readFloats(sourcePath), t = readFloats(piecePath);
    if (nothingToSearch(s, t))
        return 1;
    Correlation c = correlate(s, t);
    size_t best = (size_t)(std::max_element(c.ncc.begin(), c.ncc.end()) - c.ncc.begin());
    if (c.cross[best] <= 0 || c.energy[best] <= 0) {
        std::fprintf(stderr, "brimble-ear: the piece is nowhere in the source\n");
        return 1;
    }
    std::printf("%.3f %.3f %.3f\n", (double)best / rate, c.ncc[best], 20 * std::log10(c.cross[best] / c.energy[best]));
    return 0;
}

// ---- Playing by ear ----

constexpr int Rate = 48000;
constexpr int FrameBytes = 8;               // float32 left, right
constexpr int BlockFrames = Rate / 100;     // 10 ms
constexpr int WindowBlocks = 6;             // the balance is taken over 60 ms
constexpr int SettleBlocks = 4;             // 40 ms for keys to reach the sound
constexpr double HeardLevel = 1e-7;         // band mean square above the match music's
constexpr double CentredPan = 300;          // |pan| that counts as centred
constexpr double PanStep = 200;             // one shift moves every ball this far

// A second-order Butterworth high-pass (bilinear transform).
struct HighPass {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit HighPass(double hz)
    {
        double k = std::tan(M_PI * hz / Rate), q = M_SQRT1_2, norm = 1 / (1 + k / q + k * k);
        b0 = norm;
        b1 = -2 * norm;
        b2 = norm;
        a1 = 2 * (k * k - 1) * norm;
        a2 = (1 - k / q + k * k) * norm;
    }
    double run(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

static void pressKeys(const std::vector<const char*>& keys)
{
    std::vector<char*> argv = {(char*)"xdotool", (char*)"key", (char*)"--delay", (char*)"12"};
    for (const char* k : keys)
        argv.push_back((char*)k);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp("xdotool", argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
}

// The tail of the capture: band energies of the left and right channel in
// 10 ms blocks, as the file grows.
struct Listener {
    const char* path;
    long offset;
    HighPass left[2] = {HighPass(4000), HighPass(4000)}, right[2] = {HighPass(4000), HighPass(4000)};
    std::vector<double> blocksLeft, blocksRight;
    double accLeft = 0, accRight = 0;
    int accFrames = 0;

    Listener(const char* capture, long from) : path(capture), offset(from) {}

    void poll()
    {
        std::vector<float> data = readFloats(path, offset);
        size_t frames = data.size() / 2;
        offset += (long)(frames * FrameBytes);
        for (size_t i = 0; i < frames; i++) {
            double l = left[1].run(left[0].run(data[2 * i])), r = right[1].run(right[0].run(data[2 * i + 1]));
            accLeft += l * l;
            accRight += r * r;
            if (++accFrames == BlockFrames) {
                blocksLeft.push_back(accLeft / BlockFrames);
                blocksRight.push_back(accRight / BlockFrames);
                accLeft = accRight = 0;
                accFrames = 0;
            }
        }
    }
    // Waits for `blocks` blocks of sound made after this call.
    void listenFresh(int blocks)
    {
        poll();
        size_t start = blocksLeft.size();
        while (blocksLeft.size() < start + (size_t)blocks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            poll();
        }
    }
    void window(double& l, double& r) const
    {
        l = r = 0;
        for (size_t i = blocksLeft.size() - WindowBlocks; i < blocksLeft.size(); i++) {
            l += blocksLeft[i] / WindowBlocks;
            r += blocksRight[i] / WindowBlocks;
        }
    }
};

// The band levels of a whole capture, in dB per channel and 100 ms.
static int band(const char* capture)
{
    Listener ear(capture, 0);
    ear.poll();
    for (size_t i = 0; i + 10 <= ear.blocksLeft.size(); i += 10) {
        double l = 0, r = 0;
        for (size_t j = i; j < i + 10; j++) {
            l += ear.blocksLeft[j] / 10;
            r += ear.blocksRight[j] / 10;
        }
        std::printf("%.1f %.1f %.1f\n", (double)i / 100, 10 * std::log10(l + 1e-20), 10 * std::log10(r + 1e-20));
    }
    return 0;
}

static long fileSize(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

static int play(const char* capture, double seconds)
{
    const long startBytes = fileSize(capture) / FrameBytes * FrameBytes;
    Listener ear{capture, startBytes};
    auto start = std::chrono::steady_clock::now();
    int swings = 0, shifts = 0, decisions = 0, heard = 0;
    bool missedSwing = false;  // the last Ctrl silenced nothing
    // For as long as both the clock and the capture say: on a loaded machine
    // the disk driver's output falls behind real time by a percent or two.
    auto playing = [&]() {
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double captured = (double)(fileSize(capture) - startBytes) / FrameBytes / Rate;
        return wall < seconds || captured < seconds;
    };
    while (playing()) {
        // 40 ms for the last keys to take effect, then 60 ms heard afresh.
        ear.listenFresh(SettleBlocks + WindowBlocks);
        double l, r;
        ear.window(l, r);
        decisions++;
        if (l + r < HeardLevel)
            continue;
        heard++;
        double pan = -100 * 10 * std::log10((l + 1e-15) / (r + 1e-15));
        if (std::fabs(pan) <= CentredPan && !missedSwing) {
            pressKeys({"ctrl"});
            swings++;
            // The hit clip rings in the band for 350 ms: let it die away,
            // then hear whether the ball fell silent.
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
            double before = l + r;
            ear.listenFresh(SettleBlocks + WindowBlocks);
            ear.window(l, r);
            missedSwing = l + r > 0.5 * before;
            continue;
        }
        // Centred but not in reach: two balls balance each other out, one
        // on either side. Two shifts bring one of them within reach.
        int steps = missedSwing ? 2 : std::clamp((int)std::lround(std::fabs(pan) / PanStep) - 1, 1, 4);
        missedSwing = false;
        std::vector<const char*> keys((size_t)steps, pan < 0 ? "Left" : "Right");
        pressKeys(keys);
        shifts += steps;
    }
    pressKeys({"Escape"});
    std::printf("swings %d shifts %d decisions %d heard %d\n", swings, shifts, decisions, heard);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "find") == 0)
        return find(argv[2], argv[3], argc > 4 ? std::atof(argv[4]) : 0.5, argc > 5 ? std::atof(argv[5]) : 8000);
    if (argc >= 4 && std::strcmp(argv[1], "gain") == 0)
        return gain(argv[2], argv[3], argc > 4 ? std::atof(argv[4]) : 8000);
    if (argc == 3 && std::strcmp(argv[1], "band") == 0)
        return band(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "play") == 0)
        return play(argv[2], std::atof(argv[3]));
    std::fprintf(stderr,
                 "usage: brimble-ear find SIGNAL TEMPLATE [MIN_CORRELATION [RATE]]\n"
                 "       brimble-ear gain SOURCE PIECE [RATE]\n"
                 "       brimble-ear band CAPTURE\n"
                 "       brimble-ear play CAPTURE SECONDS\n");
    return 2;
}
