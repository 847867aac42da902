// What the player hears where speech and music meet, measured on the built
// recordings as the game's own modes play them through its sound device on
// the virtual output: how far the speech stands above the menu music in each
// mode, how loud the speaker test's placed words are beside plain speech, and
// how fast the intro speaks.
//
// The speech of a scene is told from its music by playing the scene once and
// then the music alone from the same start, and taking the difference.
// Figures are printed and recorded as test properties.
#include "menus/intro.h"
#include "menus/main_menu.h"
#include "platform/audio_output.h"
#include "platform/hrtf.h"
#include "scores/best_scores.h"
#include "scores/send_score.h"
#include "shell/game_directory.h"
#include "shell/modes.h"
#include "match/match.h"
#include "sound/clips.h"
#include "sound/speaker_test.h"
#include "speech/number_bank.h"
#include "support/menus_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string BuiltGameDir = BRIMBLE_GAME_DIR;
const std::string SourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path().string();

// Speech must stand this far above the music wherever both are heard.
constexpr double SpeechOverMusicDb = 20.0;
// The music stays audible: no further below the speech than this.
constexpr double MusicBelowSpeechAtMostDb = 30.0;
constexpr double IntroLongestS = 20.0;
constexpr double IntroFastestWordsPerMinute = 160.0;

using Stereo = std::vector<float>;  // interleaved, OutputRate

// The capture between two virtual times.
Stereo captured(int64_t fromMs, int64_t toMs)
{
    const std::vector<float>& cap = virtualOutputCapture();
    int64_t origin = (int64_t)virtualOutputFirstFrame();
    int64_t a = std::max<int64_t>(0, fromMs * OutputFramesPerMs - origin);
    int64_t b = std::min<int64_t>((int64_t)cap.size() / 2, toMs * OutputFramesPerMs - origin);
    if (b <= a)
        return {};
    return Stereo(cap.begin() + 2 * a, cap.begin() + 2 * b);
}

double dbOfPower(double p) { return p > 1e-20 ? 10 * std::log10(p) : -200.0; }

// Mean power of both channels over frames [from, to), in dB.
double levelDb(const Stereo& s, size_t from, size_t to)
{
    to = std::min(to, s.size() / 2);
    if (to <= from)
        return -200.0;
    double sum = 0;
    for (size_t i = 2 * from; i < 2 * to; i++)
        sum += (double)s[i] * s[i];
    return dbOfPower(sum / (double)(2 * (to - from)));
}

struct Span {
    size_t from, to;  // frames
    double seconds() const { return (double)(to - from) / OutputRate; }
};

// The stretches where something is heard: 10 ms windows above -50 dBFS,
// with gaps shorter than 250 ms joined (the words of one sentence), and
// stretches shorter than 100 ms dropped.
std::vector<Span> heardSpans(const Stereo& s)
{
    const size_t window = (size_t)OutputFramesPerMs * 10;
    const size_t joinGap = window * 25, shortest = window * 10;
    std::vector<Span> spans;
    size_t frames = s.size() / 2;
    for (size_t w = 0; w + window <= frames; w += window) {
        if (levelDb(s, w, w + window) < -50.0)
            continue;
        if (!spans.empty() && w <= spans.back().to + joinGap)
            spans.back().to = w + window;
        else
            spans.push_back({w, w + window});
    }
    std::vector<Span> kept;
    for (const Span& sp : spans)
        if (sp.to - sp.from >= shortest)
            kept.push_back(sp);
    return kept;
}

struct Utterance {
    double seconds, speechDb, musicDb;
    double leastWindowDistance;  // over its half-second stretches of full speech
    double distance() const { return speechDb - musicDb; }
};

