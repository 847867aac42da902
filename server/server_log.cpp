// Standard-error lines and the access log; each line is written with one
// call under a lock, so lines from different threads never mix.
#include "server/server_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

std::mutex LogLock;
std::FILE* AccessLog = nullptr;
bool AccessLogIsStderr = false;

} // namespace

void logLine(const std::string& text)
{
    std::lock_guard lock(LogLock);
    std::fprintf(stderr, "brimble-score-server: %s\n", text.c_str());
    std::fflush(stderr);
}

bool openAccessLog(const std::string& path, std::string& error)
{
    std::lock_guard lock(LogLock);
    if (path == "-") {
        AccessLog = stderr;
        AccessLogIsStderr = true;
        return true;
    }
    AccessLog = std::fopen(path.c_str(), "a");
    if (!AccessLog) {
        error = "cannot open the access log " + path;
        return false;
    }
    AccessLogIsStderr = false;
    return true;
}

void closeAccessLog()
{
    std::lock_guard lock(LogLock);
    if (AccessLog && !AccessLogIsStderr) std::fclose(AccessLog);
    AccessLog = nullptr;
}

void logAccess(std::string_view method, std::string_view path, int status, double durationMs,
               std::string_view client)
{
    std::lock_guard lock(LogLock);
    if (!AccessLog) return;
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(AccessLog, "%s %.*s %.*s %.*s %d %.1fms\n", when, static_cast<int>(client.size()), client.data(),
                 static_cast<int>(method.size()), method.data(), static_cast<int>(path.size()), path.data(), status,
                 durationMs);
    std::fflush(AccessLog);
}
