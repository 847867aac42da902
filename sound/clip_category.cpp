// The table of clip categories: whole file names first, then folders; the
// first entry that matches wins. The speaker test's placed words are heard
// as effects: they test the speakers, so they stay recordings even when the
// speech goes to the screen reader.
#include "sound/clip_category.h"

#include <string.h>

// Compares ASCII letters without regard to case; n < 0 compares whole strings.
static bool sameIgnoringCase(const char* a, const char* b, long n)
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

struct CategoryRule {
    const char* prefix;   // a file name, or a folder with its closing '\'
    ClipCategory category;
};

static const CategoryRule CategoryRules[] = {
    {"menu\\bgrn.bmc", ClipMusic},
    {"level1\\bgrn.bmc", ClipMusic},
    {"level1\\", ClipEffects},
    {"TestSpk\\", ClipEffects},
    {"score\\", ClipSpeech},
    {"game\\", ClipSpeech},
    {"menu\\", ClipSpeech},
    {"learn\\", ClipSpeech},
};

ClipCategory clipCategoryOf(const char* name)
{
    if (!name)
        return ClipUncategorised;
    for (const CategoryRule& rule : CategoryRules)
        if (sameIgnoringCase(name, rule.prefix, (long)strlen(rule.prefix)))
            return rule.category;
    return ClipUncategorised;
}
