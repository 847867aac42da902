// Names the game matches without regard to ASCII letter case: clip names
// ("Level1\ball.bmc" is "level1\ball.bmc"), phrase names and key names.
#pragma once

// a and b equal but for the case of ASCII letters, over their first n
// characters; n < 0 compares the whole strings.
bool sameIgnoringCase(const char* a, const char* b, long n);
