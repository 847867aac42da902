// The phrase table, read once from the copy of tools/speech/phrases.tsv the
// build puts in the program: a heading line, then clip name TAB text, with
// an optional TAB and speaking rate that only the recordings use.
#include "sound/phrase_texts.h"

#include "sound/ascii_case.h"

#include <cstring>

static const char PhraseTable[] =
#include "phrase_table.inc"

    ;

// Room for the table as it is (62 rows, the longest text about 300
// characters), with margin for phrases to come.
constexpr int MaxPhrases = 160;
constexpr int MaxClipName = 64;
constexpr int MaxText = 640;

struct Phrase {
    char clip[MaxClipName];
    char text[MaxText];
};

static Phrase Phrases[MaxPhrases];
static int Count = -1;

static void copyField(char* out, int size, const char* from, const char* to)
{
    int n = (int)(to - from);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, from, (size_t)n);
    out[n] = '\0';
}

static void readTable()
{
    Count = 0;
    const char* line = strchr(PhraseTable, '\n');   // past the heading
    while (line && *line) {
        line++;
        const char* end = strchr(line, '\n');
        if (!end)
            end = line + strlen(line);
        const char* tab = (const char*)memchr(line, '\t', (size_t)(end - line));
        if (tab && Count < MaxPhrases) {
            const char* textEnd = (const char*)memchr(tab + 1, '\t', (size_t)(end - tab - 1));
            if (!textEnd)
                textEnd = end;
            if (textEnd > tab + 1 && textEnd[-1] == '\r')
                textEnd--;
            copyField(Phrases[Count].clip, MaxClipName, line, tab);
            copyField(Phrases[Count].text, MaxText, tab + 1, textEnd);
            Count++;
        }
        line = *end ? end : nullptr;
    }
}

int phraseCount()
{
    if (Count < 0)
        readTable();
    return Count;
}

const char* phraseClipAt(int index)
{
    return index >= 0 && index < phraseCount() ? Phrases[index].clip : nullptr;
}

const char* phraseTextAt(int index)
{
    return index >= 0 && index < phraseCount() ? Phrases[index].text : nullptr;
}

const char* phraseTextOf(const char* clipName)
{
    if (!clipName)
        return nullptr;
    for (int i = 0; i < phraseCount(); i++)
        if (sameIgnoringCase(Phrases[i].clip, clipName, -1))
            return Phrases[i].text;
    return nullptr;
}
