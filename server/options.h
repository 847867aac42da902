// The command line of brimble-score-server.
#pragma once

#include <string>

#include "server/query.h"

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 0;              // set from the shared default
    std::string database;      // empty: scores.db beside the executable
    ScoreKey key = {};         // set from the shared default
    int rateLimit = 20;        // submissions per address and window; 0 = no limit
    int rateWindowSeconds = 60;
    int threads = 0;           // 0: one per processor, at least 8
    int maxConnections = 0;    // 0: from the process's descriptor limit, at most 10000
    int maxPerAddress = 32;    // open connections per client address (IPv6: per /64)
    int headTimeoutSeconds = 5;
    std::string trustedProxy;  // empty: X-Forwarded-For is never believed
    std::string accessLog;     // empty: none; "-": standard error
    std::string site;          // the game's site folder; empty: the installed one, if any
};

struct OptionsResult {
    bool ok = false;
    bool help = false;         // --help was given: print usage, exit 0
    bool version = false;      // --version was given: print the version, exit 0
    ServerOptions options;
    std::string error;
};

OptionsResult parseOptions(int argc, const char* const* argv);
std::string usageText();
