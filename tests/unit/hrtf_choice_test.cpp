// The speaker test with the player's HRTF choice: no HRTF (each word panned
// by its direction, the same level difference at every frequency), another
// set of their own (a small hand-made table whose filters put everything
// 12 dB to the left), and a bad file (one line on standard error, then the
// built-in set, heard exactly as without the setting).
#include "menus/main_menu.h"
#include "platform/hrtf.h"
#include "platform/hrtf_table.h"
#include "platform/mixer.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "sound/hrtf_choice.h"
#include "sound/speaker_test.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Clear of the menu's tones, as in the speaker test's own tests.
constexpr double CombHz[] = {1500, 3200, 4500, 5600, 6400, 8000, 10000};

void writeCombClips()
{
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        PlannedClip plan = speakerClipPlan(i);
        std::vector<uint8_t> samples;
        int frames = 22050 * plan.ms / 1000;
        for (int f = 0; f < frames; f++) {
            double v = PlanAmplitude * std::sin(2 * M_PI * plan.hz * f / 22050.0);
            for (double hz : CombHz)
                v += 0.04 * std::sin(2 * M_PI * hz * f / 22050.0 + hz);
            int16_t s16 = (int16_t)std::lround(v * 32767);
            samples.push_back((uint8_t)(s16 & 0xFF));
            samples.push_back((uint8_t)((s16 >> 8) & 0xFF));
        }
        writeClipFile(plan.name, makeWave(samples, 1, 22050, 16));
    }
}

// A table of four directions around and one elevation whose every filter
// is a single tap: left ear gain left, right ear gain right.
void writeFlatTable(const std::string& path, double left, double right)
{
    const int azimuths = 4, elevations = 1;
    std::vector<uint8_t> body;
    for (int d = 0; d < azimuths * elevations; d++)
        for (double gain : {left, right})
            for (int j = 0; j < MixerFilterTaps; j++) {
                int16_t s = j == 0 ? (int16_t)std::lround(gain * 32768.0) : 0;
                body.push_back((uint8_t)(s & 0xFF));
                body.push_back((uint8_t)((uint16_t)s >> 8));
            }
    uint8_t head[HrtfTableHeaderBytes] = {};
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            head[at + i] = (uint8_t)(v >> (8 * i));
    };
    memcpy(head, HrtfTableMagic, sizeof HrtfTableMagic);
    put(8, HrtfTableVersion);
    put(12, 48000);
    put(16, MixerFilterTaps);
    put(20, azimuths);
    put(24, 0);
    put(28, 100);
    put(32, elevations);
    float scale = 1.0f / 32768.0f;
    memcpy(head + 36, &scale, 4);
    put(40, hrtfTableCheck(body.data(), (int64_t)body.size()));
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)head, sizeof head);
    out.write((const char*)body.data(), (std::streamsize)body.size());
}

class HrtfChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempGameDir(); }
    void TearDown() override
    {
        releaseMenuClips();
        removeDir(dir);
    }
    // The settings text applied, then the speaker test from the menu; for
    // each word, its left-minus-right level at each comb tone. What the
    // settings said on standard error goes to said.
    std::vector<std::vector<double>> run(const std::string& settings, std::string* said = nullptr)
    {
        testing::internal::CaptureStderr();
        applySettingsText(settings.data(), (long)settings.size(), "settings.txt");
        std::vector<std::vector<double>> words;
        EXPECT_EQ(1, startHeadlessSound());
        writeCombClips();
        EXPECT_GE(enterMenuForTest(), 0);
        walkMenuTo(MenuTestSpeakers);
        int64_t t = nowMs();
        EXPECT_EQ(1, routeKeyDown(KeyEnter));
        std::string text = testing::internal::GetCapturedStderr();
        if (said)
            *said = text;
        for (int i = 0; i < SpeakerTestClipCount; i++) {
            PlannedClip clip = speakerClipPlan(i);
            std::vector<double> difference;
            for (double hz : CombHz)
                difference.push_back(toneDb(hz, t + 50, t + clip.ms - 50, 0) -
                                     toneDb(hz, t + 50, t + clip.ms - 50, 1));
            words.push_back(difference);
            t += clip.ms + SpeakerTestPauseMs;
        }
        releaseMenuClips();
        releaseSoundDevice();
        return words;
    }
    std::string dir;
};

