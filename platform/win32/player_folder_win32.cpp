// The player's folder on Windows (platform/files.h): %APPDATA%\Brimble\, from
// SHGetKnownFolderPath(FOLDERID_RoamingAppData), for a game whose own folder
// the player may not write (one installed under Program Files); and the
// calls that lay it out on a first run, on wide paths.
#include "platform/files.h"

#include "platform/win32/wide_text.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

static const char PerUserFolder[] = "Brimble\\";

int platformPlayerFolder(char* out, int size, char* why, int whySize)
{
    PWSTR roaming = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
    char base[PathBufferBytes] = "";
    int ok = SUCCEEDED(hr) && utf8Of(roaming, base, sizeof base) > 0;
    CoTaskMemFree(roaming);
    if (!ok) {
        snprintf(why, (size_t)whySize, "the system names no application data folder (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    size_t n = strlen(base);
    const char* sep = n > 0 && base[n - 1] != '\\' && base[n - 1] != '/' ? "\\" : "";
    int written = snprintf(out, (size_t)size, "%s%s%s", base, sep, PerUserFolder);
    if (written < 0 || written >= size) {
        snprintf(why, (size_t)whySize, "the application data folder's path is too long");
        return 0;
    }
    return 1;
}

int fileIsRegular(const char* path)
{
    std::wstring wide = wideOf(path);
    DWORD a = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// Windows' permissions are not the folder's attributes (a folder's
// read-only mark means nothing to the system): the one sure answer is to
// make a file there, which goes when its handle closes.
int folderIsWritable(const char* dir)
{
    std::wstring probe = wideOf(dir);
    if (probe.empty())
        return 0;
    if (probe.back() != L'\\' && probe.back() != L'/')
        probe += L'\\';
    wchar_t name[64];
    swprintf(name, 64, L"brimble-probe-%lu-%llu.tmp", GetCurrentProcessId(), GetTickCount64());
    probe += name;
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(h);
    return 1;
}

int folderMakeAll(const char* dir, char* why, int whySize)
{
    std::wstring path = wideOf(dir);
    if (path.empty()) {
        snprintf(why, (size_t)whySize, "not a usable folder name");
        return 0;
    }
    // Every folder on the way, from the first below the drive or share.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/')
            continue;
        if (i >= 1 && path[i - 1] == L':')
            continue;   // "C:" itself
        std::wstring part = path.substr(0, i);
        if (part.size() <= 2 && part[0] == L'\\')
            continue;   // the "\\" of a share
        if (!CreateDirectoryW(part.c_str(), nullptr)) {
            DWORD e = GetLastError();
            if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) {
                systemErrorText(e, why, whySize);
                return 0;
            }
        }
    }
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        return 1;
    systemErrorText(a == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY, why, whySize);
    return 0;
}

int fileCreateEmpty(const char* path, char* why, int whySize)
{
    std::wstring wide = wideOf(path);
    HANDLE h = wide.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return 1;
    }
    DWORD e = wide.empty() ? ERROR_INVALID_NAME : GetLastError();
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        return 0;
    systemErrorText(e, why, whySize);
    return -1;
}
