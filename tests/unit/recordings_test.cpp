// The recordings in the built game directory, the clip-file tool and the
// pictures: what the game loads and what the player hears from them.
#include "shell/game_directory.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Decides which rules a clip must meet when a test walks the whole table: Speech is held to one
// loudness and to tight leads and tails, and Speech and Ball must be mono. Music and Effect clips
// have no branch of their own and are checked by file name instead.
enum class Kind { Speech, Music, Ball, Effect };

struct GameClip {
    const char* name;  // as the game asks for it
    Kind kind;
    // Selects load3dClip over loadClip in the loading test, and requires the clip to be mono
    // whatever its kind.
    bool in3d;         // loaded as a 3D clip
};

// The full set of clips, each listed once. The folder test compares the number of entries with the
// number of .bmc files on disk, and the loading test expects 68, so adding or removing a clip
// means changing this table, the files and that number together. Names keep the backslashes and
// the exact case of the files.
const GameClip GameClips[] = {
    {"score\\0.bmc", Kind::Speech, false}, {"score\\1.bmc", Kind::Speech, false},
    {"score\\2.bmc", Kind::Speech, false}, {"score\\3.bmc", Kind::Speech, false},
    {"score\\4.bmc", Kind::Speech, false}, {"score\\5.bmc", Kind::Speech, false},
    {"score\\6.bmc", Kind::Speech, false}, {"score\\7.bmc", Kind::Speech, false},
    {"score\\8.bmc", Kind::Speech, false}, {"score\\9.bmc", Kind::Speech, false},
    {"score\\10.bmc", Kind::Speech, false}, {"score\\11.bmc", Kind::Speech, false},
    {"score\\12.bmc", Kind::Speech, false}, {"score\\13.bmc", Kind::Speech, false},
    {"score\\14.bmc", Kind::Speech, false}, {"score\\15.bmc", Kind::Speech, false},
    {"score\\16.bmc", Kind::Speech, false}, {"score\\17.bmc", Kind::Speech, false},
    {"score\\18.bmc", Kind::Speech, false}, {"score\\19.bmc", Kind::Speech, false},
    {"score\\20.bmc", Kind::Speech, false}, {"score\\30.bmc", Kind::Speech, false},
    {"score\\40.bmc", Kind::Speech, false}, {"score\\50.bmc", Kind::Speech, false},
    {"score\\60.bmc", Kind::Speech, false}, {"score\\70.bmc", Kind::Speech, false},
    {"score\\80.bmc", Kind::Speech, false}, {"score\\90.bmc", Kind::Speech, false},
    {"score\\hundred.bmc", Kind::Speech, false}, {"score\\thousand.bmc", Kind::Speech, false},
    {"score\\say_final_score.bmc", Kind::Speech, false}, {"score\\score_arrows.bmc", Kind::Speech, false},
    {"score\\your_current_score.bmc", Kind::Speech, false}, {"score\\say_points.bmc", Kind::Speech, false},
    {"score\\SayLivesRemaining.bmc", Kind::Speech, false},
    {"game\\return_to_menu.bmc", Kind::Speech, false}, {"game\\made_it.bmc", Kind::Speech, false},
    {"game\\not_enough.bmc", Kind::Speech, false}, {"game\\score_not_saved.bmc", Kind::Speech, false},
    {"game\\game_intro.bmc", Kind::Speech, false},
    {"game\\say_game_over.bmc", Kind::Speech, false}, {"game\\exit_game.bmc", Kind::Speech, false},
    {"game\\check_connected.bmc", Kind::Speech, false}, {"game\\sending_score.bmc", Kind::Speech, false},
    {"game\\say_config_first.bmc", Kind::Speech, false},
    {"menu\\arrows.bmc", Kind::Speech, false}, {"menu\\start_game.bmc", Kind::Speech, false},
    {"menu\\test_speakers.bmc", Kind::Speech, false}, {"menu\\learn_game_sounds.bmc", Kind::Speech, false},
    {"menu\\final_score.bmc", Kind::Speech, false}, {"menu\\view_top_10.bmc", Kind::Speech, false},
    {"menu\\send_score.bmc", Kind::Speech, false}, {"menu\\quit.bmc", Kind::Speech, false},
    {"menu\\bgrn.bmc", Kind::Music, false},
    {"level1\\bgrn.bmc", Kind::Music, false}, {"level1\\ball.bmc", Kind::Ball, false},
    {"level1\\blow.bmc", Kind::Effect, false}, {"level1\\miss.bmc", Kind::Effect, false},
    {"level1\\err.bmc", Kind::Effect, false},
    {"learn\\1.bmc", Kind::Speech, false}, {"learn\\2.bmc", Kind::Speech, false},
    {"learn\\3.bmc", Kind::Speech, false}, {"learn\\4.bmc", Kind::Speech, false},
    {"learn\\5.bmc", Kind::Speech, false},
    {"TestSpk\\f_left.bmc", Kind::Speech, true}, {"TestSpk\\f_right.bmc", Kind::Speech, true},
    {"TestSpk\\f_left1.bmc", Kind::Speech, true}, {"TestSpk\\f_right1.bmc", Kind::Speech, true},
};