// The plain pan of a direction (x, z) on the horizontal plane, left minus
// right in dB: full level on the near side, the far side by the sine law.
double plainPanDb(double x, double z)
{
    double side = x / std::sqrt(x * x + z * z);
    double angle = (side + 1.0) * M_PI / 4.0;
    double left = std::fmin(1.0, M_SQRT2 * std::cos(angle));
    double right = std::fmin(1.0, M_SQRT2 * std::sin(angle));
    return 20.0 * std::log10(left / right);
}

}  // namespace

TEST_F(HrtfChoiceTest, NoneIsPlainPanningTheSameAtEveryFrequency)
{
    std::vector<std::vector<double>> builtin = run("");
    std::vector<std::vector<double>> none = run("hrtf = none\n");
    EXPECT_EQ(HrtfChoice::None, hrtfChoice());
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        const SpeakerTestPlace& p = SpeakerTestPlaces[i];
        double spreadBuiltin = 0.0;
        for (size_t k = 0; k < none[(size_t)i].size(); k++) {
            EXPECT_NEAR(plainPanDb(p.x, p.z), none[(size_t)i][k], 0.1) << p.file << " at " << CombHz[k] << " Hz";
            spreadBuiltin = std::max(spreadBuiltin, std::fabs(builtin[(size_t)i][k] - builtin[(size_t)i][0]));
        }
        // The built-in set colours each word differently across the comb.
        EXPECT_GT(spreadBuiltin, 3.0) << p.file;
    }
}

TEST_F(HrtfChoiceTest, AnotherSetOfThePlayersIsTheOneHeard)
{
    const std::string table = dir + "/mine.hrtf";
    writeFlatTable(table, 0.5, 0.125);
    std::string said;
    std::vector<std::vector<double>> mine = run("hrtf = " + table + "\n", &said);
    EXPECT_EQ("", said);
    EXPECT_EQ(HrtfChoice::File, hrtfChoice());
    // Every word 12 dB to the left, even those placed on the right.
    for (int i = 0; i < SpeakerTestClipCount; i++)
        for (size_t k = 0; k < mine[(size_t)i].size(); k++)
            EXPECT_NEAR(20.0 * std::log10(0.5 / 0.125), mine[(size_t)i][k], 0.2)
                << SpeakerTestPlaces[i].file << " at " << CombHz[k] << " Hz";
}

TEST_F(HrtfChoiceTest, ABadFileIsOneLineAndTheBuiltInSet)
{
    std::vector<std::vector<double>> builtin = run("");
    const struct {
        const char* name;
        const char* content;   // null: no file at all
    } cases[] = {{"missing.hrtf", nullptr}, {"damaged.hrtf", "BRIMHRTF and nothing else"},
                 {"bad.sofa", "not a SOFA file"}};
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.content)
            std::ofstream(path) << c.content;
        std::string said;
        std::vector<std::vector<double>> got = run("hrtf = " + path + "\n", &said);
        int lines = 0;
        for (char ch : said)
            lines += ch == '\n';
        EXPECT_EQ(1, lines) << c.name << ": " << said;
        EXPECT_NE(std::string::npos, said.find(path)) << said;
        EXPECT_NE(std::string::npos, said.find("the built-in set is used")) << said;
        EXPECT_EQ(HrtfChoice::Builtin, hrtfChoice()) << c.name;
        for (int i = 0; i < SpeakerTestClipCount; i++)
            for (size_t k = 0; k < got[(size_t)i].size(); k++)
                EXPECT_NEAR(builtin[(size_t)i][k], got[(size_t)i][k], 0.05) << c.name;
    }
}
