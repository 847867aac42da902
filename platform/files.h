// File access for the game's data files. Paths are built from GameDirectory
// and a relative name that may use '\' between folders ("menu\arrows.bmc");
// the backslash maps to '/', and every path component that does not exist as
// written is matched without regard to ASCII letter case. Files are only
// ever opened if they exist: nothing here creates a data file.
#pragma once

constexpr int PathBufferBytes = 1024;

// The full path of the running executable into buf; its length, or 0.
int platformExecutablePath(char* buf, int size);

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
// cannot leave half-done: a temporary file in the same directory, flushed
// to disk, renamed over the old one. Returns 1; 0 when the file does not
// exist or cannot be replaced, in which case the old file is untouched.
int fileReplaceContent(const char* path, const void* data, long bytes);
