// The store's worker threads: one mutex-guarded queue, a condition variable,
// and threads that take from its front. A job that must not run late checks
// its own deadline when it starts.
#include "server/store_workers.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Workers {
    std::mutex lock;
    std::condition_variable work;    // a job was queued, or stop
    std::condition_variable finished; // a worker ended
    std::deque<std::function<void()>> queue;
    std::size_t limit = 0;
    bool stopping = false;
    int running = 0; // threads not yet ended
    std::vector<std::thread> threads;
};

// Held by every worker thread as well, so threads left behind at a stop
// never outlive what they use. One per lane.
std::shared_ptr<Workers> Pools[StoreLaneCount];
std::mutex PoolLock; // guards Pools itself

void runWorker(std::shared_ptr<Workers> pool)
{
    std::unique_lock lock(pool->lock);
    while (true) {
        pool->work.wait(lock, [&] { return pool->stopping || !pool->queue.empty(); });
        if (pool->stopping) break;
        std::function<void()> job = std::move(pool->queue.front());
        pool->queue.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
    --pool->running;
    pool->finished.notify_all();
}

} // namespace

void startStoreWorkers(int writers, int readers, int queueLimit)
{
    stopStoreWorkers(std::chrono::milliseconds(0));
    std::lock_guard guard(PoolLock);
    for (int lane = 0; lane < StoreLaneCount; ++lane) {
        auto& slot = Pools[lane];
        const int threads = lane == static_cast<int>(StoreLane::Writes) ? writers : readers;
        auto pool = std::make_shared<Workers>();
        pool->limit = static_cast<std::size_t>(queueLimit < 1 ? 1 : queueLimit);
        pool->running = threads < 1 ? 1 : threads;
        for (int i = 0; i < pool->running; ++i) pool->threads.emplace_back(runWorker, pool);
        slot = std::move(pool);
    }
}

bool stopStoreWorkers(std::chrono::milliseconds within)
{
    std::shared_ptr<Workers> pools[StoreLaneCount];
    {
        std::lock_guard guard(PoolLock);
        for (int i = 0; i < StoreLaneCount; ++i) pools[i] = std::move(Pools[i]);
    }
    const auto deadline = std::chrono::steady_clock::now() + within;
    bool allEnded = true;
    for (auto& pool : pools) {
        if (!pool) continue;
        std::deque<std::function<void()>> dropped;
        bool ended;
        {
            std::unique_lock lock(pool->lock);
            pool->stopping = true;
            dropped.swap(pool->queue);
            pool->work.notify_all();
            ended = pool->finished.wait_until(lock, deadline, [&] { return pool->running == 0; });
        }
        dropped.clear(); // outside the lock: a job may hold what takes it
        for (std::thread& thread : pool->threads) {
            if (ended) thread.join();
            else thread.detach();
        }
        allEnded = allEnded && ended;
    }
    return allEnded;
}

bool queueStoreJob(StoreLane lane, std::function<void()> job)
{
    std::shared_ptr<Workers> pool;
    {
        std::lock_guard guard(PoolLock);
        pool = Pools[static_cast<int>(lane)];
    }
    if (!pool) return false;
    std::lock_guard lock(pool->lock);
    if (pool->stopping || pool->queue.size() >= pool->limit) return false;
    pool->queue.push_back(std::move(job));
    pool->work.notify_one();
    return true;
}
