/*
 * Gives the fuzz targets a throwaway directory, headless sound and plain file access on POSIX
 * calls. makeFuzzGameDir has to run before the file helpers, because they put a name straight
 * after the GameDirectory it sets. FuzzInput moves its own pointer and size over the caller's
 * bytes and copies nothing.
 */
#include "fuzz_support.h"

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "shell/game_directory.h"
#include "sound/clips.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Empty until makeFuzzGameDir first succeeds, which is also how that function tells a first call
// from a later one.
static std::string FuzzDir;

static void removeFuzzDir()
{
    std::error_code ec;
    if (!FuzzDir.empty())
        fs::remove_all(FuzzDir, ec);
}

std::string makeFuzzGameDir()
{
    struct stat st;
    std::string base = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/brimble-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
    // own closing zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        abort();
    }
    // The exit handler is registered once; a later call removes the former directory here, before
    // its name is overwritten.
    if (FuzzDir.empty())
        atexit(removeFuzzDir);
    else
        removeFuzzDir();
    FuzzDir = buf.data();
    setGameDirectory(FuzzDir.c_str());
    return FuzzDir;
}

int startFuzzSound()
{
    clockUseVirtual();
    audioSelectOutput(AudioOutputKind::Virtual);
    return createSoundDevice();
}

static std::string hostPath(const std::string& name)
{
    return std::string(GameDirectory) + name;
}

void writeFuzzFile(const std::string& name, const uint8_t* data, size_t size)
{
    std::string path = hostPath(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Folders are made only after a failed open, so repeated writes into the same folder skip that
    // work.
    if (fd < 0) {
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from what is done.
        ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += (size_t)n;
    }
    close(fd);
}

bool readFuzzFile(const std::string& name, std::vector<uint8_t>& out)
{
    out.clear();
    int fd = open(hostPath(name).c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

bool fuzzFileExists(const std::string& name)
{
    struct stat st;
    return stat(hostPath(name).c_str(), &st) == 0;
}

uint8_t FuzzInput::takeByte()
{
    if (size == 0)
        return 0;
    uint8_t b = *data;
    data++;
    size--;
    return b;
}

uint32_t FuzzInput::takeU32()
{
    uint32_t v = 0;
    // The bytes 01 02 with nothing after them give 0x0201.
    for (int i = 0; i < 4; i++)
        v |= (uint32_t)takeByte() << (8 * i);
    return v;
}

void fuzzFailed(const char* file, int line, const char* what)
{
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    abort();
}
