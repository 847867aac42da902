// The real program, measured from outside as a player meets it: brimble under
// its own virtual X server with SDL's disk audio driver, keys sent through
// the X test extension, and what is heard read back from the disk audio file
// while it grows. The disk driver writes each output period as soon as the
// mixer has rendered it and then sleeps one period, so the time at which the
// file grows past a frame is the time that frame was rendered.
//
//   launch to first word  exec to the first 5 ms period of the intro at
//                         -60 dBFS and at -40 dBFS (RMS); peer: the minimal
//                         SDL program brimble-launch-floor (the same window
//                         and output, playing at once), measured the same way
//                         in the same run, the two launched in turns; with a
//                         breakdown of start-up, step by step, from a fresh
//                         process that makes the game's start-up calls
//   key to sound          Ctrl in a match to the period holding the first
//                         sample of the clip it starts (the wrong-press or
//                         the hit clip), in periods and in ms
//   idle cost             CPU time of the whole process over a span in the
//                         menu with only the music, and over the goodbye
//                         (played to its end), as a share of one core
//   memory                peak resident memory after a match, with what the
//                         clip memory and the read buffer account for
//
//   through a launcher    with --through PROGRAM (such as ./play.sh, run a
//                         second time, nothing changed): exec of PROGRAM to
//                         the first period at -60 dBFS; peer: brimble started
//                         directly, in turn with it. A score server's port is
//                         held open meanwhile, so the launcher starts none,
//                         and HOME is a temporary folder.
//
//   key to sound, traced  Down in the menu N times, unloaded and with a CPU
//                         load on every core: median, p99 and max, split by
//                         the game's own time stamps (--presses N alone)
//
//   brimble-bench-program [--smoke] [--launch] [--through PROGRAM] [--presses N] [BRIMBLE]
//   (--launch: the launch figures alone)
#include "bench/bench_report.h"
#include "menus/intro.h"
#include "menus/main_menu.h"
#include "platform/audio_output.h"
#include "platform/resample.h"
#include "platform/timing_trace.h"
#include "platform/window.h"
#include "shell/controller.h"
#include "shell/game_directory.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"
#include "speech/number_bank.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool Smoke = false;
bool LaunchOnly = false;
int Presses = 0;   // --presses N: only the traced key-to-sound figure, unloaded and loaded
std::string GameDir;
std::string Brimble;
std::string Through;   // a launcher measured beside brimble, or empty
std::string Floor;   // brimble-launch-floor, beside this benchmark
std::string Self;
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
// samples, and at a rate other than the output rate their float copy at it.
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
    if (rate == OutputRate)
        return data;
    return data + (long)(resampledFrames(frames, rate) * channels * (int64_t)sizeof(float));
}

