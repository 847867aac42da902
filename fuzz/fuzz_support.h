// Shared set-up of the fuzz targets: a game directory on a memory file
// system, headless sound on the virtual clock, quick file writes, and the
// check that turns a broken promise into a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes a fresh game directory (under /dev/shm when it exists, so that the
// many small writes and flushes of a run cost little), sets GameDirectory to
// it and removes it again when the process exits normally.
std::string makeFuzzGameDir();

// Virtual clock, virtual output, sound device; 1 when the device is ready.
int startFuzzSound();

// Replaces the file GameDirectory + name ('/' between folders, folders made
// as needed) by exactly these bytes.
void writeFuzzFile(const std::string& name, const uint8_t* data, size_t size);
// The file's bytes; false when it cannot be opened.
bool readFuzzFile(const std::string& name, std::vector<uint8_t>& out);
bool fuzzFileExists(const std::string& name);

// Input bytes taken from the front, little-endian; zero once used up.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    uint8_t takeByte();
    uint32_t takeU32();
};

// Reports what failed and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fuzzFailed(const char* file, int line, const char* what);
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : fuzzFailed(__FILE__, __LINE__, #cond))
