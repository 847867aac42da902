// The error log (error_log.h): one CreateFileW in append mode per line.
#include "platform/win32/error_log.h"

#include "platform/files.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

static const char LogName[] = "brimble.log";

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

void errorLogAppend(const char* text, const char* reason)
{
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
