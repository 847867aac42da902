// Any bytes as the score server's place reply. The reply is text up to its
// first zero byte; white space at its end does not count. "1" alone says
// place one, "1" and more says place ten, "2" to "9" first say that place,
// anything else says nothing. Each clip of the number bank has its own
// length, so the virtual time the announcement takes names what was said.
#include "fuzz_support.h"

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "scores/place_reply.h"
#include "sound/clips.h"
#include "speech/number_bank.h"
#include "support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr int MadeItMs = 4;

static int numberMs(int n)
{
    return 10 + 10 * n;
}

static bool setUp()
{
    makeFuzzGameDir();
    if (startFuzzSound() != 1)
        return false;
    char name[64];
    for (int i = 0; i < NumberBankSize; i++) {
        if (!numberBankClipName(i, name, sizeof name))
            return false;
        int ms = i == BankMadeIt ? MadeItMs : i <= 20 ? numberMs(i) : 3;
        writeToneClip(name, 300 + 100 * i, ms);
    }
    return loadNumberBank() == 1;
}

// The place the reply names, or 0 for none.
static int placeNamed(const std::string& reply)
{
    size_t len = reply.size();
    while (len > 0 && strchr("\r\n \t", reply[len - 1]))
        len--;
    if (len == 0)
        return 0;
    if (reply[0] == '1')
        return len == 1 ? 1 : 10;
    if (reply[0] >= '2' && reply[0] <= '9')
        return reply[0] - '0';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    FUZZ_CHECK(ready);

    std::vector<char> reply(data, data + size);
    reply.push_back(0);
    int place = placeNamed(std::string(reply.data()));

    int64_t before = clockNowMs();
    speakPlaceFromReply(reply.data());
    int64_t took = clockNowMs() - before;

    if (place == 0) {
        FUZZ_CHECK(took == 0);
    } else {
        int64_t expected = MadeItMs + numberMs(place);
        FUZZ_CHECK(took >= expected && took <= expected + 4);
    }
    virtualOutputClearCapture();
    return 0;
}
