// The null speech-text layer (platform/speech_text.h): speaks nothing and
// keeps every phrase and cancel it is given, for the tests to read back.
#include "platform/speech_text.h"

#include <string>
#include <vector>

static std::vector<std::string> Given;

static int nullOpen(char* why, int whySize)
{
    if (why && whySize > 0)
        why[0] = '\0';
    return 1;
}

static void nullSay(const char* text)
{
    Given.push_back(text ? text : "");
}

static void nullCancel()
{
    Given.push_back("<cancel>");
}

static void nullClose() {}

const SpeechTextLayer NullSpeechText = {nullOpen, nullSay, nullCancel, nullClose};

int nullSpeechTextCount()
{
    return (int)Given.size();
}

const char* nullSpeechTextAt(int index)
{
    return index >= 0 && index < (int)Given.size() ? Given[index].c_str() : "";
}

void nullSpeechTextClear()
{
    Given.clear();
}
