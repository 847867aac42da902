// The score store of a larger deployment: a PostgreSQL database reached with
// libpqxx. The text fields are kept as bytea, so any bytes a player's file
// holds are stored as they are whatever the database's encoding; they travel
// as hexadecimal text parameters.
#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <memory>

#include "server/slot_pool.h"
#include "server/storage_backend.h"

namespace {

// A few connections shared by the request threads, each used by one request
// at a time. They are made when first needed and made again when lost.
constexpr int PoolSize = 8;

SlotPool Pool;
std::unique_ptr<pqxx::connection> Connections[PoolSize];
std::string ConnectionUrl;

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

struct PreparedText {
    const char* name;
    const char* text;
};

// Each operation is one statement, so it needs no transaction of its own.
const PreparedText Prepared[] = {
    {"store",
     "WITH new AS ("
     " INSERT INTO submissions (first_name, last_name, address, country, score)"
     " VALUES (decode($1, 'hex'), decode($2, 'hex'), decode($3, 'hex'), decode($4, 'hex'), $5)"
     " RETURNING id)"
     " INSERT INTO players AS p (first_name, last_name, country, best_score, best_id)"
     " SELECT decode($1, 'hex'), decode($2, 'hex'), decode($4, 'hex'), $5, new.id FROM new"
     " ON CONFLICT (first_name, last_name, country) DO UPDATE"
     " SET best_score = excluded.best_score, best_id = excluded.best_id"
     " WHERE excluded.best_score > p.best_score"},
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
    auto connection = std::make_unique<pqxx::connection>(ConnectionUrl);
    if (createTables) {
        pqxx::work work(*connection);
        // Two servers starting on one empty database would otherwise race
        // to create the same tables.
        work.exec("SELECT pg_advisory_xact_lock(86420001)");
        work.exec(Schema);
        work.commit();
    }
    for (const PreparedText& statement : Prepared) connection->prepare(statement.name, statement.text);
    return connection;
}

// Runs one statement's work on a pooled connection, connecting again once
// when the connection was lost (a restarted database server, say). False
// when it still fails.
template <typename Work> bool withConnection(Work work)
{
    int slot = borrowSlot(Pool);
    bool done = false;
    for (int attempt = 0; attempt < 2 && !done; ++attempt) {
        try {
            if (!Connections[slot]) Connections[slot] = connect(false);
            pqxx::nontransaction statement(*Connections[slot]);
            work(statement);
            done = true;
        } catch (const pqxx::broken_connection&) {
            Connections[slot].reset();
        } catch (const std::exception&) {
            break;
        }
    }
    returnSlot(Pool, slot);
    return done;
}

void postgresClose()
{
    for (auto& connection : Connections) connection.reset();
    ConnectionUrl.clear();
}

bool postgresOpen(const std::string& url, std::string& error)
{
    ConnectionUrl = url;
    resetSlotPool(Pool, PoolSize);
    try {
        Connections[0] = connect(true);
        // A standby or a read-only default would refuse every submission.
        pqxx::nontransaction check(*Connections[0]);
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
    return true;
}

bool postgresStore(const Submission& submission)
{
    return withConnection([&](pqxx::nontransaction& statement) {
        statement.exec_prepared0("store", toHex(submission.firstName), toHex(submission.lastName),
                                 toHex(submission.address), toHex(submission.country), submission.score);
    });
}

std::optional<std::vector<RankedPlayer>> postgresTopTen()
{
    std::vector<RankedPlayer> players;
    bool ok = withConnection([&](pqxx::nontransaction& statement) {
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
    bool ok = withConnection([&](pqxx::nontransaction& statement) {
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
    bool ok = withConnection([&](pqxx::nontransaction& statement) {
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
    bool ok = withConnection([&](pqxx::nontransaction& statement) {
        if (sweep) statement.exec_prepared0("drop_ended_windows", windowSeconds);
        pqxx::row window = statement.exec_prepared1("take_slot", key, limit, windowSeconds);
        wait = window[0].as<int>() <= limit ? 0 : std::max(1, window[1].as<int>());
    });
    return ok ? wait : -1;
}

} // namespace

const StorageBackend PostgresBackend = {
    "postgresql", postgresOpen,  postgresClose,  postgresStore, postgresTopTen,
    postgresPlace, postgresCount, postgresTakeSlot,
};
