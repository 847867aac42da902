// Loading cost: 60 clip files of 100 KB each (16-bit mono at 22050 Hz, about
// 2.3 s of sound apiece) loaded through the engine's loadClip onto the
// virtual output, as a ratio to a plain read of the same files. The files
// are warm in the page cache for both.
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "shell/game_directory.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"

#include <fcntl.h>
#include <sys/stat.h>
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

constexpr int ClipCount = 60;
constexpr int FileBytes = 100 * 1024;
constexpr int Rounds = 7;
constexpr uint32_t Rate = 22050;

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

std::vector<uint8_t> clipImage(int seed)
{
    std::vector<uint8_t> f(FileBytes, 0);
    const uint32_t data = FileBytes - ClipHeaderBytes;
    memcpy(&f[0], "RIFF", 4);
    put32(&f[4], FileBytes - 8);
    memcpy(&f[8], "WAVEfmt ", 8);
    put32(&f[16], 16);
    put16(&f[20], 1);
    put16(&f[22], 1);
    put32(&f[24], Rate);
    put32(&f[28], Rate * 2);
    put16(&f[32], 2);
    put16(&f[34], 16);
    memcpy(&f[36], "data", 4);
    put32(&f[40], data);
    for (uint32_t i = 0; i < data / 2; i++)
        put16(&f[44 + 2 * i], (uint16_t)(int16_t)(8000 * std::sin(0.05 * i * (1 + seed % 7))));
    reverseClipHead(f.data());
    return f;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main()
{
    char dirTemplate[] = "/tmp/brimble-bench-load-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    std::string dir = dirTemplate;
    std::string folder = dir + "/bench";
    mkdir(folder.c_str(), 0700);
    std::vector<std::string> names, paths;
    for (int i = 0; i < ClipCount; i++) {
        char name[64];
        snprintf(name, sizeof name, "bench\\clip%02d.bmc", i);
        names.push_back(name);
        paths.push_back(folder + "/" + (name + 6));
        std::vector<uint8_t> image = clipImage(i);
        FILE* f = fopen(paths.back().c_str(), "wb");
        if (!f || fwrite(image.data(), 1, image.size(), f) != image.size())
            return 1;
        fclose(f);
    }

    setGameDirectory(dir.c_str());
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    if (!createSoundDevice()) {
        fprintf(stderr, "no device\n");
        return 1;
    }

    static uint8_t plain[FileBytes + 1];
    std::vector<double> tRead, tReader, tLoad;
    std::vector<SoundClip> clips(ClipCount);
    long checksum = 0;
    for (int r = 0; r < Rounds; r++) {
        auto t = std::chrono::steady_clock::now();
        for (const std::string& p : paths) {
            int fd = open(p.c_str(), O_RDONLY);
            long got = read(fd, plain, sizeof plain);
            close(fd);
            checksum += got + plain[100];
        }
        tRead.push_back(secondsSince(t));

        t = std::chrono::steady_clock::now();
        for (const std::string& n : names)
            checksum += readClipFile(n.c_str()) + ClipReadBuffer[100];
        tReader.push_back(secondsSince(t));

        t = std::chrono::steady_clock::now();
        for (int i = 0; i < ClipCount; i++)
            clips[i] = loadClip(names[i].c_str());
        tLoad.push_back(secondsSince(t));
        for (SoundClip& c : clips) {
            if (!c) {
                fprintf(stderr, "a clip did not load\n");
                return 1;
            }
            releaseClip(c);
        }
    }
    releaseSoundDevice();
    for (const std::string& p : paths)
        unlink(p.c_str());
    rmdir(folder.c_str());
    rmdir(dir.c_str());

    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    double read = best(tRead), reader = best(tReader), load = best(tLoad);
    printf("loading %d clip files of %d bytes (16-bit mono, %u Hz), best of %d rounds:\n", ClipCount, FileBytes,
           Rate, Rounds);
    printf("  plain read (open, read, close)   %8.3f ms\n", read * 1e3);
    printf("  readClipFile                     %8.3f ms\n", reader * 1e3);
    printf("  loadClip                         %8.3f ms (%.3f ms per clip)\n", load * 1e3, load * 1e3 / ClipCount);
    printf("  ratio loadClip / plain read      %8.1f\n", load / read);
    return checksum == 42 ? 2 : 0;
}
