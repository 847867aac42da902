// The error log (error_log.h): one CreateFileW in append mode per line.
#include "platform/win32/error_log.h"

#include "platform/files.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

static const char LogName[] = "brimble.log";
// Standard error is the log (errorLogTakeStandardError).
static bool StandardErrorIsLog = false;

// The folder of the player's files, chosen as the game chooses it: beside
// the executable when the player may write there, else per user.
static int logFolder(char* out, int size)
{
    char exe[PathBufferBytes];
    if (platformExecutablePath(exe, sizeof exe) > 0) {
        char* last = strrchr(exe, '\\');
        if (last) {
            last[1] = 0;
            if (folderIsWritable(exe)) {
                snprintf(out, (size_t)size, "%s", exe);
                return 1;
            }
        }
    }
    char why[256];
    return platformPlayerFolder(out, size, why, sizeof why) && folderMakeAll(out, why, sizeof why);
}

static int logPath(char* out, int size)
{
    char folder[PathBufferBytes];
    return logFolder(folder, sizeof folder) && snprintf(out, (size_t)size, "%s%s", folder, LogName) < size;
}

void errorLogTakeStandardError()
{
    HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
    if (StandardErrorIsLog || (own && own != INVALID_HANDLE_VALUE))
        return;
    char path[PathBufferBytes + 16];
    if (!logPath(path, sizeof path))
        return;
    std::wstring wide = wideOf(path);
    // The stream has no descriptor then (its _file is -2), and Wine's C
    // run-time will not reopen such a stream: it is given descriptor 2 on
    // the log first, in msvcrt's own FILE layout, then reopened as usual.
    if (_fileno(stderr) < 0) {
        int fd = _wopen(wide.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (fd < 0)
            return;
        if (fd != 2) {
            _dup2(fd, 2);
            _close(fd);
        }
        stderr->_file = 2;
    }
    if (!_wfreopen(wide.c_str(), L"a", stderr))
        return;
    // Each line on disk as it is said, as a console would show it.
    setvbuf(stderr, nullptr, _IONBF, 0);
    StandardErrorIsLog = true;
}

void errorLogAppend(const char* text, const char* reason)
{
    if (StandardErrorIsLog)
        return;
    char folder[PathBufferBytes], path[PathBufferBytes + 16];
    if (!logFolder(folder, sizeof folder) || snprintf(path, sizeof path, "%s%s", folder, LogName) >= (int)sizeof path)
        return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    char line[2048];
    int n = snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u brimble: %s%s%s\r\n", t.wYear, t.wMonth, t.wDay,
                     t.wHour, t.wMinute, t.wSecond, text, reason && reason[0] ? ": " : "", reason ? reason : "");
    if (n <= 0)
        return;
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    std::wstring wide = wideOf(path);
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD put = 0;
    WriteFile(h, line, (DWORD)n, &put, nullptr);
    CloseHandle(h);
}
