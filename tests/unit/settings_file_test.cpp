// The player's settings file: read at start-up, bad lines reported one line
// each and skipped, the volumes changed with the keys written back with
// every other line kept; and no file at all changes nothing.
#include "platform/files.h"
#include "shell/game_directory.h"
#include "shell/key_bindings.h"
#include "shell/settings.h"
#include "sound/hrtf_choice.h"
#include "sound/speech_output.h"
#include "sound/volumes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempGameDir(); }
    void TearDown() override { removeDir(dir); }
    std::string path() const { return dir + "/settings.txt"; }
    void write(const std::string& text)
    {
        std::ofstream(path(), std::ios::binary) << text;
    }
    std::string read() const
    {
        std::ifstream in(path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // loadSettings, with what it said on standard error.
    std::string load()
    {
        testing::internal::CaptureStderr();
        loadSettings();
        return testing::internal::GetCapturedStderr();
    }
    static int lines(const std::string& s)
    {
        int n = 0;
        for (char c : s)
            n += c == '\n';
        return n;
    }
    void expectDefaults()
    {
        for (int c = 0; c < VolumeCategoryCount; c++)
            EXPECT_EQ(0, volumeLevelDb((VolumeCategory)c)) << VolumeCategoryNames[c];
        EXPECT_EQ(SpeechOutput::Recordings, speechOutput());
        EXPECT_EQ(HrtfChoice::Builtin, hrtfChoice());
        for (int a = 0; a < keyActionCount(); a++)
            EXPECT_EQ(keyActionDefault(a), keyActionKey(a)) << keyActionName(a);
    }
    std::string dir;
};

}  // namespace

TEST_F(SettingsFile, NoFileIsTheGameAsItWasAndWritesNothing)
{
    EXPECT_EQ("", load());
    expectDefaults();
    saveSettingsIfDue(1000000);
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(SettingsFile, EverySettingIsRead)
{
    write("# mine\n"
          "volume.master = -3\n"
          "  volume.speech=-12  \n"
          "volume.music = mute\n"
          "volume.effects = -45\n"
          "\n"
          "key.match.swing = Space\n"
          "hrtf = none\n");
    EXPECT_EQ("", load());
    EXPECT_EQ(-3, volumeLevelDb(VolumeMaster));
    EXPECT_EQ(-12, volumeLevelDb(VolumeSpeech));
    EXPECT_EQ(VolumeMuteDb, volumeLevelDb(VolumeMusic));
    EXPECT_EQ(-45, volumeLevelDb(VolumeEffects));
    EXPECT_EQ(32, keyActionKey(keyActionOfName("match.swing")));
    EXPECT_EQ(HrtfChoice::None, hrtfChoice());
}

TEST_F(SettingsFile, EachBadLineIsOneLineOnStandardErrorAndSkipped)
{
    struct Case {
        const char* line;
        const char* said;   // a part of the line said
    } cases[] = {
        {"loudness = 3", "no setting of that name"},
        {"volume.master = 3", "a volume is 0"},
        {"volume.master = -48", "a volume is 0"},
        {"volume.master = -4", "a volume is 0"},
        {"volume.master = loud", "a volume is 0"},
        {"volume.master =", "a volume is 0"},
        {"speech = loud", "speech is recordings, screen-reader or both"},
        {"hrtf =", "hrtf is builtin, none"},
        {"key.match.swing = Hyper", "not a key name"},
        {"key.match.kick = Space", "no setting of that name"},
        {"key.match.swing = F10", "not a key name"},
        {"just words", "not a setting"},
        {"= 3", "not a setting"},
    };
    for (const Case& c : cases) {
        write(std::string("# first\n") + c.line + "\nvolume.effects = -6\n");
        resetSettings();
        std::string said = load();
        EXPECT_EQ(1, lines(said)) << c.line << ": " << said;
        EXPECT_NE(std::string::npos, said.find("settings.txt line 2")) << said;
        EXPECT_NE(std::string::npos, said.find(c.said)) << c.line << ": " << said;
        EXPECT_EQ(0, volumeLevelDb(VolumeMaster)) << c.line;
        EXPECT_EQ(-6, volumeLevelDb(VolumeEffects)) << c.line << ": the good line after it is read";
    }
}

TEST_F(SettingsFile, EmptyBinaryAndOverlongFilesNeverCrash)
{
    write("");
    EXPECT_EQ("", load());
    expectDefaults();

    std::string binary;
    for (int i = 0; i < 4096; i++)
        binary += (char)((i * 37) & 0xFF);
    write(binary);
    resetSettings();
    load();
    expectDefaults();

    std::string longer(SettingsReadBytes + 100, '#');
    longer += "\nvolume.master = -3\n";
    write(longer);
    resetSettings();
    std::string said = load();
    EXPECT_NE(std::string::npos, said.find("longer than")) << said;
    EXPECT_EQ(0, volumeLevelDb(VolumeMaster));
}

TEST_F(SettingsFile, AFolderInItsPlaceIsSaidAndNeverWrittenOver)
{
    fs::create_directory(path());
    std::string said = load();
    EXPECT_EQ(1, lines(said)) << said;
    EXPECT_NE(std::string::npos, said.find("is a folder")) << said;
    expectDefaults();
    volumeSetLevelDb(VolumeMusic, -6);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, saveSettings());
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, lines(said)) << said;
    EXPECT_TRUE(fs::is_directory(path()));
}

