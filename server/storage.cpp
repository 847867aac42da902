#include "server/storage.h"

#include <atomic>
#include <chrono>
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
std::optional<std::vector<RankedPlayer>> Ranking;
std::int64_t RankingReadMs = 0;

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads the ranking into the pages' copy; called with StorageLock held.
void readRanking()
{
    if (!OpenBackend) return;
    auto players = OpenBackend->topTen();
    if (!players) return;
    std::lock_guard lock(RankingLock);
    Ranking = std::move(players);
    RankingReadMs = steadyMs();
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
    if (stored && mayEnterRanking(submission.score)) readRanking();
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
