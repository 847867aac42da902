// Saving a match's score on real files as a player's process meets them:
// best.dat behind a link, a best.dat or a folder the player may not write, a
// planted temporary name, a full disk, two copies of the game at once. The
// scores are recorded by the game's own code in a separate program, run as
// an ordinary user (setpriv) where file modes matter, since root ignores
// them. Each case ends with a whole scrambled list on disk, read back by the
// tests' own reader, and with one line on standard error exactly when the
// score was not recorded, and then with the warning heard after the final
// score, rendered by the game's own sound device from the built recordings.
#include "shell/game_directory.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "speech/announcements.h"
#include "support/match_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Scores = std::vector<int32_t>;

const uid_t PlayerId = 65534;   // nobody: an ordinary user with no files of its own

bool isRoot()
{
    return geteuid() == 0;
}

Bytes readBytes(const std::string& path)
{
    Bytes out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return out;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.insert(out.end(), buf, buf + n);
    close(fd);
    return out;
}

void writeBytes(const std::string& path, const Bytes& bytes, mode_t mode = 0644)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
    chmod(path.c_str(), mode);
}

// Owned by uid (and its group) when the tests may give files away.
void own(const std::string& path, uid_t uid)
{
    if (isRoot()) {
        ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path;
    }
}

struct stat statOf(const std::string& path)
{
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Recorded {
    int status = -1;
    std::vector<std::string> lines;   // standard error
};

// Records scores first, first + step, ... into dir/best.dat; as the player
// (setpriv) unless asRoot.
Recorded record(const std::string& dir, int first, int step = 0, int count = 1, bool asPlayer = true,
                const std::string& errFile = "")
{
    std::string err = errFile.empty() ? dir + ".err" : errFile;
    std::string cmd;
    if (asPlayer && isRoot())
        cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    cmd += std::string(BRIMBLE_RECORD_SCORE) + " " + dir + " " + std::to_string(first) + " " +
           std::to_string(step) + " " + std::to_string(count) + " 2>" + err;
    Recorded r;
    int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes text = readBytes(err);
    std::string line;
    for (uint8_t c : text) {
        if (c == '\n') {
            r.lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    if (!line.empty())
        r.lines.push_back(line);
    unlink(err.c_str());
    return r;
}

bool isScrambledList(const Bytes& atRest, const Scores& list)
{
    Bytes plain = unscrambleScoreBytes(atRest);
    return atRest.size() % 7 == 0 && readBestScoresIndependently(atRest) == list &&
           (atRest.empty() || atRest != plainScoreRecords(list)) && plain.size() >= 7;
}

// Temporary files a save left behind.
int leftovers(const std::string& dir)
{
    int n = 0;
    for (const std::string& name : namesIn(dir))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0 && name != "best.dat.new")
            n++;
    return n;
}

class SaveCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/brimble-save-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        base = templ;
        chmod(base.c_str(), 0755);   // the player passes through
    }
    void TearDown() override
    {
        if (!mounted.empty())
            umount(mounted.c_str());
        // Clean-up only: a failure leaves a temporary folder behind.
        [[maybe_unused]] int cleaned = std::system(("chmod -R u+rwX " + base + " 2>/dev/null; rm -rf " + base).c_str());
    }
    std::string base;
    std::string mounted;
};

const Scores Before = {500, 300};
const int32_t NewScore = 400;
const Scores After = {500, 400, 300};

struct Place {
    std::string play;    // the player's folder: best.dat lies here
    std::string other;   // a second folder, the player's own
};

struct SaveCase {
    const char* what;
    bool rootOnly;       // needs files of another owner, or a mount
    bool asPlayer;       // recorded as the ordinary user
    // Lays the case out; false where this machine cannot (no mount allowed).
    std::function<bool(const Place&, std::string& mounted)> layOut;
    bool recorded;       // the score enters the list
    std::string listAt;  // where the list lies, relative to play/
    std::function<void(const Place&, const struct stat& before)> check;
};

