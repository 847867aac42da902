// The settings file: its reading, the table of settings with the parser of
// each value, and its writing through the files contract's safe replace.
#include "shell/settings.h"

#include "platform/files.h"
#include "shell/game_directory.h"
#include "shell/key_bindings.h"
#include "shell/key_names.h"
#include "sound/hrtf_choice.h"
#include "sound/speech_output.h"
#include "sound/volumes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The lines as read (without their line ends), kept for writing back.
static std::vector<std::string> Lines;
// Those that were refused: written back as the player wrote them, even when
// they name a volume (the volume's line then follows the player's lines).
static std::vector<std::string> Refused;
static bool ChangePending = false;
static int64_t ChangedAtMs = 0;
// The keys of the lines read, checked together once the file is read.
static int PendingKeys[64];

static std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits "name = value"; 0 when the line is blank or a comment, -1 when it
// is neither a comment nor a setting.
static int splitLine(const std::string& line, std::string* name, std::string* value)
{
    std::string t = trim(line);
    if (t.empty() || t[0] == '#')
        return 0;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return -1;
    *name = trim(t.substr(0, eq));
    *value = trim(t.substr(eq + 1));
    return name->empty() ? -1 : 1;
}

// Each parser takes the value and returns 1, or 0 with what is wanted in why.
static int parseVolume(VolumeCategory category, const std::string& value, char* why, int whySize)
{
    int db = 0;
    if (value == "mute") {
        db = VolumeMuteDb;
    } else {
        char* end = nullptr;
        long n = strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n > 0 || n < VolumeLowestDb || n % VolumeStepDb != 0) {
            snprintf(why, whySize, "a volume is 0 (the recordings' level) down to %d in steps of %d, or mute",
                     VolumeLowestDb, VolumeStepDb);
            return 0;
        }
        db = (int)n;
    }
    volumeSetLevelDb(category, db);
    return 1;
}

static int parseSpeech(const std::string& value, char* why, int whySize)
{
    SpeechOutput output;
    if (!speechOutputOfName(value.c_str(), &output)) {
        snprintf(why, whySize, "speech is recordings, screen-reader or both");
        return 0;
    }
    speechOutputSet(output);
    return 1;
}

static int parseHrtf(const std::string& value, char* why, int whySize)
{
    if (value.empty()) {
        snprintf(why, whySize, "hrtf is builtin, none, or the path of a SOFA file or HRTF table");
        return 0;
    }
    if (value == "builtin")
        hrtfChoose(HrtfChoice::Builtin, nullptr);
    else if (value == "none")
        hrtfChoose(HrtfChoice::None, nullptr);
    else
        hrtfChoose(HrtfChoice::File, value.c_str());
    return 1;
}

// "none" or nothing leaves the action without a key: the whole mapping is
// then refused once it is read.
static int parseKey(int action, const std::string& value, char* why, int whySize)
{
    if (value.empty() || value == "none") {
        PendingKeys[action] = -1;
        return 1;
    }
    int vk = keyCodeOfName(value.c_str());
    if (vk == 0) {
        snprintf(why, whySize, "not a key name (A-Z, 0-9, F1-F24 but F10, Enter, Space, Ctrl, Left, ...)");
        return 0;
    }
    PendingKeys[action] = vk;
    return 1;
}

static int applySetting(const std::string& name, const std::string& value, char* why, int whySize)
{
    for (int c = 0; c < VolumeCategoryCount; c++)
        if (name == std::string("volume.") + VolumeCategoryNames[c])
            return parseVolume((VolumeCategory)c, value, why, whySize);
    if (name == "speech")
        return parseSpeech(value, why, whySize);
    if (name == "hrtf")
        return parseHrtf(value, why, whySize);
    if (name.compare(0, 4, "key.") == 0) {
        int action = keyActionOfName(name.c_str() + 4);
        if (action >= 0)
            return parseKey(action, value, why, whySize);
    }
    snprintf(why, whySize, "no setting of that name");
    return 0;
}