// A "Key: value kB" line of /proc/PID/FILE, in kB; -1 when missing.
long procKb(pid_t pid, const char* file, const char* key)
{
    std::string path = "/proc/" + std::to_string(pid) + "/" + file;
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

// One try at a server: its display name once it answers, or empty (the
// server stopped, or never took a connection) with the server stopped.
std::string tryX(int attempt)
{
    std::string log = Work + "/xvfb." + std::to_string(attempt) + ".log";
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe");
    XvfbPid = fork();
    if (XvfbPid == 0) {
        // The server gets a plain start whatever this process inherited:
        // nothing on its input, default signals, none blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], 3);
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-ac", "-noreset", "-screen", "0", "640x480x24", "-nolisten",
               "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    // The server writes the number and its newline apart, and dies if this
    // end is closed in between: read the whole line.
    char buf[32] = {};
    size_t got = 0;
    while (got < sizeof buf - 1 && !memchr(buf, '\n', got)) {
        ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fds[0]);
    std::string name = memchr(buf, '\n', got) ? ":" + std::to_string(atoi(buf)) : "";
    // The server answers on its socket a moment after it names its display
    // on a busy machine (seen: more than 3 s with every core loaded).
    bool alive = true;
    for (int tries = 0; tries < 50 && !name.empty() && alive && !XDisplay; tries++) {
        XDisplay = xOpenDisplay(name.c_str());
        if (!XDisplay) {
            sleepMs(100);
            alive = waitpid(XvfbPid, nullptr, WNOHANG) == 0;
        }
    }
    if (XDisplay)
        return name;
    fprintf(stderr, "brimble-bench-program: X server %d (%s) %s; its log:\n", attempt,
            name.empty() ? "no display named" : name.c_str(), alive ? "took no connection" : "stopped");
    if (FILE* f = fopen(log.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f))
            fprintf(stderr, "  %s", line);
        fclose(f);
    }
    if (alive) {
        kill(XvfbPid, SIGTERM);
        waitpid(XvfbPid, nullptr, 0);
    }
    XvfbPid = 0;
    return "";
}

void startX()
{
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
    for (int attempt = 1; attempt <= 3 && Display.empty(); attempt++)
        Display = tryX(attempt);
    if (Display.empty())
        fail("cannot open the X display");
    setenv("DISPLAY", Display.c_str(), 1);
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
Game launchProgram(const std::string& program, int run, const char* driver, const char* arg1 = nullptr,
                   const char* arg2 = nullptr, const char* arg3 = nullptr)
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
        if (!Through.empty() && program == Through) {
            std::string home = Work + "/home";
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
        }
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), arg1, arg2, arg3, (char*)nullptr);
        _exit(127);
    }
    return g;
}

Game launch(int run, const char* driver = "disk")
{
    return launchProgram(Brimble, run, driver);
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
    return procKb(pid, "status", key);
}

long rollupKb(pid_t pid, const char* key)
{
    return procKb(pid, "smaps_rollup", key);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// ---- the figures ----

long minorFaults(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char buf[2048];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* p = strrchr(buf, ')');   // the fields after the command name
    long v = -1;
    for (int field = 2; p && *p; p++) {   // the space after ')' begins field 3
        if (*p != ' ')
            continue;
        if (++field == 10) {
            v = atol(p + 1);
            break;
        }
    }
    return v;
}

// The RMS level of each whole 5 ms period of the left channel, in dBFS.
std::vector<double> periodLevels(const std::string& path, long periods)
{
    std::vector<float> left = readLeft(path, 0, periods * OutputPeriodFrames);
    std::vector<double> db;
    for (long k = 0; (k + 1) * OutputPeriodFrames <= (long)left.size(); k++) {
        double sum = 0;
        for (long i = k * OutputPeriodFrames; i < (k + 1) * OutputPeriodFrames; i++)
            sum += (double)left[i] * left[i];
        db.push_back(10 * std::log10(std::max(sum / OutputPeriodFrames, 1e-20)));
    }
    return db;
}

struct Heard {
    double at60 = -1, at40 = -1;   // ms from exec to the first period at -60 and at -40 dBFS
    long faults = -1;               // minor page faults of the process by then
};

// Launches a program and dates the first periods it plays at -60 and -40 dBFS.
Heard firstSound(const std::string& program, int run, const char* arg = nullptr, double* execMs = nullptr)
{
    Heard h;
    Game g = launchProgram(program, run, "disk", arg);
    long k60 = -1, k40 = -1, after = -1;
    Growth w = watch(g, 20000, [&](long bytes) {
        if (bytes <= 0)
            return false;
        long periods = bytes / PeriodBytes;
        if (k40 < 0) {
            std::vector<double> db = periodLevels(g.out, periods);
            for (long k = 0; k < (long)db.size(); k++) {
                if (k60 < 0 && db[k] >= -60)
                    k60 = k;
                if (k40 < 0 && db[k] >= -40) {
                    k40 = k;
                    h.faults = minorFaults(g.pid);
                    break;
                }
            }
        }
        // Some periods more, so that the line through the dated periods
        // reaches past the one looked for.
        if (k40 >= 0 && after < 0)
            after = k40 + 24;
        return after >= 0 && periods >= after;
    });
    if (k40 >= 0) {
        h.at60 = periodTime(w, k60) - g.execMs;
        h.at40 = periodTime(w, k40) - g.execMs;
    }
    if (execMs)
        *execMs = g.execMs;
    finish(g);
    return h;
}

// A launcher (./play.sh) to the first sound, in turn with brimble itself.
void throughToFirstSound()
{
    std::string home = Work + "/home";
    mkdir(home.c_str(), 0700);
    // Where nothing listens on the score server's port, this holds it, so
    // the launcher sees a server and starts none.
    int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(8642);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int reuse = 1;
    setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(held, (sockaddr*)&at, sizeof at) != 0 || listen(held, 64) != 0) {
        close(held);
        held = -1;   // something listens there already
    }
    // The first run may build and install: not counted.
    firstSound(Through, 900);
    sleepMs(200);
    const int runs = Smoke ? 1 : 9;
    std::vector<double> via, direct;
    for (int r = 0; r < runs; r++) {
        via.push_back(firstSound(Through, 901 + 2 * r).at60);
        sleepMs(200);
        direct.push_back(firstSound(Brimble, 902 + 2 * r).at60);
        sleepMs(200);
    }
    if (held >= 0)
        close(held);
    [[maybe_unused]] int cleaned = std::system(("rm -rf " + home).c_str());   // clean-up only
    const double m = median(via), peer = median(direct);
    printf("%s to first sound (-60 dBFS), %d launches: median %.1f ms, best %.1f ms\n", Through.c_str(), runs, m,
           *std::min_element(via.begin(), via.end()));
    printf("  brimble started directly, in turn: median %.1f ms; the launcher adds %.1f ms\n\n", peer, m - peer);
    benchFigure("launcher to first sound", m, "ms", peer, "brimble started directly", m / peer, "< 200 ms",
                m < 200.0);
}