// As an ordinary user, a file of someone else's that the player may not read.
TEST_F(SettingsFile, AnUnreadableFileIsSaid)
{
    write("volume.master = -3\n");
    chmod(path().c_str(), 0600);
    chmod(dir.c_str(), 0755);
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        dup2(pipeFds[1], 2);
        loadSettings();
        _exit(volumeLevelDb(VolumeMaster) == 0 ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string said;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        said.append(buf, (size_t)n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(1, lines(said)) << said;
    EXPECT_NE(std::string::npos, said.find("cannot be read")) << said;
}

TEST_F(SettingsFile, AChangeIsWrittenBackWithTheOtherLinesAsTheyWere)
{
    const std::string before = "# my settings\n"
                               "volume.music = -9   \n"
                               "unknown = kept\n"
                               "key.menu.next = J\n";
    write(before);
    testing::internal::CaptureStderr();
    loadSettings();
    testing::internal::GetCapturedStderr();
    volumeSetLevelDb(VolumeMusic, -12);
    volumeSetLevelDb(VolumeSpeech, VolumeMuteDb);
    settingsChanged(1000);
    saveSettingsIfDue(2999);
    EXPECT_EQ(before, read()) << "not before the delay";
    saveSettingsIfDue(3000);
    EXPECT_EQ("# my settings\n"
              "volume.music = -12\n"
              "unknown = kept\n"
              "key.menu.next = J\n"
              "volume.speech = mute\n",
              read());

    // Read back, it gives the same settings.
    resetSettings();
    testing::internal::CaptureStderr();
    loadSettings();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(-12, volumeLevelDb(VolumeMusic));
    EXPECT_EQ(VolumeMuteDb, volumeLevelDb(VolumeSpeech));
    EXPECT_EQ('J', keyActionKey(keyActionOfName("menu.next")));
}

// A file made in Windows' Notepad: CR LF ends, and the lines the game
// writes end so too.
TEST_F(SettingsFile, LinesTheGameWritesEndAsThePlayersDo)
{
    write("# made in Notepad\r\nvolume.music = -3\r\nkey.menu.next = J\r\n");
    testing::internal::CaptureStderr();
    loadSettings();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    volumeSetLevelDb(VolumeMusic, -9);
    volumeSetLevelDb(VolumeEffects, -3);
    EXPECT_EQ(1, saveSettings());
    EXPECT_EQ("# made in Notepad\r\nvolume.music = -9\r\nkey.menu.next = J\r\nvolume.effects = -3\r\n", read());
}

// A line the game refused is never rewritten, even when it names a volume
// that the player then sets with the keys: the good line follows theirs.
TEST_F(SettingsFile, ARefusedLineIsWrittenBackAsThePlayerWroteIt)
{
    write("volume.effects = loud\nvolume.music = -3\n");
    EXPECT_EQ(1, lines(load()));
    volumeSetLevelDb(VolumeMusic, -6);
    EXPECT_EQ(1, saveSettings());
    EXPECT_EQ("volume.effects = loud\nvolume.music = -6\n", read());
    volumeSetLevelDb(VolumeEffects, -9);
    EXPECT_EQ(1, saveSettings());
    EXPECT_EQ("volume.effects = loud\nvolume.music = -6\nvolume.effects = -9\n", read());
    resetSettings();
    volumeSetLevelDb(VolumeEffects, 0);
    volumeSetLevelDb(VolumeMusic, 0);
    EXPECT_EQ(1, lines(load()));
    EXPECT_EQ(-9, volumeLevelDb(VolumeEffects));
    EXPECT_EQ(-6, volumeLevelDb(VolumeMusic));
}

TEST_F(SettingsFile, AFirstChangeMakesTheFileAsBestDatIsMade)
{
    volumeSetLevelDb(VolumeEffects, -3);
    EXPECT_EQ(1, saveSettings());
    std::string text = read();
    EXPECT_EQ(0u, text.find("# "));
    EXPECT_NE(std::string::npos, text.find("\nvolume.effects = -3\n"));
    // Through a symbolic link: the target is replaced, the link stays.
    fs::rename(path(), dir + "/real.txt");
    fs::create_symlink(dir + "/real.txt", path());
    volumeSetLevelDb(VolumeEffects, -6);
    EXPECT_EQ(1, saveSettings());
    EXPECT_TRUE(fs::is_symlink(path()));
    std::ifstream in(dir + "/real.txt");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(std::string::npos, s.str().find("volume.effects = -6"));
}
