// Standard-error lines and the access log; each line is written with one
// call under a lock, so lines from different threads never mix.
#include "server/server_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace {

std::mutex LogLock;
std::FILE* AccessLog = nullptr;
bool AccessLogIsStderr = false;

// Each text said more than once a second is written at most this often.
constexpr std::int64_t RepeatWindowMs = 1000;
// The texts are the server's own fixed sentences, so few; past this many
// the table starts again rather than grow.
constexpr std::size_t MaxTrackedTexts = 256;

struct Repeats {
    std::int64_t writtenMs = 0; // when the text was last written
    long long unwritten = 0;    // said since, not written
};
std::unordered_map<std::string, Repeats> Said;

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void writeLine(const std::string& text, long long more)
{
    if (more > 0) std::fprintf(stderr, "brimble-score-server: %s (%lld more times)\n", text.c_str(), more);
    else std::fprintf(stderr, "brimble-score-server: %s\n", text.c_str());
}

// Writes the counts whose second is over (all of them with everything);
// with LogLock held.
void writeCounts(std::int64_t now, bool everything)
{
    for (auto& [text, repeats] : Said) {
        if (repeats.unwritten > 0 && (everything || now - repeats.writtenMs >= RepeatWindowMs)) {
            writeLine(text, repeats.unwritten);
            repeats.unwritten = 0;
            repeats.writtenMs = now;
        }
    }
}

} // namespace

void logLine(const std::string& text)
{
    std::lock_guard lock(LogLock);
    const std::int64_t now = steadyMs();
    writeCounts(now, false);
    if (Said.size() >= MaxTrackedTexts && !Said.count(text)) {
        writeCounts(now, true);
        Said.clear();
    }
    Repeats& repeats = Said[text];
    if (repeats.writtenMs != 0 && now - repeats.writtenMs < RepeatWindowMs) {
        ++repeats.unwritten;
        return;
    }
    writeLine(text, 0);
    repeats.writtenMs = now;
    std::fflush(stderr);
}

void flushLog()
{
    std::lock_guard lock(LogLock);
    writeCounts(steadyMs(), true);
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
