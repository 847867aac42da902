// brimble-clip: turns PCM WAVE files into clip files and back.
//
//   brimble-clip to-clip in.wav out.bmc
//   brimble-clip to-wave in.bmc out.wav
//   brimble-clip info in.bmc
//
// The clip file is the canonical 44-byte-header WAVE image with its first
// ClipHeadBytes bytes reversed, the layout the game's reader takes.
#include "wave_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

static int usage()
{
    std::fprintf(stderr,
                 "usage: brimble-clip to-clip IN.wav OUT.bmc\n"
                 "       brimble-clip to-wave IN.bmc OUT.wav\n"
                 "       brimble-clip info IN.bmc\n");
    return 2;
}

static int fail(const std::string& path, const std::string& why)
{
    std::fprintf(stderr, "brimble-clip: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string verb = argv[1];
    std::string in = argv[2];
    bool toClip = verb == "to-clip";
    bool toWave = verb == "to-wave";
    bool info = verb == "info";
    if (!(toClip || toWave || info) || (info && argc != 3) || (!info && argc != 4))
        return usage();

    bool readOk = false;
    std::vector<uint8_t> bytes = readWholeFile(in, &readOk);
    if (!readOk)
        return fail(in, std::string("cannot read: ") + std::strerror(errno));
    WaveReadResult r = toClip ? parseWave(bytes) : parseClip(bytes);
    if (!r.ok)
        return fail(in, "refused: " + r.message);
    if (info) {
        const WaveSound& s = r.sound;
        int block = s.channels * s.bitsPerSample / 8;
        std::printf("%d channel(s), %d Hz, %d bits, %zu bytes, %.3f s\n", s.channels, s.sampleRate,
                    s.bitsPerSample, s.data.size(), (double)s.data.size() / block / s.sampleRate);
        return 0;
    }
    std::string out = argv[3];
    if (!writeWholeFile(out, toClip ? clipImage(r.sound) : canonicalWave(r.sound)))
        return fail(out, std::string("cannot write: ") + std::strerror(errno));
    return 0;
}
