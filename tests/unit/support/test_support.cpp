#include "support/test_support.h"

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "shell/game_directory.h"
#include "sound/clip_file.h"
#include "sound/clips.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

// A fresh folder of the system's temporary folder, by its whole path, named
// from the system's random source so that test processes running side by
// side never pick the same one. The program ends if none can be made: a
// test must never work in, or remove, a folder that is not its own.
std::string makeTempGameDir()
{
    static std::random_device noise;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[40];
        snprintf(name, sizeof name, "brimble-test-%08x%08x", (unsigned)noise(), (unsigned)noise());
        std::error_code ec;
        if (fs::create_directory(base / name, ec)) {
            std::string d = (base / name).string();
            setGameDirectory(d.c_str());
            return d;
        }
    }
    fprintf(stderr, "no fresh folder could be made in %s\n", base.string().c_str());
    exit(1);
}

void removeDir(const std::string& dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
}

int startHeadlessSound()
{
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    return createSoundDevice();
}

void advanceMs(int ms)
{
    clockAdvanceMs(ms);
}

int64_t nowMs()
{
    return clockNowMs();
}

static void put16(std::vector<uint8_t>& v, int x)
{
    v.push_back((uint8_t)(x & 255));
    v.push_back((uint8_t)((x >> 8) & 255));
}

static void put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)((x >> (8 * i)) & 255));
}

std::vector<uint8_t> makeWave(const std::vector<uint8_t>& samples, int channels, int rate, int bits)
{
    std::vector<uint8_t> v;
    int align = channels * bits / 8;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(v, (uint32_t)(36 + samples.size()));
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, 1);
    put16(v, channels);
    put32(v, (uint32_t)rate);
    put32(v, (uint32_t)(rate * align));
    put16(v, align);
    put16(v, bits);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, (uint32_t)samples.size());
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

std::vector<uint8_t> makeToneWave(double freqHz, int ms, int channels, int rate, int bits, double amplitude)
{
    std::vector<uint8_t> s;
    long frames = (long)rate * ms / 1000;
    for (long i = 0; i < frames; i++) {
        double x = amplitude * std::sin(2 * M_PI * freqHz * (double)i / rate);
        for (int c = 0; c < channels; c++) {
            if (bits == 16)
                put16(s, (int)std::lround(x * 32767));
            else
                s.push_back((uint8_t)std::lround(128 + x * 127));
        }
    }
    return makeWave(s, channels, rate, bits);
}

static std::string hostPath(const std::string& name)
{
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    return std::string(GameDirectory) + n;
}

void writeGameFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = hostPath(name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<uint8_t> readGameFile(const std::string& name)
{
    std::ifstream f(hostPath(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeClipFile(const std::string& name, std::vector<uint8_t> plainImage)
{
    if (plainImage.size() >= (size_t)ClipHeadBytes)
        reverseClipHead(plainImage.data());
    writeGameFile(name, plainImage);
}

void writeToneClip(const std::string& name, double freqHz, int ms, int channels, int rate)
{
    writeClipFile(name, makeToneWave(freqHz, ms, channels, rate));
}

// Frames of the capture for [fromMs, toMs), clipped to what was rendered.
static bool captureSpan(int64_t fromMs, int64_t toMs, size_t& first, size_t& count)
{
    const std::vector<float>& cap = virtualOutputCapture();
    size_t origin = virtualOutputFirstFrame();
    size_t total = cap.size() / 2;
    int64_t a = fromMs * OutputFramesPerMs - (int64_t)origin;
    int64_t b = toMs * OutputFramesPerMs - (int64_t)origin;
    if (a < 0)
        a = 0;
    if (b > (int64_t)total)
        b = (int64_t)total;
    if (b <= a)
        return false;
    first = (size_t)a;
    count = (size_t)(b - a);
    return true;
}

static double sampleAt(const std::vector<float>& cap, size_t frame, int channel)
{
    if (channel == 2)
        return 0.5 * (cap[2 * frame] + cap[2 * frame + 1]);
    return cap[2 * frame + (size_t)channel];
}

double rmsDb(int64_t fromMs, int64_t toMs, int channel)
{
    size_t first, count;
    if (!captureSpan(fromMs, toMs, first, count))
        return -200.0;
    const std::vector<float>& cap = virtualOutputCapture();
    double sum = 0;
    for (size_t i = 0; i < count; i++) {
        double x = sampleAt(cap, first + i, channel);
        sum += x * x;
    }
    double rms = std::sqrt(sum / (double)count);
    return rms > 1e-10 ? 20 * std::log10(rms) : -200.0;
}

double toneDb(double freqHz, int64_t fromMs, int64_t toMs, int channel)
{
    size_t first, count;
    if (!captureSpan(fromMs, toMs, first, count))
        return -200.0;
    const std::vector<float>& cap = virtualOutputCapture();
    double re = 0, im = 0;
    for (size_t i = 0; i < count; i++) {
        double x = sampleAt(cap, first + i, channel);
        double ph = 2 * M_PI * freqHz * (double)i / OutputRate;
        re += x * std::cos(ph);
        im += x * std::sin(ph);
    }
    double amp = 2 * std::sqrt(re * re + im * im) / (double)count;
    return amp > 1e-10 ? 20 * std::log10(amp) : -200.0;
}

bool toneHeard(double freqHz, int64_t fromMs, int64_t toMs, double thresholdDb)
{
    return toneDb(freqHz, fromMs, toMs) > thresholdDb;
}

int64_t toneOnsetMs(double freqHz, int64_t fromMs, int64_t toMs, double thresholdDb)
{
    for (int64_t t = fromMs; t + 10 <= toMs; t += 10)
        if (toneDb(freqHz, t, t + 10) > thresholdDb)
            return t;
    return -1;
}