// Set by the build. The tools are looked for in a sibling of this folder, so the two must stay
// side by side.
const std::string GameDir = BRIMBLE_GAME_DIR;
const std::string ToolDir = GameDir + "/../tools";
// The repository, two folders above this file.
const std::string SourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path().string();

// One clip as the game's reader delivers it: format and samples.
struct Recording {
    // The format fields may be filled in even when reading failed. An empty channel list is the
    // sign of failure, so callers test that before using the samples.
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::vector<double>> channel;  // samples in [-1, 1), per channel
    // Length comes from the first channel alone, since readRecording gives both channels the same
    // number of frames. The empty check also keeps a failed reading, whose rate may be 0, from
    // dividing by it.
    double seconds() const { return channel.empty() ? 0 : (double)channel[0].size() / rate; }
};

// Goes through the game's own reader and then picks the fields out of the shared ClipReadBuffer.
// The samples are copied out as doubles, so a Recording stays valid after the next clip is read
// into that buffer.
Recording readRecording(const char* name)
{
    Recording r;
    if (readClipFile(name) != 1)
        return r;
    const uint8_t* b = ClipReadBuffer;
    // The offsets are those inside a WAVE format chunk: channels at 2, rate at 4, bits per sample
    // at 14.
    r.channels = clipRead16(b + ClipFormatOffset + 2);
    r.rate = (int)clipRead32(b + ClipFormatOffset + 4);
    r.bits = clipRead16(b + ClipFormatOffset + 14);
    uint32_t size = clipRead32(b + ClipDataSizeOffset);
    // Only 16-bit mono or stereo is decoded, and the stated data size must account for the file to
    // its last byte. This check comes before any sample is read, so the loop below cannot run past
    // what was loaded.
    if (r.bits != 16 || r.channels < 1 || r.channels > 2 || (long)size + ClipDataOffset != ClipReadLength)
        return r;
    // Two bytes a sample, then one sample per channel: 192000 bytes of stereo make 48000 frames,
    // one second at 48 kHz.
    size_t frames = size / 2 / (size_t)r.channels;
    r.channel.assign((size_t)r.channels, std::vector<double>(frames));
    // Samples are interleaved, left then right, so channel c of frame i is sample i * channels +
    // c. The cast to int16_t restores the sign before scaling: 0xC000 becomes -16384, which is
    // -0.5.
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < r.channels; c++)
            r.channel[(size_t)c][i] =
                (int16_t)clipRead16(b + ClipDataOffset + 2 * (i * (size_t)r.channels + (size_t)c)) / 32768.0;
    return r;
}

// Amplitude to decibels, where 1.0 is 0 dB and 0.5 about -6 dB. The floor of 1e-12 turns silence
// into -240 dB in place of minus infinity.
double dbOf(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

// Mean level over the samples of every channel together, so a stereo clip is not counted louder
// than a mono one for having twice the samples. With no samples the divisor becomes 1 and the
// result is the -240 dB floor.
double rmsDbOf(const Recording& r)
{
    double sum = 0;
    size_t n = 0;
    for (const auto& ch : r.channel)
        for (double v : ch) {
            sum += v * v;
            n++;
        }
    return dbOf(std::sqrt(sum / (double)std::max<size_t>(n, 1)));
}

double peakDbOf(const Recording& r)
{
    double p = 0;
    for (const auto& ch : r.channel)
        for (double v : ch)
            p = std::max(p, std::fabs(v));
    return dbOf(p);
}

// Crossings of zero per second over [from, to) of the first channel.
double crossingRate(const Recording& r, double fromShare, double toShare)
{
    // Only the sign is compared, and zero counts as positive, so a run of zeros between two
    // positive samples adds nothing. A steady tone crosses twice a cycle: 440 Hz gives about 880.
    // The two shares must enclose at least one sample, as their distance is the divisor.
    const std::vector<double>& x = r.channel[0];
    size_t from = (size_t)(fromShare * (double)x.size()), to = (size_t)(toShare * (double)x.size());
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++)
        crossings += (x[i - 1] < 0) != (x[i] < 0);
    return crossings * (double)r.rate / (double)(to - from);
}

// The power spectrum of the first channel, averaged over 4096-sample Hann
// windows a quarter window apart (zero-padded when the clip is shorter);
// bin k is at k * rate / 4096 Hz.
constexpr size_t SpectrumWindow = 4096;

// Iterative radix-2 forward transform, unscaled. The length must be a power of two, since both the
// reordering and the doubling of len rely on halving it evenly.
void fftInPlace(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the input in bit-reversed order, which lets the passes below work in place. j counts
    // upwards with its bits mirrored: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7. Swapping only when i
    // < j handles each pair once; otherwise the second visit would undo the first.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 into one of len. w turns by one step for
    // each k and starts again at 1 for every block.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / (double)len;
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; k++) {
                std::complex<double> t = a[i + k + len / 2] * w;
                // The upper half is written first because it still needs the old a[i + k], which
                // the next line changes.
                a[i + k + len / 2] = a[i + k] - t;
                a[i + k] += t;
                w *= step;
            }
        }
    }
}

