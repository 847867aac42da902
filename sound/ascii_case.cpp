// ASCII case-blind comparison (see ascii_case.h).
#include "sound/ascii_case.h"

bool sameIgnoringCase(const char* a, const char* b, long n)
{
    for (long i = 0; n < 0 || i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
    return true;
}
