/*
 * Turns the raw query of a score request into a Submission, or into a result whose ok stays false.
 * parseScoreQuery cuts the text at each '&', decodes name and value with percentDecode and files
 * the value under its name's position in QueryKeys. Only once all five are present and the text
 * fields pass their checks does unscrambleScore read the score.
 */
#include "server/query.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The query keys in the order the game sends them.
constexpr std::string_view QueryKeys[5] = {"first_name", "last_name", "addr", "country", "score"};

int keyIndex(std::string_view name)
{
    for (int i = 0; i < 5; ++i)
        if (QueryKeys[i] == name) return i;
    return -1;
}

} // namespace

bool percentDecode(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: for "%4" i + 2 equals the size, so it fails,
            // and out keeps what was decoded before it.
            if (i + 2 >= text.size()) return false;
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

int unscrambleScore(std::string_view scrambled, const ScoreKey& key)
{
    // The length limit also keeps value at 9999999 or less, so the sum below cannot overflow an
    // int.
    if (scrambled.empty() || scrambled.size() > MaxScoreDigits) return -1;
    int value = 0;
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        int byte = static_cast<unsigned char>(scrambled[i]);
        // Brings a key value into 0 to 255, negative ones too (-1 becomes 255). The subtraction
        // wraps likewise: byte 2 with key 205 gives (2 - 205 + 256) % 256 = 53, the digit '5'.
        int k = ((key[i % 6] % 256) + 256) % 256;
        int plain = (byte - k + 256) % 256;
        if (plain < '0' || plain > '9') return -1;
        value = value * 10 + (plain - '0');
    }
    return value;
}

ParsedQuery parseScoreQuery(std::string_view rawQuery, const ScoreKey& key)
{
    ParsedQuery result;
    std::string values[5];
    bool seen[5] = {false, false, false, false, false};

    std::size_t start = 0;
    while (start <= rawQuery.size()) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos) end = rawQuery.size();
        std::string_view pair = rawQuery.substr(start, end - start);
        start = end + 1;
        // Empty pairs, as in "a=1&&b=2" or after a last '&', are skipped rather than refused.
        if (pair.empty()) {
            if (end == rawQuery.size()) break;
            continue;
        }
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return result;
        std::string name;
        if (!percentDecode(pair.substr(0, equals), name)) return result;
        int index = keyIndex(name);
        if (index < 0 || seen[index]) return result;
        seen[index] = true;
        if (!percentDecode(pair.substr(equals + 1), values[index])) return result;
    }

    for (int i = 0; i < 5; ++i)
        if (!seen[i]) return result;
    // Sizes are those of the decoded bytes. The score is left out, since a scrambled digit may be
    // a zero byte.
    for (int i = 0; i < 4; ++i) {
        if (values[i].size() > MaxFieldBytes) return result;
        if (values[i].find('\0') != std::string::npos) return result;
    }
    int score = unscrambleScore(values[4], key);
    if (score < 0) return result;

    result.submission.firstName = std::move(values[0]);
    result.submission.lastName = std::move(values[1]);
    result.submission.address = std::move(values[2]);
    result.submission.country = std::move(values[3]);
    result.submission.score = score;
    result.ok = true;
    return result;
}
