// The cost of one rate-limit check with 100,001 addresses tracked, beside
// the table this one replaced (one map, rescanned whole on every check once
// it held more than 100,000 addresses) in the same run; and the same check
// with 100 addresses tracked and from 8 threads at once, for scale.
//   build/bench/score_server/brimble-bench-rate-limit [--smoke]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_report.h"
#include "server/rate_limit.h"

namespace {

std::vector<std::string> addresses(int count, int salt)
{
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.push_back("10." + std::to_string(salt) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    return list;
}

// Nanoseconds per check, the table filled with `tracked` addresses first.
double nsPerCheck(int tracked, int checks, int threads)
{
    configureRateLimit(1000000000, 3600, 200000);
    std::vector<std::string> table = addresses(tracked, 1);
    for (const std::string& address : table) takeSubmissionSlot(address, 0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < checks; ++i) takeSubmissionSlot(table[(i * 7919LL + t) % tracked], 1000);
        });
    }
    for (std::thread& worker : workers) worker.join();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / (static_cast<double>(checks) * threads);
}

// The replaced table, as it was: prune by a full scan above 100,000.
struct OldWindow {
    std::int64_t startMs = 0;
    int count = 0;
};
std::mutex OldLock;
std::unordered_map<std::string, OldWindow> OldWindows;

int oldTakeSlot(const std::string& address, std::int64_t nowMs, int limit, std::int64_t windowMs)
{
    std::lock_guard lock(OldLock);
    if (OldWindows.size() > 100000) {
        for (auto it = OldWindows.begin(); it != OldWindows.end();) {
            if (nowMs - it->second.startMs >= windowMs) it = OldWindows.erase(it);
            else ++it;
        }
    }
    OldWindow& window = OldWindows[address];
    if (window.count == 0 || nowMs - window.startMs >= windowMs) {
        window.startMs = nowMs;
        window.count = 0;
    }
    if (window.count >= limit) return 1;
    ++window.count;
    return 0;
}

double oldNsPerCheck(int tracked, int checks)
{
    OldWindows.clear();
    std::vector<std::string> table = addresses(tracked, 1);
    for (const std::string& address : table) oldTakeSlot(address, 0, 1000000000, 3600000);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < checks; ++i) oldTakeSlot(table[(i * 7919LL) % tracked], 1000, 1000000000, 3600000);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / checks;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int checks = smoke ? 20000 : 1000000;
    const int tracked = 100001;
    double small = nsPerCheck(100, checks, 1);
    double large = nsPerCheck(tracked, checks, 1);
    double parallel = nsPerCheck(tracked, checks / 8, 8);
    // The old table scans 100,001 entries a check: a few thousand checks tell.
    double old = oldNsPerCheck(tracked, smoke ? 20 : 2000);
    std::printf("rate-limit check, 1 thread: %.0f ns with 100 addresses tracked, %.0f ns with 100,001\n", small,
                large);
    std::printf("rate-limit check, 8 threads at once, 100,001 tracked: %.0f ns a check (wall time / checks)\n",
                parallel);
    std::printf("the replaced table with 100,001 tracked: %.0f ns a check\n", old);
    benchFigure("rate limit, 100,001 addresses", large, "ns", old, "replaced table", large / old, "< 0.01",
                large / old < 0.01);
    return 0;
}