std::vector<double> powerSpectrum(const Recording& r)
{
    std::vector<double> x = r.channel[0];
    // Padding guarantees at least one full window, so a short effect still gets a spectrum.
    x.resize(std::max(x.size(), SpectrumWindow), 0.0);
    // Real input has a mirrored spectrum, so the 2049 bins from 0 Hz to half the rate hold all
    // there is to know. At 48 kHz they lie about 11.7 Hz apart.
    std::vector<double> power(SpectrumWindow / 2 + 1, 0.0);
    // Only whole windows are taken. 5120 samples give two, at 0 and 1024; 5000 give one, and the
    // last 904 samples are left out.
    for (size_t at = 0; at + SpectrumWindow <= x.size(); at += SpectrumWindow / 4) {
        std::vector<std::complex<double>> a(SpectrumWindow);
        for (size_t i = 0; i < SpectrumWindow; i++)
            a[i] = x[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * (double)i / SpectrumWindow));
        fftInPlace(a);
        for (size_t k = 0; k < power.size(); k++)
            power[k] += std::norm(a[k]);
    }
    // A plain sum over the windows, not divided by their number. The functions below use it only
    // in ratios, where that factor cancels, so clips of different lengths can be compared.
    return power;
}

// The share of a clip's energy from lowHz up to highHz.
double energyShare(const Recording& r, double lowHz, double highHz)
{
    std::vector<double> power = powerSpectrum(r);
    double in = 0, all = 0;
    for (size_t k = 0; k < power.size(); k++) {
        double hz = (double)k * r.rate / SpectrumWindow;
        all += power[k];
        // The low edge is included and the high edge is not, so bands that touch never share a
        // bin. With 24000 as the upper limit at 48 kHz, the last bin, exactly 24000 Hz, counts in
        // the whole but not in the band.
        if (hz >= lowHz && hz < highHz)
            in += power[k];
    }
    // The clip must hold some energy: for pure silence this is 0 / 0.
    return in / all;
}

// The energy-weighted mean frequency.
double spectralCentroidHz(const Recording& r)
{
    std::vector<double> power = powerSpectrum(r);
    double weighted = 0, all = 0;
    for (size_t k = 0; k < power.size(); k++) {
        // Weighting by power means equal energy at 500 Hz and 1500 Hz gives 1000 Hz, while faint
        // hiss hardly moves the result.
        weighted += power[k] * (double)k * r.rate / SpectrumWindow;
        all += power[k];
    }
    return weighted / all;
}

// The level of each third-octave band from 50 Hz to 12.7 kHz, in dB of the
// clip's whole energy; a band more than 60 dB down counts as 60 dB down,
// since no one tells such bands apart beside the loud ones.
std::vector<double> thirdOctaveLevels(const Recording& r)
{
    std::vector<double> power = powerSpectrum(r);
    double all = 0;
    for (double p : power)
        all += p;
    std::vector<double> levels;
    // 25 bands, with centres from 1000 * 2^(-13/3), about 49.6 Hz, to 1000 * 2^(11/3), about 12.7
    // kHz.
    for (int band = -13; band <= 11; band++) {
        double centre = 1000 * std::pow(2.0, band / 3.0);
        // The edges lie a sixth of an octave either side of the centre, so each band ends where
        // the next begins. The lowest runs from about 44 to 56 Hz, and at 48 kHz holds a single
        // bin, the one at 46.9 Hz.
        double low = centre / std::pow(2.0, 1 / 6.0), high = centre * std::pow(2.0, 1 / 6.0);
        double in = 0;
        for (size_t k = 0; k < power.size(); k++) {
            double hz = (double)k * r.rate / SpectrumWindow;
            if (hz >= low && hz < high)
                in += power[k];
        }
        // The factor is 10, not 20, because these are powers. The inner floor keeps an empty band
        // from taking the logarithm of zero; the outer one then lifts it to -60.
        levels.push_back(std::max(10 * std::log10(std::max(in / all, 1e-30)), -60.0));
    }
    return levels;
}

// How far apart two clips' spectra lie: the mean difference of their
// third-octave levels, in dB.
double spectralDistanceDb(const Recording& a, const Recording& b)
{
    // Both lists have the same 25 bands, so one index serves for both. The levels are relative to
    // each clip's own energy, so playing one clip louder does not change the distance. It runs
    // from 0 for equal spectra to at most 60.
    std::vector<double> la = thirdOctaveLevels(a), lb = thirdOctaveLevels(b);
    double sum = 0;
    for (size_t i = 0; i < la.size(); i++)
        sum += std::fabs(la[i] - lb[i]);
    return sum / (double)la.size();
}

