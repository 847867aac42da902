#include "server/storage.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "server/storage_backend.h"

namespace {

// Opening and closing exclude every other operation; the operations
// themselves may run at the same time (each store orders them itself).
std::shared_mutex StorageLock;
const StorageBackend* OpenBackend = nullptr;
std::atomic<bool> LastStoreFailed{false};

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
    return true;
}

void closeStorage()
{
    std::lock_guard lock(StorageLock);
    if (OpenBackend) OpenBackend->close();
    OpenBackend = nullptr;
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
    return stored;
}

bool storeFailing()
{
    return LastStoreFailed;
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
