/*
 * Turns a request target into a Reply. handleRequest splits off the query and picks submit,
 * askPlace or topTen by the exact path. The first two parse the query with the current score key
 * and then turn to the store; topTen renders the cached ranking and leaves its refresh to a store
 * worker. Requests may run on several threads, so Key is guarded by KeyLock and RefreshQueued is
 * atomic.
 */
#include "server/handler.h"

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "scores/online_defaults.h"
#include "server/pages.h"
#include "server/rate_limit.h"
#include "server/server_log.h"
#include "server/storage.h"
#include "server/store_workers.h"

namespace {

std::mutex KeyLock;
ScoreKey Key = {DefaultScoreTextKey[0], DefaultScoreTextKey[1], DefaultScoreTextKey[2],
                DefaultScoreTextKey[3], DefaultScoreTextKey[4], DefaultScoreTextKey[5]};

// Returns a copy, so a query is parsed without holding the lock and with one whole key, even when
// configureScoreKey runs meanwhile.
ScoreKey currentKey()
{
    std::lock_guard lock(KeyLock);
    return Key;
}

Reply textReply(int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

} // namespace

Reply storeBusyReply()
{
    Reply reply;
    reply.status = 503;
    reply.body = "the score store is not available\n";
    reply.retryAfterSeconds = 5;
    return reply;
}

namespace {

Reply badRequest()
{
    return textReply(400, "bad request\n");
}

// The reason goes to the log only; the client gets the general 503.
Reply storageFailure(const char* what)
{
    logLine(std::string("storage error: ") + what);
    return storeBusyReply();
}

// 16 random bytes: a key no other submission will ever have (a clash takes
// some 2^64 submissions).
std::string newSubmissionKey()
{
    // One generator for each thread needs no lock. The thread's id is mixed into the seed beside
    // the device's values.
    thread_local std::mt19937_64 random([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()))};
        return std::mt19937_64(seed);
    }());
    std::string key(16, '\0');
    for (int half = 0; half < 2; ++half) {
        std::uint64_t bits = random();
        // Takes the 64 bits lowest byte first: i = 1 stores bits 8 to 15, and half = 1 fills
        // key[8] to key[15].
        for (int i = 0; i < 8; ++i) key[half * 8 + i] = static_cast<char>(bits >> (8 * i));
    }
    return key;
}

Reply submit(std::string_view query, std::string_view remoteAddress, std::int64_t nowMs, std::int64_t answerByMs)
{
    ParsedQuery parsed = parseScoreQuery(query, currentKey());
    if (!parsed.ok) return badRequest();
    parsed.submission.key = newSubmissionKey();
    parsed.submission.answerByMs = answerByMs;
    // Taken after the parse, so a malformed query uses up no slot, and before the write, so a
    // limited client stores nothing. Negative means the limit could not be read, 0 go on, above 0
    // the seconds to wait.
    int wait = takeSubmissionSlot(remoteAddress, nowMs);
    if (wait < 0) return storageFailure("the rate limit could not be read");
    if (wait > 0) {
        Reply reply = textReply(429, "too many submissions, try again later\n");
        reply.retryAfterSeconds = wait;
        return reply;
    }
    if (!storeSubmission(parsed.submission)) return storageFailure("a submission could not be stored");
    return textReply(200, "stored\n");
}

Reply askPlace(std::string_view query)
{
    ParsedQuery parsed = parseScoreQuery(query, currentKey());
    if (!parsed.ok) return badRequest();
    // The place of a score that may never have been kept would be a lie.
    if (storeFailing()) return storeBusyReply();
    int place = placeOfScore(parsed.submission);
    if (place < 0) return storageFailure("the place could not be read");
    // The game reads the body as it stands: the place alone, no line end.
    return textReply(200, place > 0 ? std::to_string(place) : std::string());
}

// One refresh of the pages' ranking queued at a time.
std::atomic<bool> RefreshQueued{false};

Reply topTen(bool asJson)
{
    CachedRanking cached = cachedTopTen();
    // exchange returns the former value, so of several requests that find the ranking stale only
    // the one that turns false into true queues a job. This request still shows the copy it has.
    if (cached.stale && !RefreshQueued.exchange(true)) {
        // The job clears the flag after its refresh; if the queue refuses the job, the flag is
        // cleared here, or no later request could queue one.
        if (!queueStoreJob(StoreLane::Reads, [] {
                refreshTopTen();
                RefreshQueued = false;
            }))
            RefreshQueued = false;
    }
    const auto& players = cached.players;
    if (!players) return storageFailure("the ten best could not be read");
    Reply reply;
    if (asJson) {
        reply.body = renderTopTenJson(*players);
        reply.contentType = "application/json";
    } else {
        reply.body = renderTopTenPage(*players);
        reply.contentType = "text/html; charset=utf-8";
    }
    return reply;
}

} // namespace

// Must name the same paths that handleRequest gives to submit and askPlace: the HTTP front runs
// other targets on its own loop, where a wait on the store would hold up that loop's connections.
bool requestNeedsStore(std::string_view target)
{
    std::string_view path = target.substr(0, target.find('?'));
    return path == "/brimble/top1.php" || path == "/brimble/top2.php";
}

void configureScoreKey(const ScoreKey& key)
{
    std::lock_guard lock(KeyLock);
    Key = key;
}

Reply handleRequest(std::string_view target, std::string_view remoteAddress, std::int64_t nowMs,
                    std::int64_t answerByMs)
{
    std::size_t mark = target.find('?');
    // Without a '?' mark is npos, and substr then gives the whole target as the path.
    std::string_view path = target.substr(0, mark);
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    // A fragment is never sent by a client; should one arrive, it does not
    // belong to the query.
    query = query.substr(0, query.find('#'));

    if (path == "/brimble/top1.php") return submit(query, remoteAddress, nowMs, answerByMs);
    if (path == "/brimble/top2.php") return askPlace(query);
    if (path == "/" || path == "/index.html") return topTen(false);
    if (path == "/brimble/top10.json") return topTen(true);
    return textReply(404, "not found\n");
}