// ---- start-up, step by step, in a fresh process ----

// The steps of the game's start-up in their order, made by this benchmark's
// own executable (linked with the same libraries as the game) in a fresh
// process: each step's end on the monotonic clock and the minor page faults
// so far. Written to the file named; the parent dates exec.
const char* const StartupSteps[] = {
    "exec to main (dynamic loading of the libraries)",
    "SDL video, X connection, the hidden window",
    "the window's icons (two pictures)",
    "the sound device (SDL audio, the output opened)",
    "the game controller",
    "the menu's clips (9, with the menu music)",
    "the number bank (38 clips)",
    "window shown, to its first paint",
    "the splash picture drawn",
    "the intro loaded and started",
};
constexpr int StartupStepCount = (int)(sizeof StartupSteps / sizeof StartupSteps[0]);

long ownFaults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

int startupStages(const char* gameDir, const char* outPath)
{
    double at[StartupStepCount];
    long faults[StartupStepCount];
    int step = 0;
    auto mark = [&]() {
        at[step] = nowMs();
        faults[step] = ownFaults();
        step++;
    };
    mark();
    setGameDirectory(gameDir);
    const WindowLayer* win = windowLayer();
    WindowHandle window = win->createMainWindow(MainWindowCaption, SplashWidth, SplashHeight);
    if (!window)
        return 1;
    MainWindowHandle = window;
    mark();
    char large[1024], small[1024];
    if (composeGamePath(LargeIconPicture, large, sizeof large) && composeGamePath(SmallIconPicture, small, sizeof small))
        win->setIcons(large, small);
    mark();
    if (!createSoundDevice())
        return 1;
    mark();
    initController(window);
    mark();
    if (!loadMenuClips())
        return 1;
    mark();
    if (!loadNumberBank())
        return 1;
    mark();
    win->showMainWindow();
    for (;;) {
        WindowEvent e{WindowEventKind::None, 0};
        win->nextEvent(&e);
        if (e.kind == WindowEventKind::Paint)
            break;
    }
    mark();
    char path[1024];
    if (composeGamePath(SplashPicture, path, sizeof path))
        win->drawPicture(path);
    mark();
    StartupBegun = 1;
    playIntro();
    mark();
    FILE* f = fopen(outPath, "w");
    if (!f)
        return 1;
    for (int i = 0; i < step; i++)
        fprintf(f, "%.4f %ld\n", at[i], faults[i]);
    fclose(f);
    sleepMs(300);
    return 0;
}

