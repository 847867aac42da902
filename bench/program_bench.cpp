// The real program, measured from outside as a player meets it: brimble under
// its own virtual X server with SDL's disk audio driver, keys sent through
// the X test extension, and what is heard read back from the disk audio file
// while it grows. The disk driver writes each output period as soon as the
// mixer has rendered it and then sleeps one period, so the time at which the
// file grows past a frame is the time that frame was rendered.
//
//   launch to first word  exec to the period holding the intro's first
//                         sample; peer: a plain read of the start-up clips
//   key to sound          Ctrl in a match to the period holding the first
//                         sample of the clip it starts (the wrong-press or
//                         the hit clip), in periods and in ms
//   idle cost             CPU time of the whole process over a span in the
//                         menu with only the music, and over the goodbye
//                         (played to its end), as a share of one core
//   memory                peak resident memory after a match, with what the
//                         clip memory and the read buffer account for
//
//   key to sound, traced  Down in the menu N times, unloaded and with a CPU
//                         load on every core: median, p99 and max, split by
//                         the game's own time stamps (--presses N alone)
//
//   brimble-bench-program [--smoke] [--launch] [--presses N] [BRIMBLE]   (--launch: that figure alone)
#include "bench/bench_report.h"
#include "menus/main_menu.h"
#include "platform/audio_output.h"
#include "platform/resample.h"
#include "platform/timing_trace.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "speech/number_bank.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Smoke = false;
bool LaunchOnly = false;
int Presses = 0;   // --presses N: only the traced key-to-sound figure, unloaded and loaded
std::string GameDir;
std::string Brimble;
std::string Work;
std::string Display;

constexpr int TraceKeyDownKind = TraceKeyDown, TraceClipStartKind = TraceClipStart;
constexpr int TracePeriodBeginKind = TracePeriodBegin, TracePeriodEndKind = TracePeriodEnd;
constexpr double PeriodMs = 1000.0 * OutputPeriodFrames / OutputRate;
constexpr int FrameBytes = (int)sizeof(float) * OutputChannels;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepMs(double ms)
{
    usleep((useconds_t)(ms * 1000));
}

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "brimble-bench-program: %s\n", what);
    exit(1);
}

// ---- clips, read as the game reads them ----

// A clip file's samples at the output rate, mono (the first channel).
std::vector<float> clipAtOutputRate(const std::string& name)
{
    std::string path = GameDir + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        fail(("cannot read " + path).c_str());
    std::vector<uint8_t> b(ClipReadBufferBytes);
    size_t got = fread(b.data(), 1, b.size(), f);
    fclose(f);
    if (got < (size_t)ClipHeaderBytes)
        fail("short clip file");
    reverseClipHead(b.data());
    int channels = clipRead16(&b[22]), rate = (int)clipRead32(&b[24]), bits = clipRead16(&b[34]);
    int64_t frames = clipRead32(&b[ClipDataSizeOffset]) / (channels * bits / 8);
    std::vector<float> out((size_t)(resampledFrames(frames, rate) * channels));
    resampleToOutput(&b[ClipDataOffset], frames, channels, bits, rate, out.data());
    std::vector<float> mono(out.size() / channels);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = out[i * channels];
    return mono;
}

long fileBytes(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
}

// The bytes the game holds for a clip once loaded: its own copy of the file's
// samples and their float copy at the output rate.
long clipMemory(const std::string& name)
{
    std::string path = GameDir + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    uint8_t h[ClipHeaderBytes];
    size_t got = fread(h, 1, sizeof h, f);
    fclose(f);
    if (got != sizeof h)
        return 0;
    reverseClipHead(h);
    long data = clipRead32(h + ClipDataSizeOffset);
    int channels = clipRead16(h + 22), rate = (int)clipRead32(h + 24), bits = clipRead16(h + 34);
    int64_t frames = data / (channels * bits / 8);
    return data + (long)(resampledFrames(frames, rate) * channels * (int64_t)sizeof(float));
}

std::vector<std::string> startupClips()
{
    std::vector<std::string> names;
    for (int i = 0; i < MenuClipCount; i++)
        names.push_back(MenuClipNames[i]);
    for (int i = 0; i < NumberBankSize; i++) {
        char n[64];
        if (numberBankClipName(i, n, sizeof n))
            names.push_back(n);
    }
    names.push_back("game\\game_intro.bmc");
    return names;
}

