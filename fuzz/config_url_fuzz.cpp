// Any bytes as config.dat, and any score. The submission URL built from them
// must be exactly the published one (four fields percent-encoded, the
// scrambled score after "score="), and the score server's own query reader
// must get back the very fields and score the game meant to send. The place
// query must differ from it only in "top1.php" turned into "top2.php".
// Any text through the score scrambler must come out as the key rule says.
#include "fuzz_support.h"

#include "match/match.h"
#include "scores/config_file.h"
#include "scores/online_defaults.h"
#include "scores/score_settings.h"
#include "scores/score_url.h"
#include "server/query.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr size_t FileReadLimit = 10000;
constexpr size_t TextLimit = 1003;
constexpr size_t FieldLimit = 103;

static std::string percentEncoded(const std::string& value)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += (char)c;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

// The text of the file as it is used: at most the first 10000 bytes, a final
// line feed dropped, ended at a zero byte, at most 1003 characters.
static std::string configText(const uint8_t* data, size_t size)
{
    size_t n = size < FileReadLimit ? size : FileReadLimit;
    if (n > 0 && data[n - 1] == '\n')
        n--;
    std::string text((const char*)data, n);
    text = text.substr(0, strlen(text.c_str()));
    return text.substr(0, TextLimit);
}

// Four fields, each ended by a line feed or a back-quote; one carriage
// return at a field's end dropped; each cut at 103 bytes.
static void splitFields(const std::string& text, std::string fields[4])
{
    size_t pos = 0;
    for (int f = 0; f < 4; f++) {
        size_t end = pos < text.size() ? text.find_first_of("\n`", pos) : std::string::npos;
        if (pos >= text.size()) {
            fields[f].clear();
        } else {
            if (end == std::string::npos)
                end = text.size();
            fields[f] = text.substr(pos, end - pos);
        }
        pos = end == std::string::npos ? text.size() + 1 : end + 1;
        if (!fields[f].empty() && fields[f].back() == '\r')
            fields[f].pop_back();
        if (fields[f].size() > FieldLimit)
            fields[f].resize(FieldLimit);
    }
}

static std::string scrambled(const std::string& text)
{
    std::string out = text.substr(0, 999);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = (char)(((unsigned char)out[i] + DefaultScoreTextKey[i % 6]) & 0xFF);
        if (out[i] == 0) {
            out.resize(i);
            break;
        }
    }
    return out;
}

static bool setUp()
{
    unsetenv("BRIMBLE_SCORE_SERVER");
    unsetenv("BRIMBLE_SCORE_KEY");
    loadScoreSettings();
    makeFuzzGameDir();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    FUZZ_CHECK(ready);

    FuzzInput in{data, size};
    uint8_t how = in.takeByte();
    uint32_t score = in.takeU32();

    if (how & 1) {
        // The scrambler alone, over any text up to its first zero byte.
        std::string text((const char*)in.data, in.size);
        text = text.substr(0, strlen(text.c_str()));
        FUZZ_CHECK(scrambled(text) == scrambleScoreText(text.c_str()));
        return 0;
    }

    MatchScore = (int32_t)(score % 10000000);   // up to seven digits
    writeFuzzFile("config.dat", in.data, in.size);
    ScoreUrl[0] = 0;
    std::string text = configText(in.data, in.size);
    int built = readConfigFile();
    FUZZ_CHECK(built == (text.empty() ? 0 : 1));
    if (!built)
        return 0;

    std::string fields[4];
    splitFields(text, fields);
    const std::string head = std::string("http://") + BRIMBLE_DEFAULT_SCORE_HOST + "/brimble/top1.php?";
    std::string query = "first_name=" + percentEncoded(fields[0]) + "&last_name=" + percentEncoded(fields[1])
        + "&addr=" + percentEncoded(fields[2]) + "&country=" + percentEncoded(fields[3]) + "&score=";
    FUZZ_CHECK(head + query == ScoreUrl);

    FUZZ_CHECK(appendScoreToUrl() == 1);
    query += percentEncoded(scrambled(std::to_string(MatchScore)));
    FUZZ_CHECK(head + query == ScoreUrl);

    // What the score server reads from the request.
    ScoreKey key = {DefaultScoreTextKey[0], DefaultScoreTextKey[1], DefaultScoreTextKey[2],
                    DefaultScoreTextKey[3], DefaultScoreTextKey[4], DefaultScoreTextKey[5]};
    ParsedQuery parsed = parseScoreQuery(query, key);
    FUZZ_CHECK(parsed.ok);
    FUZZ_CHECK(parsed.submission.firstName == fields[0]);
    FUZZ_CHECK(parsed.submission.lastName == fields[1]);
    FUZZ_CHECK(parsed.submission.address == fields[2]);
    FUZZ_CHECK(parsed.submission.country == fields[3]);
    FUZZ_CHECK(parsed.submission.score == MatchScore);

    // The place query.
    std::string place = head + query;
    for (size_t at = place.find("top1.php"); at != std::string::npos; at = place.find("top1.php", at + 8))
        place.replace(at, 8, "top2.php");
    turnScoreUrlIntoPlaceQuery();
    FUZZ_CHECK(place == ScoreUrl);
    FUZZ_CHECK(strlen(ScoreUrl) < (size_t)ScoreUrlBytes);
    return 0;
}