int applySettingsText(const char* text, long length, const char* fileName)
{
    static_assert(sizeof PendingKeys / sizeof PendingKeys[0] >= 21, "a slot for every action");
    memset(PendingKeys, 0, sizeof PendingKeys);
    Lines.clear();
    Refused.clear();
    int refused = 0;
    long at = 0;
    int number = 0;
    bool anyKey = false;
    while (at < length) {
        long end = at;
        while (end < length && text[end] != '\n')
            end++;
        std::string line(text + at, (size_t)(end - at));
        at = end + 1;
        number++;
        Lines.push_back(line);
        std::string name, value;
        int kind = splitLine(line, &name, &value);
        if (kind == 0)
            continue;
        char why[200] = "";
        if (kind < 0 || line.find('\0') != std::string::npos) {
            snprintf(why, sizeof why, "not a setting (name = value) nor a comment (#)");
        } else if (applySetting(name, value, why, sizeof why)) {
            anyKey = anyKey || name.compare(0, 4, "key.") == 0;
            continue;
        }
        fprintf(stderr, "brimble: %s line %d: %s: %s; skipped\n", fileName, number,
                trim(line).substr(0, 80).c_str(), why);
        Refused.push_back(line);
        refused++;
    }
    if (anyKey) {
        char why[200] = "";
        if (!keyBindingsTake(PendingKeys, why, sizeof why)) {
            fprintf(stderr, "brimble: %s: the keys are refused (%s); the game's own keys are used\n", fileName, why);
            refused++;
        }
    }
    return refused;
}

void loadSettings()
{
    char path[PathBufferBytes];
    if (!composePlayerPath(SettingsFileName, path, sizeof path))
        return;
    int fd = fileOpenRead(path);
    if (fd < 0) {
        if (fileIsRegular(path))
            fprintf(stderr, "brimble: %s cannot be read; the settings are the game's own\n", path);
        else if (folderIsWritable(path))
            fprintf(stderr, "brimble: %s is a folder, not a file; the settings are the game's own\n", path);
        return;
    }
    static char bytes[SettingsReadBytes + 1];
    long count = fileRead(fd, bytes, SettingsReadBytes + 1);
    fileClose(fd);
    if (count < 0) {
        fprintf(stderr, "brimble: %s cannot be read; the settings are the game's own\n", path);
        return;
    }
    if (count > SettingsReadBytes) {
        fprintf(stderr, "brimble: %s is longer than %ld bytes; the rest is ignored\n", path, SettingsReadBytes);
        count = SettingsReadBytes;
    }
    applySettingsText(bytes, count, SettingsFileName);
}

static std::string volumeLine(int c)
{
    int db = volumeLevelDb((VolumeCategory)c);
    std::string value = db <= VolumeMuteDb ? "mute" : std::to_string(db);
    return std::string("volume.") + VolumeCategoryNames[c] + " = " + value;
}

std::string settingsText()
{
    bool written[VolumeCategoryCount] = {};
    std::string out;
    if (Lines.empty())
        out += "# Brimble's settings: name = value, one a line; see brimble --help.\n";
    // A line the game writes ends as the player's lines do: a file made in
    // Windows' Notepad has CR LF ends, kept with each line as read.
    auto endOf = [](const std::string& line) { return !line.empty() && line.back() == '\r' ? "\r\n" : "\n"; };
    const char* end = Lines.empty() ? "\n" : endOf(Lines.front());
    for (const std::string& line : Lines) {
        std::string name, value;
        bool replaced = false;
        bool refused = std::find(Refused.begin(), Refused.end(), line) != Refused.end();
        if (!refused && splitLine(line, &name, &value) == 1)
            for (int c = 0; c < VolumeCategoryCount; c++)
                if (name == std::string("volume.") + VolumeCategoryNames[c]) {
                    out += volumeLine(c) + endOf(line);
                    written[c] = replaced = true;
                }
        if (!replaced)
            out += line + "\n";
    }
    for (int c = 0; c < VolumeCategoryCount; c++)
        if (!written[c] && volumeLevelDb((VolumeCategory)c) != 0)
            out += volumeLine(c) + end;
    return out;
}

int saveSettings()
{
    ChangePending = false;
    char path[PathBufferBytes];
    if (!composePlayerPath(SettingsFileName, path, sizeof path))
        return 0;
    char why[300] = "";
    if (fileCreateEmpty(path, why, sizeof why) < 0) {
        fprintf(stderr, "brimble: the settings cannot be saved: %s\n", why);
        return 0;
    }
    std::string text = settingsText();
    if (!fileReplaceContent(path, text.data(), (long)text.size(), why, sizeof why)) {
        fprintf(stderr, "brimble: the settings cannot be saved: %s\n", why);
        return 0;
    }
    // What is on disk now is what is remembered.
    Lines.clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        Lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return 1;
}

void settingsChanged(int64_t nowMs)
{
    ChangePending = true;
    ChangedAtMs = nowMs;
}

void saveSettingsIfDue(int64_t nowMs)
{
    if (ChangePending && nowMs - ChangedAtMs >= SettingsSaveDelayMs)
        saveSettings();
}

bool settingsSavePending()
{
    return ChangePending;
}

void resetSettings()
{
    Lines.clear();
    Refused.clear();
    ChangePending = false;
    ChangedAtMs = 0;
    resetKeyBindings();
    resetVolumes();
    resetSpeechOutput();
    resetHrtfChoice();
}
