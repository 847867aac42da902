/*
 * Turns the argument vector into a ServerOptions and works out where the SQLite file goes when no
 * database is named. The result starts from the shared port and key defaults, then each option
 * given overwrites its field, so a repeated one takes its last value. The first bad argument ends
 * the scan with ok false and a message. An unnamed database stays empty here: main fills it in
 * afterwards with defaultDatabasePath(), which may create folders, so parsing itself touches no
 * file.
 */
#include "server/options.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "scores/online_defaults.h"

namespace {

// The whole text must be one decimal number from low to high, both included. from_chars takes a
// minus sign but no plus sign or leading space, and the test of next against end turns away
// trailing characters, so "80x" fails. A number too large for long long is an error and does not
// wrap. Use value only when the answer is true.
bool parseInt(std::string_view text, long long low, long long high, long long& value)
{
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [next, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && next == end && value >= low && value <= high;
}

// Writes into key as it reads, so a false answer can leave it partly overwritten; parseOptions
// gives up in that case.
bool parseKey(std::string_view text, ScoreKey& key)
{
    int index = 0;
    while (true) {
        std::size_t comma = text.find(',');
        long long value;
        // Testing index first keeps a seventh value from being stored. An empty piece, as in
        // "1,,3", fails in parseInt.
        if (index >= 6 || !parseInt(text.substr(0, comma), -1000000, 1000000, value)) return false;
        // Folds the integer into 0 to 255. The remainder of a negative number is never positive in
        // C++, hence the added 256 and the second remainder: -1 gives 255, and 300 gives 44.
        key[index++] = static_cast<int>(((value % 256) + 256) % 256);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return index == 6;
}

bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// Makes the folders of a path that are missing, private to the user as the
// XDG base directories are meant to be (0700); those that exist are left.
void makeFolders(const std::string& folder)
{
    // The search starts at 1 to skip the root slash. For "/a/b" the passes make "/a" and then,
    // with slash at npos, "/a/b" itself; mkdir makes one level only, so parents come first. An
    // error other than an existing folder ends the walk without a report.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

} // namespace

std::string defaultDatabasePath(const char* stateDirectory, const char* dataHome, const char* home)
{
    // systemd names every StateDirectory= of the unit, separated by colons.
    if (isAbsolute(stateDirectory)) {
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a/scores.db"; without a colon find answers npos
        // and the whole text is kept.
        std::string first(stateDirectory);
        return first.substr(0, first.find(':')) + "/scores.db";
    }
    if (isAbsolute(dataHome)) return std::string(dataHome) + "/brimble/scores.db";
    if (isAbsolute(home)) return std::string(home) + "/.local/share/brimble/scores.db";
    return "";
}

std::string defaultDatabasePath()
{
    const char* home = std::getenv("HOME");
    if (!isAbsolute(home)) {
        // The entry belongs to the C library and a later lookup may overwrite it, so pw_dir is
        // used right below, where it is copied into path.
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    std::string path = defaultDatabasePath(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_DATA_HOME"), home);
    if (path.empty()) return "scores.db";   // no home at all: the working folder
    makeFolders(path.substr(0, path.rfind('/')));
    return path;
}

// Only the port default comes from its constant. The other defaults are written out in the text,
// so changing one in ServerOptions means changing it here too.
std::string usageText()
{
    return "usage: brimble-score-server [options]\n"
           "  --address ADDRESS     address to listen on (default 127.0.0.1)\n"
           "  --port PORT           port to listen on, 0 for any free one (default " +
           std::to_string(DefaultScoreServerPort) +
           ")\n"
           "  --database DATABASE   SQLite file, or a postgresql:// URL\n"
           "                        (default: scores.db in $STATE_DIRECTORY under\n"
           "                        systemd, else in $XDG_DATA_HOME/brimble/)\n"
           "  --key K1,K2,K3,K4,K5,K6\n"
           "                        the six score key values (default: the game's)\n"
           "  --rate-limit N        submissions per address in each window, 0 for\n"
           "                        no limit (default 20)\n"
           "  --rate-window SECONDS length of that window (default 60)\n"
           "  --threads N           event-loop threads (default: one per processor,\n"
           "                        at least 8)\n"
           "  --max-connections N   open connections in all; past it 503 (default:\n"
           "                        from the descriptor limit, at most 10000)\n"
           "  --max-per-address N   open connections per client address, an IPv6\n"
           "                        address counted by its /64 (default 32)\n"
           "  --head-timeout SECONDS\n"
           "                        a request head must be complete within this\n"
           "                        (default 5)\n"
           "  --trusted-proxy ADDRESS\n"
           "                        believe X-Forwarded-For from this address only\n"
           "  --access-log FILE     one line per request (- for standard error)\n"
           "  --site DIR            the game's site, served at /play/ (default: the\n"
           "                        installed one, or site/ of the build tree)\n"
           "  --version             show the version\n"
           "  --help                show this text\n";
}

OptionsResult parseOptions(int argc, const char* const* argv)
{
    OptionsResult result;
    ServerOptions& options = result.options;
    options.port = DefaultScoreServerPort;
    for (int i = 0; i < 6; ++i) options.key[i] = DefaultScoreTextKey[i];

    // Errors leave through here. The returned copy still holds the fields set by earlier
    // arguments, so the caller must look at ok before using options.
    auto fail = [&](std::string message) {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };

    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Answered on the spot: arguments after it are not checked, while a bad one before it has
        // already failed.
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            result.ok = true;
            return result;
        }
        if (argument == "--version") {
            result.version = true;
            result.ok = true;
            return result;
        }
        std::string_view name = argument;
        std::string_view value;
        bool hasValue = false;
        std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        // Checked before a value is fetched, so a misspelt last option is reported as unknown, not
        // as lacking a value. A new option needs its name here and a branch below; with the name
        // alone its value would be read and dropped.
        const bool known = name == "--address" || name == "--port" || name == "--database" || name == "--key" ||
                           name == "--rate-limit" || name == "--rate-window" || name == "--threads" ||
                           name == "--max-connections" || name == "--max-per-address" ||
                           name == "--head-timeout" || name == "--trusted-proxy" || name == "--access-log" ||
                           name == "--site";
        if (!known) return fail("unknown option: " + std::string(argument));
        if (!hasValue) {
            if (i + 1 >= argc) return fail("missing value after " + std::string(name));
            // The next argument is taken whatever it looks like, so "--port --help" ends as a bad
            // port.
            value = argv[++i];
        }

        long long number = 0;
        if (name == "--address") {
            if (value.empty() || value.find_first_of(" \t/") != std::string_view::npos)
                return fail("bad address: " + std::string(value));
            options.address = value;
        } else if (name == "--port") {
            if (!parseInt(value, 0, 65535, number)) return fail("bad port: " + std::string(value));
            options.port = static_cast<int>(number);
        } else if (name == "--database") {
            if (value.empty()) return fail("empty database");
            options.database = value;
        } else if (name == "--key") {
            if (!parseKey(value, options.key))
                return fail("bad key (six comma-separated integers): " + std::string(value));
        } else if (name == "--rate-limit") {
            if (!parseInt(value, 0, 1000000000, number)) return fail("bad rate limit: " + std::string(value));
            options.rateLimit = static_cast<int>(number);
        } else if (name == "--rate-window") {
            if (!parseInt(value, 1, 86400 * 366, number)) return fail("bad rate window: " + std::string(value));
            options.rateWindowSeconds = static_cast<int>(number);
        } else if (name == "--threads") {
            // Zero is refused although it is the default; one loop per processor is chosen by
            // leaving the option out.
            if (!parseInt(value, 1, 1024, number)) return fail("bad thread count: " + std::string(value));
            options.threads = static_cast<int>(number);
        } else if (name == "--max-connections") {
            if (!parseInt(value, 1, 1000000, number)) return fail("bad connection count: " + std::string(value));
            options.maxConnections = static_cast<int>(number);
        } else if (name == "--max-per-address") {
            if (!parseInt(value, 1, 1000000, number)) return fail("bad connection count: " + std::string(value));
            options.maxPerAddress = static_cast<int>(number);
        } else if (name == "--head-timeout") {
            // main multiplies this by 1000 for milliseconds; the limit keeps the product at
            // 3,600,000, well within an int.
            if (!parseInt(value, 1, 3600, number)) return fail("bad head time-out: " + std::string(value));
            options.headTimeoutSeconds = static_cast<int>(number);
        } else if (name == "--trusted-proxy") {
            // inet_pton needs a terminated string, which a view does not promise. The sixteen
            // bytes have room for an IPv6 address and serve only the check; the address is kept as
            // typed.
            std::string text(value);
            unsigned char bytes[16];
            if (inet_pton(AF_INET, text.c_str(), bytes) != 1 && inet_pton(AF_INET6, text.c_str(), bytes) != 1)
                return fail("bad proxy address (an IP address): " + text);
            options.trustedProxy = text;
        } else if (name == "--access-log") {
            if (value.empty()) return fail("empty access log");
            options.accessLog = value;
        } else if (name == "--site") {
            if (value.empty()) return fail("empty site folder");
            options.site = value;
        }
    }
    result.ok = true;
    return result;
}
