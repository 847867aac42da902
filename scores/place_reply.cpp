/*
 * Measures the reply without its trailing white space, leaving the text itself unchanged, then
 * chooses by the first character: "1\r\n" speaks 1, "10" speaks 10, "0" nothing.
 */
#include "scores/place_reply.h"

#include "speech/number_bank.h"

#include <string.h>

static bool isTrailingSpace(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

void speakPlaceFromReply(const char* reply)
{
    if (!reply)
        return;
    size_t len = strlen(reply);
    while (len > 0 && isTrailingSpace(reply[len - 1]))
        len--;
    if (len == 0)
        return;
    char first = reply[0];
    if (first == '1')
        speakPlace(len == 1 ? 1 : 10);
    else if (first >= '2' && first <= '9')
        speakPlace(first - '0');
}