// A file that cannot be opened reads as an empty vector, the same as an empty file.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream closes on return, so a tool started next sees the
// complete file.
void putFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// Runs a command; its exit status, with its standard error in *err.
int run(const std::string& command, std::string* err = nullptr)
{
    // The process id in the name keeps test programs that run side by side from overwriting each
    // other's error text.
    std::string errFile = fs::temp_directory_path() / ("brimble-rec-err-" + std::to_string(getpid()));
    int status = std::system((command + " 2>" + errFile).c_str());
    if (err) {
        std::vector<uint8_t> e = fileBytes(errFile);
        err->assign(e.begin(), e.end());
    }
    fs::remove(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Recordings : public ::testing::Test {
protected:
    // The game directory is shared by the whole process, and other tests point it at their own
    // folders, so it is set afresh before each test.
    void SetUp() override { setGameDirectory(GameDir.c_str()); }
};

// Gives each test an empty folder of its own, removed afterwards even when an assertion stopped
// the test early.
class ClipTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/brimble-cliptool-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    // File names are relative to the test's folder. The exit status goes into the member, which
    // the next call overwrites, so check it straight after each call. The returned path is the one
    // asked for, whether or not the tool wrote it.
    std::string tool(const std::string& verb, const std::string& in, const std::string& out, std::string* err = nullptr)
    {
        status = run(ToolDir + "/brimble-clip " + verb + " " + dir + "/" + in + " " + dir + "/" + out, err);
        return dir + "/" + out;
    }
    std::string dir;
    int status = -1;
};

// Repeatable but scattered 16-bit samples, low byte first, so that a shifted, swapped or dropped
// byte shows in a comparison. Sample 0 is 0; sample 1 takes bits 16 to 31 of the multiplier,
// 0x9E37, and is stored as 37 9E.
std::vector<uint8_t> rampSamples(size_t frames, int channels)
{
    std::vector<uint8_t> s;
    for (size_t i = 0; i < frames * (size_t)channels; i++) {
        int16_t v = (int16_t)((i * 2654435761u) >> 16);
        s.push_back((uint8_t)v);
        s.push_back((uint8_t)((uint16_t)v >> 8));
    }
    return s;
}

// Adds one RIFF chunk: a tag of exactly four characters, the size low byte first, then the body.
// An odd body gets a padding byte that the size does not count, so a body of one byte takes ten
// bytes in all.
void append(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& body)
{
    v.insert(v.end(), tag, tag + 4);
    uint32_t n = (uint32_t)body.size();
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(n >> (8 * i)));
    v.insert(v.end(), body.begin(), body.end());
    if (n & 1)
        v.push_back(0);
}

// A WAVE file built chunk by chunk, in the given order, with a true RIFF size.
std::vector<uint8_t> riff(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        append(v, c.first, c.second);
    // The RIFF size leaves out the tag and the size field themselves, hence the 8. It can be
    // filled in only once all chunks are in place.
    uint32_t n = (uint32_t)v.size() - 8;
    for (int i = 0; i < 4; i++)
        v[4 + (size_t)i] = (uint8_t)(n >> (8 * i));
    return v;
}

// Takes the 16-byte format body out of a header from makeWave and replaces only its tag, so a test
// can state a format other than PCM while the remaining fields stay as makeWave wrote them.
std::vector<uint8_t> formatChunk(int tag, int channels, int rate, int bits)
{
    std::vector<uint8_t> wave = makeWave({}, channels, rate, bits);
    std::vector<uint8_t> f(wave.begin() + 20, wave.begin() + 36);
    f[0] = (uint8_t)tag;
    f[1] = (uint8_t)(tag >> 8);
    return f;
}

}  // namespace

TEST_F(Recordings, EveryClipTheGameAsksForLoadsThroughItsLoader)
{
    ASSERT_EQ(1, startHeadlessSound());
    // Set again after the sound has started, so the names resolve in the built directory whatever
    // the start-up left behind.
    setGameDirectory(GameDir.c_str());
    int loaded = 0;
    for (const GameClip& c : GameClips) {
        SoundClip clip = c.in3d ? load3dClip(c.name) : loadClip(c.name);
        EXPECT_NE(nullptr, clip) << c.name;
        loaded += clip != nullptr;
        releaseClip(clip);
    }
    EXPECT_EQ(68, loaded);
    // The learn-sounds menu spells the folder with a capital.
    for (const char* name : {"Level1\\ball.bmc", "Level1\\blow.bmc", "Level1\\err.bmc", "Level1\\miss.bmc"}) {
        SoundClip clip = loadClip(name);
        EXPECT_NE(nullptr, clip) << name;
        releaseClip(clip);
    }
}

TEST_F(Recordings, FoldersAreLaidOutAsTheGameNamesThem)
{
    size_t files = 0;
    for (const char* folder : {"score", "game", "level1", "menu", "learn", "TestSpk"}) {
        ASSERT_TRUE(fs::is_directory(GameDir + "/" + folder)) << folder;
        for (const auto& e : fs::directory_iterator(GameDir + "/" + folder))
            files += e.path().extension() == ".bmc";
    }
    // Together with the loop below this proves the two sets equal: as many files as names, and a
    // file for every name. Files with another extension are not counted.
    EXPECT_EQ(std::size(GameClips), files) << "no clip beyond those the game loads";
    for (const GameClip& c : GameClips) {
        std::string path = c.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_TRUE(fs::is_regular_file(GameDir + "/" + path)) << path << " exactly as named";
    }
}

