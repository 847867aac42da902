// The table of clip categories: whole file names first, then folders; the
// first entry that matches wins. The speaker test's placed words are heard
// as effects: they test the speakers, so they stay recordings even when the
// speech goes to the screen reader.
#include "sound/clip_category.h"

#include "sound/ascii_case.h"

#include <string.h>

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