std::vector<std::string> matchClips()
{
    std::vector<std::string> names = {"level1\\bgrn.bmc"};
    for (int i = 0; i < 11; i++)
        names.push_back("level1\\ball.bmc");
    for (const char* n : {"level1\\blow.bmc", "level1\\miss.bmc", "level1\\err.bmc"})
        names.push_back(n);
    return names;
}

// Best of several plain reads (open, read, close) of the files, warm.
double plainReadMs(const std::vector<std::string>& names)
{
    static std::vector<uint8_t> buffer(ClipReadBufferBytes);
    double best = 1e9;
    long sum = 0;
    for (int r = 0; r < 7; r++) {
        double t = nowMs();
        for (const std::string& n : names) {
            std::string path = GameDir + "/" + n;
            std::replace(path.begin(), path.end(), '\\', '/');
            int fd = open(path.c_str(), O_RDONLY);
            sum += read(fd, buffer.data(), buffer.size());
            close(fd);
        }
        best = std::min(best, nowMs() - t);
    }
    return sum == 42 ? 0 : best;
}

// ---- X: a server of our own and keys through XTEST (loaded at run time) ----

pid_t XvfbPid = 0;
void* XDisplay = nullptr;
void* (*xOpenDisplay)(const char*);
unsigned char (*xKeysymToKeycode)(void*, unsigned long);
int (*xTestFakeKeyEvent)(void*, unsigned, int, unsigned long);
int (*xSync)(void*, int);

constexpr unsigned long KeysymControl = 0xffe3, KeysymReturn = 0xff0d, KeysymEscape = 0xff1b;

void startX()
{
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe");
    XvfbPid = fork();
    if (XvfbPid == 0) {
        dup2(fds[1], 3);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0)
        fail("Xvfb did not start");
    Display = ":" + std::to_string(atoi(buf));
    setenv("DISPLAY", Display.c_str(), 1);

    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst)
        fail("libX11 or libXtst is missing");
    xOpenDisplay = (void* (*)(const char*))dlsym(x11, "XOpenDisplay");
    xKeysymToKeycode = (unsigned char (*)(void*, unsigned long))dlsym(x11, "XKeysymToKeycode");
    xSync = (int (*)(void*, int))dlsym(x11, "XSync");
    xTestFakeKeyEvent = (int (*)(void*, unsigned, int, unsigned long))dlsym(xtst, "XTestFakeKeyEvent");
    if (!xOpenDisplay || !xKeysymToKeycode || !xSync || !xTestFakeKeyEvent)
        fail("X functions missing");
    XDisplay = xOpenDisplay(Display.c_str());
    if (!XDisplay)
        fail("cannot open the X display");
}

void stopX()
{
    if (XvfbPid > 0) {
        kill(XvfbPid, SIGTERM);
        waitpid(XvfbPid, nullptr, 0);
    }
}

// Presses and releases a key; the time at which the server has delivered the
// press (after a round trip that follows it).
double pressKey(unsigned long keysym, double* sentAt = nullptr)
{
    unsigned code = xKeysymToKeycode(XDisplay, keysym);
    if (sentAt)
        *sentAt = nowMs();
    xTestFakeKeyEvent(XDisplay, code, 1, 0);
    xSync(XDisplay, 0);
    double at = nowMs();
    xTestFakeKeyEvent(XDisplay, code, 0, 0);
    xSync(XDisplay, 0);
    return at;
}

// ---- the game process and its output ----

struct Game {
    pid_t pid = 0;
    double execMs = 0;
    std::string out;   // the disk audio file
};

// The audio driver: "disk" writes every period into the file out (and is
// what the sound figures read); "dummy" renders and discards them.
Game launch(int run, const char* driver = "disk")
{
    Game g;
    g.out = Work + "/out" + std::to_string(run) + ".raw";
    unlink(g.out.c_str());
    g.execMs = nowMs();
    g.pid = fork();
    if (g.pid == 0) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", g.out.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(Brimble.c_str(), Brimble.c_str(), (char*)nullptr);
        _exit(127);
    }
    return g;
}

bool alive(const Game& g)
{
    return waitpid(g.pid, nullptr, WNOHANG) == 0;
}

void finish(Game& g)
{
    if (g.pid > 0 && alive(g)) {
        kill(g.pid, SIGKILL);
        waitpid(g.pid, nullptr, 0);
    }
    g.pid = 0;
    unlink(g.out.c_str());
}