TEST_F(Recordings, FormatsSuitWhereEachClipIsPlayed)
{
    for (const GameClip& c : GameClips) {
        Recording r = readRecording(c.name);
        // readRecording leaves the channels empty for anything but 16-bit mono or stereo, so an
        // unsuitable format stops the test here.
        ASSERT_FALSE(r.channel.empty()) << c.name;
        EXPECT_EQ(16, r.bits) << c.name;
        if (c.in3d || c.kind == Kind::Ball || c.kind == Kind::Speech) {
            EXPECT_EQ(1, r.channels) << c.name << " is mono";
        }
        EXPECT_EQ(48000, r.rate) << c.name << " is stored at the output rate";
    }
}

TEST_F(Recordings, LoopsJoinWithoutAJumpAtTheirSeam)
{
    for (const char* name : {"menu\\bgrn.bmc", "level1\\bgrn.bmc", "level1\\ball.bmc"}) {
        Recording r = readRecording(name);
        ASSERT_FALSE(r.channel.empty()) << name;
        for (const std::vector<double>& x : r.channel) {
            // The steps between neighbours in the 5 ms either side of the seam.
            size_t n = x.size(), w = (size_t)r.rate / 200;
            double largest = 0;
            for (size_t i = n - w; i + 1 < n; i++)
                largest = std::max(largest, std::fabs(x[i + 1] - x[i]));
            for (size_t i = 0; i < w; i++)
                largest = std::max(largest, std::fabs(x[i + 1] - x[i]));
            // The step the player hears when the loop wraps round. It is kept out of both loops
            // above, so it is measured against the clip's ordinary movement and not against
            // itself.
            double seam = std::fabs(x[0] - x[n - 1]);
            EXPECT_LE(seam, largest) << name;
            // Without this a clip with silent ends would pass the check above as 0 <= 0.
            EXPECT_GT(largest, 0.0) << name << " is not silent at its seam";
        }
        if (std::string(name).find("bgrn") != std::string::npos) {
            EXPECT_GE(r.seconds(), 10.0) << name;
            EXPECT_LE(r.seconds(), 30.0) << name;
        } else {
            EXPECT_NEAR(1.0, r.seconds(), 0.25) << name;
        }
    }
    EXPECT_NE(fileBytes(GameDir + "/menu/bgrn.bmc"), fileBytes(GameDir + "/level1/bgrn.bmc"));
}

TEST_F(Recordings, SpeechIsEvenlyLoudAndTheMusicSitsUnderIt)
{
    double lowest = 1e9, highest = -1e9;
    for (const GameClip& c : GameClips) {
        Recording r = readRecording(c.name);
        ASSERT_FALSE(r.channel.empty()) << c.name;
        // -1 dB is about 0.89 of full scale.
        EXPECT_LT(peakDbOf(r), -1.0) << c.name;
        if (c.kind == Kind::Speech) {
            lowest = std::min(lowest, rmsDbOf(r));
            highest = std::max(highest, rmsDbOf(r));
        }
    }
    EXPECT_LE(highest - lowest, 1.0);
    for (const char* music : {"menu\\bgrn.bmc", "level1\\bgrn.bmc"}) {
        // 20 dB is a factor of ten in amplitude. The limit is taken from the quietest speech clip,
        // so the loop over all clips has to finish first.
        EXPECT_LE(rmsDbOf(readRecording(music)), lowest - 20.0) << music;
    }
}

TEST_F(Recordings, SpeechStartsAtOnceAndEndsWithinFortyMilliseconds)
{
    for (const GameClip& c : GameClips) {
        if (c.kind != Kind::Speech)
            continue;
        Recording r = readRecording(c.name);
        ASSERT_FALSE(r.channel.empty()) << c.name;
        const std::vector<double>& x = r.channel[0];
        double peak = 0;
        for (double v : x)
            peak = std::max(peak, std::fabs(v));
        // Silence is anything more than 46 dB under the clip's peak.
        size_t first = 0, last = x.size() - 1;
        // Both searches end without a bounds check, because the peak sample itself is never below
        // a 200th of the peak. In a silent clip 0 < 0 is false and they stop at once.
        while (std::fabs(x[first]) < peak / 200)
            first++;
        while (std::fabs(x[last]) < peak / 200)
            last--;
        // A spoken answer starts at once; the pause between strung words
        // is its tail and the next word's lead.
        EXPECT_LE((double)first / r.rate, 0.010) << c.name;
        // 40 ms is 1920 samples at 48 kHz, and the 10 ms allowed for the lead is 480.
        EXPECT_LE((double)(x.size() - 1 - last) / r.rate, 0.040) << c.name;
    }
    EXPECT_LE(readRecording("game\\game_intro.bmc").seconds(), 20.0);
}