struct Stages {
    double ms[StartupStepCount] = {};
    long faults[StartupStepCount] = {};
    bool ok = false;
};

Stages startupBreakdown(int run)
{
    Stages st;
    std::string stamps = Work + "/stages" + std::to_string(run) + ".txt";
    unlink(stamps.c_str());
    Game g = launchProgram(Self, 200 + run, "disk", "--startup-stages", GameDir.c_str(), stamps.c_str());
    int status = 0;
    waitpid(g.pid, &status, 0);
    g.pid = 0;
    FILE* f = fopen(stamps.c_str(), "r");
    if (f) {
        double prevAt = g.execMs;
        long prevFaults = 0;
        int i = 0;
        double at;
        long faults;
        while (i < StartupStepCount && fscanf(f, "%lf %ld", &at, &faults) == 2) {
            st.ms[i] = at - prevAt;
            st.faults[i] = faults - prevFaults;
            prevAt = at;
            prevFaults = faults;
            i++;
        }
        fclose(f);
        st.ok = i == StartupStepCount;
    }
    unlink(stamps.c_str());
    finish(g);
    return st;
}

void launchToFirstWord()
{
    const std::vector<std::string> names = startupClips();
    const int runs = Smoke ? 1 : 9;
    std::vector<double> game60, game40, floor60, floor40, gameFaults, floorFaults;
    const char* floorSteps[] = {"exec to main", "SDL video, X connection, the window", "the output opened",
                                "to the first period rendered"};
    std::vector<double> floorStep[4];
    const std::string floorStamps = Work + "/floor-stamps.txt";
    for (int r = 0; r < runs; r++) {
        // In turns, so that both meet the same load of the machine.
        unlink(floorStamps.c_str());
        double floorExec = 0;
        Heard floor = firstSound(Floor, 2 * r + 1, floorStamps.c_str(), &floorExec);
        if (FILE* f = fopen(floorStamps.c_str(), "r")) {
            double at[5];
            char what[32];
            int got = 0;
            while (got < 5 && fscanf(f, "%31s %lf", what, &at[got]) == 2)
                got++;
            fclose(f);
            if (got == 5) {
                floorStep[0].push_back(at[0] - floorExec);
                floorStep[1].push_back(at[2] - at[0]);
                floorStep[2].push_back(at[3] - at[2]);
                floorStep[3].push_back(at[4] - at[3]);
            }
        }
        sleepMs(100);
        Heard game = firstSound(Brimble, 2 * r);
        sleepMs(100);
        if (game.at40 < 0 || floor.at40 < 0)
            fail(game.at40 < 0 ? "the intro was not heard" : "the launch floor was not heard");
        game60.push_back(game.at60);
        game40.push_back(game.at40);
        floor60.push_back(floor.at60);
        floor40.push_back(floor.at40);
        gameFaults.push_back((double)game.faults);
        floorFaults.push_back((double)floor.faults);
    }
    const double g60 = median(game60), g40 = median(game40), f60 = median(floor60), f40 = median(floor40);
    printf("launch to first word, exec to the first 5 ms period at a level, medians of %d launches each, in turns:\n",
           runs);
    printf("  %-40s %10s %10s %14s\n", "", "-60 dBFS", "-40 dBFS", "page faults");
    printf("  %-40s %7.1f ms %7.1f ms %14.0f\n", "the game (the intro's first word)", g60, g40, median(gameFaults));
    printf("  %-40s %7.1f ms %7.1f ms %14.0f\n", "brimble-launch-floor (a tone at once)", f60, f40,
           median(floorFaults));
    printf("  %-40s %10.2f %10.2f\n", "ratio game / floor", g60 / f60, g40 / f40);
    // The intro's own opening: its first periods lie below the levels (the
    // silence the speech is trimmed to, then the voice rising).
    const std::vector<float> intro = clipAtOutputRate("game\\game_intro.bmc");
    double lead60 = -1, lead40 = -1;
    for (size_t k = 0; (k + 1) * OutputPeriodFrames <= intro.size() && lead40 < 0; k++) {
        double sum = 0;
        for (size_t i = k * OutputPeriodFrames; i < (k + 1) * OutputPeriodFrames; i++)
            sum += (double)intro[i] * intro[i];
        double db = 10 * std::log10(std::max(sum / OutputPeriodFrames, 1e-20));
        if (lead60 < 0 && db >= -60)
            lead60 = (double)k * PeriodMs;
        if (lead40 < 0 && db >= -40)
            lead40 = (double)k * PeriodMs;
    }
    printf("  of which the intro's own opening, below the level in the recording itself: %.0f ms, %.0f ms\n",
           lead60, lead40);
    printf("  %-40s %7.1f ms %7.1f ms\n", "the game less that opening", g60 - lead60, g40 - lead40);
    printf("  %-40s %10.2f %10.2f\n", "ratio to the floor", (g60 - lead60) / f60, (g40 - lead40) / f40);
    const double read = plainReadMs(names);
    printf("  plain read of the %zu start-up clip files (warm): %.2f ms\n", names.size(), read);
    if (!floorStep[0].empty()) {
        printf("  the floor step by step (its own stamps; medians):\n");
        for (int i = 0; i < 4; i++)
            printf("    %-52s %7.2f ms\n", floorSteps[i], median(floorStep[i]));
    }

    // Where the time goes: the start-up's own calls, step by step.
    std::vector<Stages> stages;
    for (int r = 0; r < (Smoke ? 1 : 5); r++) {
        Stages st = startupBreakdown(r);
        if (st.ok)
            stages.push_back(st);
        sleepMs(100);
    }
    if (!stages.empty()) {
        printf("  start-up step by step (a fresh process making the game's start-up calls in their order;\n"
               "  medians of %zu runs):\n", stages.size());
        double total = 0;
        for (int i = 0; i < StartupStepCount; i++) {
            std::vector<double> ms, faults;
            for (const Stages& st : stages) {
                ms.push_back(st.ms[i]);
                faults.push_back((double)st.faults[i]);
            }
            total += median(ms);
            printf("    %-52s %7.2f ms %7.0f page faults\n", StartupSteps[i], median(ms), median(faults));
        }
        printf("    %-52s %7.2f ms (then the next period of the output)\n", "sum", total);
    }
    long readBufferTouched = 0;
    for (std::string n : names) {
        std::replace(n.begin(), n.end(), '\\', '/');
        readBufferTouched = std::max(readBufferTouched, fileBytes(GameDir + "/" + n));
    }
    printf("  the read buffer: %.1f MB reserved (zero, untouched until read into); the largest start-up file\n"
           "  touches %.2f MB of it (%ld pages)\n\n",
           ClipReadBufferBytes / 1e6, readBufferTouched / 1e6, (readBufferTouched + 4095) / 4096);
    benchFigure("launch to first word, exec to -60 dBFS", g60, "ms", f60, "minimal SDL program, same run", g60 / f60,
                "<= 1.25 x", g60 / f60 <= 1.25);
    benchFigure("launch to first word, exec to -40 dBFS", g40, "ms", f40, "minimal SDL program, same run", g40 / f40,
                "<= 1.25 x", g40 / f40 <= 1.25);
    benchFigure("launch to the intro's start (-60 dBFS less the recording's own opening)", g60 - lead60, "ms", f60,
                "minimal SDL program, same run", (g60 - lead60) / f60, "(report)", true);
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
    std::vector<std::string> all = startupClips();
    for (const std::string& n : matchClips())
        all.push_back(n);
    for (std::string n : all) {
        std::replace(n.begin(), n.end(), '\\', '/');
        largest = std::max(largest, fileBytes(GameDir + "/" + n));
    }
    printf("memory in a match: peak resident %.1f MB (now %.1f MB: anonymous %.1f MB, files %.1f MB, shared %.1f MB)\n",
           hwm * 1024.0 / 1e6, rss * 1024.0 / 1e6, rollupKb(g.pid, "Anonymous:") * 1024.0 / 1e6,
           (rollupKb(g.pid, "Rss:") - rollupKb(g.pid, "Anonymous:") - rollupKb(g.pid, "Shared_Dirty:")) * 1024.0 / 1e6,
           rollupKb(g.pid, "Shared_Dirty:") * 1024.0 / 1e6);
    printf("  clips held (their samples as stored; a float copy only at a rate other than 48 kHz):\n"
           "  start-up %.1f MB, match %.1f MB\n", startup / 1e6, match / 1e6);
    printf("  read buffer %.1f MB reserved, of which the largest file touches %.1f MB\n", ClipReadBufferBytes / 1e6,
           largest / 1e6);
    double accounted = (startup + match + largest) / 1e6;
    // What a program that only opens the same window and output holds.
    Game f = launchProgram(Floor, 102, "disk");
    sleepMs(1500);
    long floorHwm = statusKb(f.pid, "VmHWM:");
    finish(f);
    printf("  accounted for: %.1f MB; the rest (program, libraries, X, SDL): %.1f MB;\n"
           "  brimble-launch-floor (SDL, X, the window and the output alone) peaks at %.1f MB\n\n",
           accounted, hwm * 1024.0 / 1e6 - accounted, floorHwm * 1024.0 / 1e6);
    char measured[64], peer[96], ratio[32];
    snprintf(measured, sizeof measured, "%.1f MB peak", hwm * 1024.0 / 1e6);
    snprintf(peer, sizeof peer, "%.1f MB clips + read buffer", accounted);
    snprintf(ratio, sizeof ratio, "%.2f", hwm * 1024.0 / 1e6 / accounted);
    benchFigureAlone("memory, peak resident in a match", measured, peer, ratio, "<= 1.2 x",
                     hwm * 1024.0 / 1e6 / accounted <= 1.2);
    // The same, less what SDL, X, the window and the output take by themselves.
    const double above = (hwm - floorHwm) * 1024.0 / 1e6;
    snprintf(measured, sizeof measured, "%.1f MB above the floor's %.1f MB", above, floorHwm * 1024.0 / 1e6);
    snprintf(ratio, sizeof ratio, "%.2f", above / accounted);
    benchFigureAlone("memory, peak in a match above the minimal SDL program's", measured, peer, ratio, "<= 1.2 x",
                     above / accounted <= 1.2);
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
    if (argc == 4 && strcmp(argv[1], "--startup-stages") == 0)
        return startupStages(argv[2], argv[3]);
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--smoke") == 0)
            Smoke = true;
        else if (strcmp(argv[i], "--launch") == 0)
            LaunchOnly = true;
        else if (strcmp(argv[i], "--through") == 0 && i + 1 < argc)
            Through = argv[++i];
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
    if (!Through.empty()) {
        if (!realpath(Through.c_str(), real))
            fail("no launcher program");
        Through = real;
    }
    GameDir = Brimble.substr(0, Brimble.rfind('/'));
    char self[4096];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0)
        fail("cannot find this benchmark's own executable");
    self[selfLength] = 0;
    Self = self;
    Floor = Self.substr(0, Self.rfind('/')) + "/brimble-launch-floor";
    if (access(Floor.c_str(), X_OK) != 0)
        fail("brimble-launch-floor is not built beside this benchmark");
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
        std::filesystem::remove_all(Work);
        return 0;
    }
    if (!Through.empty()) {
        throughToFirstSound();
        stopX();
        std::filesystem::remove_all(Work);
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
    std::filesystem::remove_all(Work);
    return 0;
}
