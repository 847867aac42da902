/*
 * Builds the submission URL piece by piece in the shared buffer ScoreUrl. buildScoreUrl must come
 * first: it empties the buffer and ends the text with "&score=", so that appendScoreToUrl can add
 * the scrambled MatchScore right behind it. turnScoreUrlIntoPlaceQuery then changes the finished
 * text in place.
 */
#include "scores/score_url.h"

#include "match/match.h"
#include "scores/score_settings.h"

#include <stdio.h>
#include <string.h>

char ScoreUrl[ScoreUrlBytes] = "";
static char ScrambleBuffer[ScrambleBufferBytes];

static const char* const QueryKeys[4] = {"first_name", "last_name", "addr", "country"};

// Appends text to ScoreUrl as far as it fits.
static void appendToUrl(const char* text)
{
    size_t used = strlen(ScoreUrl);
    // One byte stays reserved for the final zero, so used is at most ScoreUrlBytes - 1 and the
    // subtraction cannot wrap around.
    size_t room = ScoreUrlBytes - 1 - used;
    size_t len = strlen(text);
    if (len > room)
        len = room;
    memcpy(ScoreUrl + used, text, len);
    ScoreUrl[used + len] = 0;
}

static bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Appends len bytes of value to ScoreUrl, percent-encoded.
static void appendEncodedToUrl(const char* value, size_t len)
{
    static const char Hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < len; i++) {
        // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15: 0xE9 becomes "%E9".
        unsigned char c = (unsigned char)value[i];
        char piece[4];
        if (isUnreserved(c)) {
            piece[0] = (char)c;
            piece[1] = 0;
        } else {
            piece[0] = '%';
            piece[1] = Hex[c >> 4];
            piece[2] = Hex[c & 15];
            piece[3] = 0;
        }
        appendToUrl(piece);
    }
}

int buildScoreUrl(const char* text)
{
    if (!text || !text[0])
        return 0;
    ScoreUrl[0] = 0;
    appendToUrl("http://");
    appendToUrl(ScoreServerHost);
    appendToUrl("/brimble/top1.php?");

    size_t textLen = strlen(text);
    size_t pos = 0;
    for (int field = 0; field < 4; field++) {
        // After a field without a separator pos is textLen + 1; the clamp keeps the search inside
        // the text, and the remaining fields come out empty but still get their keys.
        size_t start = pos < textLen ? pos : textLen;
        const char* sep = (const char*)memchr(text + start, FieldSeparator, textLen - start);
        size_t end = sep ? (size_t)(sep - text) : textLen;
        pos = end + 1;
        size_t len = end - start;
        // Lines ending in CR LF leave the CR at the end of the field.
        if (len > 0 && text[start + len - 1] == '\r')
            len--;
        // The limit counts bytes before encoding; the encoded field can be three times as long.
        if (len > (size_t)ScoreFieldBytes)
            len = ScoreFieldBytes;

        if (field > 0)
            appendToUrl("&");
        appendToUrl(QueryKeys[field]);
        appendToUrl("=");
        appendEncodedToUrl(text + start, len);
    }
    appendToUrl("&score=");
    return 1;
}

const char* scrambleScoreText(const char* text)
{
    size_t len = text ? strlen(text) : 0;
    if (len > ScrambleBufferBytes - 1)
        len = ScrambleBufferBytes - 1;
    if (len)
        memcpy(ScrambleBuffer, text, len);
    ScrambleBuffer[len] = 0;
    int keyPos = 0;
    // The key values are used in turn, starting again after the last: with keys 1,2,3,4,5,6 the
    // text "42" becomes "54". The result lies in a static buffer that the next call overwrites.
    for (size_t i = 0; i < strlen(ScrambleBuffer); i++) {
        ScrambleBuffer[i] = (char)(((unsigned char)ScrambleBuffer[i] + ScoreTextKey[keyPos]) & 0xFF);
        keyPos = keyPos + 1 < ScoreKeyCount ? keyPos + 1 : 0;
    }
    return ScrambleBuffer;
}

int appendScoreToUrl()
{
    char scoreText[16];
    snprintf(scoreText, sizeof scoreText, "%d", (int)MatchScore);
    const char* scrambled = scrambleScoreText(scoreText);
    // Scrambled bytes can have values that are not allowed in a URL, so they are percent-encoded
    // like the fields.
    appendEncodedToUrl(scrambled, strlen(scrambled));
    return 1;
}

void turnScoreUrlIntoPlaceQuery()
{
    // Equal lengths let the new name overwrite the old one without moving the rest of the URL; the
    // final zero is not copied, or it would cut the text there.
    static const char From[] = "top1.php";
    static const char To[] = "top2.php";
    static_assert(sizeof From == sizeof To);
    char* p = ScoreUrl;
    while ((p = strstr(p, From)) != nullptr) {
        memcpy(p, To, sizeof To - 1);
        p += sizeof To - 1;
    }
}