// When each size of the output file was first seen.
struct Growth {
    std::vector<double> atMs;
    std::vector<long> bytes;
};

// Watches the file grow until `until` returns true or timeoutMs passes.
template <typename Until>
Growth watch(const Game& g, double timeoutMs, Until until)
{
    Growth w;
    double end = nowMs() + timeoutMs;
    long last = -1;
    while (nowMs() < end) {
        long b = fileBytes(g.out);
        if (b != last) {
            w.atMs.push_back(nowMs());
            w.bytes.push_back(b);
            last = b;
            if (until(b))
                break;
        }
        usleep(100);
    }
    return w;
}

// The file does not grow period by period: the driver writes through a
// stdio buffer, which reaches the file in 4096-byte pieces. A piece that
// ends at byte b left the buffer while period ceil(b / period bytes) - 1
// was written, so each growth dates one period; the periods follow each
// other at a steady pace, so a straight line through the dated periods near
// a period gives the time it was rendered.
constexpr long PeriodBytes = (long)OutputPeriodFrames * FrameBytes;

double periodTime(const Growth& w, long period)
{
    double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
    for (size_t i = 0; i < w.bytes.size(); i++) {
        if (w.bytes[i] <= 0)
            continue;
        double k = (double)((w.bytes[i] + PeriodBytes - 1) / PeriodBytes - 1);
        if (std::fabs(k - period) > 40)
            continue;
        n++;
        sk += k;
        st += w.atMs[i];
        skk += k * k;
        skt += k * w.atMs[i];
    }
    if (n < 3)
        return -1;
    double slope = (n * skt - sk * st) / (n * skk - sk * sk);
    double at = (st - slope * sk) / n;
    return at + slope * period;
}

// The last period rendered at or before time t (by the same line).
long periodAt(const Growth& w, long near, double t)
{
    long k = near;
    while (k > 0 && periodTime(w, k) > t)
        k--;
    while (periodTime(w, k + 1) <= t)
        k++;
    return k;
}

Growth joined(const Growth& a, const Growth& b)
{
    Growth j = a;
    j.atMs.insert(j.atMs.end(), b.atMs.begin(), b.atMs.end());
    j.bytes.insert(j.bytes.end(), b.bytes.begin(), b.bytes.end());
    return j;
}

std::vector<float> readLeft(const std::string& path, long fromFrame, long frames)
{
    std::vector<float> left;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return left;
    fseek(f, fromFrame * FrameBytes, SEEK_SET);
    std::vector<float> buf((size_t)frames * OutputChannels);
    size_t got = fread(buf.data(), FrameBytes, (size_t)frames, f);
    fclose(f);
    left.resize(got);
    for (size_t i = 0; i < got; i++)
        left[i] = buf[i * OutputChannels];
    return left;
}

// Offset of the first sample louder than threshold; -1 if none.
long firstLoud(const std::vector<float>& s, float threshold)
{
    for (size_t i = 0; i < s.size(); i++)
        if (std::fabs(s[i]) > threshold)
            return (long)i;
    return -1;
}

// Where a clip starts in the output: the frame of best normalised
// correlation with the clip's first sounding 20 ms, less the silence that
// leads into the clip. Returns the correlation through `score`.
long findClip(const std::vector<float>& out, const std::vector<float>& clip, double* score)
{
    const long lead = std::max(0L, firstLoud(clip, 0.01f));
    const long width = 960;
    *score = 0;
    if ((long)clip.size() < lead + width || (long)out.size() < width)
        return -1;
    double tt = 0;
    for (long i = 0; i < width; i++)
        tt += (double)clip[lead + i] * clip[lead + i];
    long bestAt = -1;
    for (long k = 0; k + width <= (long)out.size(); k++) {
        double ot = 0, oo = 0;
        for (long i = 0; i < width; i++) {
            ot += (double)out[k + i] * clip[lead + i];
            oo += (double)out[k + i] * out[k + i];
        }
        double c = oo > 0 ? ot / std::sqrt(oo * tt) : 0;
        if (c > *score) {
            *score = c;
            bestAt = k;
        }
    }
    return bestAt < 0 ? -1 : bestAt - lead;
}

// Precise CPU time from the scheduler: the sum over the live threads, in ms.
double schedMs(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::string cmd = "cat " + dir + "/*/schedstat 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    unsigned long long ns, wait, slices;
    while (fscanf(p, "%llu %llu %llu", &ns, &wait, &slices) == 3)
        total += ns / 1e6;
    pclose(p);
    return total;
}

