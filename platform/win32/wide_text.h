// UTF-8 text to and from the wide characters of Win32's own calls, for the
// Windows backend's files only. Every path the game builds is UTF-8; the
// system is asked in UTF-16, so a folder named in any language works.
#pragma once

#include <string>

// The wide form of UTF-8 text; an empty string for text that is not UTF-8.
std::wstring wideOf(const char* utf8);
// The UTF-8 form of wide text into out (size bytes with its end); its length,
// or 0 when it does not fit or does not convert.
int utf8Of(const wchar_t* wide, char* out, int size);
// A system error code in plain words, without the line end, into out.
void systemErrorText(unsigned long code, char* out, int size);