TEST_F(Recordings, EffectsAreShortAndUnlikeEachOther)
{
    Recording blow = readRecording("level1\\blow.bmc");
    Recording miss = readRecording("level1\\miss.bmc");
    Recording err = readRecording("level1\\err.bmc");
    for (const Recording* r : {&blow, &miss, &err}) {
        ASSERT_FALSE(r->channel.empty());
        EXPECT_LT(r->seconds(), 1.0);
    }
    // A bright strike, a low sound that falls, a dull buzz.
    EXPECT_GT(spectralCentroidHz(blow), 2 * spectralCentroidHz(err));
    EXPECT_GT(energyShare(blow, 2000, 24000), 10 * energyShare(err, 2000, 24000));
    EXPECT_GT(crossingRate(blow, 0, 0.5), 4 * crossingRate(miss, 0, 1));
    // Crossings follow the pitch, so for a plain tone this asks for a fall of more than an octave
    // between the first fifth and the stretch from 70 to 90 percent. The last tenth is left out.
    EXPECT_GT(crossingRate(miss, 0, 0.2), 2 * crossingRate(miss, 0.7, 0.9));
    EXPECT_GT(err.seconds(), 0.0);
    EXPECT_LT(blow.seconds(), miss.seconds());
}

// The wrong press is played on laptop speakers and earbuds too, which give
// little under 300 Hz: most of it lies between 300 Hz and 4 kHz. It is told
// from the miss by its spectrum, not only by being shorter, and by a pitch
// that holds where the miss's falls.
TEST_F(Recordings, WrongPressIsHeardOnSmallSpeakersAndUnlikeTheMiss)
{
    // The order matters: the miss and the wrong press are picked out below by their positions, 1
    // and 2.
    struct Named {
        const char* name;
        Recording clip;
    } effects[] = {{"blow", readRecording("level1\\blow.bmc")},
                   {"miss", readRecording("level1\\miss.bmc")},
                   {"err", readRecording("level1\\err.bmc")},
                   {"ball", readRecording("level1\\ball.bmc")}};
    for (const Named& e : effects)
        ASSERT_FALSE(e.clip.channel.empty()) << e.name;
    const Recording& miss = effects[1].clip;
    const Recording& err = effects[2].clip;

    double speakers = energyShare(err, 300, 4000);
    std::printf("wrong press: %.1f %% of its energy within 300 Hz - 4 kHz, %.1f %% under 300 Hz\n",
                100 * speakers, 100 * energyShare(err, 0, 300));
    EXPECT_GE(speakers, 0.9);
    double nearest = 1e9;
    for (size_t i = 0; i < std::size(effects); i++)
        for (size_t j = i + 1; j < std::size(effects); j++) {
            double d = spectralDistanceDb(effects[i].clip, effects[j].clip);
            std::printf("spectral distance %s - %s: %.1f dB\n", effects[i].name, effects[j].name, d);
            // Of the six pairs, the miss with the wrong press is left out, so nearest is the
            // smallest distance among the other five.
            if (i != 1 || j != 2)
                nearest = std::min(nearest, d);
        }
    double fromMiss = spectralDistanceDb(err, miss);
    EXPECT_GE(fromMiss, 18.0) << "the wrong press sounds like the miss";
    // The pair may lie up to 3 dB closer than the nearest other pair. If that pair is 22 dB apart,
    // 19 dB is still enough here, while the fixed limit of 18 dB applies in any case.
    EXPECT_GE(fromMiss, nearest - 3.0) << "the wrong press and the miss stand nearer than any other pair";
    double early = crossingRate(err, 0, 0.5), late = crossingRate(err, 0.5, 1);
    // The two halves may differ by a tenth of the first: with 600 crossings a second early on,
    // anything from 540 to 660 passes.
    EXPECT_NEAR(early, late, 0.1 * early) << "the wrong press holds its pitch";
    RecordProperty("err_share_300_4000", std::to_string(speakers));
    RecordProperty("err_miss_distance_db", std::to_string(fromMiss));
}

TEST_F(Recordings, BallTwentyDecibelsDownIsAsLoudAsTheMatchMusic)
{
    ASSERT_EQ(1, startHeadlessSound());
    setGameDirectory(GameDir.c_str());
    SoundClip music = loadClip("level1\\bgrn.bmc");
    SoundClip ball = loadClip("level1\\ball.bmc");
    ASSERT_NE(nullptr, music);
    ASSERT_NE(nullptr, ball);

    int64_t t0 = nowMs();
    loopClip(music, 0, 0);
    advanceMs(6000);
    stopClip(music);
    // A gap after the music stops, so that nothing of it falls into the ball's measurement, which
    // starts after t1.
    advanceMs(100);
    int64_t t1 = nowMs();
    // The volume is in hundredths of a decibel, so -2000 is the 20 dB of the test's name.
    loopClip(ball, 0, -2000);
    advanceMs(3000);
    // Taken before the ball is stopped, so the measured span ends while it is still playing.
    int64_t t2 = nowMs();
    stopClip(ball);
    advanceMs(100);

    // The first 100 ms of each sound are skipped, so its start does not weigh on the level.
    double musicDb = rmsDb(t0 + 100, t0 + 6000);
    double ballDb = rmsDb(t1 + 100, t2);
    // Silent music would let any ball pass the comparison that follows.
    EXPECT_GT(musicDb, -60.0) << "the music is heard";
    EXPECT_GE(ballDb, musicDb);
    RecordProperty("music_rms_db", std::to_string(musicDb));
    RecordProperty("ball_at_minus_2000_rms_db", std::to_string(ballDb));
    releaseClip(music);
    releaseClip(ball);
}