long statusKb(pid_t pid, const char* key)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    size_t k = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, k) == 0)
            v = atol(line + k + 1);
    fclose(f);
    return v;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// ---- the figures ----

void launchToFirstWord()
{
    const std::vector<std::string> names = startupClips();
    const std::vector<float> intro = clipAtOutputRate("game\\game_intro.bmc");
    const long introLead = firstLoud(intro, 1e-4f);
    const int runs = Smoke ? 1 : 7;
    std::vector<double> ms;
    for (int r = 0; r < runs; r++) {
        Game g = launch(r);
        // Until the file holds a sounding frame.
        long heardAt = -1;
        Growth w = watch(g, 20000, [&](long bytes) {
            if (bytes <= 0)
                return false;
            std::vector<float> left = readLeft(g.out, 0, bytes / FrameBytes);
            heardAt = firstLoud(left, 1e-4f);
            return heardAt >= 0;
        });
        if (heardAt < 0) {
            finish(g);
            fail("the intro was not heard");
        }
        long onset = heardAt - introLead;
        double t = periodTime(w, (onset < 0 ? heardAt : onset) / OutputPeriodFrames);
        ms.push_back(t - g.execMs);
        finish(g);
        sleepMs(200);
    }
    const double read = plainReadMs(names);
    const double m = median(ms), best = *std::min_element(ms.begin(), ms.end());
    printf("launch to first word, %d launches: median %.1f ms, best %.1f ms\n", runs, m, best);
    printf("  plain read of the %zu start-up clip files (warm): %.2f ms; ratio %.1f\n\n", names.size(), read, m / read);
    benchFigure("launch to first word", m, "ms", read, "plain read of the start-up clips", m / read, "< 150 ms",
                m < 150.0);
}

// Ctrl in a match: the period that holds the first sample of the clip heard.
void keyToSound(Game& g, const std::vector<float>& err, const std::vector<float>& blow)
{
    const int presses = Smoke ? 3 : 12;
    std::vector<double> ms;
    std::vector<int> periods;
    int unknown = 0;
    for (int i = 0; i < presses; i++) {
        // Land the presses at different points of an output period.
        sleepMs(450 + (i * 37) % 100 + (i % 5) * 0.9);
        Growth ahead = watch(g, 120, [](long) { return false; });
        long before = fileBytes(g.out) / FrameBytes;
        double at = pressKey(KeysymControl);
        long target = (long)(before + 40 * OutputPeriodFrames);
        Growth w = joined(ahead, watch(g, 2000, [&](long bytes) { return bytes / FrameBytes >= target; }));
        const long from = std::max(0L, before - 4 * OutputPeriodFrames);
        std::vector<float> out = readLeft(g.out, from, target - from);
        double sErr = 0, sBlow = 0;
        long atErr = findClip(out, err, &sErr), atBlow = findClip(out, blow, &sBlow);
        long onset = (sErr >= sBlow ? atErr : atBlow);
        double score = std::max(sErr, sBlow);
        if (onset < 0 || score < 0.9) {
            unknown++;
            continue;
        }
        const long frame = from + onset;
        // A clip starts at the start of a period (a voice starts at the start of
        // a render); the match may land a frame off.
        const long heard = (frame + OutputPeriodFrames / 2) / OutputPeriodFrames;
        const long last = periodAt(w, heard, at);
        if (getenv("BRIMBLE_BENCH_DEBUG"))
            fprintf(stderr, "key at %.2f; clip at frame %ld, period %ld rendered at %+.2f ms; last before key %ld\n",
                    at, frame, heard, periodTime(w, heard) - at, last);
        ms.push_back(periodTime(w, heard) - at);
        periods.push_back((int)(heard - last));
    }
    if (ms.empty())
        fail("no press was heard");
    std::vector<double> p(periods.begin(), periods.end());
    const double m = median(ms), worst = *std::max_element(ms.begin(), ms.end());
    const int worstPeriods = *std::max_element(periods.begin(), periods.end());
    printf("key to sound, Ctrl in a match, %zu presses heard (%d not told apart):\n", ms.size(), unknown);
    printf("  median %.2f ms, worst %.2f ms; periods after the key: median %.0f, worst %d (a period is %.1f ms)\n",
           m, worst, median(p), worstPeriods, PeriodMs);
    printf("  peer: mainstream game audio buffering by default, 20 to 30 ms; ratio to 20 ms %.2f\n\n", m / 20.0);
    char measured[96];
    snprintf(measured, sizeof measured, "%.2f ms median, %d period(s) worst", m, worstPeriods);
    char ratio[32];
    snprintf(ratio, sizeof ratio, "%.2f", m / 20.0);
    benchFigureAlone("key to sound (Ctrl in a match)", measured, "20 ms (usual game audio buffering)", ratio,
                     "<= 1 period (5 ms)", worstPeriods <= 1);
}

