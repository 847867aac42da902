// The data files (platform/files.h) on Windows: CreateFileW on wide paths,
// GetFileType for the regular-file check, and a save through a temporary
// file made with CREATE_NEW, flushed with FlushFileBuffers and moved over the
// old one with MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
//
// Where Windows differs from POSIX: its file names are matched without
// regard to letter case by the system itself, so the lookup here only puts
// the separators right; a file another program holds open without sharing,
// or one marked read-only, is reported and left as it is (the system
// refuses to write it); links are followed by the system, so a linked
// best.dat is replaced where the link names it; the lock is a named mutex,
// not a lock on the file. Descriptors are small numbers of our own, one for
// each handle in OpenHandles.
#include "platform/files.h"

#include "platform/clock.h"
#include "platform/win32/wide_text.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

int platformExecutablePath(char* buf, int size)
{
    wchar_t wide[PathBufferBytes];
    DWORD n = GetModuleFileNameW(nullptr, wide, PathBufferBytes);
    if (n == 0 || n >= PathBufferBytes)
        return 0;
    return utf8Of(wide, buf, size);
}

int fileResolvePath(const char* path, char* out, int outSize)
{
    size_t len = strlen(path);
    if (len + 1 > (size_t)outSize)
        return 0;
    for (size_t i = 0; i <= len; i++)
        out[i] = path[i] == '/' ? '\\' : path[i];
    return 1;
}

static std::wstring hostPath(const char* path)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host))
        return std::wstring();
    return wideOf(host);
}

// Each open data file: its handle, its size when it was opened and how much
// of it has been read, so that reading a whole file ends without a last
// read that only finds the end. Descriptor d is slot d - FirstDescriptor.
struct OpenDataFile {
    HANDLE handle;
    long size;
    long consumed;
};
constexpr int OpenHandleSlots = 256;
constexpr int FirstDescriptor = 3;   // never 0, 1 or 2, as no C stream is one of ours
static OpenDataFile OpenHandles[OpenHandleSlots];

static OpenDataFile* slotOf(int fd)
{
    int i = fd - FirstDescriptor;
    if (i < 0 || i >= OpenHandleSlots || !OpenHandles[i].handle)
        return nullptr;
    return &OpenHandles[i];
}

// Data files are regular files only: a pipe, a console or a device name
// (CON, NUL, COM1) in a data file's place is refused instead of blocking
// the game or feeding it without end; a folder does not open at all.
static int openDataFile(const char* path, DWORD access)
{
    std::wstring wide = hostPath(path);
    if (wide.empty())
        return -1;
    HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return -1;
    }
    for (int i = 0; i < OpenHandleSlots; i++)
        if (!OpenHandles[i].handle) {
            OpenHandles[i] = {h, size.QuadPart > 0 && size.QuadPart < 0x7fffffff ? (long)size.QuadPart : 0, 0};
            return i + FirstDescriptor;
        }
    CloseHandle(h);
    return -1;
}

int fileOpenRead(const char* path)
{
    return openDataFile(path, GENERIC_READ);
}

int fileOpenWrite(const char* path)
{
    return openDataFile(path, GENERIC_WRITE);
}

// One ReadFile or WriteFile asks for at most this much.
constexpr DWORD IoStepBytes = 1 << 20;

long fileRead(int fd, void* buffer, long bytes)
{
    OpenDataFile* f = slotOf(fd);
    if (!f || bytes < 0)
        return -1;
    long total = 0;
    while (total < bytes) {
        DWORD want = (DWORD)(bytes - total) < IoStepBytes ? (DWORD)(bytes - total) : IoStepBytes;
        DWORD got = 0;
        if (!ReadFile(f->handle, (char*)buffer + total, want, &got, nullptr))
            return -1;   // a failed read is never taken for a shorter file
        if (got == 0)
            break;
        total += (long)got;
        if (f->size > 0 && (f->consumed += (long)got) == f->size)
            break;   // the whole file as it was opened (one that grew reads on to its end)
    }
    return total;
}

long fileWrite(int fd, const void* buffer, long bytes)
{
    OpenDataFile* f = slotOf(fd);
    if (!f || bytes < 0)
        return -1;
    long total = 0;
    while (total < bytes) {
        DWORD want = (DWORD)(bytes - total) < IoStepBytes ? (DWORD)(bytes - total) : IoStepBytes;
        DWORD put = 0;
        if (!WriteFile(f->handle, (const char*)buffer + total, want, &put, nullptr) || put == 0)
            return -1;
        total += (long)put;
    }
    return total;
}

void fileClose(int fd)
{
    OpenDataFile* f = slotOf(fd);
    if (!f)
        return;
    CloseHandle(f->handle);
    *f = {nullptr, 0, 0};
}

static void sayWhy(char* why, int size, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));

static void sayWhy(char* why, int size, const char* format, ...)
{
    if (!why || size <= 0)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(why, (size_t)size, format, args);
    va_end(args);
}

static const char* errorText(DWORD code)
{
    static char text[256];
    systemErrorText(code, text, sizeof text);
    return text;
}

