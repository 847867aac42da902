// The null speech-text layer (platform/speech_text.h): speaks nothing and
// keeps every phrase and cancel it is given, with the time on the platform
// clock, for the tests to read back.
#include "platform/speech_text.h"

#include "platform/clock.h"

#include <string>
#include <vector>

static std::vector<std::string> Given;
static std::vector<int64_t> GivenAtMs;

static int nullOpen(char* why, int whySize)
{
    if (why && whySize > 0)
        why[0] = '\0';
    return 1;
}

static void nullSay(const char* text)
{
    Given.push_back(text ? text : "");
    GivenAtMs.push_back(clockNowMs());
}

static void nullCancel()
{
    Given.push_back("<cancel>");
    GivenAtMs.push_back(clockNowMs());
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

int64_t nullSpeechTextTimeAt(int index)
{
    return index >= 0 && index < (int)GivenAtMs.size() ? GivenAtMs[index] : -1;
}

void nullSpeechTextClear()
{
    Given.clear();
    GivenAtMs.clear();
}