void idleCost(Game& g, double spanMs, const char* what, bool counts)
{
    double c0 = schedMs(g.pid), t0 = nowMs();
    sleepMs(spanMs);
    double c1 = schedMs(g.pid), t1 = nowMs();
    double share = 100.0 * (c1 - c0) / (t1 - t0);
    printf("idle cost, %s: %.1f ms of CPU over %.1f s = %.3f%% of one core\n", what, c1 - c0, (t1 - t0) / 1000,
           share);
    char name[160], measured[64], ratio[32];
    snprintf(name, sizeof name, "idle cost, %s", what);
    snprintf(measured, sizeof measured, "%.3f%% of a core", share);
    snprintf(ratio, sizeof ratio, "%.4f", share / 100.0);
    if (counts)
        benchFigureAlone(name, measured, "one core", ratio, "< 1%", share < 1.0);
    else
        benchFigureAlone(name, measured, "one core", ratio, "(info: the test driver's file writes)", true);
}

// Esc in the menu: the goodbye plays to its end inside one playClipAndWait.
// Measured over the clip's length less a margin, while the process lives.
void goodbyeCost(Game& g, double clipMs)
{
    double c0 = schedMs(g.pid), t0 = nowMs();
    pressKey(KeysymEscape);
    sleepMs(clipMs - 300);
    double c1 = schedMs(g.pid), t1 = nowMs();
    bool stillPlaying = alive(g);
    double share = 100.0 * (c1 - c0) / (t1 - t0);
    printf("idle cost, the goodbye (played to its end): %.1f ms of CPU over %.2f s = %.3f%% of one core%s\n\n",
           c1 - c0, (t1 - t0) / 1000, share, stillPlaying ? "" : " (the program had ended: not valid)");
    char measured[64], ratio[32];
    snprintf(measured, sizeof measured, "%.3f%% of a core", share);
    snprintf(ratio, sizeof ratio, "%.4f", share / 100.0);
    benchFigureAlone("idle cost, the goodbye (playClipAndWait)", measured, "one core", ratio, "< 1%",
                     stillPlaying && share < 1.0);
}

void memory(Game& g)
{
    long hwm = statusKb(g.pid, "VmHWM:"), rss = statusKb(g.pid, "VmRSS:");
    long startup = 0, match = 0;
    for (const std::string& n : startupClips())
        startup += clipMemory(n);
    for (const std::string& n : matchClips())
        match += clipMemory(n);
    long largest = 0;
    for (std::string n : startupClips()) {
        std::replace(n.begin(), n.end(), '\\', '/');
        largest = std::max(largest, fileBytes(GameDir + "/" + n));
    }
    printf("memory in a match: peak resident %.1f MB (now %.1f MB)\n", hwm / 1024.0, rss / 1024.0);
    printf("  clips held (own copy + float copy at 48 kHz): start-up %.1f MB, match %.1f MB\n", startup / 1e6,
           match / 1e6);
    printf("  read buffer %.1f MB reserved, of which the largest file touches %.1f MB\n", ClipReadBufferBytes / 1e6,
           largest / 1e6);
    double accounted = (startup + match + largest) / 1e6;
    printf("  accounted for: %.1f MB; the rest (program, libraries, X, SDL): %.1f MB\n\n", accounted,
           hwm * 1024.0 / 1e6 - accounted);
    char measured[64], peer[96], ratio[32];
    snprintf(measured, sizeof measured, "%.1f MB peak", hwm * 1024.0 / 1e6);
    snprintf(peer, sizeof peer, "%.1f MB clips + read buffer", accounted);
    snprintf(ratio, sizeof ratio, "%.2f", hwm * 1024.0 / 1e6 / accounted);
    benchFigureAlone("memory, peak resident in a match", measured, peer, ratio, "(report)", true);
}

