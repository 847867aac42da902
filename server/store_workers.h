// Storage work off the event loops: a bounded queue of jobs and a small pool
// of threads of their own that run them. An event loop hands every request
// that needs the store to queueStoreJob and goes on serving; a stalled store
// holds these threads, never a loop. Writes and reads have a lane each, so
// submissions waiting for a write lock never keep a place query or a page's
// refresh from the store's readers. The HTTP front starts and stops them.
#pragma once

#include <chrono>
#include <functional>

enum class StoreLane { Writes, Reads };
constexpr int StoreLaneCount = 2;

// Starts the workers of each lane, each lane taking jobs from a queue of at
// most queueLimit.
void startStoreWorkers(int writers, int readers, int queueLimit);

// Drops the jobs not yet started and waits for the running ones, for at most
// within. False when some are still running then (a store that does not
// answer): their threads are left behind, detached.
bool stopStoreWorkers(std::chrono::milliseconds within);

// Queues a job; false when the queue is full or no workers run (the caller
// answers 503 at once).
bool queueStoreJob(StoreLane lane, std::function<void()> job);
