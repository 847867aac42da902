// The score store of a larger deployment: a PostgreSQL database reached with
// libpqxx. The text fields are kept as bytea, so any bytes a player's file
// holds are stored as they are whatever the database's encoding; they travel
// as hexadecimal text parameters.
//
// A database that stops answering (its processes stopped, a network cut)
// never holds a statement longer than the request's deadline: the server
// cancels a statement at statement_timeout, TCP keep-alives and
// tcp_user_timeout end a dead link, and a watchdog thread shuts the socket
// of any statement still running half a second past its deadline (which
// nothing on the server's side can end when the server itself is stopped).
// A lost connection is made again in the background by a thread of its
// own, with a back-off that grows while connecting fails (or by its next
// user once the back-off has passed), so a store that is down is answered
// 503 at once rather than waited for by every request.
#include <pqxx/pqxx>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "server/server_log.h"
#include "server/slot_pool.h"
#include "server/storage_backend.h"

namespace {

// A few connections shared by the store's workers, each used by one request
// at a time. They are made when first needed and made again when lost.
constexpr int PoolSize = 8;
// Past a statement's deadline, the watchdog waits this long for the
// server's own statement_timeout before it shuts the socket.
constexpr std::int64_t WatchdogGraceMs = 500;
constexpr auto WatchdogPeriod = std::chrono::milliseconds(50);
// Connecting again after a failure waits from the first to the last of
// these, doubling each time.
constexpr std::int64_t FirstBackoffMs = 100;
constexpr std::int64_t LastBackoffMs = 5000;
// libpq's settings for every connection, unless the URL sets them itself:
// a connection attempt gives up after 2 s (libpq's least), keep-alives
// probe a silent link after 5 s idle and give up after two more 2 s, and
// data not acknowledged for 5 s ends the connection.
const char* const LinkSettings[][2] = {
    {"connect_timeout", "2"},        {"keepalives", "1"},         {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},    {"keepalives_count", "2"},   {"tcp_user_timeout", "5000"},
};

struct Slot {
    std::unique_ptr<pqxx::connection> connection;
    // Seen by the watchdog: the socket of a statement under way and the
    // time after which it is cut. Guarded by watch; the connection itself
    // only by the slot's borrower.
    std::mutex watch;
    int socket = -1;
    std::int64_t cutAtMs = 0;
    bool cut = false;
    // Also guarded by watch: whether the slot has no connection, and one
    // made in the background for it to take.
    bool lost = true;
    std::unique_ptr<pqxx::connection> ready;
    // Owned by the background thread: when it tries this slot again.
    std::int64_t retryMs = 0;
    std::int64_t retryBackoffMs = 0;
    // Owned by the borrower.
    std::int64_t nextConnectMs = 0;
    std::int64_t backoffMs = 0;
};

SlotPool Pool;
Slot Slots[PoolSize];
std::string ConnectionUrl;

std::mutex WatchdogLock;
std::condition_variable WatchdogWake;
bool WatchdogStop = false;
std::thread Watchdog;
std::thread Reconnector;

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void watchStatements()
{
    std::unique_lock lock(WatchdogLock);
    while (!WatchdogWake.wait_for(lock, WatchdogPeriod, [] { return WatchdogStop; })) {
        const std::int64_t now = steadyMs();
        for (Slot& slot : Slots) {
            std::lock_guard guard(slot.watch);
            if (slot.socket >= 0 && !slot.cut && now >= slot.cutAtMs) {
                // The statement's read ends at once; libpq reports the
                // connection lost.
                shutdown(slot.socket, SHUT_RDWR);
                slot.cut = true;
            }
        }
    }
}

std::unique_ptr<pqxx::connection> connect(bool createTables);

// Makes a connection for the slot, or pushes its next try back; with the
// slot borrowed.
void connectSlot(Slot& slot)
{
    try {
        slot.connection = connect(false);
        slot.backoffMs = 0;
    } catch (const std::exception&) {
        slot.backoffMs = std::clamp(slot.backoffMs * 2, FirstBackoffMs, LastBackoffMs);
        slot.nextConnectMs = steadyMs() + slot.backoffMs;
    }
}

// Makes lost connections again in the background, one a round, each once
// its back-off has passed, and leaves each for its slot to take at its
// next use; no worker ever waits for it, and a stop waits for one attempt
// at most.
void reconnectLost()
{
    std::unique_lock lock(WatchdogLock);
    while (!WatchdogWake.wait_for(lock, std::chrono::milliseconds(FirstBackoffMs), [] { return WatchdogStop; })) {
        lock.unlock();
        for (Slot& slot : Slots) {
            bool wanted;
            {
                std::lock_guard guard(slot.watch);
                wanted = slot.lost && !slot.ready && steadyMs() >= slot.retryMs;
            }
            if (!wanted) continue;
            std::unique_ptr<pqxx::connection> made;
            try {
                made = connect(false);
            } catch (const std::exception&) {
            }
            slot.retryBackoffMs = made ? 0 : std::clamp(slot.retryBackoffMs * 2, FirstBackoffMs, LastBackoffMs);
            slot.retryMs = steadyMs() + slot.retryBackoffMs;
            if (made) {
                std::lock_guard guard(slot.watch);
                if (slot.lost && !slot.ready) slot.ready = std::move(made);
            }
            break;
        }
        lock.lock();
    }
}

// The URL with libpq's link settings added where it has none of its own.
std::string withLinkSettings(const std::string& url)
{
    std::string result = url;
    for (const auto& setting : LinkSettings) {
        if (url.find(std::string(setting[0]) + "=") != std::string::npos) continue;
        result += result.find('?') == std::string::npos ? '?' : '&';
        result += std::string(setting[0]) + "=" + setting[1];
    }
    return result;
}

const char* const Schema =
    "CREATE TABLE IF NOT EXISTS submissions ("
    " id BIGSERIAL PRIMARY KEY,"
    " first_name BYTEA NOT NULL, last_name BYTEA NOT NULL, address BYTEA NOT NULL,"
    " country BYTEA NOT NULL, score INTEGER NOT NULL,"
    " received_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS players ("
    " first_name BYTEA NOT NULL, last_name BYTEA NOT NULL, country BYTEA NOT NULL,"
    " best_score INTEGER NOT NULL, best_id BIGINT NOT NULL,"
    " PRIMARY KEY (first_name, last_name, country));"
    "CREATE INDEX IF NOT EXISTS players_by_rank ON players (best_score DESC, best_id ASC);"
    // The rate limit's windows, shared by every server on the database. The
    // key is a digest of the client's limit key, and a row goes once its
    // window has ended.
    "CREATE TABLE IF NOT EXISTS rate_windows ("
    " key BYTEA PRIMARY KEY, started TIMESTAMPTZ NOT NULL, count INTEGER NOT NULL);";

// Each submission's key, so a statement sent again after a lost connection
// cannot store it twice. Databases made before keys get the column (empty
// in their old rows) and its index, only when it is missing: the ALTER locks
// the table whole, which under other servers' writes would deadlock.
const char* const KeyColumnCheck =
    "SELECT 1 FROM information_schema.columns"
    " WHERE table_schema = current_schema() AND table_name = 'submissions' AND column_name = 'submission_key'";
const char* const AddKey =
    "ALTER TABLE submissions ADD COLUMN submission_key BYTEA;"
    "CREATE UNIQUE INDEX submissions_by_key ON submissions (submission_key);";

struct PreparedText {
    const char* name;
    const char* text;
};

// Each operation is one statement, so it needs no transaction of its own.
const PreparedText Prepared[] = {
    // The number of rows written: 0 when the key was stored already.
    {"store",
     "WITH new AS ("
     " INSERT INTO submissions (first_name, last_name, address, country, score, submission_key)"
     " VALUES (decode($1, 'hex'), decode($2, 'hex'), decode($3, 'hex'), decode($4, 'hex'), $5,"
     " decode(NULLIF($6, ''), 'hex'))"
     " ON CONFLICT (submission_key) DO NOTHING"
     " RETURNING id),"
     " best AS ("
     " INSERT INTO players AS p (first_name, last_name, country, best_score, best_id)"
     " SELECT decode($1, 'hex'), decode($2, 'hex'), decode($4, 'hex'), $5, new.id FROM new"
     " ON CONFLICT (first_name, last_name, country) DO UPDATE"
     " SET best_score = excluded.best_score, best_id = excluded.best_id"
     " WHERE excluded.best_score > p.best_score)"
     " SELECT COUNT(*) FROM new"},
    // No row when the player is unknown or the score is not the player's best.
    {"place",
     "WITH me AS (SELECT best_score, best_id FROM players"
     " WHERE first_name = decode($1, 'hex') AND last_name = decode($2, 'hex')"
     " AND country = decode($3, 'hex') AND best_score = $4)"
     " SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM players WHERE best_score > me.best_score LIMIT 10) AS higher)"
     " + (SELECT COUNT(*) FROM (SELECT 1 FROM players"
     " WHERE best_score = me.best_score AND best_id < me.best_id LIMIT 10) AS earlier)"
     " FROM me"},
    {"top_ten",
     "SELECT encode(first_name, 'hex'), encode(country, 'hex'), best_score FROM players"
     " ORDER BY best_score DESC, best_id ASC LIMIT 10"},
    {"count_all", "SELECT COUNT(*) FROM submissions"},
    // One row per address: a window that has ended starts again at 1; past
    // the limit the count stays at limit + 1, so a count above the limit
    // means refused. $2 limit, $3 window in seconds.
    {"take_slot",
     "INSERT INTO rate_windows AS w (key, started, count)"
     " VALUES (sha256(convert_to($1, 'UTF8')), clock_timestamp(), 1)"
     " ON CONFLICT (key) DO UPDATE SET"
     " started = CASE WHEN w.started <= clock_timestamp() - make_interval(secs => $3)"
     " THEN clock_timestamp() ELSE w.started END,"
     " count = CASE WHEN w.started <= clock_timestamp() - make_interval(secs => $3)"
     " THEN 1 ELSE LEAST(w.count + 1, $2 + 1) END"
     " RETURNING count, CEIL(EXTRACT(EPOCH FROM w.started + make_interval(secs => $3) - clock_timestamp()))"},
    {"drop_ended_windows",
     "DELETE FROM rate_windows WHERE started <= clock_timestamp() - make_interval(secs => $1)"},
};

std::string toHex(const std::string& bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex.push_back(Digits[byte >> 4]);
        hex.push_back(Digits[byte & 15]);
    }
    return hex;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1])));
    return bytes;
}