void matchSession()
{
    const std::vector<float> err = clipAtOutputRate("level1\\err.bmc");
    const std::vector<float> blow = clipAtOutputRate("level1\\blow.bmc");
    Game g = launch(100);
    Growth w = watch(g, 20000, [](long bytes) { return bytes > 100 * FrameBytes; });
    if (w.bytes.empty() || w.bytes.back() <= 100 * FrameBytes) {
        finish(g);
        fail("the game did not start its output");
    }
    sleepMs(500);
    pressKey(KeysymControl);   // past the intro, into the menu
    sleepMs(500);
    pressKey(KeysymReturn);    // start a match
    sleepMs(1500);
    keyToSound(g, err, blow);
    memory(g);
    finish(g);
}

// In the menu with only the music, then the goodbye.
void idleSession(const char* driver)
{
    const double goodbyeMs = clipAtOutputRate("game\\exit_game.bmc").size() * 1000.0 / OutputRate;
    Game g = launch(101, driver);
    sleepMs(1000);
    pressKey(KeysymControl);
    sleepMs(7000);   // the prompt and the first item are spoken
    char what[96];
    snprintf(what, sizeof what, "menu with only the music (%s driver)", driver);
    const bool counts = strcmp(driver, "dummy") == 0;
    idleCost(g, Smoke ? 2000 : 10000, what, counts);
    if (counts)
        goodbyeCost(g, goodbyeMs);
    sleepMs(500);
    finish(g);
}

// ---- key to sound over many presses, split by the game's own time stamps ----

struct Stamp {
    int kind;
    double ms;
};

std::vector<Stamp> readTrace(const std::string& path)
{
    std::vector<Stamp> t;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return t;
    int kind;
    double s;
    while (fscanf(f, "%d %lf", &kind, &s) == 2)
        t.push_back(Stamp{kind, s * 1000.0});
    fclose(f);
    return t;
}

// The first stamp of a kind at or after ms, from index from on; -1 if none.
long nextStamp(const std::vector<Stamp>& t, size_t from, int kind, double ms)
{
    for (size_t i = from; i < t.size(); i++)
        if (t[i].kind == kind && t[i].ms >= ms)
            return (long)i;
    return -1;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)std::ceil(p * (double)v.size()) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Busy loops on every core, each ending by itself after seconds.
std::vector<pid_t> startLoad(int seconds)
{
    std::vector<pid_t> pids;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; i++) {
        pid_t p = fork();
        if (p == 0) {
            alarm((unsigned)seconds);
            volatile unsigned long x = 0;
            for (;;)
                x = x + 1;
        }
        pids.push_back(p);
    }
    return pids;
}

void stopLoad(std::vector<pid_t>& pids)
{
    for (pid_t p : pids) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    pids.clear();
}

constexpr unsigned long KeysymDown = 0xff54;