// The least distance between speech and music over the half-second windows
// (a quarter second apart) of a span in which the speech is within 6 dB of
// its level over the whole span: the music's louder bars under a word.
double leastWindowDistanceDb(const Stereo& speech, const Stereo& music, const Span& sp)
{
    const size_t window = (size_t)OutputFramesPerMs * 500, hop = window / 2;
    double whole = levelDb(speech, sp.from, sp.to);
    double least = whole - levelDb(music, sp.from, sp.to);
    for (size_t w = sp.from; w + window <= sp.to; w += hop) {
        double s = levelDb(speech, w, w + window);
        if (s >= whole - 6.0)
            least = std::min(least, s - levelDb(music, w, w + window));
    }
    return least;
}

// A scene of the game over its menu music, heard as the player hears it
// and split into its speech and its music.
struct Scene {
    Stereo speech, music;
    std::vector<Utterance> utterances;
};

void stopAll()
{
    stopMenuClips();
    stopMenuMusic();
    for (int i = 0; i < NumberBankSize; i++)
        stopClip(NumberBank[i]);
    advanceMs(200);
}

template <class Play>
Scene listen(Play play)
{
    stopAll();
    int64_t t0 = nowMs();
    GameMode = ModeMenu;
    loopClip(MenuClips[MenuMusic], 0, 0);
    play();
    int64_t t1 = nowMs();
    Stereo both = captured(t0, t1);
    stopAll();
    // The music alone, from the same start, for as long.
    int64_t t2 = nowMs();
    loopClip(MenuClips[MenuMusic], 0, 0);
    advanceMs((int)(t1 - t0));
    Scene scene;
    scene.music = captured(t2, t2 + (t1 - t0));
    stopAll();
    scene.speech = both;
    for (size_t i = 0; i < both.size() && i < scene.music.size(); i++)
        scene.speech[i] -= scene.music[i];
    for (const Span& sp : heardSpans(scene.speech))
        scene.utterances.push_back({sp.seconds(), levelDb(scene.speech, sp.from, sp.to),
                                    levelDb(scene.music, sp.from, sp.to),
                                    leastWindowDistanceDb(scene.speech, scene.music, sp)});
    return scene;
}

// Advances in ticks until the mode is back in the menu and nothing of the
// menu is being said.
void tickUntilMenuQuiet(int most)
{
    for (int i = 0; i < most; i++) {
        if (GameMode == ModeMenu && !clipIsPlaying(MenuClips[MenuIndex]) && !clipIsPlaying(MenuClips[MenuPrompt]))
            break;
        tickOnce();
    }
    advanceMs(400);
}

void pressAndHear(int vk, int mostTicks = 100)
{
    routeKeyDown(vk);
    tickUntilMenuQuiet(mostTicks);
}

// The best-score list is said entry by entry: each one's words, then the pause.
void hearBestScores(int entries)
{
    routeKeyDown(KeyEnter);
    for (int e = 0; e <= entries; e++) {
        for (int i = 0; i < 60 && ActiveFlag == 1; i++)
            tickOnce();
        advanceMs(300);
        if (e < entries)
            routeKeyDown(KeyDown);
    }
    routeKeyDown(KeyEsc);
    tickUntilMenuQuiet(40);
}

void report(const char* mode, const Scene& scene)
{
    double least = 1e9, leastWindow = 1e9;
    for (const Utterance& u : scene.utterances) {
        least = std::min(least, u.distance());
        leastWindow = std::min(leastWindow, u.leastWindowDistance);
    }
    std::printf("%-14s %2zu utterances, speech over music at least %.1f dB (%.1f dB in half-second windows)\n",
                mode, scene.utterances.size(), least, leastWindow);
    for (const Utterance& u : scene.utterances)
        std::printf("    %5.2f s  speech %6.1f dBFS  music %6.1f dBFS  %5.1f dB apart, %5.1f dB at least\n",
                    u.seconds, u.speechDb, u.musicDb, u.distance(), u.leastWindowDistance);
    ::testing::Test::RecordProperty(std::string(mode) + "_least_speech_over_music_db", std::to_string(least));
}

