// Any bytes as the request targets of up to four GET requests to the score
// server, from one of a few client addresses, a few seconds apart. Every
// request must get one of its few answers; a place reply is the place alone
// or empty; the top-ten page holds only its own markup whatever names were
// stored, and the JSON holds no raw control character or '<'.
#include "fuzz_support.h"

#include "server/handler.h"
#include "server/rate_limit.h"
#include "server/storage.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

static std::string DatabasePath;
// Counts accepted submissions across inputs, since the store outlives a single call of the fuzz
// target.
static int StoredSinceOpen = 0;

static void openFreshStorage()
{
    // The store is closed before its files are unlinked. SQLite keeps its write-ahead log and
    // shared memory beside the database, and a log left behind could be taken for part of the new
    // one.
    closeStorage();
    for (const char* suffix : {"", "-wal", "-shm"})
        unlink((DatabasePath + suffix).c_str());
    std::string error;
    if (!openStorage(DatabasePath, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        FUZZ_CHECK(!"the score store opens");
    }
    StoredSinceOpen = 0;
}

static bool setUp()
{
    DatabasePath = makeFuzzGameDir() + "/scores.sqlite";
    openFreshStorage();
    return true;
}

static bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in lead position, such as 0x80, matches no case and gives 0.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Checking the length first keeps the loop below inside the text when a sequence is cut
        // off at the end.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Every '<' of the page opens one of the page's own tags.
static void checkPage(const std::string& page)
{
    // Tags are compared whole, attributes included, so a changed attribute in the page's markup
    // needs the same change here.
    static const std::set<std::string> Tags = {
        "!DOCTYPE html", "html lang=\"en\"", "/html", "head", "/head", "meta charset=\"utf-8\"",
        "meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"", "title", "/title", "body",
        "/body", "main", "/main", "h1", "/h1", "p", "/p", "table", "/table", "caption", "/caption", "thead",
        "/thead", "tbody", "/tbody", "tr", "/tr", "th scope=\"col\"", "/th", "td", "/td"};
    FUZZ_CHECK(validUtf8(page));
    size_t at = 0;
    for (;;) {
        size_t open = page.find('<', at);
        size_t stray = page.find('>', at);
        if (open == std::string::npos) {
            FUZZ_CHECK(stray == std::string::npos);
            return;
        }
        // A '>' ahead of the next '<' would be unescaped text. With no '>' left, stray is npos,
        // the largest value, and passes here; the check on close then catches the unclosed tag.
        FUZZ_CHECK(stray > open);
        size_t close = page.find('>', open);
        FUZZ_CHECK(close != std::string::npos);
        FUZZ_CHECK(Tags.count(page.substr(open + 1, close - open - 1)) == 1);
        at = close + 1;
    }
}

static void checkJson(const std::string& json)
{
    FUZZ_CHECK(validUtf8(json));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    FUZZ_CHECK(json.rfind("{\"players\":[", 0) == 0);
    FUZZ_CHECK(json.size() >= 2 && json.substr(json.size() - 3) == "]}\n");
    // The last byte is left out because the closing line feed is itself below 0x20.
    for (size_t i = 0; i + 1 < json.size(); i++)
        FUZZ_CHECK((unsigned char)json[i] >= 0x20 && json[i] != '<');
}

static void checkPlace(const std::string& body)
{
    if (body.empty())
        return;
    FUZZ_CHECK(body.size() <= 2);
    int place = atoi(body.c_str());
    // Turning the number back into text refuses other spellings: "07" reads as 7 but does not
    // equal "7".
    FUZZ_CHECK(place >= 1 && place <= RankingSize && std::to_string(place) == body);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    FUZZ_CHECK(ready);
    static const char* const Addresses[4] = {"127.0.0.1", "127.0.0.2", "::1", ""};
    // Kept across inputs and only ever increased, so the handler never sees time run backwards.
    static int64_t now = 0;

    // Done between inputs, so the store is not emptied halfway through a series of requests.
    if (StoredSinceOpen > 2000)
        openFreshStorage();
    configureRateLimit(2, 10);

    FuzzInput in{data, size};
    uint8_t how = in.takeByte();
    std::string_view rest((const char*)in.data, in.size);
    for (int request = 0; request < 4; request++) {
        size_t end = rest.find('\n');
        std::string_view target = rest.substr(0, end);
        // Two bits of how pick each address and three overlapping bits the seconds before it: 0xE4
        // uses addresses 0, 1, 2, 3 after steps of 4, 2, 1 and 4 seconds.
        const char* address = Addresses[(how >> (2 * request)) & 3];
        now += 1000 * ((how >> request) & 7);

        Reply reply = handleRequest(target, address, now);
        // Without a '?', find returns npos and the whole target is the path.
        std::string_view path = target.substr(0, target.find('?'));
        if (path == "/brimble/top1.php") {
            FUZZ_CHECK(reply.status == 200 || reply.status == 400 || reply.status == 429);
            if (reply.status == 200) {
                FUZZ_CHECK(reply.body == "stored\n");
                StoredSinceOpen++;
            }
            // Holds both ways: a 429 must state a wait, and a 200 or 400 must not.
            FUZZ_CHECK((reply.status == 429) == (reply.retryAfterSeconds > 0));
            FUZZ_CHECK(reply.retryAfterSeconds <= 10);
        } else if (path == "/brimble/top2.php") {
            FUZZ_CHECK(reply.status == 200 || reply.status == 400);
            if (reply.status == 200)
                checkPlace(reply.body);
        } else if (path == "/" || path == "/index.html") {
            FUZZ_CHECK(reply.status == 200);
            checkPage(reply.body);
        } else if (path == "/brimble/top10.json") {
            FUZZ_CHECK(reply.status == 200);
            checkJson(reply.body);
        } else {
            FUZZ_CHECK(reply.status == 404);
        }
        // The last target needs no line feed. An input that ends in one yields a further empty
        // target if fewer than four were used, and that must get 404.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
