// Loading cost: clip files loaded through the engine's loadClip onto the
// virtual output, as a ratio to a plain read (open, read, close) of the same
// files from a warm page cache, measured in the same run.
//
//   1. every clip of the game directory (default: the game folder beside
//      this benchmark's build), the figure of the table: best of the rounds,
//      and the first round, whose clip memory is fresh pages as at start-up;
//   2. 60 synthetic clip files of 100 KB at each of 22050, 32000, 44100 and
//      48000 Hz (16-bit mono), beside libsamplerate's fastest sinc converter
//      doing the same conversions (the converter the engine used before).
//
//   brimble-bench-load [--smoke] [GAME_DIR]
#include "bench/bench_report.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/resample.h"
#include "platform/sound_device.h"
#include "shell/game_directory.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <dirent.h>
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

// Each synthetic rate gets this many files. FileBytes counts the header too, so a file holds
// FileBytes - ClipHeaderBytes bytes of samples.
constexpr int ClipCount = 60;
constexpr int FileBytes = 100 * 1024;

// Passing --smoke lowers this to 1. It must stay at least 1, because measure reads tLoad[0] and
// best needs a non-empty list.
int Rounds = 9;
// Takes a value from each timed result, and main reads it at the end, so the compiler cannot drop
// the timed work as unused.
long Checksum = 0;

