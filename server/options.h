// The command line of brimble-score-server.
#pragma once

#include <string>

#include "server/query.h"

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 0;              // set from the shared default
    std::string database;      // empty: defaultDatabasePath()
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

// The SQLite file used when --database is not given: scores.db in the first
// of $STATE_DIRECTORY (set by systemd for the unit's StateDirectory=), else
// in $XDG_DATA_HOME/brimble/, else in ~/.local/share/brimble/; never beside
// the executable, which is installed in a folder no one writes. The first
// form takes the three settings (null when unset; a relative one counts as
// unset) and answers "" when none is usable; the second reads them from the
// environment (the home from the password database when HOME is unset),
// makes the missing folders of the answer, and falls back to scores.db in
// the working folder.
std::string defaultDatabasePath(const char* stateDirectory, const char* dataHome, const char* home);
std::string defaultDatabasePath();
std::string usageText();