// Connects to ConnectionUrl and prepares the statements; with createTables,
// first makes the tables that are missing.
std::unique_ptr<pqxx::connection> connect(bool createTables)
{
    auto connection = std::make_unique<pqxx::connection>(withLinkSettings(ConnectionUrl));
    if (createTables) {
        pqxx::work work(*connection);
        // Two servers starting on one empty database would otherwise race
        // to create the same tables.
        work.exec("SELECT pg_advisory_xact_lock(86420001)");
        work.exec(Schema);
        if (work.exec(KeyColumnCheck).empty()) work.exec(AddKey);
        work.commit();
    }
    {
        // The server itself gives up on a statement once its request has
        // been answered 503.
        pqxx::nontransaction settings(*connection);
        settings.exec("SET statement_timeout = " + std::to_string(StoreDeadlineMs));
    }
    for (const PreparedText& statement : Prepared) connection->prepare(statement.name, statement.text);
    return connection;
}

// Runs one statement's work on a pooled connection by answerByMs (0: within
// the store's deadline from now), connecting again once when the connection
// was lost (a restarted database server, say); work sent again is harmless,
// as a submission carries its key. attempt tells work which try it is. False
// when it still fails, when the deadline has passed, or while connecting
// waits out its back-off.
template <typename Work> bool withConnection(Work work, std::int64_t answerByMs = 0)
{
    int index = borrowSlot(Pool);
    Slot& slot = Slots[index];
    const std::int64_t deadline = answerByMs > 0 ? answerByMs : steadyMs() + StoreDeadlineMs;
    bool done = false;
    for (int attempt = 0; attempt < 2 && !done; ++attempt) {
        const std::int64_t now = steadyMs();
        if (now >= deadline) break;
        if (!slot.connection) {
            {
                std::lock_guard guard(slot.watch);
                slot.connection = std::move(slot.ready);
            }
            if (!slot.connection) {
                if (now < slot.nextConnectMs) break;
                connectSlot(slot);
                if (!slot.connection) break;
            }
            std::lock_guard guard(slot.watch);
            slot.lost = false;
        }
        {
            std::lock_guard guard(slot.watch);
            slot.socket = slot.connection->sock();
            slot.cutAtMs = deadline + WatchdogGraceMs;
            slot.cut = false;
        }
        bool lost = false, failed = false;
        try {
            pqxx::nontransaction statement(*slot.connection);
            work(statement, attempt);
            done = true;
        } catch (const pqxx::broken_connection&) {
            lost = true;
        } catch (const std::exception&) {
            failed = true;
        }
        bool cut;
        {
            std::lock_guard guard(slot.watch);
            cut = slot.cut;
            slot.socket = -1;
            slot.lost = lost || cut || failed;
        }
        // A cut socket or a cancelled statement leaves the connection in no
        // state to trust: it is made again, in the background or next time.
        if (lost || cut || failed) slot.connection.reset();
        if (failed || cut) break;
    }
    returnSlot(Pool, index);
    return done;
}