// Builds one 16-bit mono clip file in memory. The seed picks the tone through seed % 7, so there
// are seven different tones and seeds 0 and 7 give the same samples.
std::vector<uint8_t> clipImage(int seed, uint32_t rate)
{
    std::vector<uint8_t> samples(FileBytes - ClipHeaderBytes);
    for (size_t i = 0; i < samples.size() / 2; i++) {
        int16_t x = (int16_t)(8000 * std::sin(0.05 * (double)i * (1 + seed % 7)));
        // Samples are stored low byte first. The cast to uint16_t keeps the shift free of sign
        // bits: -2 is 0xFFFE and is stored as 0xFE, 0xFF.
        samples[2 * i] = (uint8_t)(x & 255);
        samples[2 * i + 1] = (uint8_t)((uint16_t)x >> 8);
    }
    std::vector<uint8_t> f = makeWave(samples, 1, (int)rate, 16);
    reverseClipHead(f.data());
    return f;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The smallest time is kept because other activity on the machine can only lengthen a round. The
// list must not be empty, since the iterator is dereferenced unchecked.
double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// The files of one measurement. names and paths run in parallel: the same index is the same file,
// named once for the engine's loader and once for plain system calls. Anything that adds or sorts
// entries must keep the two in step.
struct ClipSet {
    std::vector<std::string> names;   // game names, "folder\file.bmc"
    std::vector<std::string> paths;   // file system paths
    long bytes = 0;
};

double plainRead(const ClipSet& set)
{
    // Static, so its pages are already mapped after the first round and later rounds time the
    // reading alone.
    static uint8_t plain[ClipReadBufferBytes];
    auto t = std::chrono::steady_clock::now();
    for (const std::string& p : set.paths) {
        int fd = open(p.c_str(), O_RDONLY);
        long got = read(fd, plain, sizeof plain);
        close(fd);
        Checksum += got + plain[100];
    }
    return secondsSince(t);
}

double loadAll(const ClipSet& set)
{
    // The list is sized before the clock starts, so its own allocation is not counted.
    std::vector<SoundClip> clips(set.names.size());
    auto t = std::chrono::steady_clock::now();
    for (size_t i = 0; i < set.names.size(); i++)
        clips[i] = loadClip(set.names[i].c_str());
    // The clock stops before the checks and releases below. All clips stay loaded together until
    // then, so no clip of a round can reuse memory released by another of the same round.
    double s = secondsSince(t);
    for (size_t i = 0; i < clips.size(); i++) {
        if (!clips[i]) {
            fprintf(stderr, "%s did not load\n", set.names[i].c_str());
            // A round with a clip missing would cover fewer files than plainRead, so the run ends
            // instead of giving a ratio.
            exit(1);
        }
        releaseClip(clips[i]);
    }
    return s;
}

// Seconds for the whole set, not per file. Each is the best of the rounds except firstLoad, which
// is round 0 alone.
struct LoadFigures {
    double read, reader, load;
    double firstLoad;   // the first round's loadClip: into fresh pages, as at start-up
    double convert;   // readClipFile and the conversion alone, into memory reused
};

// readClipFile and resampleToOutput of every clip into one output area that
// stays mapped: what loading costs without allocating and first touching the
// clip's own memory.
double readAndConvert(const ClipSet& set)
{
    // Only ever grows and is kept between calls. The cost of growing falls on the first round over
    // a set, and best drops it when there is more than one round.
    static std::vector<float> out;
    auto t = std::chrono::steady_clock::now();
    for (const std::string& n : set.names) {
        if (!readClipFile(n.c_str()))
            exit(1);
        const uint8_t* h = ClipReadBuffer;
        // These are the standard wave header offsets: channels at 22, sample rate at 24, bits per
        // sample at 34.
        int channels = clipRead16(h + 22), rate = (int)clipRead32(h + 24), bits = clipRead16(h + 34);
        // Data bytes divided by bytes per frame. 16-bit stereo has 2 * 16 / 8 = 4 bytes a frame,
        // so 400 bytes are 100 frames.
        int64_t frames = clipRead32(h + ClipDataSizeOffset) / (channels * bits / 8);
        size_t need = (size_t)(resampledFrames(frames, rate) * channels);
        if (out.size() < need)
            out.resize(need);
        resampleToOutput(h + ClipDataOffset, frames, channels, bits, rate, out.data());
        Checksum += (long)out[0];
    }
    return secondsSince(t);
}

// Times the four ways of reading a set, in turns within each round so that a slow spell of the
// machine does not fall on one of them alone. The game directory must already point at the set and
// the sound device must exist.
LoadFigures measure(const ClipSet& set)
{
    std::vector<double> tRead, tReader, tLoad, tConvert;
    for (int r = 0; r < Rounds; r++) {
        // Goes first because it reads every file, which leaves the page cache warm for plainRead
        // and loadAll even in round 0. It also exits on an unreadable clip, so the readClipFile
        // loop below does not check again.
        tConvert.push_back(readAndConvert(set));
        tRead.push_back(plainRead(set));
        auto t = std::chrono::steady_clock::now();
        for (const std::string& n : set.names)
            Checksum += readClipFile(n.c_str()) + ClipReadBuffer[100];
        tReader.push_back(secondsSince(t));
        tLoad.push_back(loadAll(set));
    }
    // The braces fill LoadFigures by position and all its fields are doubles, so reordering the
    // struct would swap figures without a compile error.
    return {best(tRead), best(tReader), best(tLoad), tLoad[0], best(tConvert)};
}

// Every clip file under the game directory.
ClipSet gameClips(const std::string& dir)
{
    ClipSet set;
    // A directory that cannot be opened gives an empty set, which main reports as having no game
    // clips and carries on.
    DIR* top = opendir(dir.c_str());
    if (!top)
        return set;
    std::vector<std::string> folders;
    while (dirent* e = readdir(top))
        if (e->d_name[0] != '.')
            folders.push_back(e->d_name);
    closedir(top);
    // readdir promises no order; sorting makes every run load the clips in the same sequence.
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        DIR* d = opendir((dir + "/" + folder).c_str());
        // Plain files beside the folders were collected too; opendir fails on them and they are
        // passed over here.
        if (!d)
            continue;
        std::vector<std::string> files;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The match is case-sensitive, and the length test leaves out a file called just
            // ".bmc".
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bmc") == 0)
                files.push_back(n);
        }
        closedir(d);
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) {
            set.names.push_back(folder + "\\" + f);
            set.paths.push_back(dir + "/" + folder + "/" + f);
            struct stat st;
            if (stat(set.paths.back().c_str(), &st) == 0)
                set.bytes += st.st_size;
        }
    }
    return set;
}

