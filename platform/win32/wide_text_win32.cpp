// UTF-8 and UTF-16 conversions (wide_text.h) through MultiByteToWideChar
// and WideCharToMultiByte, and system error texts through FormatMessageW.
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <cstdio>

std::wstring wideOf(const char* utf8)
{
    if (!utf8 || !utf8[0])
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), n);
    out.resize((size_t)n - 1);
    return out;
}

int utf8Of(const wchar_t* wide, char* out, int size)
{
    if (size <= 0)
        return 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, nullptr, nullptr);
    if (n <= 0) {
        out[0] = 0;
        return 0;
    }
    return n - 1;
}

void systemErrorText(unsigned long code, char* out, int size)
{
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             512, nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.'))
        text[--n] = 0;
    if (n == 0 || utf8Of(text, out, size) == 0)
        snprintf(out, (size_t)size, "system error %lu", code);
}