// dir\base.XXXXXXXXXXXX.new with twelve random letters and digits: a name
// that two copies of the game, or a planted file, never share with ours.
static std::wstring uniqueTempName(const std::wstring& target)
{
    static const wchar_t Letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[12];
    if (BCryptGenRandom(nullptr, noise, sizeof noise, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        // No random source: the process id, the time and a counter still
        // differ between two copies; CREATE_NEW refuses whatever is taken.
        static unsigned counter = 0;
        unsigned long long v = ((unsigned long long)GetCurrentProcessId() << 20) ^ ++counter ^ GetTickCount64();
        for (unsigned char& c : noise) {
            c = (unsigned char)v;
            v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::wstring name = target + L".";
    for (unsigned char c : noise)
        name += Letters[c % (sizeof Letters / sizeof Letters[0] - 1)];
    return name + L".new";
}

static int noRoom(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The whole image over the start of the open file in one write, flushed.
// Bytes beyond the image stay: the file never shrinks.
static int writeInPlace(HANDLE h, const void* data, long bytes, const char* target, DWORD tempError, char* why,
                        int whySize)
{
    OVERLAPPED at{};
    DWORD put = 0;
    if (WriteFile(h, data, (DWORD)bytes, &put, &at) && put == (DWORD)bytes && FlushFileBuffers(h))
        return 1;
    DWORD e = GetLastError();
    char first[256];
    systemErrorText(tempError, first, sizeof first);
    sayWhy(why, whySize, "no temporary file beside %s (%s), and writing it in place failed (%s)", target, first,
           errorText(e ? e : ERROR_DISK_FULL));
    return 0;
}

int fileReplaceContent(const char* path, const void* data, long bytes, char* why, int whySize)
{
    char host[PathBufferBytes];
    if (!fileResolvePath(path, host, sizeof host)) {
        sayWhy(why, whySize, "the path is too long: %s", path);
        return 0;
    }
    std::wstring target = wideOf(host);
    // The process must be allowed to write the file, as writing it in place
    // would need: a read-only file, or one another program holds without
    // sharing it, stays as it is.
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        sayWhy(why, whySize, "%s: the file is read-only", host);
        return 0;
    }
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION)
            sayWhy(why, whySize, "%s: another program has the file open (%s)", host, errorText(e));
        else
            sayWhy(why, whySize, "%s: %s", host, errorText(e));
        return 0;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        sayWhy(why, whySize, "%s: not a regular file", host);
        return 0;
    }

    std::wstring temp;
    HANDLE th = INVALID_HANDLE_VALUE;
    DWORD tempError = 0;
    for (int attempt = 0; attempt < 100 && th == INVALID_HANDLE_VALUE; attempt++) {
        temp = uniqueTempName(target);
        th = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        tempError = th == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (th == INVALID_HANDLE_VALUE && tempError != ERROR_FILE_EXISTS && tempError != ERROR_ALREADY_EXISTS)
            break;
    }
    if (th == INVALID_HANDLE_VALUE) {
        int ok = writeInPlace(h, data, bytes, host, tempError, why, whySize);
        CloseHandle(h);
        return ok;
    }
    DWORD put = 0;
    int ok = WriteFile(th, data, (DWORD)bytes, &put, nullptr) && put == (DWORD)bytes && FlushFileBuffers(th);
    DWORD e = ok ? 0 : GetLastError();
    CloseHandle(th);
    CloseHandle(h);   // a file with a handle open of its own cannot be replaced
    h = INVALID_HANDLE_VALUE;
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = 0;
        e = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        // A full disk has no room for a second copy; the old file's own
        // blocks may still take the new image.
        if (noRoom(e))
            h = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (noRoom(e) && h != INVALID_HANDLE_VALUE)
            ok = writeInPlace(h, data, bytes, host, e, why, whySize);
        else
            sayWhy(why, whySize, "cannot replace %s: %s", host, errorText(e));
    }
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return ok;
}

// The locks. A handle open on best.dat would keep it from being replaced
// (Windows renames nothing over a file that is open), so the lock is a
// named mutex of the session instead, named after the file's whole path in
// capitals: two copies of the game saving the same file take turns, and a
// copy that dies holding it hands it on (WAIT_ABANDONED counts as taken).
constexpr int LockSlots = 8;
static HANDLE LockHandles[LockSlots];

int fileLockExclusive(const char* path, int waitMs)
{
    std::wstring wide = hostPath(path);
    if (wide.empty())
        return -1;
    HANDLE probe = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return -1;
    bool regular = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    int slot = -1;
    for (int i = 0; i < LockSlots && slot < 0; i++)
        if (!LockHandles[i])
            slot = i;
    if (!regular || slot < 0)
        return -1;
    wchar_t full[PathBufferBytes];
    DWORD n = GetFullPathNameW(wide.c_str(), PathBufferBytes, full, nullptr);
    if (n == 0 || n >= PathBufferBytes)
        return -1;
    CharUpperBuffW(full, n);
    uint64_t hash = 14695981039346656037ULL;   // FNV-1a over the UTF-16 units
    for (DWORD i = 0; i < n; i++)
        hash = (hash ^ full[i]) * 1099511628211ULL;
    wchar_t name[64];
    swprintf(name, 64, L"Local\\Brimble-lock-%016llx", (unsigned long long)hash);
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (!m)
        return -1;
    int64_t deadline = clockNowMs() + waitMs;
    for (;;) {
        DWORD r = WaitForSingleObject(m, 0);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
            break;
        if (r == WAIT_FAILED || clockNowMs() >= deadline) {
            CloseHandle(m);
            return -1;
        }
        clockSleepMs(5);
    }
    LockHandles[slot] = m;
    return slot;
}

void fileUnlock(int lock)
{
    if (lock < 0 || lock >= LockSlots || !LockHandles[lock])
        return;
    ReleaseMutex(LockHandles[lock]);
    CloseHandle(LockHandles[lock]);
    LockHandles[lock] = nullptr;
}
