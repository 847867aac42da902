// Storage work off the event loops: a bounded queue of jobs and a small pool
// of threads of their own that run them. An event loop hands every request
// that needs the store to queueStoreJob and goes on serving; a stalled store
// holds these threads, never a loop. The HTTP front starts and stops them.
#pragma once

#include <chrono>
#include <functional>

// Starts threads workers taking jobs from a queue of at most queueLimit.
void startStoreWorkers(int threads, int queueLimit);

// Drops the jobs not yet started and waits for the running ones, for at most
// within. False when some are still running then (a store that does not
// answer): their threads are left behind, detached.
bool stopStoreWorkers(std::chrono::milliseconds within);

// Queues a job; false when the queue is full or no workers run (the caller
// answers 503 at once).
bool queueStoreJob(std::function<void()> job);

// How many jobs wait in the queue now.
int queuedStoreJobs();