void expectSpeechOverMusic(const char* mode, const Scene& scene, size_t fewestUtterances)
{
    report(mode, scene);
    EXPECT_GE(scene.utterances.size(), fewestUtterances) << mode;
    for (const Utterance& u : scene.utterances) {
        EXPECT_GE(u.distance(), SpeechOverMusicDb) << mode << ": speech " << u.speechDb << " dBFS over music "
                                                   << u.musicDb << " dBFS";
        EXPECT_GE(u.leastWindowDistance, SpeechOverMusicDb) << mode << ": under a louder bar of the music";
        EXPECT_LE(u.distance(), MusicBelowSpeechAtMostDb) << mode << ": the music is still heard";
    }
}

// Plays a clip once from now and returns what was heard until it ended.
Stereo playedOnce(SoundClip clip)
{
    int64_t t0 = nowMs();
    playClip(clip, 0, 0);
    while (clipIsPlaying(clip))
        advanceMs(10);
    advanceMs(50);
    return captured(t0, nowMs());
}

// The level of what is heard in s, from its first sound to its last.
double heardLevelDb(const Stereo& s, const char* name)
{
    std::vector<Span> spans = heardSpans(s);
    EXPECT_FALSE(spans.empty()) << name;
    return spans.empty() ? -200.0 : levelDb(s, spans.front().from, spans.back().to);
}

// The level of a clip played plainly (centre, full level), with nothing else.
double plainLevelDb(const char* name)
{
    SoundClip clip = loadClip(name);
    EXPECT_NE(nullptr, clip) << name;
    Stereo s = playedOnce(clip);
    releaseClip(clip);
    return heardLevelDb(s, name);
}

// The same clip as a 3D clip inside its minimum distance, at (x, y, z).
Stereo placed(const char* name, float x, float y, float z)
{
    SoundClip clip = load3dClip(name);
    Clip3dControl control = get3dControl(clip);
    EXPECT_NE(nullptr, control) << name;
    set3dMinDistance(control, 10.0f);
    set3dPosition(control, x, y, z);
    advanceMs(20);
    Stereo s = playedOnce(clip);
    release3dControl(control);
    releaseClip(clip);
    return s;
}

double placedLevelDb(const char* name, float x, float y, float z)
{
    return heardLevelDb(placed(name, x, y, z), name);
}

// Level of one channel in the octave band around hz (a band-pass biquad).
double bandDb(const Stereo& s, int channel, double hz)
{
    double w = 2 * M_PI * hz / OutputRate, q = std::sqrt(2.0);
    double alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, sum = 0;
    size_t frames = s.size() / 2;
    for (size_t i = 0; i < frames; i++) {
        double x = s[2 * i + (size_t)channel];
        double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sum += y * y;
    }
    return dbOfPower(sum / (double)std::max<size_t>(frames, 1));
}

std::string phraseText(const std::string& clip)
{
    std::ifstream in(SourceDir + "/tools/speech/phrases.tsv");
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos && line.substr(0, tab) == clip) {
            std::string rest = line.substr(tab + 1);
            return rest.substr(0, rest.find('\t'));
        }
    }
    return "";
}

class Listening : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The built recordings, in a game directory of the test's own, so
        // that its best-score file is the test's.
        dir = makeTempGameDir();
        for (const char* folder : {"score", "game", "level1", "menu", "learn", "TestSpk", "hrtf"})
            fs::create_directory_symlink(BuiltGameDir + "/" + folder, dir + "/" + folder);
        writeGameFile("best.dat", {});
        ASSERT_EQ(1, startHeadlessSound());
        ASSERT_EQ(1, loadMenuClips());
        ASSERT_EQ(1, loadNumberBank());
        StraightArrows = 1;
        ActiveFlag = 0;
        MenuIndex = MenuStartGame;
    }
    void TearDown() override
    {
        stopAll();
        releaseSendClips();
        releaseNumberBank();
        releaseMenuClips();
        removeDir(dir);
    }
    std::string dir;
};

}  // namespace

