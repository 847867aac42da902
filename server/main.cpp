// brimble-score-server: receives the game's score submissions, answers the
// place reached and shows the ten best. Everything it says goes to standard
// error: one line at start-up, one per error, one at shutdown.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "server/handler.h"
#include "server/http_server.h"
#include "server/options.h"
#include "server/rate_limit.h"
#include "server/server_log.h"
#include "server/site.h"
#include "server/storage.h"

#ifndef BRIMBLE_VERSION
#define BRIMBLE_VERSION "unknown"
#endif

namespace {

// The game's site when --site names none: the installed one
// (sbin/../share/games/brimble/site), else site/ of the build tree
// (server/../site), else none.
std::string defaultSitePath()
{
    std::error_code failure;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return "";
    for (const char* relative : {"../share/games/brimble/site", "../site"}) {
        std::filesystem::path dir = program.parent_path() / relative;
        if (std::filesystem::is_regular_file(dir / "index.html", failure)) return dir.lexically_normal().string();
    }
    return "";
}

// The store as the operator may see it: a SQLite path as it is; a URL
// without its user, password and parameters (which may hold a password).
std::string describeStore(const std::string& database)
{
    std::size_t scheme = database.find("://");
    if (scheme == std::string::npos) return database;
    std::string rest = database.substr(scheme + 3);
    rest = rest.substr(0, rest.find('?'));
    std::size_t slash = rest.find('/');
    std::size_t at = rest.rfind('@', slash);
    if (at != std::string::npos) rest = rest.substr(at + 1);
    return database.substr(0, scheme + 3) + rest;
}

} // namespace

int main(int argc, char** argv)
{
    OptionsResult parsed = parseOptions(argc, argv);
    if (parsed.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::printf("brimble-score-server %s\n", BRIMBLE_VERSION);
        return 0;
    }
    if (!parsed.ok) {
        std::fprintf(stderr, "brimble-score-server: %s\n%s", parsed.error.c_str(), usageText().c_str());
        return 2;
    }
    ServerOptions& options = parsed.options;
    if (options.database.empty()) options.database = defaultDatabasePath();

    std::string error;
    if (!options.accessLog.empty() && !openAccessLog(options.accessLog, error)) {
        logLine("not started: " + error);
        return 1;
    }
    if (!openStorage(options.database, error)) {
        logLine("not started: " + error);
        return 1;
    }
    if (!configureSite(options.site.empty() ? defaultSitePath() : options.site, error)) {
        logLine("not started: " + error);
        return 1;
    }
    configureScoreKey(options.key);
    configureRateLimit(options.rateLimit, options.rateWindowSeconds);

    // The event-loop threads inherit this mask, so only the main thread
    // below takes the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    HttpServerOptions front;
    front.address = options.address;
    front.port = options.port;
    front.threads = options.threads;
    front.maxConnections = options.maxConnections;
    front.maxPerAddress = options.maxPerAddress;
    front.headTimeoutMs = options.headTimeoutSeconds * 1000;
    front.trustedProxy = options.trustedProxy;
    int port = startHttpServer(front, error);
    if (port < 0) {
        logLine("not started: " + error);
        closeStorage();
        return 1;
    }
    logLine(std::string("version ") + BRIMBLE_VERSION + ", listening on " + options.address + ":" +
            std::to_string(port) + ", " + storageKind() + " storage " + describeStore(options.database));

    int signal = 0;
    sigwait(&stopSignals, &signal);
    logLine(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"));
    if (!stopHttpServer()) {
        // A store that does not answer still holds a worker: exit around it
        // rather than wait on it (every submission answered 200 is stored).
        closeAccessLog();
        logLine("stopped");
        flushLog();
        std::_Exit(0);
    }
    closeStorage();
    closeAccessLog();
    logLine("stopped");
    flushLog();
    return 0;
}