TEST_F(Recordings, SynthesiserWritesTheSameBytesEveryRun)
{
    char tmpl[] = "/tmp/brimble-synth-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/menu");
    fs::create_directories(dir + "/level1");
    ASSERT_EQ(0, run(ToolDir + "/brimble-synth " + dir + " >/dev/null"));
    // These six are the table's Music, Ball and Effect entries. Comparing a fresh run with the
    // built files also shows that the built ones came from the same generator.
    for (const char* name : {"menu/bgrn.bmc", "level1/bgrn.bmc", "level1/ball.bmc", "level1/blow.bmc",
                             "level1/miss.bmc", "level1/err.bmc"}) {
        EXPECT_TRUE(fileBytes(dir + "/" + name) == fileBytes(GameDir + "/" + name)) << name;
    }
    fs::remove_all(dir);
}

TEST_F(Recordings, PicturesAreTheGeneratorsAndLoadableBitmaps)
{
    char tmpl[] = "/tmp/brimble-pictures-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    ASSERT_EQ(0, run(ToolDir + "/brimble-pictures " + dir));
    struct Expected {
        const char* file;
        int width, height;
    } const pictures[] = {{"splash.bmp", 215, 228}, {"icon16.bmp", 16, 16}, {"icon32.bmp", 32, 32}};
    for (const Expected& p : pictures) {
        std::vector<uint8_t> drawn = fileBytes(dir + "/" + p.file);
        EXPECT_TRUE(drawn == fileBytes(SourceDir + "/resources/" + p.file)) << p.file << " as committed";
        EXPECT_TRUE(drawn == fileBytes(GameDir + "/resources/" + p.file)) << p.file << " as laid out";
        // The header fields below are read by fixed offsets up to byte 33, so a short or missing
        // file has to stop the test here.
        ASSERT_GE(drawn.size(), 54u) << p.file;
        const uint8_t* b = drawn.data();
        EXPECT_EQ(0, memcmp(b, "BM", 2));
        EXPECT_EQ(40u, clipRead32(b + 14)) << "a plain info header";
        EXPECT_EQ((uint32_t)p.width, clipRead32(b + 18));
        EXPECT_EQ((uint32_t)p.height, clipRead32(b + 22)) << "positive: bottom-up";
        EXPECT_EQ(24, clipRead16(b + 28));
        EXPECT_EQ(0u, clipRead32(b + 30)) << "uncompressed";
        // Bitmap rows are padded to a multiple of four bytes. The splash is 215 * 3 = 645 bytes
        // wide, rounded up to 648, and 54 + 648 * 228 gives a file of 147798 bytes.
        uint32_t row = (uint32_t)((p.width * 3 + 3) & ~3);
        EXPECT_EQ(54 + row * (uint32_t)p.height, drawn.size());
    }
    fs::remove_all(dir);
}

TEST_F(Recordings, GameDirectoryHoldsTheDataFiles)
{
    EXPECT_TRUE(fs::is_regular_file(GameDir + "/best.dat"));
    std::vector<uint8_t> example = fileBytes(GameDir + "/config.dat.example");
    ASSERT_FALSE(example.empty());
    EXPECT_EQ('\n', example.back());
    // Four newlines with one at the very end mean four complete lines and nothing after them.
    EXPECT_EQ(4, std::count(example.begin(), example.end(), '\n')) << "first name, last name, address, country";
    EXPECT_FALSE(fs::exists(GameDir + "/config.dat")) << "the player writes config.dat";
}

TEST_F(Recordings, LayingOutKeepsThePlayersBestScores)
{
    char tmpl[] = "/tmp/brimble-layout-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string layout = "cmake -DCLIPS= -DPICTURES=" + SourceDir + "/resources -DGAME_DIR=" + dir + " -P " +
                         SourceDir + "/tools/layout.cmake";
    ASSERT_EQ(0, run(layout));
    EXPECT_EQ(0u, fileBytes(dir + "/best.dat").size()) << "made empty when missing";
    const std::vector<uint8_t> scores = {3, 1, 4, 1, 5, 9, 2, 6};
    putFile(dir + "/best.dat", scores);
    // The second run meets a best.dat that already has content, and must leave its bytes alone.
    ASSERT_EQ(0, run(layout));
    EXPECT_TRUE(fileBytes(dir + "/best.dat") == scores);
    fs::remove_all(dir);
}

TEST_F(ClipTool, CanonicalWaveRoundTripsByteForByte)
{
    for (int channels : {1, 2}) {
        std::vector<uint8_t> wave = makeWave(rampSamples(999, channels), channels, 22050, 16);
        putFile(dir + "/in.wav", wave);
        std::string clip = tool("to-clip", "in.wav", "out.bmc");
        ASSERT_EQ(0, status);
        std::vector<uint8_t> stored = fileBytes(clip);
        ASSERT_EQ(wave.size(), stored.size());
        for (int i = 0; i < ClipHeadBytes; i++)
            EXPECT_EQ(wave[(size_t)i], stored[(size_t)(ClipHeadBytes - 1 - i)]) << "head byte " << i;
        EXPECT_EQ(0, memcmp(wave.data() + ClipHeadBytes, stored.data() + ClipHeadBytes, wave.size() - ClipHeadBytes));
        std::string back = tool("to-wave", "out.bmc", "back.wav");
        ASSERT_EQ(0, status);
        EXPECT_TRUE(fileBytes(back) == wave) << channels << " channel(s)";
    }
}