TEST_F(Listening, SpeechStandsWellAboveTheMenuMusicInEveryMode)
{
    Scene menu = listen([] {
        ActiveFlag = 1;
        startMenu();
        tickUntilMenuQuiet(200);
        for (int i = 0; i < 7; i++)
            pressAndHear(KeyDown);
    });
    expectSpeechOverMusic("menu", menu, 8);

    MatchScore = 1340;
    Scene finalScore = listen([] {
        MenuIndex = MenuFinalScore;
        pressAndHear(KeyEnter, 200);
    });
    expectSpeechOverMusic("final-score", finalScore, 2);

    ScoreTable[0] = 1340;
    ScoreTable[1] = 940;
    ScoreTable[2] = 330;
    ScoreTable[3] = 40;
    ScoreTable[4] = 7;
    for (int i = 5; i < ScoreSlots; i++)
        ScoreTable[i] = EmptyScoreSlot;
    LastScoreIndex = 4;
    saveScoreTable();
    Scene best = listen([] {
        MenuIndex = MenuViewTop10;
        hearBestScores(5);
    });
    expectSpeechOverMusic("best-scores", best, 6);

    Scene send = listen([] {
        MenuIndex = MenuSendScore;
        routeKeyDown(KeyEnter);
        for (int i = 0; i < 200 && clipIsPlaying(SendClips[0]); i++)
            advanceMs(10);
        advanceMs(400);
        pressAndHear(KeyY);  // no config.dat: the player is asked to write it first
    });
    expectSpeechOverMusic("send-score", send, 1);
}

TEST_F(Listening, SpeakerTestWordsAreAsLoudAsTheOtherSpeech)
{
    Scene menu = listen([] {
        for (int i = 0; i < 7; i++)
            pressAndHear(KeyDown);
    });
    std::vector<double> items;
    for (const Utterance& u : menu.utterances)
        items.push_back(u.speechDb);
    ASSERT_GE(items.size(), 7u);
    std::sort(items.begin(), items.end());
    double otherSpeech = items[items.size() / 2];

    Scene test = listen([] {
        MenuIndex = MenuTestSpeakers;
        pressAndHear(KeyEnter);
    });
    expectSpeechOverMusic("speaker-test", test, 5);
    ASSERT_GE(test.utterances.size(), 4u);
    const char* words[4] = {"TestSpk\\f_left.bmc", "TestSpk\\f_right.bmc", "TestSpk\\f_left1.bmc",
                            "TestSpk\\f_right1.bmc"};
    std::printf("menu items (median) %.1f dBFS\n", otherSpeech);
    for (int i = 0; i < 4; i++) {
        double heard = test.utterances[(size_t)i].speechDb;
        double plain = plainLevelDb(words[i]);
        std::printf("%-22s placed %6.1f dBFS  plain %6.1f dBFS  (%+.1f dB; %+.1f dB against the menu items)\n",
                    words[i], heard, plain, heard - plain, heard - otherSpeech);
        RecordProperty(std::string("placed_minus_plain_db_") + std::to_string(i), std::to_string(heard - plain));
        EXPECT_NEAR(plain, heard, 2.0) << words[i];
        EXPECT_NEAR(otherSpeech, heard, 2.0) << words[i] << " against the menu items";
    }
}

TEST_F(Listening, SpeechStraightAheadIsAsLoudAsPlainSpeech)
{
    for (const char* name : {"menu\\arrows.bmc", "TestSpk\\f_left.bmc", "score\\say_final_score.bmc"}) {
        double plain = plainLevelDb(name);
        double ahead = placedLevelDb(name, 0.0f, 0.0f, 5.0f);
        std::printf("%-28s ahead %6.2f dBFS  plain %6.2f dBFS  (%+.2f dB)\n", name, ahead, plain, ahead - plain);
        EXPECT_NEAR(plain, ahead, 1.0) << name;
    }
}

