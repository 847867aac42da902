// The score store of a larger deployment: a PostgreSQL database reached with
// libpqxx. The text fields are kept as bytea, so any bytes a player's file
// holds are stored as they are whatever the database's encoding; they travel
// as hexadecimal text parameters.
#include <pqxx/pqxx>

#include <memory>

#include "server/storage_backend.h"

namespace {

std::unique_ptr<pqxx::connection> Connection;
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
    "CREATE INDEX IF NOT EXISTS players_by_rank ON players (best_score DESC, best_id ASC);";

struct PreparedText {
    const char* name;
    const char* text;
};

const PreparedText Prepared[] = {
    {"insert_submission",
     "INSERT INTO submissions (first_name, last_name, address, country, score)"
     " VALUES (decode($1, 'hex'), decode($2, 'hex'), decode($3, 'hex'), decode($4, 'hex'), $5)"
     " RETURNING id"},
    {"upsert_player",
     "INSERT INTO players AS p (first_name, last_name, country, best_score, best_id)"
     " VALUES (decode($1, 'hex'), decode($2, 'hex'), decode($3, 'hex'), $4, $5)"
     " ON CONFLICT (first_name, last_name, country) DO UPDATE"
     " SET best_score = excluded.best_score, best_id = excluded.best_id"
     " WHERE excluded.best_score > p.best_score"},
    {"find_player",
     "SELECT best_score, best_id FROM players"
     " WHERE first_name = decode($1, 'hex') AND last_name = decode($2, 'hex')"
     " AND country = decode($3, 'hex')"},
    {"count_ahead",
     "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM players WHERE best_score > $1 LIMIT 10) AS higher)"
     " + (SELECT COUNT(*) FROM (SELECT 1 FROM players WHERE best_score = $1 AND best_id < $2 LIMIT 10)"
     " AS earlier)"},
    {"top_ten",
     "SELECT encode(first_name, 'hex'), encode(country, 'hex'), best_score FROM players"
     " ORDER BY best_score DESC, best_id ASC LIMIT 10"},
    {"count_all", "SELECT COUNT(*) FROM submissions"},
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
void connect(bool createTables)
{
    Connection.reset();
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
    Connection = std::move(connection);
}

// Runs one unit of work, connecting again once when the connection was lost
// (a restarted database server, say). False when it still fails.
template <typename Work> bool withConnection(Work work)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!Connection) connect(false);
            work(*Connection);
            return true;
        } catch (const pqxx::broken_connection&) {
            Connection.reset();
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

void postgresClose()
{
    Connection.reset();
    ConnectionUrl.clear();
}

bool postgresOpen(const std::string& url, std::string& error)
{
    ConnectionUrl = url;
    try {
        connect(true);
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
    return withConnection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        pqxx::row inserted = work.exec_prepared1("insert_submission", toHex(submission.firstName),
                                                 toHex(submission.lastName), toHex(submission.address),
                                                 toHex(submission.country), submission.score);
        long long id = inserted[0].as<long long>();
        work.exec_prepared("upsert_player", toHex(submission.firstName), toHex(submission.lastName),
                           toHex(submission.country), submission.score, id);
        work.commit();
    });
}

std::optional<std::vector<RankedPlayer>> postgresTopTen()
{
    std::vector<RankedPlayer> players;
    bool ok = withConnection([&](pqxx::connection& connection) {
        players.clear();
        pqxx::read_transaction work(connection);
        pqxx::result rows = work.exec_prepared("top_ten");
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
    bool ok = withConnection([&](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        pqxx::result found = work.exec_prepared("find_player", toHex(submission.firstName),
                                                toHex(submission.lastName), toHex(submission.country));
        if (found.empty() || found[0][0].as<int>() != submission.score) {
            place = 0;
            return;
        }
        long long bestId = found[0][1].as<long long>();
        pqxx::row ahead = work.exec_prepared1("count_ahead", submission.score, bestId);
        long long count = ahead[0].as<long long>();
        place = count < RankingSize ? static_cast<int>(count) + 1 : 0;
    });
    return ok ? place : -1;
}

long long postgresCount()
{
    long long count = -1;
    bool ok = withConnection([&](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        count = work.exec_prepared1("count_all")[0].as<long long>();
    });
    return ok ? count : -1;
}

} // namespace

const StorageBackend PostgresBackend = {
    "postgresql", postgresOpen, postgresClose, postgresStore, postgresTopTen, postgresPlace, postgresCount,
};
