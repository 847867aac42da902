#include "server/rate_limit.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct AddressWindow {
    std::int64_t startMs = 0;
    int count = 0;
};

// Above this many tracked addresses, windows that have ended are forgotten.
constexpr std::size_t PruneAbove = 100000;

std::mutex RateLock;
int Limit = 20;
std::int64_t WindowMs = 60000;
std::unordered_map<std::string, AddressWindow> Windows;

void pruneEndedWindows(std::int64_t nowMs)
{
    for (auto it = Windows.begin(); it != Windows.end();) {
        if (nowMs - it->second.startMs >= WindowMs)
            it = Windows.erase(it);
        else
            ++it;
    }
}

} // namespace

void configureRateLimit(int limit, int windowSeconds)
{
    std::lock_guard lock(RateLock);
    Limit = limit < 0 ? 0 : limit;
    WindowMs = static_cast<std::int64_t>(windowSeconds < 1 ? 1 : windowSeconds) * 1000;
    Windows.clear();
}

int takeSubmissionSlot(std::string_view address, std::int64_t nowMs)
{
    std::lock_guard lock(RateLock);
    if (Limit == 0) return 0;
    if (Windows.size() > PruneAbove) pruneEndedWindows(nowMs);
    AddressWindow& window = Windows[std::string(address)];
    if (window.count == 0 || nowMs - window.startMs >= WindowMs) {
        window.startMs = nowMs;
        window.count = 0;
    }
    if (window.count >= Limit) {
        std::int64_t remainingMs = window.startMs + WindowMs - nowMs;
        return static_cast<int>((remainingMs + 999) / 1000);
    }
    ++window.count;
    return 0;
}