void postgresClose()
{
    {
        std::lock_guard lock(WatchdogLock);
        WatchdogStop = true;
    }
    WatchdogWake.notify_all();
    if (Watchdog.joinable()) Watchdog.join();
    if (Reconnector.joinable()) Reconnector.join();
    for (Slot& slot : Slots) {
        slot.connection.reset();
        slot.ready.reset();
        slot.socket = -1;
        slot.lost = true;
        slot.nextConnectMs = slot.backoffMs = slot.retryMs = slot.retryBackoffMs = 0;
    }
    ConnectionUrl.clear();
}

bool postgresOpen(const std::string& url, std::string& error)
{
    ConnectionUrl = url;
    resetSlotPool(Pool, PoolSize);
    try {
        Slots[0].connection = connect(true);
        Slots[0].lost = false;
        // A standby or a read-only default would refuse every submission.
        pqxx::nontransaction check(*Slots[0].connection);
        pqxx::row state = check.exec1("SELECT pg_is_in_recovery(), current_setting('transaction_read_only')");
        if (state[0].as<bool>() || state[1].as<std::string>() != "off") {
            check.abort();
            error = "the PostgreSQL database cannot be written (a standby, or read-only)";
            postgresClose();
            return false;
        }
    } catch (const std::exception& failure) {
        // The message of libpq names the host and the database, never the
        // password of the URL.
        error = std::string("cannot open PostgreSQL database: ") + failure.what();
        postgresClose();
        return false;
    }
    {
        std::lock_guard lock(WatchdogLock);
        WatchdogStop = false;
    }
    Watchdog = std::thread(watchStatements);
    Reconnector = std::thread(reconnectLost);
    return true;
}

