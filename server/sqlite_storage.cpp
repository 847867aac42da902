// The embedded score store: one SQLite file in write-ahead-log mode.
#include <sqlite3.h>

#include <chrono>

#include "server/storage_backend.h"

namespace {

sqlite3* Database = nullptr;

enum Statement {
    BeginWrite,
    Commit,
    Rollback,
    InsertSubmission,
    UpsertPlayer,
    FindPlayer,
    CountAhead,
    SelectTopTen,
    CountAll,
    StatementCount
};

sqlite3_stmt* Statements[StatementCount] = {};

const char* const StatementText[StatementCount] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "INSERT INTO submissions (first_name, last_name, address, country, score, received_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "INSERT INTO players (first_name, last_name, country, best_score, best_id)"
    " VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (first_name, last_name, country) DO UPDATE"
    " SET best_score = excluded.best_score, best_id = excluded.best_id"
    " WHERE excluded.best_score > players.best_score",
    "SELECT best_score, best_id FROM players"
    " WHERE first_name = ?1 AND last_name = ?2 AND country = ?3",
    "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM players WHERE best_score > ?1 LIMIT 10))"
    " + (SELECT COUNT(*) FROM (SELECT 1 FROM players WHERE best_score = ?1 AND best_id < ?2 LIMIT 10))",
    "SELECT first_name, country, best_score FROM players"
    " ORDER BY best_score DESC, best_id ASC LIMIT 10",
    "SELECT COUNT(*) FROM submissions",
};

const char* const Schema =
    "CREATE TABLE IF NOT EXISTS submissions ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " first_name BLOB NOT NULL, last_name BLOB NOT NULL, address BLOB NOT NULL,"
    " country BLOB NOT NULL, score INTEGER NOT NULL, received_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS players ("
    " first_name BLOB NOT NULL, last_name BLOB NOT NULL, country BLOB NOT NULL,"
    " best_score INTEGER NOT NULL, best_id INTEGER NOT NULL,"
    " PRIMARY KEY (first_name, last_name, country));"
    "CREATE INDEX IF NOT EXISTS players_by_rank ON players (best_score DESC, best_id ASC);";

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void bindBytes(sqlite3_stmt* statement, int index, const std::string& bytes)
{
    // data() is never null, so an empty field binds as an empty blob, not NULL.
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string columnBytes(sqlite3_stmt* statement, int column)
{
    const void* data = sqlite3_column_blob(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

void finish(sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

// Runs a statement that returns no rows.
bool runOnce(Statement which)
{
    sqlite3_stmt* statement = Statements[which];
    int rc = sqlite3_step(statement);
    finish(statement);
    return rc == SQLITE_DONE;
}

void sqliteClose()
{
    for (sqlite3_stmt*& statement : Statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    sqlite3_close(Database);
    Database = nullptr;
}

bool sqliteOpen(const std::string& path, std::string& error)
{
    if (sqlite3_open_v2(path.c_str(), &Database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open SQLite database " + path + ": " + sqlite3_errmsg(Database);
        sqliteClose();
        return false;
    }
    sqlite3_busy_timeout(Database, 5000);
    char* message = nullptr;
    const char* setup = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";
    if (sqlite3_exec(Database, setup, nullptr, nullptr, &message) != SQLITE_OK ||
        sqlite3_exec(Database, Schema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = "cannot prepare SQLite database " + path + ": " + (message ? message : "");
        sqlite3_free(message);
        sqliteClose();
        return false;
    }
    for (int i = 0; i < StatementCount; ++i) {
        if (sqlite3_prepare_v2(Database, StatementText[i], -1, &Statements[i], nullptr) != SQLITE_OK) {
            error = std::string("cannot prepare statement: ") + sqlite3_errmsg(Database);
            sqliteClose();
            return false;
        }
    }
    return true;
}

bool sqliteStore(const Submission& submission)
{
    if (!runOnce(BeginWrite)) return false;

    sqlite3_stmt* insert = Statements[InsertSubmission];
    bindBytes(insert, 1, submission.firstName);
    bindBytes(insert, 2, submission.lastName);
    bindBytes(insert, 3, submission.address);
    bindBytes(insert, 4, submission.country);
    sqlite3_bind_int(insert, 5, submission.score);
    sqlite3_bind_int64(insert, 6, nowMs());
    int rc = sqlite3_step(insert);
    finish(insert);
    if (rc != SQLITE_DONE) {
        runOnce(Rollback);
        return false;
    }
    sqlite3_int64 id = sqlite3_last_insert_rowid(Database);

    sqlite3_stmt* upsert = Statements[UpsertPlayer];
    bindBytes(upsert, 1, submission.firstName);
    bindBytes(upsert, 2, submission.lastName);
    bindBytes(upsert, 3, submission.country);
    sqlite3_bind_int(upsert, 4, submission.score);
    sqlite3_bind_int64(upsert, 5, id);
    rc = sqlite3_step(upsert);
    finish(upsert);
    if (rc != SQLITE_DONE) {
        runOnce(Rollback);
        return false;
    }
    if (!runOnce(Commit)) {
        runOnce(Rollback);
        return false;
    }
    return true;
}

std::optional<std::vector<RankedPlayer>> sqliteTopTen()
{
    sqlite3_stmt* select = Statements[SelectTopTen];
    std::vector<RankedPlayer> players;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        RankedPlayer player;
        player.place = static_cast<int>(players.size()) + 1;
        player.firstName = columnBytes(select, 0);
        player.country = columnBytes(select, 1);
        player.score = sqlite3_column_int(select, 2);
        players.push_back(std::move(player));
    }
    finish(select);
    if (rc != SQLITE_DONE) return std::nullopt;
    return players;
}

int sqlitePlace(const Submission& submission)
{
    sqlite3_stmt* find = Statements[FindPlayer];
    bindBytes(find, 1, submission.firstName);
    bindBytes(find, 2, submission.lastName);
    bindBytes(find, 3, submission.country);
    int rc = sqlite3_step(find);
    if (rc == SQLITE_DONE) {
        finish(find);
        return 0;
    }
    if (rc != SQLITE_ROW) {
        finish(find);
        return -1;
    }
    int best = sqlite3_column_int(find, 0);
    sqlite3_int64 bestId = sqlite3_column_int64(find, 1);
    finish(find);
    if (best != submission.score) return 0;

    sqlite3_stmt* ahead = Statements[CountAhead];
    sqlite3_bind_int(ahead, 1, best);
    sqlite3_bind_int64(ahead, 2, bestId);
    rc = sqlite3_step(ahead);
    int count = rc == SQLITE_ROW ? sqlite3_column_int(ahead, 0) : -1;
    finish(ahead);
    if (count < 0) return -1;
    return count < RankingSize ? count + 1 : 0;
}

long long sqliteCount()
{
    sqlite3_stmt* count = Statements[CountAll];
    long long result = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    finish(count);
    return result;
}

} // namespace

const StorageBackend SqliteBackend = {
    "sqlite", sqliteOpen, sqliteClose, sqliteStore, sqliteTopTen, sqlitePlace, sqliteCount,
};