// Down in the menu, presses times: each speaks the next item (playClip).
// From the moment the key goes to the X server to the end of the output
// period that holds the item's start (the disk driver writes it to its file
// then), split by the game's own stamps (platform/timing_trace.h): the key
// taken by the game, the clip started, the period begun and handed over.
// The peer is the pace of the periods themselves in the same run.
void tracedPresses(int presses, bool loaded)
{
    const std::string trace = Work + "/trace.txt";
    setenv("BRIMBLE_TIMING_TRACE", trace.c_str(), 1);
    Game g = launch(200);
    unsetenv("BRIMBLE_TIMING_TRACE");
    sleepMs(1500);
    pressKey(KeysymControl);   // past the intro, into the menu
    sleepMs(2500);
    std::vector<pid_t> load;
    if (loaded)
        load = startLoad(presses / 5 + 30);
    std::vector<double> sent;
    for (int i = 0; i < presses; i++) {
        sleepMs(120 + (i * 37) % 60 + (i % 7) * 0.7);   // land at every point of a period
        double before = 0;
        pressKey(KeysymDown, &before);
        sent.push_back(before);
    }
    stopLoad(load);
    sleepMs(500);
    pressKey(KeysymEscape);     // the goodbye, then the program ends and writes its trace
    for (int i = 0; i < 200 && alive(g); i++)
        sleepMs(50);
    finish(g);
    std::vector<Stamp> t = readTrace(trace);
    unlink(trace.c_str());
    if (t.empty())
        fail("no timing trace was written");

    std::vector<double> total, toGame, toClip, toPeriod, render, periodGap;
    int lost = 0;
    size_t at = 0;
    for (double x : sent) {
        long k = nextStamp(t, at, TraceKeyDownKind, x);
        long c = k < 0 ? -1 : nextStamp(t, (size_t)k, TraceClipStartKind, t[(size_t)k].ms);
        long b = c < 0 ? -1 : nextStamp(t, (size_t)c, TracePeriodBeginKind, t[(size_t)c].ms);
        long e = b < 0 ? -1 : nextStamp(t, (size_t)b, TracePeriodEndKind, t[(size_t)b].ms);
        if (e < 0) {
            lost++;
            continue;
        }
        toGame.push_back(t[(size_t)k].ms - x);
        toClip.push_back(t[(size_t)c].ms - t[(size_t)k].ms);
        toPeriod.push_back(t[(size_t)b].ms - t[(size_t)c].ms);
        render.push_back(t[(size_t)e].ms - t[(size_t)b].ms);
        total.push_back(t[(size_t)e].ms - x);
        at = (size_t)k + 1;
    }
    double last = -1;
    for (const Stamp& s : t)
        if (s.kind == TracePeriodBeginKind) {
            if (last >= 0 && s.ms > sent.front() && s.ms < sent.back())
                periodGap.push_back(s.ms - last);
            last = s.ms;
        }
    const char* how = loaded ? "with a CPU load on every core" : "unloaded";
    printf("key to sound over %zu presses (%d not traced), disk driver, %s:\n", total.size(), lost, how);
    auto row = [](const char* what, const std::vector<double>& v) {
        printf("  %-44s median %6.2f  p99 %6.2f  max %7.2f ms\n", what, median(v), percentile(v, 0.99),
               v.empty() ? -1 : *std::max_element(v.begin(), v.end()));
    };
    row("key sent to X to the game taking it", toGame);
    row("key taken to clip started", toClip);
    row("clip started to its period begun", toPeriod);
    row("period rendered (begun to handed over)", render);
    row("whole: key sent to the period handed over", total);
    row("peer: time between periods (one is 5 ms)", periodGap);
    int stalls = 0;
    for (double v : total)
        stalls += v > 2 * PeriodMs;
    printf("  presses later than 2 periods (%.0f ms): %d\n\n", 2 * PeriodMs, stalls);
    char name[96], measured[128], peer[96], ratio[32];
    snprintf(name, sizeof name, "key to sound, %zu presses, %s", total.size(), how);
    snprintf(measured, sizeof measured, "median %.2f, p99 %.2f, max %.2f ms", median(total), percentile(total, 0.99),
             total.empty() ? -1 : *std::max_element(total.begin(), total.end()));
    snprintf(peer, sizeof peer, "period pace p99 %.2f, max %.2f ms", percentile(periodGap, 0.99),
             periodGap.empty() ? -1 : *std::max_element(periodGap.begin(), periodGap.end()));
    snprintf(ratio, sizeof ratio, "%.2f", percentile(total, 0.99) / PeriodMs);
    benchFigureAlone(name, measured, peer, ratio, "no press > 2 periods", stalls == 0);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--smoke") == 0)
            Smoke = true;
        else if (strcmp(argv[i], "--launch") == 0)
            LaunchOnly = true;
        else if (strcmp(argv[i], "--presses") == 0 && i + 1 < argc)
            Presses = atoi(argv[++i]);
        else
            Brimble = argv[i];
    }
    if (Brimble.empty()) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return 1;
        self[n] = 0;
        std::string s = self;
        Brimble = s.substr(0, s.rfind('/')) + "/../game/brimble";
    }
    char real[4096];
    if (!realpath(Brimble.c_str(), real))
        fail("no brimble program");
    Brimble = real;
    GameDir = Brimble.substr(0, Brimble.rfind('/'));
    char dirTemplate[] = "/tmp/brimble-bench-program-XXXXXX";
    if (!mkdtemp(dirTemplate))
        fail("mkdtemp");
    Work = dirTemplate;
    signal(SIGPIPE, SIG_IGN);

    startX();
    if (Presses > 0) {
        tracedPresses(Presses, false);
        tracedPresses(Presses, true);
        stopX();
        rmdir(Work.c_str());
        return 0;
    }
    launchToFirstWord();
    if (!LaunchOnly) {
        matchSession();
        idleSession("dummy");
        if (!Smoke)
            idleSession("disk");
    }
    stopX();
    rmdir(Work.c_str());
    return 0;
}
