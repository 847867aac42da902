// brimble-pictures: draws the splash picture and the icons.
//
//   brimble-pictures OUT_DIR
//   brimble-pictures --icon-png SIZE OUT.png
//
// Writes OUT_DIR/splash.bmp (215 x 228), OUT_DIR/icon16.bmp and
// OUT_DIR/icon32.bmp: 24-bit, uncompressed, bottom-up BMP files, drawn from
// fixed shapes, so every run writes the same bytes. With --icon-png, the
// icon drawn at SIZE x SIZE as an RGB PNG file, compressed through zlib at
// its best level (zlib's output for one input and level is fixed, so the
// bytes stay the same from run to run), for the desktop's icon theme.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

struct Colour {
    uint8_t r, g, b;
};

struct Picture {
    int width, height;
    std::vector<Colour> pixels;  // top row first
    Picture(int w, int h, Colour fill) : width(w), height(h), pixels((size_t)(w * h), fill) {}
    void set(int x, int y, Colour c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[(size_t)(y * width + x)] = c;
    }
};

static const Colour Night = {8, 10, 40};
static const Colour Lane = {70, 80, 150};
static const Colour Ball = {255, 210, 0};
static const Colour Shine = {255, 250, 200};
static const Colour Letter = {255, 255, 255};
static const Colour Shadow = {200, 40, 40};

static void fillRect(Picture& p, int x0, int y0, int w, int h, Colour c)
{
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            p.set(x, y, c);
}

// A ball with a highlight, centre (cx, cy), radius r; sampled 4 x 4 per pixel.
static void drawBall(Picture& p, double cx, double cy, double r)
{
    for (int y = (int)(cy - r) - 1; y <= (int)(cy + r) + 1; y++)
        for (int x = (int)(cx - r) - 1; x <= (int)(cx + r) + 1; x++) {
            int inside = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    inside += dx * dx + dy * dy <= r * r;
                }
            if (inside >= 8) {
                double hx = x + 0.5 - (cx - r * 0.35), hy = y + 0.5 - (cy - r * 0.35);
                p.set(x, y, hx * hx + hy * hy < r * r * 0.12 ? Shine : Ball);
            }
        }
}

// Capital letters on a 5 x 7 grid, top row first, high bit on the left.
struct Glyph {
    char letter;
    uint8_t rows[7];
};

static const Glyph Glyphs[] = {
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
};

static void drawText(Picture& p, const char* text, int x, int y, int scale, Colour c)
{
    for (; *text; text++, x += 6 * scale)
        for (const Glyph& g : Glyphs)
            if (g.letter == *text)
                for (int row = 0; row < 7; row++)
                    for (int col = 0; col < 5; col++)
                        if (g.rows[row] & (0x10 >> col))
                            fillRect(p, x + col * scale, y + row * scale, scale, scale, c);
}

static Picture splash()
{
    Picture p(215, 228, Night);
    // Eleven lanes fanning out from the far end towards the player.
    for (int lane = 0; lane < 11; lane++) {
        double farX = 107.5 + (lane - 5) * 6.0, nearX = 107.5 + (lane - 5) * 19.0;
        for (int y = 70; y < 228; y++) {
            double f = (y - 70) / 158.0;
            p.set((int)std::lround(farX + (nearX - farX) * f), y, Lane);
        }
    }
    // A few balls on their way in, larger as they come closer.
    const double balls[4][2] = {{2, 0.25}, {8, 0.45}, {4, 0.7}, {6, 0.92}};
    for (const auto& b : balls) {
        double f = b[1];
        double x = 107.5 + (b[0] - 5) * (6.0 + 13.0 * f);
        drawBall(p, x, 70 + 158 * f, 3 + 9 * f);
    }
    // The name: 7 letters of 6 x 5 = 30 pixels less the last gap: 205 wide.
    drawText(p, "BRIMBLE", 7 + 2, 18 + 2, 5, Shadow);
    drawText(p, "BRIMBLE", 7, 18, 5, Letter);
    return p;
}

static Picture icon(int size)
{
    Picture p(size, size, Night);
    double s = size / 16.0;
    for (int lane = -1; lane <= 1; lane++)
        for (int y = 0; y < size; y++)
            p.set((int)std::lround(size / 2.0 - 0.5 + lane * 5 * s), y, Lane);
    drawBall(p, size / 2.0, size / 2.0, 5.2 * s);
    return p;
}

static void put(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

static bool writeBytes(const std::string& path, const std::vector<uint8_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "brimble-pictures: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return (std::fclose(f) == 0) && ok;
}

static bool writeBmp(const std::string& path, const Picture& p)
{
    uint32_t rowBytes = (uint32_t)((p.width * 3 + 3) & ~3);
    uint32_t imageBytes = rowBytes * (uint32_t)p.height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put(out, 54 + imageBytes, 4);
    put(out, 0, 4);
    put(out, 54, 4);
    put(out, 40, 4);  // BITMAPINFOHEADER
    put(out, (uint32_t)p.width, 4);
    put(out, (uint32_t)p.height, 4);  // positive: bottom row first
    put(out, 1, 2);
    put(out, 24, 2);
    put(out, 0, 4);  // uncompressed
    put(out, imageBytes, 4);
    put(out, 2835, 4);  // 72 dots an inch
    put(out, 2835, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    for (int y = p.height - 1; y >= 0; y--) {
        for (int x = 0; x < p.width; x++) {
            Colour c = p.pixels[(size_t)(y * p.width + x)];
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        while ((out.size() - 54) % 4 != 0)
            out.push_back(0);
    }
    return writeBytes(path, out);
}

static void putBig(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        out.push_back((uint8_t)(v >> (8 * i)));
}

static void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBig(out, (uint32_t)data.size());
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

static bool writePng(const std::string& path, const Picture& p)
{
    // The rows, each led by filter type 0 (none: the icon's flat areas
    // compress well as they are), in one zlib stream.
    std::vector<uint8_t> raw;
    for (int y = 0; y < p.height; y++) {
        raw.push_back(0);
        for (int x = 0; x < p.width; x++) {
            Colour c = p.pixels[(size_t)(y * p.width + x)];
            raw.insert(raw.end(), {c.r, c.g, c.b});
        }
    }
    uLongf size = compressBound((uLong)raw.size());
    std::vector<uint8_t> z(size);
    if (compress2(z.data(), &size, raw.data(), (uLong)raw.size(), Z_BEST_COMPRESSION) != Z_OK) {
        std::fprintf(stderr, "brimble-pictures: zlib could not compress %s\n", path.c_str());
        return false;
    }
    z.resize(size);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig(header, (uint32_t)p.width);
    putBig(header, (uint32_t)p.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return writeBytes(path, out);
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--icon-png") {
        int size = std::atoi(argv[2]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "brimble-pictures: icon size %s is not 16 to 1024\n", argv[2]);
            return 2;
        }
        return writePng(argv[3], icon(size)) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: brimble-pictures OUT_DIR\n       brimble-pictures --icon-png SIZE OUT.png\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = writeBmp(dir + "/splash.bmp", splash()) && writeBmp(dir + "/icon16.bmp", icon(16)) &&
              writeBmp(dir + "/icon32.bmp", icon(32));
    return ok ? 0 : 1;
}
