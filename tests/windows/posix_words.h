// The few POSIX calls of the portable unit tests, in the C run-time's
// words on Windows, put in front of every test file of the Windows build
// (-include), so that the tests themselves stay as they are.
#pragma once

#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && getenv(name))
        return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "");
}

inline char* mkdtemp(char* pattern)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[1024];
        strncpy(name, pattern, sizeof name - 1);
        name[sizeof name - 1] = 0;
        size_t n = strlen(name);
        for (size_t i = n >= 6 ? n - 6 : 0; i < n; i++)
            name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[rand() % 36];
        if (_mkdir(name) == 0) {
            strcpy(pattern, name);
            return pattern;
        }
    }
    return nullptr;
}
