// brimble-score-server: receives the game's score submissions, answers the
// place reached and shows the ten best.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "server/handler.h"
#include "server/http_server.h"
#include "server/options.h"
#include "server/rate_limit.h"
#include "server/storage.h"

namespace {

std::string defaultDatabasePath()
{
    std::error_code failure;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return "scores.db";
    return (program.parent_path() / "scores.db").string();
}

} // namespace

int main(int argc, char** argv)
{
    OptionsResult parsed = parseOptions(argc, argv);
    if (parsed.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (!parsed.ok) {
        std::fprintf(stderr, "brimble-score-server: %s\n%s", parsed.error.c_str(), usageText().c_str());
        return 2;
    }
    ServerOptions& options = parsed.options;
    if (options.database.empty()) options.database = defaultDatabasePath();

    std::string error;
    if (!openStorage(options.database, error)) {
        std::fprintf(stderr, "brimble-score-server: %s\n", error.c_str());
        return 1;
    }
    configureScoreKey(options.key);
    configureRateLimit(options.rateLimit, options.rateWindowSeconds);

    // The request threads inherit this mask, so only the main thread below
    // takes the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int port = startHttpServer(options.address, options.port, options.threads);
    if (port < 0) {
        std::fprintf(stderr, "brimble-score-server: cannot listen on %s:%d\n", options.address.c_str(),
                     options.port);
        closeStorage();
        return 1;
    }
    std::printf("brimble-score-server: listening on %s:%d, %s storage\n", options.address.c_str(), port,
                storageKind().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopHttpServer();
    closeStorage();
    return 0;
}
