/*
 * Fills ScoreServerHost and ScoreTextKey from the defaults first, then from the environment,
 * through two parsers that check the whole text before they write their output. Each setting
 * stands alone: a malformed host does not stop a good key from being used. loadScoreSettings has
 * to run before the URL is built and the score scrambled, or the environment has no effect on
 * them.
 */
#include "scores/score_settings.h"

#include "scores/online_defaults.h"

#include <stdlib.h>
#include <string.h>

char ScoreServerHost[ScoreHostBytes] = BRIMBLE_DEFAULT_SCORE_HOST;
int ScoreTextKey[ScoreKeyCount] = {DefaultScoreTextKey[0], DefaultScoreTextKey[1], DefaultScoreTextKey[2],
                                   DefaultScoreTextKey[3], DefaultScoreTextKey[4], DefaultScoreTextKey[5]};

static bool isHostNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A port: 1 to 5 decimal digits, 1..65535.
static bool isPort(const char* p, const char* end)
{
    // Five digits keep value at 99999 or less, so the sum cannot overflow before the range check.
    if (p == end || end - p > 5)
        return false;
    long value = 0;
    for (; p < end; p++) {
        if (!isDigit(*p))
            return false;
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= 65535;
}

int parseScoreServerHost(const char* text, char* out, int outSize)
{
    if (!text)
        return 0;
    size_t len = strlen(text);
    // The final zero is counted too: with 264 bytes the longest text accepted has 263 characters.
    if (len == 0 || len + 1 > (size_t)outSize || len + 1 > (size_t)ScoreHostBytes)
        return 0;
    const char* end = text + len;
    const char* hostEnd;
    if (text[0] == '[') {
        // An IPv6 literal in brackets: hexadecimal digits, ':' and '.'.
        const char* close = strchr(text, ']');
        if (!close || close == text + 1)
            return 0;
        for (const char* p = text + 1; p < close; p++)
            if (!(isDigit(*p) || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F') || *p == ':' || *p == '.'))
                return 0;
        hostEnd = close + 1;
    } else {
        hostEnd = text;
        while (hostEnd < end && isHostNameByte(*hostEnd))
            hostEnd++;
        if (hostEnd == text || text[0] == '-' || text[0] == '.')
            return 0;
    }
    // The host must reach the end of the text or be followed by a colon and a port that does:
    // "localhost:80" passes, "localhost:" and "localhost:80/x" do not.
    if (hostEnd != end && !(*hostEnd == ':' && isPort(hostEnd + 1, end)))
        return 0;
    memcpy(out, text, len + 1);
    return 1;
}

// One integer, -1000000..1000000, from p up to end; 1 with *value set.
static int parseKeyValue(const char* p, const char* end, long* value)
{
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        p++;
    }
    // Seven digits are enough for 1000000 and keep v far below the limit of a 32-bit long. A lone
    // "-" fails here as well, since nothing follows the sign.
    if (p == end || end - p > 7)
        return 0;
    long v = 0;
    for (; p < end; p++) {
        if (!isDigit(*p))
            return 0;
        v = v * 10 + (*p - '0');
    }
    if (v > 1000000)
        return 0;
    *value = negative ? -v : v;
    return 1;
}

int parseScoreTextKey(const char* text, int* key)
{
    if (!text)
        return 0;
    int parsed[ScoreKeyCount];
    int count = 0;
    const char* p = text;
    for (;;) {
        const char* comma = strchr(p, ',');
        const char* end = comma ? comma : p + strlen(p);
        long value = 0;
        // The count is tested first, so a seventh value is refused before it could be stored past
        // the end of parsed. A trailing comma leaves an empty piece, which parseKeyValue refuses.
        if (count >= ScoreKeyCount || !parseKeyValue(p, end, &value))
            return 0;
        // The remainder of a negative number is negative or zero in C++, hence the added 256: -1
        // gives -1, then 255; 5 gives 261, then 5 again.
        parsed[count++] = (int)(((value % 256) + 256) % 256);
        if (!comma)
            break;
        p = comma + 1;
    }
    if (count != ScoreKeyCount)
        return 0;
    memcpy(key, parsed, sizeof parsed);
    return 1;
}

void loadScoreSettings()
{
    strcpy(ScoreServerHost, BRIMBLE_DEFAULT_SCORE_HOST);
    for (int i = 0; i < ScoreKeyCount; i++)
        ScoreTextKey[i] = DefaultScoreTextKey[i];
    // getenv returns null for an unset variable; the parsers refuse null, and the default set
    // above stays.
    parseScoreServerHost(getenv("BRIMBLE_SCORE_SERVER"), ScoreServerHost, ScoreHostBytes);
    parseScoreTextKey(getenv("BRIMBLE_SCORE_KEY"), ScoreTextKey);
}
