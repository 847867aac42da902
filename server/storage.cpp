#include "server/storage.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "server/storage_backend.h"

namespace {

// Opening and closing exclude every other operation; the operations
// themselves may run at the same time (each store orders them itself).
std::shared_mutex StorageLock;
const StorageBackend* OpenBackend = nullptr;
std::atomic<bool> LastStoreFailed{false};
std::atomic<std::int64_t> LastWriteProbeMs{0};

// A failing store is asked again whether it takes writes at most this often.
constexpr std::int64_t WriteProbeEveryMs = 1000;
// The pages' copy of the ranking is read again once it is this old, so a
// fleet's pages follow the other servers' submissions within about a second.
constexpr std::int64_t RankingStaleMs = 1000;

std::mutex RankingLock;
std::condition_variable RankingRead; // a read of the ranking ended
std::optional<std::vector<RankedPlayer>> Ranking;
std::int64_t RankingReadMs = 0;
// Stored submissions that may have changed the ranking are numbered; the
// copy covers every one up to CoveredChange. One read at a time covers all
// changes numbered before it began, so a burst of submissions costs one
// read, not one each.
std::uint64_t LastChange = 0;
std::uint64_t CoveredChange = 0;
bool ReadingRanking = false;

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads the ranking into the pages' copy until the copy covers change
// number wanted; with 0, reads it once unless a read is under way already.
// Called with StorageLock held. Gives up when a read fails: the copy stays
// the last good one.
void readRanking(std::uint64_t wanted = 0)
{
    if (!OpenBackend) return;
    std::unique_lock lock(RankingLock);
    bool once = wanted == 0;
    while (once || CoveredChange < wanted) {
        if (ReadingRanking) {
            if (once) return;
            RankingRead.wait(lock);
            continue;
        }
        ReadingRanking = true;
        // Every change numbered so far was committed before this read.
        const std::uint64_t covers = LastChange;
        lock.unlock();
        auto players = OpenBackend->topTen();
        lock.lock();
        ReadingRanking = false;
        RankingRead.notify_all();
        if (!players) return;
        Ranking = std::move(players);
        RankingReadMs = steadyMs();
        CoveredChange = std::max(CoveredChange, covers);
        once = false;
    }
}

// Whether a stored score may have changed the ranking the pages show.
bool mayEnterRanking(int score)
{
    std::lock_guard lock(RankingLock);
    return !Ranking || Ranking->size() < static_cast<std::size_t>(RankingSize) || score > Ranking->back().score;
}

bool isPostgresUrl(const std::string& database)
{
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

} // namespace

bool openStorage(const std::string& database, std::string& error)
{
    std::lock_guard lock(StorageLock);
    if (OpenBackend) {
        OpenBackend->close();
        OpenBackend = nullptr;
    }
    const StorageBackend* backend = isPostgresUrl(database) ? &PostgresBackend : &SqliteBackend;
    if (!backend->open(database, error)) return false;
    OpenBackend = backend;
    LastStoreFailed = false;
    {
        std::lock_guard ranking(RankingLock);
        Ranking.reset();
        LastChange = CoveredChange = 0;
    }
    readRanking();
    return true;
}

void closeStorage()
{
    std::lock_guard lock(StorageLock);
    if (OpenBackend) OpenBackend->close();
    OpenBackend = nullptr;
    std::lock_guard ranking(RankingLock);
    Ranking.reset();
}

std::string storageKind()
{
    std::shared_lock lock(StorageLock);
    return OpenBackend ? OpenBackend->kind : "";
}

bool storeSubmission(const Submission& submission)
{
    std::shared_lock lock(StorageLock);
    bool stored = OpenBackend && OpenBackend->store(submission);
    LastStoreFailed = !stored;
    if (stored && mayEnterRanking(submission.score)) {
        std::uint64_t change;
        {
            std::lock_guard ranking(RankingLock);
            change = ++LastChange;
        }
        readRanking(change);
    }
    return stored;
}

bool storeFailing()
{
    if (!LastStoreFailed) return false;
    const std::int64_t now = steadyMs();
    std::int64_t last = LastWriteProbeMs;
    if (now - last < WriteProbeEveryMs || !LastWriteProbeMs.compare_exchange_strong(last, now)) return true;
    std::shared_lock lock(StorageLock);
    if (OpenBackend && OpenBackend->writable()) LastStoreFailed = false;
    return LastStoreFailed;
}

CachedRanking cachedTopTen()
{
    std::lock_guard lock(RankingLock);
    return {Ranking, !Ranking || steadyMs() - RankingReadMs >= RankingStaleMs};
}

void refreshTopTen()
{
    std::shared_lock lock(StorageLock);
    readRanking();
}

std::optional<std::vector<RankedPlayer>> loadTopTen()
{
    std::shared_lock lock(StorageLock);
    if (!OpenBackend) return std::nullopt;
    return OpenBackend->topTen();
}

int placeOfScore(const Submission& submission)
{
    std::shared_lock lock(StorageLock);
    return OpenBackend ? OpenBackend->place(submission) : -1;
}

long long countSubmissions()
{
    std::shared_lock lock(StorageLock);
    return OpenBackend ? OpenBackend->count() : -1;
}

int takeSharedSubmissionSlot(const std::string& key, int limit, int windowSeconds)
{
    std::shared_lock lock(StorageLock);
    if (!OpenBackend || !OpenBackend->takeSlot) return -2;
    return OpenBackend->takeSlot(key, limit, windowSeconds);
}
