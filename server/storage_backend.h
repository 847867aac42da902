// The operations each kind of score store provides. Only storage.cpp calls
// them: open and close alone, the others from any number of threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/storage.h"

struct StorageBackend {
    const char* kind;
    bool (*open)(const std::string& database, std::string& error);
    void (*close)();
    bool (*store)(const Submission& submission);
    std::optional<std::vector<RankedPlayer>> (*topTen)();
    int (*place)(const Submission& submission);
    long long (*count)();
    // Whether the store takes writes now (a failing store probed again).
    bool (*writable)();
    // The fleet's shared rate limit, when the store keeps one (nullptr
    // otherwise): as takeSharedSubmissionSlot in storage.h.
    int (*takeSlot)(const std::string& key, int limit, int windowSeconds);
};

extern const StorageBackend SqliteBackend;
extern const StorageBackend PostgresBackend;