TEST_F(ClipTool, AnyChunkOrderBecomesTheCanonicalLayoutTheGameReads)
{
    std::vector<uint8_t> samples = rampSamples(300, 2);
    // An INFO list with a name entry of three bytes, the text and its ending zero, followed by one
    // byte of padding.
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'x', 'y', 0, 0};
    std::vector<uint8_t> fmt18 = formatChunk(1, 2, 44100, 16);
    fmt18.push_back(0);
    fmt18.push_back(0);  // a WAVEFORMATEX with cbSize
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> layouts[] = {
        {{"LIST", list}, {"fmt ", formatChunk(1, 2, 44100, 16)}, {"data", samples}},
        {{"fmt ", fmt18}, {"fact", {1, 2, 3, 4}}, {"data", samples}, {"LIST", list}},
        {{"data", samples}, {"odd ", {7}}, {"fmt ", formatChunk(1, 2, 44100, 16)}},
    };
    ASSERT_EQ(1, startHeadlessSound());
    setGameDirectory(dir.c_str());
    for (const auto& chunks : layouts) {
        putFile(dir + "/in.wav", riff(chunks));
        tool("to-clip", "in.wav", "any.bmc");
        ASSERT_EQ(0, status);
        ASSERT_EQ(1, readClipFile("any.bmc"));
        std::vector<uint8_t> expected = makeWave(samples, 2, 44100, 16);
        ASSERT_EQ((long)expected.size(), ClipReadLength);
        // The reader must hand back the head in forward order, with the extra chunks gone and the
        // format chunk cut to the 16-byte form.
        EXPECT_EQ(0, memcmp(ClipReadBuffer, expected.data(), expected.size()));
        SoundClip clip = loadClip("any.bmc");
        EXPECT_NE(nullptr, clip);
        releaseClip(clip);
    }
}

TEST_F(ClipTool, RefusesWhatTheGameWouldRefuse)
{
    std::vector<uint8_t> samples = rampSamples(100, 1);
    std::vector<uint8_t> wrongSize = makeWave(samples, 1, 22050, 16);
    // The size field starts at byte 40. 100 mono samples are 200 bytes, so it now claims 202.
    wrongSize[40] += 2;  // the data size claims more than the file holds
    std::vector<uint8_t> badAlign = makeWave(samples, 1, 22050, 16);
    // Byte 32 is the block alignment, which is 2 for 16-bit mono.
    badAlign[32] = 4;
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"float samples", riff({{"fmt ", formatChunk(3, 1, 22050, 32)}, {"data", samples}}), "not PCM"},
        {"three channels", riff({{"fmt ", formatChunk(1, 3, 22050, 16)}, {"data", rampSamples(100, 3)}}),
         "3 channels"},
        {"24-bit samples", riff({{"fmt ", formatChunk(1, 1, 22050, 24)}, {"data", rampSamples(150, 1)}}),
         "24 bits"},
        {"a data size past the end", wrongSize, "data size"},
        {"a partial frame", riff({{"fmt ", formatChunk(1, 2, 22050, 16)}, {"data", rampSamples(101, 1)}}),
         "frames"},
        {"a wrong block alignment", badAlign, "block alignment"},
        {"no format chunk", riff({{"data", samples}}), "no format"},
        {"not a WAVE file", {'h', 'e', 'l', 'l', 'o'}, "not a RIFF WAVE"},
    };
    for (const auto& c : cases) {
        putFile(dir + "/in.wav", c.file);
        std::string err;
        std::string out = tool("to-clip", "in.wav", "refused.bmc", &err);
        EXPECT_NE(0, status) << c.what;
        EXPECT_NE(std::string::npos, err.find(c.message)) << c.what << ": " << err;
        // A refusal must leave no output behind. Each case uses the same output name, so a file
        // left by one would also fail those after it.
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
    // Back the other way, a clip file whose stated size does not match.
    putFile(dir + "/in.wav", makeWave(samples, 1, 22050, 16));
    tool("to-clip", "in.wav", "good.bmc");
    ASSERT_EQ(0, status);
    std::vector<uint8_t> clip = fileBytes(dir + "/good.bmc");
    // One byte fewer than the head states, while the head itself stays intact.
    clip.pop_back();
    putFile(dir + "/short.bmc", clip);
    std::string err;
    tool("to-wave", "short.bmc", "short.wav", &err);
    EXPECT_NE(0, status);
    EXPECT_NE(std::string::npos, err.find("data size")) << err;
    // in.wav still holds the valid wave written above, with its head in forward order.
    tool("to-wave", "in.wav", "plain.wav", &err);
    EXPECT_NE(0, status) << "a plain WAVE file is not a clip file";
}
