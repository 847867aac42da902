// The player's own settings: settings.txt beside best.dat and config.dat,
// plain text of "name = value" lines and "#" comments (docs/formats.md).
// Read once at start-up; a line that names no setting or gives a bad value
// is reported in one line on standard error and skipped, and the game plays
// as with no file. The volumes the player changes with the keys are written
// back the way best.dat is, keeping every other line as the player wrote it.
#pragma once

#include <cstdint>
#include <string>

constexpr char SettingsFileName[] = "settings.txt";
// The most of the file that is read: far more than every setting with a
// comment each; the rest of a longer file is reported and ignored.
constexpr long SettingsReadBytes = 64 * 1024;
// A change made with the keys is saved once the player has left the keys
// alone this long, so a run of presses makes one write.
constexpr int SettingsSaveDelayMs = 2000;

// Reads the player's file, if there is one, and applies it.
void loadSettings();
// Applies settings text as read from a file of that name (for the lines on
// standard error); returns the number of lines refused.
int applySettingsText(const char* text, long length, const char* fileName);

// The text the file would be given now: the lines read, with the volumes
// as they are now, and the volumes not in it added at the end.
std::string settingsText();

// A volume changed at nowMs; saved when the delay has passed.
void settingsChanged(int64_t nowMs);
// Saves when a change is due at nowMs (the tick timer asks), or at once.
void saveSettingsIfDue(int64_t nowMs);
// A change waits to be saved: the tick timer must run until it is.
bool settingsSavePending();
// 1 saved; 0 with one line on standard error.
int saveSettings();

// Every setting back to its default, nothing remembered.
void resetSettings();
