// File access for the game's data files. Paths are built from GameDirectory
// and a relative name that may use '\' between folders ("menu\arrows.bmc");
// the backslash maps to '/', and every path component that does not exist as
// written is matched without regard to ASCII letter case. Files are only
// ever opened if they exist: nothing here creates a data file.
#pragma once

constexpr int PathBufferBytes = 1024;

// The full path of the running executable into buf; its length, or 0.
int platformExecutablePath(char* buf, int size);

// The folder of the player's own files when they cannot live beside the
// executable, with its closing separator: on Linux $XDG_DATA_HOME/brimble/,
// else ~/.local/share/brimble/. Returns 1; 0 when the system names no such
// folder, with the reason in why (no line end). Nothing is made.
int platformPlayerFolder(char* out, int size, char* why, int whySize);

// Folders and files of the player's folder, made on a first run: an
// existing regular file; a folder the process may make files in; a folder
// made with every missing one above it, private to the player (1 when it is
// a folder afterwards); an empty file made exclusively, never through a link
// (1 made, 0 something is there already, -1 failed). Failures put the
// system's words in why.
int fileIsRegular(const char* path);
int folderIsWritable(const char* dir);
int folderMakeAll(const char* dir, char* why, int whySize);
int fileCreateEmpty(const char* path, char* why, int whySize);

// Maps a game path to the host's file name (separators, letter case) into
// out. Returns 1, or 0 when it does not fit.
int fileResolvePath(const char* path, char* out, int outSize);

// Existing regular files only (a pipe or device in a data file's place is
// refused); a descriptor, or -1.
int fileOpenRead(const char* path);
int fileOpenWrite(const char* path);   // not truncated
long fileRead(int fd, void* buffer, long bytes);        // reads until bytes or end; -1 on any error
long fileWrite(int fd, const void* buffer, long bytes); // -1 on error
void fileClose(int fd);

// Replaces the whole content of an existing file in one step that a crash
// cannot leave half-done: a temporary file of a name never used before,
// made exclusively (never through a link) in the directory of the file
// replaced, given the old file's permission bits (and owner and group where
// the process may set them), flushed to disk and renamed over the old one.
// A path that is a symbolic link is saved through it: its final target is
// replaced in the target's own directory, and the link stays. A file the
// process may not write is left untouched. Where the directory takes no new
// file (read-only, full) but the file itself is writable, the content is
// written over the old one in place, in one write, and flushed; the file is
// never shortened. Returns 1; 0 on failure, with one line saying what went
// wrong in why (no line end).
int fileReplaceContent(const char* path, const void* data, long bytes, char* why, int whySize);

// An exclusive lock on an existing file (through a link: on its target), so
// that two copies of the game reading and replacing it take turns. Waits up
// to waitMs on the platform clock. A handle, or -1 when the file cannot be
// opened or the wait ran out; fileUnlock(-1) does nothing.
int fileLockExclusive(const char* path, int waitMs);
void fileUnlock(int lock);
