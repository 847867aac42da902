// Sample data is converted once, when a buffer is filled. The data is
// treated as one period of a repeating signal: the converter sees the clip's
// own end before its start and its start after its end, so a looping clip
// wraps without a seam. (A clip played once gets, at most, a faint ringing of
// its last millisecond at its start.)
//
// The polyphase converter. For a rate R with R / OutputRate = Down / Up in
// lowest terms (Up at most MaxPhases), output frame j lies at input time
// j * Down / Up: between input frames n and n + 1 at the fraction p / Up, p
// being the phase. Each phase has its own FilterTaps coefficients, taken from
// one windowed sinc cut off at R / 2 (a Kaiser window), so an output frame is
// one dot product of FilterTaps input frames with its phase's row. The rows
// are computed on the first use of a rate and kept in a fixed table.
// Because the cut-off lies exactly at R / 2, phase 0 reproduces the input
// frame itself.
#include "platform/resample.h"

#include "platform/audio_output.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>


static constexpr int FilterTaps = 24;
static constexpr int FilterHalf = FilterTaps / 2;
static constexpr double KaiserBeta = 7.8;
static constexpr int MaxPhases = 640;
static constexpr int PhaseTableSlots = 8;

struct PhaseTable {
    int rate;   // 0: free slot
    int up;
    int down;
};

static PhaseTable PhaseTables[PhaseTableSlots];
alignas(64) static float PhaseRows[PhaseTableSlots][MaxPhases * FilterTaps];

int64_t resampledFrames(int64_t inFrames, int rate)
{
    if (rate <= 0 || inFrames <= 0)
        return 0;
    return (inFrames * OutputRate + rate / 2) / rate;
}

int resampleUsesPolyphase(int rate)
{
    if (rate <= 0 || rate >= OutputRate)
        return 0;
    return OutputRate / std::gcd(rate, OutputRate) <= MaxPhases;
}

// The zeroth-order modified Bessel function of the first kind.
static double besselI0(double x)
{
    double sum = 1.0, term = 1.0, q = x * x / 4.0;
    for (int k = 1; k < 60 && term > sum * 1e-17; k++) {
        term *= q / ((double)k * k);
        sum += term;
    }
    return sum;
}

static void buildRows(float* rows, int up)
{
    const double norm = 1.0 / besselI0(KaiserBeta);
    for (int p = 0; p < up; p++) {
        double h[FilterTaps];
        double sum = 0.0;
        for (int k = 0; k < FilterTaps; k++) {
            // Tap k weighs input frame n - FilterHalf + 1 + k, at this
            // distance from the output frame's input time n + p / up.
            double d = (double)p / up + (FilterHalf - 1 - k);
            double sinc = d == 0.0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
            double r = d / FilterHalf;
            double window = r * r < 1.0 ? besselI0(KaiserBeta * std::sqrt(1.0 - r * r)) * norm : 0.0;
            h[k] = sinc * window;
            sum += h[k];
        }
        for (int k = 0; k < FilterTaps; k++)
            rows[p * FilterTaps + k] = (float)(h[k] / sum);
    }
}

// The rows of a rate, computed on its first use; null when the table is full.
static const PhaseTable* phaseTable(int rate, const float** rows)
{
    for (int i = 0; i < PhaseTableSlots; i++) {
        if (PhaseTables[i].rate == rate) {
            *rows = PhaseRows[i];
            return &PhaseTables[i];
        }
        if (PhaseTables[i].rate == 0) {
            int g = std::gcd(rate, OutputRate);
            PhaseTables[i] = PhaseTable{rate, OutputRate / g, rate / g};
            buildRows(PhaseRows[i], PhaseTables[i].up);
            *rows = PhaseRows[i];
            return &PhaseTables[i];
        }
    }
    return nullptr;
}

static inline float sample16(const uint8_t* p)
{
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
}

static inline float sample8(uint8_t v)
{
    return ((int)v - 128) * (1.0f / 128.0f);
}

static float pcmSample(const uint8_t* pcm, int64_t index, int bits)
{
    return bits == 8 ? sample8(pcm[index]) : sample16(pcm + 2 * index);
}

typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int16_t Short8 __attribute__((vector_size(16)));

