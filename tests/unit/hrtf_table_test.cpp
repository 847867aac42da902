// The game's own HRTF table as the build makes it, and every way a damaged
// or foreign file in its place is refused (the voices are then panned).
#include "platform/failure.h"
#include "platform/hrtf.h"
#include "platform/hrtf_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string BuiltTable = std::string(BRIMBLE_GAME_DIR) + "/hrtf/default.hrtf";

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

double energy(const float* f)
{
    double e = 0;
    for (int j = 0; j < MixerFilterTaps; j++)
        e += (double)f[j] * f[j];
    return e;
}

TEST(HrtfTable, TheBuiltTableReadsAndPlacesSoundsOnTheirSide)
{
    ASSERT_EQ(hrtfTableOpen(BuiltTable.c_str()), 1) << failureReason();
    float left[MixerFilterTaps], right[MixerFilterTaps];
    const struct {
        float x, y, z;
        int louder;   // 0 left, 1 right, -1 about even
    } rows[] = {{-1, 0, 5, 0}, {1, 0, 5, 1}, {-8, 0, -5, 0}, {8, 0, -5, 1}, {0, 0, 5, -1}, {0, 0, 0, -1}, {0, 5, 0, -1}};
    for (const auto& r : rows) {
        hrtfTableFilters(r.x, r.y, r.z, left, right);
        double l = 10 * std::log10(energy(left)), rr = 10 * std::log10(energy(right));
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(rr));
        if (r.louder == 0)
            EXPECT_GT(l - rr, 2.0) << r.x << " " << r.z;
        else if (r.louder == 1)
            EXPECT_GT(rr - l, 2.0) << r.x << " " << r.z;
        else
            EXPECT_NEAR(l, rr, 1.5) << r.x << " " << r.y << " " << r.z;
    }
    hrtfTableClose();
    EXPECT_FALSE(hrtfTableLoaded());
}

TEST(HrtfTable, DamagedOrForeignFilesAreRefused)
{
    std::string dir = makeTempGameDir();
    std::vector<uint8_t> good = readAll(BuiltTable);
    ASSERT_GT(good.size(), (size_t)HrtfTableHeaderBytes);
    enum Change { AddOne, SetByte, CutTo, AppendOne };
    const struct {
        const char* what;
        Change change;
        size_t at;        // the byte changed, or the length cut to
        uint8_t value;    // for SetByte
    } rows[] = {
        {"another magic", AddOne, 0, 0},           {"another version", AddOne, 8, 0},
        {"another rate", AddOne, 12, 0},           {"another filter length", AddOne, 16, 0},
        {"no azimuths", SetByte, 20, 0},           {"another grid than its length", SetByte, 20, 71},
        {"an elevation out of range", SetByte, 25, 0x40}, {"a negative sample scale", SetByte, 39, 0xBF},
        {"a sample damaged", AddOne, 5000, 0},     {"cut in the header", CutTo, 30, 0},
        {"cut in the filters", CutTo, 100000, 0},  {"longer than its grid", AppendOne, 0, 0},
        {"empty", CutTo, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> bad = good;
        switch (r.change) {
        case AddOne: bad[r.at]++; break;
        case SetByte: bad[r.at] = r.value; break;
        case CutTo: bad.resize(r.at); break;
        case AppendOne: bad.push_back(0); break;
        }
        std::string path = dir + "/bad.hrtf";
        writeAll(path, bad);
        failureClear();
        EXPECT_EQ(hrtfTableOpen(path.c_str()), 0);
        EXPECT_FALSE(hrtfTableLoaded());
        EXPECT_NE(std::string(failureReason()), "");
    }
    // A folder or nothing at all in its place.
    EXPECT_EQ(hrtfTableOpen(dir.c_str()), 0);
    EXPECT_EQ(hrtfTableOpen((dir + "/none.hrtf").c_str()), 0);
    removeDir(dir);
}

// A table named in place of the set is what the 3D voices then play with.
TEST(HrtfTable, ATableNamedAsTheSetIsUsed)
{
    hrtfSetPath(BuiltTable.c_str());
    ASSERT_TRUE(hrtfLoad());
    float viaSet[MixerFilterTaps], viaSetR[MixerFilterTaps], direct[MixerFilterTaps], directR[MixerFilterTaps];
    hrtfFilters(-1, 0, 5, viaSet, viaSetR);
    hrtfUnload();
    ASSERT_EQ(hrtfTableOpen(BuiltTable.c_str()), 1);
    hrtfTableFilters(-1, 0, 5, direct, directR);
    hrtfTableClose();
    EXPECT_EQ(0, memcmp(viaSet, direct, sizeof direct));
    EXPECT_EQ(0, memcmp(viaSetR, directR, sizeof directR));
    hrtfSetPath(nullptr);
}

}  // namespace