ClipSet writeSynthetic(const std::string& dir, uint32_t rate)
{
    ClipSet set;
    std::string folder = "r" + std::to_string(rate);
    // main removes this folder by building the same "r" + rate name again, so the two must agree.
    mkdir((dir + "/" + folder).c_str(), 0700);
    for (int i = 0; i < ClipCount; i++) {
        char name[64];
        snprintf(name, sizeof name, "clip%02d.bmc", i);
        set.names.push_back(folder + "\\" + name);
        set.paths.push_back(dir + "/" + folder + "/" + name);
        std::vector<uint8_t> image = clipImage(i, rate);
        FILE* f = fopen(set.paths.back().c_str(), "wb");
        if (!f || fwrite(image.data(), 1, image.size(), f) != image.size())
            exit(1);
        fclose(f);
        set.bytes += FileBytes;
    }
    return set;
}

// The conversions alone, ours and libsamplerate's fastest, on the samples of
// one synthetic clip, in ns per output frame.
void converterCost(uint32_t rate, double* ours, double* theirs)
{
    std::vector<uint8_t> image = clipImage(3, rate);
    const uint8_t* pcm = image.data() + ClipDataOffset;
    // Two bytes per frame, as the clip is 16-bit mono.
    const int64_t frames = (FileBytes - ClipHeaderBytes) / 2;
    // Both costs are divided by output frames, not input frames: at 22050 Hz one input frame makes
    // about 2.18 output frames.
    const int64_t outFrames = resampledFrames(frames, (int)rate);
    std::vector<float> out((size_t)outFrames);
    std::vector<double> tOurs, tTheirs;
    for (int r = 0; r < Rounds; r++) {
        auto t = std::chrono::steady_clock::now();
        resampleToOutput(pcm, frames, 1, 16, (int)rate, out.data());
        tOurs.push_back(secondsSince(t));
        t = std::chrono::steady_clock::now();
        resampleWithLibsamplerate(pcm, frames, 1, 16, (int)rate, out.data(), 0);
        tTheirs.push_back(secondsSince(t));
        Checksum += (long)out[100];
    }
    *ours = best(tOurs) * 1e9 / outFrames;
    *theirs = best(tTheirs) * 1e9 / outFrames;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string gameDir;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--smoke") == 0)
            Rounds = 1;
        else
            gameDir = argv[i];
    }
    if (gameDir.empty()) {
        char self[4096];
        // readlink adds no terminator, so one byte is held back for it. If the call fails, gameDir
        // stays empty and the game's part is left out.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            std::string s = self;
            // A program at /x/build/bench gives /x/build/../game.
            gameDir = s.substr(0, s.rfind('/')) + "/../game";
        }
    }

    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);

    // 1. The game's own clips.
    ClipSet game = gameClips(gameDir);
    if (!game.names.empty()) {
        setGameDirectory(gameDir.c_str());
        if (!createSoundDevice()) {
            fprintf(stderr, "no device\n");
            return 1;
        }
        // The first measure call of the process, which firstLoad depends on: after other sets had
        // been loaded and released, their memory could be handed out again.
        LoadFigures f = measure(game);
        releaseSoundDevice();
        printf("loading every clip of the game: %zu files, %.2f MB, best of %d rounds\n", game.names.size(),
               game.bytes / 1e6, Rounds);
        printf("  plain read (open, read, close)   %8.3f ms\n", f.read * 1e3);
        printf("  readClipFile                     %8.3f ms\n", f.reader * 1e3);
        printf("  readClipFile + float conversion  %8.3f ms (into memory already mapped; what a load did before)\n", f.convert * 1e3);
        printf("  loadClip                         %8.3f ms\n", f.load * 1e3);
        printf("  ratio loadClip / plain read      %8.2f\n", f.load / f.read);
        printf("  loadClip, first round            %8.3f ms (into fresh pages, as at start-up: %.2f x the read)\n\n",
               f.firstLoad * 1e3, f.firstLoad / f.read);
        benchFigure("clip loading, every game clip (48000 Hz)", f.load * 1e3, "ms", f.read * 1e3, "plain read",
                    f.load / f.read, "<= 2 x", f.load / f.read <= 2.0);
        // Passes true because this figure has no bound to meet.
        benchFigure("clip loading, every game clip, first time (fresh pages)", f.firstLoad * 1e3, "ms", f.read * 1e3,
                    "plain read", f.firstLoad / f.read, "(report)", true);
    } else {
        printf("no game clips under %s: the game's figure is left out\n\n", gameDir.c_str());
    }

    // 2. Synthetic clips at each rate.
    char dirTemplate[] = "/tmp/brimble-bench-load-XXXXXX";
    // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
    if (!mkdtemp(dirTemplate))
        return 1;
    std::string dir = dirTemplate;
    setGameDirectory(dir.c_str());
    if (!createSoundDevice()) {
        fprintf(stderr, "no device\n");
        return 1;
    }
    printf("%d synthetic clip files of %d bytes each (16-bit mono), best of %d rounds, in ms:\n", ClipCount,
           FileBytes, Rounds);
    printf("  %-8s %10s %12s %10s %10s %10s %14s %14s %10s\n", "rate", "read", "readClipFile", "+convert", "loadClip",
           "x read", "ns/frame ours", "ns/frame SRC", "SRC/ours");
    for (uint32_t rate : {22050u, 32000u, 44100u, 48000u}) {
        ClipSet set = writeSynthetic(dir, rate);
        LoadFigures f = measure(set);
        // At OutputRate there is no conversion to time; both stay 0 and the tests on the rate
        // below keep them out of the output.
        double ours = 0, theirs = 0;
        if (rate != (uint32_t)OutputRate)
            converterCost(rate, &ours, &theirs);
        printf("  %-8u %10.3f %12.3f %10.3f %10.3f %10.2f", rate, f.read * 1e3, f.reader * 1e3, f.convert * 1e3,
               f.load * 1e3, f.load / f.read);
        if (rate != (uint32_t)OutputRate)
            printf(" %14.2f %14.2f %10.1f\n", ours, theirs, theirs / ours);
        else
            printf(" %14s %14s %10s\n", "-", "-", "-");
        char figure[96];
        snprintf(figure, sizeof figure, "clip loading, 60 x 100 KB at %u Hz%s", rate,
                 rate == (uint32_t)OutputRate ? " (the game's rate)" : "");
        // The bound is for files with nothing to convert; another rate pays
        // its conversion at load by design, and is reported.
        bool own = rate == (uint32_t)OutputRate;
        // Only the output's own rate can print NO: a ratio of 2.5 fails at 48000 Hz but is just
        // reported at 22050 Hz.
        benchFigure(figure, f.load * 1e3, "ms", f.read * 1e3, "plain read", f.load / f.read,
                    own ? "<= 2 x" : "(report: converted at load)", !own || f.load / f.read <= 2.0);
        if (rate != (uint32_t)OutputRate) {
            snprintf(figure, sizeof figure, "conversion %u -> 48000 Hz", rate);
            // This ratio is ours over theirs, the inverse of the table's SRC/ours column: 2 ns
            // against 10 ns is 0.2 here and 5.0 there.
            benchFigure(figure, ours, "ns/frame", theirs, "libsamplerate fastest", ours / theirs, "(info)", true);
        }
        // rmdir removes only empty directories, so the files go first, then the rate's folder, and
        // the top directory after the last rate.
        for (const std::string& p : set.paths)
            unlink(p.c_str());
        rmdir((dir + "/r" + std::to_string(rate)).c_str());
    }
    releaseSoundDevice();
    rmdir(dir.c_str());
    return Checksum == 42 ? 2 : 0;
}
