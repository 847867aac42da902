// Speech through the player's screen reader, on the null speech-text layer:
// the same walk through the menu in each of the three outputs. With the
// recordings, the phrases are heard; with the screen reader, the text of
// each goes out in the same order at the moment its recording starts, and
// the recordings play on silently under the music; with both, the texts go
// out and the recordings are heard. The texts are those of the table the
// recordings are made from.
#include "menus/main_menu.h"
#include "platform/speech_text.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "sound/phrase_texts.h"
#include "sound/speech_output.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Said {
    int64_t atMs;
    std::string text;
};

class SpeechOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        useSpeechTextLayer(&NullSpeechText);
    }
    void TearDown() override
    {
        releaseMenuClips();
        removeDir(dir);
    }
    // The walk: the prompt to its end and the first item said by itself;
    // Down; Down again while "test speakers" is still said; Up after "learn
    // game sounds" has ended. Returns when the walk began.
    int64_t walk(const char* setting)
    {
        std::string text = std::string("speech = ") + setting + "\n";
        EXPECT_EQ(0, applySettingsText(text.data(), (long)text.size(), "settings.txt"));
        EXPECT_EQ(1, startHeadlessSound());
        nullSpeechTextClear();
        int64_t start = enterMenuForTest();
        EXPECT_GE(start, 0);
        tickTimes(menuClipPlan(MenuPrompt).ms / 100 + 3);
        advanceMs(menuClipPlan(MenuStartGame).ms + 200);
        routeKeyDown(KeyDown);
        advanceMs(100);
        routeKeyDown(KeyDown);
        advanceMs(menuClipPlan(MenuLearnSounds).ms + 200);
        routeKeyDown(KeyUp);
        advanceMs(menuClipPlan(MenuTestSpeakers).ms + 300);
        end = nowMs();
        return start;
    }
    // Every start of a menu phrase in the capture, in order: two 10 ms
    // windows in which its tone is heard after one in which it was not (a
    // click of a cut-off clip fills one window at most).
    std::vector<Said> heardStarts(int64_t from)
    {
        std::vector<Said> starts;
        for (int position = MenuPrompt; position <= MenuQuit; position++) {
            PlannedClip clip = menuClipPlan(position);
            bool before = false;
            for (int64_t t = from; t + 20 <= end; t += 10) {
                bool now = toneHeard(clip.hz, t, t + 10);
                if (now && !before && toneHeard(clip.hz, t + 10, t + 20))
                    starts.push_back({t, phraseTextOf(MenuClipNames[position])});
                before = now;
            }
        }
        std::sort(starts.begin(), starts.end(), [](const Said& a, const Said& b) { return a.atMs < b.atMs; });
        return starts;
    }
    std::vector<Said> textsSent(bool withCancels)
    {
        std::vector<Said> sent;
        for (int i = 0; i < nullSpeechTextCount(); i++)
            if (withCancels || std::string(nullSpeechTextAt(i)) != "<cancel>")
                sent.push_back({nullSpeechTextTimeAt(i), nullSpeechTextAt(i)});
        return sent;
    }
    std::string dir;
    int64_t end = 0;
};

std::string listed(const std::vector<Said>& said)
{
    std::string s;
    for (const Said& x : said)
        s += std::to_string(x.atMs) + " " + x.text + "\n";
    return s;
}

}  // namespace

TEST_F(SpeechOutputTest, TheScreenReaderGetsEachPhraseAsItsRecordingWouldStart)
{
    int64_t start = walk("recordings");
    std::vector<Said> recorded = heardStarts(start);
    EXPECT_EQ(0, nullSpeechTextCount()) << "the recordings alone send no text";
    ASSERT_EQ(5u, recorded.size()) << listed(recorded);
    releaseMenuClips();
    releaseSoundDevice();

    start = walk("screen-reader");
    EXPECT_EQ(SpeechOutput::ScreenReader, speechOutput());
    std::vector<Said> sent = textsSent(false);
    ASSERT_EQ(recorded.size(), sent.size()) << listed(sent);
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(recorded[i].text, sent[i].text) << i;
        EXPECT_NEAR((double)(recorded[i].atMs - start), (double)(sent[i].atMs - start), 10.0) << sent[i].text;
    }
    // "Test speakers" was cut by the second Down: the screen reader was too.
    std::vector<Said> all = textsSent(true);
    ASSERT_EQ(sent.size() + 1, all.size()) << listed(all);
    EXPECT_EQ("<cancel>", all[3].text) << listed(all);
    EXPECT_EQ("Test speakers", all[2].text);
    // The recordings played silently; the music was heard as always.
    EXPECT_TRUE(heardStarts(start).empty()) << listed(heardStarts(start));
    EXPECT_TRUE(toneHeard(MusicBodyHz, start + 300, end));
}

TEST_F(SpeechOutputTest, BothSendsTheTextsAndPlaysTheRecordings)
{
    int64_t start = walk("both");
    std::vector<Said> heard = heardStarts(start);
    std::vector<Said> sent = textsSent(false);
    ASSERT_EQ(5u, heard.size()) << listed(heard);
    ASSERT_EQ(heard.size(), sent.size()) << listed(sent);
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(heard[i].text, sent[i].text);
        EXPECT_NEAR((double)heard[i].atMs, (double)sent[i].atMs, 10.0) << sent[i].text;
    }
}

TEST_F(SpeechOutputTest, EveryPhraseOfTheTableHasItsText)
{
    // The table the recordings are made from, as built into the program.
    EXPECT_GE(phraseCount(), 61);
    EXPECT_STREQ("Quit", phraseTextOf("menu\\quit.bmc"));
    EXPECT_STREQ("Quit", phraseTextOf("MENU\\Quit.bmc"));
    EXPECT_STREQ("Top ten scores. Use the up and down arrows to hear them.", phraseTextOf("score\\score_arrows.bmc"));
    EXPECT_EQ(nullptr, phraseTextOf("menu\\bgrn.bmc"));
    for (int i = 0; i < phraseCount(); i++) {
        EXPECT_NE('\0', phraseTextAt(i)[0]) << phraseClipAt(i);
        EXPECT_EQ(nullptr, strchr(phraseTextAt(i), '\t')) << phraseClipAt(i);
    }
}

TEST(SpeechOutputLayer, ALayerThatCannotOpenLeavesTheRecordings)
{
    static const SpeechTextLayer Refusing = {
        [](char* why, int whySize) {
            snprintf(why, (size_t)whySize, "no speech here");
            return 0;
        },
        [](const char*) {}, [] {}, [] {}};
    useSpeechTextLayer(&Refusing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SpeechOutput::Recordings, speechOutputSet(SpeechOutput::ScreenReader));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ("brimble: no speech through the screen reader (no speech here); the recordings speak\n", said);
    useSpeechTextLayer(nullptr);
}