bool postgresStore(const Submission& submission)
{
    return withConnection(
        [&](pqxx::nontransaction& statement, int attempt) {
            long long written = statement
                                    .exec_prepared1("store", toHex(submission.firstName), toHex(submission.lastName),
                                                    toHex(submission.address), toHex(submission.country),
                                                    submission.score, toHex(submission.key))[0]
                                    .as<long long>();
            if (written == 0)
                logLine(attempt > 0 ? "a submission was stored before its connection was lost; not stored twice"
                                    : "a submission already stored was sent to the store again; not stored twice");
        },
        submission.answerByMs);
}

// The database takes writes: connected, and neither a standby nor read-only.
bool postgresWritable()
{
    bool writable = false;
    withConnection([&](pqxx::nontransaction& statement, int) {
        pqxx::row state = statement.exec1("SELECT pg_is_in_recovery(), current_setting('transaction_read_only')");
        writable = !state[0].as<bool>() && state[1].as<std::string>() == "off";
    });
    return writable;
}

std::optional<std::vector<RankedPlayer>> postgresTopTen()
{
    std::vector<RankedPlayer> players;
    bool ok = withConnection([&](pqxx::nontransaction& statement, int) {
        players.clear();
        pqxx::result rows = statement.exec_prepared("top_ten");
        for (const pqxx::row& row : rows) {
            RankedPlayer player;
            player.place = static_cast<int>(players.size()) + 1;
            player.firstName = fromHex(row[0].as<std::string>());
            player.country = fromHex(row[1].as<std::string>());
            player.score = row[2].as<int>();
            players.push_back(std::move(player));
        }
    });
    if (!ok) return std::nullopt;
    return players;
}

int postgresPlace(const Submission& submission)
{
    int place = -1;
    bool ok = withConnection([&](pqxx::nontransaction& statement, int) {
        pqxx::result found = statement.exec_prepared("place", toHex(submission.firstName),
                                                     toHex(submission.lastName), toHex(submission.country),
                                                     submission.score);
        if (found.empty()) {
            place = 0;
            return;
        }
        long long ahead = found[0][0].as<long long>();
        place = ahead < RankingSize ? static_cast<int>(ahead) + 1 : 0;
    });
    return ok ? place : -1;
}

long long postgresCount()
{
    long long count = -1;
    bool ok = withConnection([&](pqxx::nontransaction& statement, int) {
        count = statement.exec_prepared1("count_all")[0].as<long long>();
    });
    return ok ? count : -1;
}

// Every this many slots taken, one server clears the windows that ended.
constexpr int SlotsBetweenSweeps = 1000;
std::atomic<int> SlotsSinceSweep{0};

int postgresTakeSlot(const std::string& key, int limit, int windowSeconds)
{
    int wait = -1;
    const bool sweep = ++SlotsSinceSweep % SlotsBetweenSweeps == 0;
    bool ok = withConnection([&](pqxx::nontransaction& statement, int) {
        if (sweep) statement.exec_prepared0("drop_ended_windows", windowSeconds);
        pqxx::row window = statement.exec_prepared1("take_slot", key, limit, windowSeconds);
        wait = window[0].as<int>() <= limit ? 0 : std::max(1, window[1].as<int>());
    });
    return ok ? wait : -1;
}

} // namespace

const StorageBackend PostgresBackend = {
    "postgresql",  postgresOpen,  postgresClose,    postgresStore,    postgresTopTen,
    postgresPlace, postgresCount, postgresWritable, postgresTakeSlot,
};