TEST_F(SaveCases, EachCaseLeavesTheSoundResultAndAWholeScrambledList)
{
    const Bytes start = scrambleScoreBytes(plainScoreRecords(Before));
    const SaveCase rows[] = {
        {"best.dat is a relative link into another folder: the target is replaced there, the link stays",
         false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.other + "/real.dat", start);
             own(p.other + "/real.dat", PlayerId);
             EXPECT_EQ(symlink("../other/real.dat", (p.play + "/best.dat").c_str()), 0);
             own(p.play + "/best.dat", PlayerId);
             return true;
         },
         true, "../other/real.dat",
         [](const Place& p, const struct stat&) {
             EXPECT_TRUE(S_ISLNK(statOf(p.play + "/best.dat").st_mode));
             char target[256] = {};
             ASSERT_GT(readlink((p.play + "/best.dat").c_str(), target, sizeof target - 1), 0);
             EXPECT_STREQ(target, "../other/real.dat");
             EXPECT_EQ(leftovers(p.other), 0);
             EXPECT_EQ(namesIn(p.play), std::vector<std::string>{"best.dat"});
         }},
        {"a read-only best.dat of another owner is left untouched", true, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start, 0444);
             own(p.play + "/best.dat", 0);
             return true;
         },
         false, "best.dat",
         [](const Place& p, const struct stat& before) {
             struct stat now = statOf(p.play + "/best.dat");
             EXPECT_EQ(now.st_ino, before.st_ino);
             EXPECT_EQ(now.st_uid, 0u);
             EXPECT_EQ(now.st_mode & 07777, 0444u);
         }},
        {"a read-only best.dat of the player's own is left untouched", false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start, 0444);
             own(p.play + "/best.dat", PlayerId);
             return true;
         },
         false, "best.dat",
         [](const Place& p, const struct stat& before) {
             EXPECT_EQ(statOf(p.play + "/best.dat").st_ino, before.st_ino);
         }},
        {"a folder that takes no new file, with a writable best.dat: written in place", false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start, 0666);
             chmod(p.play.c_str(), 0555);
             return true;
         },
         true, "best.dat",
         [](const Place& p, const struct stat& before) {
             struct stat now = statOf(p.play + "/best.dat");
             EXPECT_EQ(now.st_ino, before.st_ino);
             EXPECT_GE(now.st_size, before.st_size);
             EXPECT_EQ(namesIn(p.play), std::vector<std::string>{"best.dat"});
         }},
        {"a folder that takes no new file and a read-only best.dat", false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start, 0444);
             chmod(p.play.c_str(), 0555);
             return true;
         },
         false, "best.dat", [](const Place&, const struct stat&) {}},
        {"a planted best.dat.new link is neither followed nor removed", false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start);
             own(p.play + "/best.dat", PlayerId);
             writeBytes(p.other + "/victim", {'v', 'i', 'c', 't', 'i', 'm'}, 0666);
             EXPECT_EQ(symlink((p.other + "/victim").c_str(), (p.play + "/best.dat.new").c_str()), 0);
             return true;
         },
         true, "best.dat",
         [](const Place& p, const struct stat&) {
             EXPECT_EQ(readBytes(p.other + "/victim"), (Bytes{'v', 'i', 'c', 't', 'i', 'm'}));
             EXPECT_TRUE(S_ISLNK(statOf(p.play + "/best.dat.new").st_mode));
             EXPECT_EQ(leftovers(p.play), 0);
         }},
        {"a planted best.dat.new folder does not block the save", false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start);
             own(p.play + "/best.dat", PlayerId);
             EXPECT_EQ(mkdir((p.play + "/best.dat.new").c_str(), 0755), 0);
             return true;
         },
         true, "best.dat",
         [](const Place& p, const struct stat&) {
             EXPECT_TRUE(S_ISDIR(statOf(p.play + "/best.dat.new").st_mode));
             EXPECT_EQ(leftovers(p.play), 0);
         }},
        {"the new file keeps the old one's permission bits", false, true,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start, 0604);
             own(p.play + "/best.dat", PlayerId);
             return true;
         },
         true, "best.dat",
         [](const Place& p, const struct stat& before) {
             struct stat now = statOf(p.play + "/best.dat");
             EXPECT_NE(now.st_ino, before.st_ino);   // replaced in one step
             EXPECT_EQ(now.st_mode & 07777, 0604u);
             EXPECT_EQ(now.st_uid, PlayerId);
         }},
        {"a process that may give files away keeps the owner too", true, false,
         [&](const Place& p, std::string&) -> bool {
             writeBytes(p.play + "/best.dat", start, 0640);
             own(p.play + "/best.dat", PlayerId);
             return true;
         },
         true, "best.dat",
         [](const Place& p, const struct stat& before) {
             struct stat now = statOf(p.play + "/best.dat");
             EXPECT_NE(now.st_ino, before.st_ino);
             EXPECT_EQ(now.st_uid, PlayerId);
             EXPECT_EQ(now.st_gid, PlayerId);
             EXPECT_EQ(now.st_mode & 07777, 0640u);
         }},
        {"a full disk: no room for a second copy, the old file's own block takes the list", true, true,
         [&](const Place& p, std::string& mountedAt) -> bool {
             if (mount("tmpfs", p.play.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                 return false;   // a container without the right to mount
             mountedAt = p.play;
             own(p.play, PlayerId);
             writeBytes(p.play + "/best.dat", start);
             own(p.play + "/best.dat", PlayerId);
             int fd = open((p.play + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
             EXPECT_GE(fd, 0);
             char block[4096] = {};
             while (write(fd, block, sizeof block) > 0) {
             }
             while (write(fd, block, 1) > 0) {
             }
             close(fd);
             return true;
         },
         true, "best.dat",
         [](const Place& p, const struct stat& before) {
             EXPECT_EQ(statOf(p.play + "/best.dat").st_ino, before.st_ino);
             EXPECT_EQ(leftovers(p.play), 0);
         }},
    };

    int n = 0;
    for (const SaveCase& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.rootOnly && !isRoot())
            continue;   // the case cannot be laid out without root
        Place p = {base + "/" + std::to_string(n) + "/play", base + "/" + std::to_string(n) + "/other"};
        n++;
        ASSERT_EQ(mkdir((p.play.substr(0, p.play.size() - 5)).c_str(), 0755), 0);
        ASSERT_EQ(mkdir(p.play.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(p.other.c_str(), 0755), 0);
        own(p.play, PlayerId);
        own(p.other, PlayerId);
        std::string mountedAt;
        bool laidOut = row.layOut(p, mountedAt);
        mounted = mountedAt;
        if (!laidOut) {
            std::printf("note: \"%s\" cannot be laid out here, left out\n", row.what);
            continue;
        }
        std::string list = p.play + "/" + row.listAt;
        struct stat before = statOf(list);

        Recorded r = record(p.play, NewScore, 0, 1, row.asPlayer, base + "/err");
        EXPECT_EQ(r.status, 0);
        Bytes atRest = readBytes(list);
        if (row.recorded) {
            EXPECT_TRUE(isScrambledList(atRest, After)) << "holds " << ::testing::PrintToString(
                readBestScoresIndependently(atRest));
            EXPECT_TRUE(r.lines.empty()) << r.lines.front();
        } else {
            EXPECT_EQ(atRest, start);
            ASSERT_EQ(r.lines.size(), 1u);
            EXPECT_NE(r.lines[0].find("the score of 400 was not recorded: "), std::string::npos) << r.lines[0];
            EXPECT_NE(r.lines[0].find("Permission denied"), std::string::npos) << r.lines[0];
        }
        row.check(p, before);
        if (!mounted.empty()) {
            umount(mounted.c_str());
            mounted.clear();
        }
    }
}

// Two copies of the game recording at once take turns: every score of
// both enters, and the file is a whole scrambled list when they are done.
TEST_F(SaveCases, TwoCopiesSavingAtOnceLoseNoScore)
{
    std::string play = base + "/play";
    ASSERT_EQ(mkdir(play.c_str(), 0755), 0);
    own(play, PlayerId);
    const int rounds = 6, perCopy = 15;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeBytes(play + "/best.dat", {});
        own(play + "/best.dat", PlayerId);
        // Odd scores from one copy, even from the other, both rising: the
        // list ends as the ten highest of all thirty.
        pid_t copies[2];
        for (int c = 0; c < 2; c++) {
            copies[c] = fork();
            ASSERT_GE(copies[c], 0);
            if (copies[c] == 0) {
                Recorded r = record(play, 1 + c, 2, perCopy, true, base + "/err" + std::to_string(c));
                _exit(r.status == 0 && r.lines.empty() ? 0 : 1);
            }
        }
        for (pid_t c : copies) {
            int status = 0;
            waitpid(c, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy said something or failed";
        }
        Scores want;
        for (int v = 2 * perCopy; v > 2 * perCopy - 10; v--)
            want.push_back(v);
        EXPECT_TRUE(isScrambledList(readBytes(play + "/best.dat"), want))
            << "holds " << ::testing::PrintToString(readBestScoresIndependently(readBytes(play + "/best.dat")));
        EXPECT_EQ(leftovers(play), 0);
    }
}

// The left channel of a canonical 16-bit stereo WAVE file.
std::vector<int16_t> leftChannel(const std::string& path)
{
    Bytes b = readBytes(path);
    std::vector<int16_t> left;
    for (size_t i = 44; i + 3 < b.size(); i += 4)
        left.push_back((int16_t)(b[i] | b[i + 1] << 8));
    return left;
}

// The samples of a mono clip of the game directory, as its reader gives them.
std::vector<int16_t> clipSamples(const char* name)
{
    std::vector<int16_t> x;
    setGameDirectory(BRIMBLE_GAME_DIR);
    if (readClipFile(name) != 1 || clipRead16(ClipReadBuffer + ClipFormatOffset + 2) != 1)
        return x;
    uint32_t size = clipRead32(ClipReadBuffer + ClipDataSizeOffset);
    for (uint32_t i = 0; i + 1 < size; i += 2)
        x.push_back((int16_t)clipRead16(ClipReadBuffer + ClipDataOffset + i));
    return x;
}

// Where clip lies sample for sample in heard at or after from, or -1.
long foundAt(const std::vector<int16_t>& heard, const std::vector<int16_t>& clip, size_t from)
{
    for (size_t at = from; at + clip.size() <= heard.size(); at++)
        if (std::equal(clip.begin(), clip.end(), heard.begin() + (long)at))
            return (long)at;
    return -1;
}

const int FramesPerMs = 48;   // the output rate the probe writes
const int MixPeriodMs = 5;    // a clip's end is seen at the end of the mixer's period

}  // namespace

// A score that cannot be recorded is told: after the final score, a
// sentence's pause, "Your score could not be saved." and then the usual
// pause before the menu. Until the warning, the player hears exactly what
// he hears when the score is saved, and a saved score hears no warning.
TEST_F(SaveCases, AScoreThatCannotBeSavedIsToldAfterTheFinalScore)
{
    const std::vector<int16_t> warning = clipSamples(NotSavedClipName);
    ASSERT_GT(warning.size(), 4800u) << "the warning is in the recordings";
    const Bytes start = scrambleScoreBytes(plainScoreRecords(Before));
    struct HeardCase {
        const char* what;
        bool rootOnly;
        std::function<bool(const std::string& play, std::string& mounted)> layOut;
        bool saved;
        const char* why;   // in the one line on standard error
    } const rows[] = {
        {"a writable best.dat: saved, and no warning", false,
         [&](const std::string& play, std::string&) -> bool {
             writeBytes(play + "/best.dat", start);
             own(play + "/best.dat", PlayerId);
             return true;
         },
         true, ""},
        {"a read-only best.dat of the player's own", false,
         [&](const std::string& play, std::string&) -> bool {
             writeBytes(play + "/best.dat", start, 0444);
             own(play + "/best.dat", PlayerId);
             return true;
         },
         false, "Permission denied"},
        {"a full disk where the list has no room at all", true,
         [&](const std::string& play, std::string& mountedAt) -> bool {
             if (mount("tmpfs", play.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                 return false;   // a container without the right to mount
             mountedAt = play;
             own(play, PlayerId);
             writeBytes(play + "/best.dat", {});   // an empty list takes no block yet
             own(play + "/best.dat", PlayerId);
             int fd = open((play + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
             EXPECT_GE(fd, 0);
             char block[4096] = {};
             while (write(fd, block, sizeof block) > 0) {
             }
             while (write(fd, block, 1) > 0) {
             }
             close(fd);
             return true;
         },
         false, "No space left on device"},
    };

    std::vector<int16_t> reference;   // what a saved score sounds like
    int n = 0;
    for (const HeardCase& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.rootOnly && !isRoot())
            continue;
        std::string play = base + "/h" + std::to_string(n), other = base + "/o" + std::to_string(n);
        n++;
        ASSERT_EQ(mkdir(play.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        own(play, PlayerId);
        own(other, PlayerId);
        std::string mountedAt;
        bool laidOut = row.layOut(play, mountedAt);
        mounted = mountedAt;
        if (!laidOut) {
            std::printf("note: \"%s\" cannot be laid out here, left out\n", row.what);
            continue;
        }
        const std::string wave = other + "/heard.wav", err = other + "/err";
        std::string cmd = std::string(isRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
                          BRIMBLE_RECORD_SCORE + " --heard " + BRIMBLE_GAME_DIR + " " + play + " " +
                          std::to_string(NewScore) + " " + wave + " 2>" + err;
        int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string lines;
        for (uint8_t c : readBytes(err))
            lines += (char)c;
        std::vector<int16_t> heard = leftChannel(wave);
        ASSERT_GT(heard.size(), (size_t)(2000 * FramesPerMs)) << "the game over and the final score are heard";

        if (row.saved) {
            EXPECT_TRUE(isScrambledList(readBytes(play + "/best.dat"), After));
            EXPECT_EQ(lines, "");
            EXPECT_EQ(foundAt(heard, warning, 0), -1) << "no warning for a score that was saved";
            reference = heard;
        } else {
            EXPECT_EQ(readBytes(play + "/best.dat"), row.rootOnly ? Bytes{} : start);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
            EXPECT_NE(lines.find("the score of 400 was not recorded: "), std::string::npos) << lines;
            EXPECT_NE(lines.find(row.why), std::string::npos) << lines;
            ASSERT_FALSE(reference.empty());
            // The final score ended one pause before the saved score's hand-back.
            size_t ended = reference.size() - (size_t)(EndOfSentencePauseMs * FramesPerMs);
            ASSERT_GT(heard.size(), ended);
            EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + (long)ended, heard.begin()))
                << "the same game over and final score as when the score is saved";
            long at = foundAt(heard, warning, ended);
            ASSERT_NE(at, -1) << "the warning is heard after the final score";
            EXPECT_EQ(at, (long)(ended + (size_t)(NotSavedLeadMs * FramesPerMs)));
            // Then the usual pause before the menu, from the first period
            // after the warning's last sample.
            size_t pauseFrom = at + warning.size() + (size_t)(EndOfSentencePauseMs * FramesPerMs);
            EXPECT_GE(heard.size(), pauseFrom) << "the usual pause before the menu";
            EXPECT_LE(heard.size(), pauseFrom + (size_t)(MixPeriodMs * FramesPerMs)) << "the usual pause before the menu";
            EXPECT_TRUE(std::all_of(heard.begin() + (long)ended, heard.begin() + at, [](int16_t v) { return v == 0; }));
        }
        if (!mounted.empty()) {
            umount(mounted.c_str());
            mounted.clear();
        }
    }
}
