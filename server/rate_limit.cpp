/*
 * Limits how many submissions one client key may make in a fixed window of time.
 * takeSubmissionSlot asks the shared store first and, when that keeps no windows, counts in a list
 * ordered by start time with a map into it, both guarded by RateLock. It returns 0 to accept, or
 * the seconds left to wait.
 */
#include "server/rate_limit.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/client_address.h"
#include "server/storage.h"

namespace {

struct AddressWindow {
    std::string key;
    std::int64_t startMs = 0;
    int count = 0;
};

// Oldest window first: a window that starts again moves to the back.
using WindowList = std::list<AddressWindow>;

std::mutex RateLock;
int Limit = 20;
std::int64_t WindowMs = 60000;
std::size_t TableSize = DefaultRateTableSize;
WindowList Windows;
// The keys are views of the strings inside the list's nodes, so an entry must be erased before its
// node, as dropOldest does.
std::unordered_map<std::string_view, WindowList::iterator> ByKey;

void dropOldest()
{
    ByKey.erase(Windows.front().key);
    Windows.pop_front();
}

} // namespace

void configureRateLimit(int limit, int windowSeconds, std::size_t tableSize)
{
    std::lock_guard lock(RateLock);
    Limit = limit < 0 ? 0 : limit;
    WindowMs = static_cast<std::int64_t>(windowSeconds < 1 ? 1 : windowSeconds) * 1000;
    TableSize = tableSize < 1 ? 1 : tableSize;
    ByKey.clear();
    Windows.clear();
}

int takeSubmissionSlot(std::string_view address, std::int64_t nowMs)
{
    std::string key = limitKey(address);
    int limit, windowSeconds;
    {
        std::lock_guard lock(RateLock);
        limit = Limit;
        windowSeconds = static_cast<int>(WindowMs / 1000);
    }
    if (limit == 0) return 0;
    // A store shared by a fleet keeps the windows itself.
    int shared = takeSharedSubmissionSlot(key, limit, windowSeconds);
    // Anything but -2 is the store's own answer and is passed on unchanged.
    if (shared != -2) return shared;

    std::lock_guard lock(RateLock);
    // Windows that have ended hold nothing worth keeping.
    while (!Windows.empty() && nowMs - Windows.front().startMs >= WindowMs) dropOldest();

    auto found = ByKey.find(key);
    if (found == ByKey.end()) {
        // A full table gives up its oldest window, though still running, to bound the memory used.
        if (Windows.size() >= TableSize) dropOldest();
        Windows.push_back({std::move(key), nowMs, 1});
        ByKey.emplace(Windows.back().key, std::prev(Windows.end()));
        return 0;
    }
    AddressWindow& window = *found->second;
    if (window.count >= Limit) {
        // Rounded up, so a refusal never says 0: 500 ms left gives (500 + 999) / 1000 = 1 second.
        std::int64_t remainingMs = window.startMs + WindowMs - nowMs;
        return static_cast<int>((remainingMs + 999) / 1000);
    }
    ++window.count;
    return 0;
}

std::size_t trackedAddressCount()
{
    std::lock_guard lock(RateLock);
    return Windows.size();
}