// The largest difference, by octave band and ear, between two renderings.
double largestBandDifferenceDb(const Stereo& a, const Stereo& b, const char* what)
{
    const double bands[] = {500, 1000, 2000, 4000, 8000};
    double largest = 0;
    std::printf("%s, by octave band (left/right ear):", what);
    for (double hz : bands) {
        double d[2];
        for (int ear = 0; ear < 2; ear++) {
            d[ear] = bandDb(a, ear, hz) - bandDb(b, ear, hz);
            largest = std::max(largest, std::fabs(d[ear]));
        }
        std::printf(" %.0f Hz %+.1f/%+.1f", hz, d[0], d[1]);
    }
    std::printf("\n");
    return largest;
}

TEST_F(Listening, FrontAndRearStillSoundDifferent)
{
    const char* word = "TestSpk\\f_left.bmc";
    // Mirror images front to back have the same difference between the
    // ears, so only the filters' colour tells them apart.
    for (float x : {-1.0f, 1.0f}) {
        double largest = largestBandDifferenceDb(placed(word, x, 0.0f, 5.0f), placed(word, x, 0.0f, -5.0f),
                                                 x < 0 ? "front minus rear at x -1" : "front minus rear at x +1");
        RecordProperty(std::string("mirror_front_rear_db_") + (x < 0 ? "left" : "right"), std::to_string(largest));
        EXPECT_GE(largest, 1.5) << "front and rear at x " << x;
    }
    // The speaker test's own front and rear places on each side.
    for (int side = 0; side < 2; side++) {
        float s = side == 0 ? -1.0f : 1.0f;
        double largest = largestBandDifferenceDb(placed(word, s, 0.0f, 5.0f), placed(word, 8 * s, 0.0f, -5.0f),
                                                 side == 0 ? "front left minus rear left" : "front right minus rear right");
        EXPECT_GE(largest, 6.0) << "the speaker test's front and rear, side " << side;
    }
}

// The game's own table, which the systems without a SOFA reader use, sounds
// as the SOFA set it was made from: the speaker test's four words in their
// places, band by band in each ear.
TEST_F(Listening, TheGameTableSoundsAsTheSofaSet)
{
    const std::string table = dir + "/hrtf/default.hrtf";
    for (const SpeakerTestPlace& place : SpeakerTestPlaces) {
        hrtfSetPath(nullptr);
        Stereo fromSet = placed(place.file, place.x, place.y, place.z);
        ASSERT_TRUE(hrtfLoaded());
        hrtfSetPath(table.c_str());
        Stereo fromTable = placed(place.file, place.x, place.y, place.z);
        ASSERT_TRUE(hrtfLoaded()) << table;
        std::string what = std::string(place.file) + ": table minus set";
        double largest = largestBandDifferenceDb(fromTable, fromSet, what.c_str());
        EXPECT_LE(largest, 0.5) << place.file;
    }
    hrtfSetPath(nullptr);
}

TEST_F(Listening, TheIntroIsShortAndUnhurried)
{
    std::istringstream text(phraseText("game\\game_intro.bmc"));
    int words = 0;
    for (std::string w; text >> w;)
        words++;
    ASSERT_GT(words, 0);

    stopAll();
    int64_t t0 = nowMs();
    GameMode = ModeIntro;
    ActiveFlag = 1;
    playIntro();
    for (int i = 0; i < 400 && GameMode == ModeIntro; i++)
        tickOnce();
    ASSERT_EQ(ModeMenu, GameMode) << "the intro ended by itself";
    // The intro ends before the menu's music starts: hear up to that tick.
    Stereo s = captured(t0, nowMs() - 100);
    std::vector<Span> spans = heardSpans(s);
    ASSERT_FALSE(spans.empty());
    double seconds = (double)(spans.back().to - spans.front().from) / OutputRate;
    double perMinute = words * 60.0 / seconds;
    std::printf("intro: %d words in %.2f s, %.0f words a minute\n", words, seconds, perMinute);
    RecordProperty("intro_seconds", std::to_string(seconds));
    RecordProperty("intro_words_per_minute", std::to_string(perMinute));
    EXPECT_LE(seconds, IntroLongestS);
    EXPECT_LE(perMinute, IntroFastestWordsPerMinute);
}