static inline Float4 load4(const float* p)
{
    Float4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// count 16-bit little-endian samples of src, one after the other, as float.
static void convertRun16(const uint8_t* src, int64_t count, float* dst)
{
    int64_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const Float8 scale = {1.0f / 32768, 1.0f / 32768, 1.0f / 32768, 1.0f / 32768,
                          1.0f / 32768, 1.0f / 32768, 1.0f / 32768, 1.0f / 32768};
    for (; i + 8 <= count; i += 8) {
        Short8 s;
        memcpy(&s, src + 2 * i, sizeof s);
        Float8 f = __builtin_convertvector(s, Float8) * scale;
        memcpy(dst + i, &f, sizeof f);
    }
#endif
    for (; i < count; i++)
        dst[i] = sample16(src + 2 * i);
}

// Channel c of frames [from, from + count) of pcm into dst, as float.
static void convertChannel(const uint8_t* pcm, int64_t from, int64_t count, int channels, int c, int bits, float* dst)
{
    if (bits == 16 && channels == 1) {
        convertRun16(pcm + 2 * from, count, dst);
    } else if (bits == 16) {
        const uint8_t* p = pcm + 2 * (from * channels + c);
        const int stride = 2 * channels;
        for (int64_t i = 0; i < count; i++, p += stride)
            dst[i] = sample16(p);
    } else {
        const uint8_t* p = pcm + from * channels + c;
        for (int64_t i = 0; i < count; i++, p += channels)
            dst[i] = sample8(*p);
    }
}

// Channel c of the input frames [first, first + count) of the repeating
// signal whose one period is the data's inFrames frames.
static void convertWrapped(const uint8_t* pcm, int64_t inFrames, int channels, int c, int bits, int64_t first,
                           int64_t count, float* dst)
{
    int64_t at = (first % inFrames + inFrames) % inFrames;
    while (count > 0) {
        int64_t run = inFrames - at < count ? inFrames - at : count;
        convertChannel(pcm, at, run, channels, c, bits, dst);
        dst += run;
        count -= run;
        at = 0;
    }
}

static inline float dotTaps(const float* x, const float* h)
{
    static_assert(FilterTaps % 8 == 0);
    Float4 a = load4(x) * load4(h);
    Float4 b = load4(x + 4) * load4(h + 4);
    for (int k = 8; k < FilterTaps; k += 8) {
        a += load4(x + k) * load4(h + k);
        b += load4(x + k + 4) * load4(h + k + 4);
    }
    a += b;
    return (a[0] + a[1]) + (a[2] + a[3]);
}

// The input of the filter, one block at a time: BlockFrames frames that the
// filter steps over, and the FilterTaps frames it reaches beyond them. Small
// enough to stay in the cache, and fixed, so a conversion allocates nothing.
static constexpr int BlockFrames = 4096;
alignas(64) static float BlockInput[BlockFrames + FilterTaps];

// Output frames of one channel, written every `stride` floats of out.
static void filterChannel(const uint8_t* pcm, int64_t inFrames, int channels, int c, int bits, const float* rows,
                          int up, int down, int64_t outFrames, float* out, int stride)
{
    // Output frame j lies between input frames n and n + 1, at phase p; its
    // taps start at input frame n - FilterHalf + 1.
    int64_t n = 0;
    int p = 0;
    int64_t j = 0;
    while (j < outFrames) {
        const int64_t first = n - FilterHalf + 1;
        convertWrapped(pcm, inFrames, channels, c, bits, first, BlockFrames + FilterTaps, BlockInput);
        const float* x = BlockInput;
        const float* end = BlockInput + BlockFrames;
        for (; j < outFrames && x < end; j++) {
            out[j * stride] = dotTaps(x, rows + p * FilterTaps);
            // Branch-free: the steps of most ratios follow no short pattern.
            p += down;
            const int wrap = p >= up;
            p -= wrap * up;
            x += wrap;
        }
        n = first + (x - BlockInput) + FilterHalf - 1;
    }
}

static int resamplePolyphase(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out)
{
    const float* rows = nullptr;
    const PhaseTable* table = phaseTable(rate, &rows);
    if (!table)
        return 0;
    const int64_t outFrames = resampledFrames(inFrames, rate);
    for (int c = 0; c < channels; c++)
        filterChannel(pcm, inFrames, channels, c, bits, rows, table->up, table->down, outFrames, out + c, channels);
    return 1;
}

// Context frames on each side: a whole number of output frames long, and long
// enough for the converter's filter; 0 when no such length is reasonable.
static int64_t contextFrames(int rate)
{
    int64_t step = rate / std::gcd(rate, OutputRate);
    if (step > OutputRate)
        return 0;
    int64_t need = 128;
    if (rate > OutputRate)
        need = 128 * (int64_t)rate / OutputRate + 1;
    return (need + step - 1) / step * step;
}

static int resampleOther(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out,
                         int best)
{
    int64_t outFrames = resampledFrames(inFrames, rate);
    int64_t context = contextFrames(rate);
    int64_t extFrames = inFrames + 2 * context;
    float* ext = (float*)malloc(sizeof(float) * extFrames * channels);
    int64_t extOutFrames = resampledFrames(extFrames, rate) + 64;
    float* extOut = (float*)malloc(sizeof(float) * extOutFrames * channels);
    if (!ext || !extOut) {
        free(ext);
        free(extOut);
        return 0;
    }
    for (int64_t f = 0; f < extFrames; f++) {
        int64_t src = ((f - context) % inFrames + inFrames) % inFrames;
        for (int c = 0; c < channels; c++)
            ext[f * channels + c] = pcmSample(pcm, src * channels + c, bits);
    }

    int64_t made = resampleFloatOtherRate(ext, extFrames, extOut, extOutFrames, (double)OutputRate / rate, channels, best);
    free(ext);
    if (made < 0) {
        free(extOut);
        return 0;
    }

    int64_t skip = context * OutputRate / rate;
    int64_t have = made - skip;
    if (have < 0)
        have = 0;
    int64_t copy = have < outFrames ? have : outFrames;
    memcpy(out, extOut + skip * channels, sizeof(float) * copy * channels);
    for (int64_t i = copy * channels; i < outFrames * channels; i++)
        out[i] = 0.0f;
    free(extOut);
    return 1;
}

static bool validInput(int64_t inFrames, int channels, int bits, int rate)
{
    return inFrames > 0 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate > 0;
}

int resampleToOutput(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out)
{
    if (!validInput(inFrames, channels, bits, rate))
        return 0;
    if (rate == OutputRate) {
        convertChannel(pcm, 0, inFrames * channels, 1, 0, bits, out);
        return 1;
    }
    if (resampleUsesPolyphase(rate) && resamplePolyphase(pcm, inFrames, channels, bits, rate, out))
        return 1;
    return resampleOther(pcm, inFrames, channels, bits, rate, out, 0);
}

int resampleWithLibsamplerate(const uint8_t* pcm, int64_t inFrames, int channels, int bits, int rate, float* out,
                              int best)
{
    if (!validInput(inFrames, channels, bits, rate))
        return 0;
    if (rate == OutputRate) {
        convertChannel(pcm, 0, inFrames * channels, 1, 0, bits, out);
        return 1;
    }
    return resampleOther(pcm, inFrames, channels, bits, rate, out, best);
}
