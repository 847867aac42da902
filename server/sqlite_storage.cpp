// The embedded score store: one SQLite file in write-ahead-log mode. One
// connection writes; a few more read side by side, which the log allows
// while a write goes on. Submissions are committed in groups: the store
// workers that submit while a commit is under way queue their rows, and the
// first of them to get the writer commits every queued row in one
// transaction, then answers them all (group commit). A submission is
// answered stored only once its transaction has committed.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "server/server_log.h"

#include "server/slot_pool.h"
#include "server/storage_backend.h"

namespace {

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

const char* const StatementText[StatementCount] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    // A key stored already means the row is there: nothing is written.
    "INSERT INTO submissions (first_name, last_name, address, country, score, received_ms, submission_key)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (submission_key) DO NOTHING",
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

// Databases made before submissions had keys get the column (empty in their
// old rows, which no key can clash with) and its index.
const char* const KeyColumnCheck = "SELECT 1 FROM pragma_table_info('submissions') WHERE name = 'submission_key'";
const char* const AddKeyColumn = "ALTER TABLE submissions ADD COLUMN submission_key BLOB";
const char* const KeyIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS submissions_by_key ON submissions (submission_key)";

struct Connection {
    sqlite3* database = nullptr;
    sqlite3_stmt* statements[StatementCount] = {};
};

constexpr int ReaderCount = 8;
// The writer waits this long for another process's write lock at a time,
// then looks at the deadlines of the rows it holds before it waits again.
constexpr int WriterBusyWaitMs = 100;
// Readers wait for a lock (only while the log is recovered or checkpointed
// in full) at most as long as a request may wait.
constexpr int ReaderBusyWaitMs = StoreDeadlineMs;
// Rows in one transaction at most; a benchmark sets 1 through
// BRIMBLE_SQLITE_GROUP_LIMIT to measure one row per transaction.
constexpr std::size_t DefaultGroupLimit = 64;
std::size_t GroupLimit = DefaultGroupLimit;

Connection Writer;
SlotPool ReaderPool;
Connection Readers[ReaderCount];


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
bool runOnce(Connection& connection, Statement which)
{
    sqlite3_stmt* statement = connection.statements[which];
    int rc = sqlite3_step(statement);
    finish(statement);
    return rc == SQLITE_DONE;
}

void closeConnection(Connection& connection)
{
    for (sqlite3_stmt*& statement : connection.statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    sqlite3_close(connection.database);
    connection.database = nullptr;
}

// Opens one connection to the file; with setup, also switches the file to
// the write-ahead log and makes the missing tables.
bool openConnection(Connection& connection, const std::string& path, bool setup, std::string& error)
{
    if (sqlite3_open_v2(path.c_str(), &connection.database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = "cannot open SQLite database " + path + ": " + sqlite3_errmsg(connection.database);
        closeConnection(connection);
        return false;
    }
    if (setup && sqlite3_db_readonly(connection.database, "main") == 1) {
        error = "the SQLite database " + path + " cannot be written (a read-only file or folder)";
        closeConnection(connection);
        return false;
    }
    sqlite3_busy_timeout(connection.database, setup ? WriterBusyWaitMs : ReaderBusyWaitMs);
    char* message = nullptr;
    std::string settings = "PRAGMA synchronous = NORMAL;";
    if (setup) settings += "PRAGMA journal_mode = WAL;";
    if (sqlite3_exec(connection.database, settings.c_str(), nullptr, nullptr, &message) != SQLITE_OK ||
        (setup && sqlite3_exec(connection.database, Schema, nullptr, nullptr, &message) != SQLITE_OK)) {
        error = "cannot prepare SQLite database " + path + ": " + (message ? message : "");
        sqlite3_free(message);
        closeConnection(connection);
        return false;
    }
    if (setup) {
        sqlite3_stmt* check = nullptr;
        bool hasKey = sqlite3_prepare_v2(connection.database, KeyColumnCheck, -1, &check, nullptr) == SQLITE_OK &&
                      sqlite3_step(check) == SQLITE_ROW;
        sqlite3_finalize(check);
        if ((!hasKey && sqlite3_exec(connection.database, AddKeyColumn, nullptr, nullptr, &message) != SQLITE_OK) ||
            sqlite3_exec(connection.database, KeyIndex, nullptr, nullptr, &message) != SQLITE_OK) {
            error = "cannot add the submission key to SQLite database " + path + ": " + (message ? message : "");
            sqlite3_free(message);
            closeConnection(connection);
            return false;
        }
    }
    for (int i = 0; i < StatementCount; ++i) {
        if (sqlite3_prepare_v2(connection.database, StatementText[i], -1, &connection.statements[i], nullptr) !=
            SQLITE_OK) {
            error = std::string("cannot prepare statement: ") + sqlite3_errmsg(connection.database);
            closeConnection(connection);
            return false;
        }
    }
    return true;
}

void sqliteClose()
{
    closeConnection(Writer);
    for (Connection& reader : Readers) closeConnection(reader);
}

// The database file and its write-ahead log as opened. SQLite keeps writing
// to files that were deleted or replaced under it, and every such write
// would be lost, so each write first checks that both are still in place.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
std::string DatabasePath;
FileIdentity DatabaseFile, LogFile;

bool identify(const std::string& path, FileIdentity& identity)
{
    struct stat status{};
    if (stat(path.c_str(), &status) != 0) return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

bool stillInPlace()
{
    FileIdentity now;
    return identify(DatabasePath, now) && now.device == DatabaseFile.device && now.inode == DatabaseFile.inode &&
           identify(DatabasePath + "-wal", now) && now.device == LogFile.device && now.inode == LogFile.inode;
}

// Whether the file can be written and is sound, as far as a quick look can
// tell: an error text when not.
std::string checkDatabase(Connection& connection, const std::string& path)
{
    if (sqlite3_db_readonly(connection.database, "main") != 0)
        return "the SQLite database " + path + " cannot be written";
    // Takes the write lock, which needs the log and its index beside the file.
    if (!runOnce(connection, BeginWrite) || !runOnce(connection, Rollback))
        return "the SQLite database " + path + " cannot be written: " + sqlite3_errmsg(connection.database);
    sqlite3_stmt* check = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2(connection.database, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(check, 0);
        verdict = text ? reinterpret_cast<const char*>(text) : "";
    } else {
        verdict = sqlite3_errmsg(connection.database);
    }
    sqlite3_finalize(check);
    if (verdict != "ok") return "the SQLite database " + path + " is damaged (quick_check: " + verdict + ")";
    return {};
}

bool sqliteOpen(const std::string& path, std::string& error)
{
    if (!openConnection(Writer, path, true, error)) return false;
    error = checkDatabase(Writer, path);
    DatabasePath = path;
    if (error.empty() && (!identify(path, DatabaseFile) || !identify(path + "-wal", LogFile)))
        error = "the SQLite database " + path + " has no write-ahead log beside it";
    if (!error.empty()) {
        sqliteClose();
        return false;
    }
    for (Connection& reader : Readers) {
        if (!openConnection(reader, path, false, error)) {
            sqliteClose();
            return false;
        }
        // A first read opens the log and its index for this connection,
        // so the descriptors it holds are all open from the start.
        sqlite3_exec(reader.database, "SELECT 1 FROM players LIMIT 1", nullptr, nullptr, nullptr);
    }
    resetSlotPool(ReaderPool, ReaderCount);
    GroupLimit = DefaultGroupLimit;
    if (const char* limit = std::getenv("BRIMBLE_SQLITE_GROUP_LIMIT")) {
        long value = std::strtol(limit, nullptr, 10);
        if (value >= 1 && value <= 4096) GroupLimit = static_cast<std::size_t>(value);
    }
    return true;
}

// Runs work on a free reader connection.
template <typename Work> auto withReader(Work work)
{
    int slot = borrowSlot(ReaderPool);
    auto result = work(Readers[slot]);
    returnSlot(ReaderPool, slot);
    return result;
}

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A submission waiting for the group that commits it.
struct Queued {
    const Submission* submission;
    enum { Waiting, Stored, Failed } outcome = Waiting;
};

std::mutex GroupLock;
std::condition_variable GroupDone; // a group was committed or failed
std::deque<Queued*> GroupQueue;
bool Committing = false;

bool expired(const Submission& submission, std::int64_t now)
{
    return submission.answerByMs > 0 && now >= submission.answerByMs;
}

// Takes the write lock, waiting for another process's while any row still
// has time (a row without a deadline: the store's deadline from now);
// false when none has or the file cannot be written.
bool beginGroup(const std::vector<Queued*>& group)
{
    const std::int64_t giveUpMs = steadyMs() + StoreDeadlineMs;
    while (true) {
        sqlite3_stmt* begin = Writer.statements[BeginWrite];
        int rc = sqlite3_step(begin);
        finish(begin);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_BUSY) return false;
        const std::int64_t now = steadyMs();
        bool anyLeft = false;
        for (Queued* queued : group)
            anyLeft = anyLeft || (queued->submission->answerByMs > 0 ? !expired(*queued->submission, now)
                                                                     : now < giveUpMs);
        if (!anyLeft) return false;
    }
}

// Inserts one row and its player; false on an error (the group is rolled
// back).
bool insertRow(const Submission& submission)
{
    sqlite3_stmt* insert = Writer.statements[InsertSubmission];
    bindBytes(insert, 1, submission.firstName);
    bindBytes(insert, 2, submission.lastName);
    bindBytes(insert, 3, submission.address);
    bindBytes(insert, 4, submission.country);
    sqlite3_bind_int(insert, 5, submission.score);
    sqlite3_bind_int64(insert, 6, nowMs());
    // No key (a caller of the store itself): never a clash.
    if (submission.key.empty()) sqlite3_bind_null(insert, 7);
    else bindBytes(insert, 7, submission.key);
    int rc = sqlite3_step(insert);
    finish(insert);
    if (rc != SQLITE_DONE) return false;
    if (sqlite3_changes(Writer.database) == 0) {
        logLine("a submission already stored was sent to the store again; not stored twice");
        return true;
    }
    sqlite3_int64 id = sqlite3_last_insert_rowid(Writer.database);

    sqlite3_stmt* upsert = Writer.statements[UpsertPlayer];
    bindBytes(upsert, 1, submission.firstName);
    bindBytes(upsert, 2, submission.lastName);
    bindBytes(upsert, 3, submission.country);
    sqlite3_bind_int(upsert, 4, submission.score);
    sqlite3_bind_int64(upsert, 5, id);
    rc = sqlite3_step(upsert);
    finish(upsert);
    return rc == SQLITE_DONE;
}

// Writes a group in one transaction and sets each row's outcome. A row
// whose answer has gone (503) by the time the lock is held is left out.
void commitGroup(const std::vector<Queued*>& group)
{
    bool committed = stillInPlace() && beginGroup(group);
    std::vector<Queued*> written;
    if (committed) {
        const std::int64_t now = steadyMs();
        for (Queued* queued : group) {
            if (expired(*queued->submission, now)) continue;
            if (!insertRow(*queued->submission)) {
                committed = false;
                break;
            }
            written.push_back(queued);
        }
        if (committed && !runOnce(Writer, Commit)) committed = false;
        if (!committed) runOnce(Writer, Rollback);
    }
    std::lock_guard lock(GroupLock);
    for (Queued* queued : group) queued->outcome = Queued::Failed;
    if (committed)
        for (Queued* queued : written) queued->outcome = Queued::Stored;
}

bool sqliteStore(const Submission& submission)
{
    Queued me{&submission};
    std::unique_lock lock(GroupLock);
    GroupQueue.push_back(&me);
    while (me.outcome == Queued::Waiting) {
        if (Committing) {
            GroupDone.wait(lock);
            continue;
        }
        // This thread commits the next group: its own row and those queued
        // before it, up to the limit.
        Committing = true;
        std::vector<Queued*> group;
        while (!GroupQueue.empty() && group.size() < GroupLimit) {
            group.push_back(GroupQueue.front());
            GroupQueue.pop_front();
        }
        lock.unlock();
        commitGroup(group);
        lock.lock();
        Committing = false;
        GroupDone.notify_all();
    }
    return me.outcome == Queued::Stored;
}

// A failing store takes writes again when its files are in place and the
// write lock can be had.
bool sqliteWritable()
{
    std::unique_lock lock(GroupLock);
    GroupDone.wait(lock, [] { return !Committing; });
    Committing = true;
    lock.unlock();
    bool writable = stillInPlace() && runOnce(Writer, BeginWrite) && runOnce(Writer, Rollback);
    lock.lock();
    Committing = false;
    GroupDone.notify_all();
    return writable;
}

std::optional<std::vector<RankedPlayer>> sqliteTopTen()
{
    return withReader([](Connection& reader) -> std::optional<std::vector<RankedPlayer>> {
        sqlite3_stmt* select = reader.statements[SelectTopTen];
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
    });
}

int sqlitePlace(const Submission& submission)
{
    return withReader([&](Connection& reader) {
        // Both statements read inside one transaction, so a write between
        // them cannot shift the count.
        sqlite3_exec(reader.database, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* find = reader.statements[FindPlayer];
        bindBytes(find, 1, submission.firstName);
        bindBytes(find, 2, submission.lastName);
        bindBytes(find, 3, submission.country);
        int rc = sqlite3_step(find);
        int place = -1;
        if (rc == SQLITE_DONE) {
            place = 0;
        } else if (rc == SQLITE_ROW) {
            int best = sqlite3_column_int(find, 0);
            sqlite3_int64 bestId = sqlite3_column_int64(find, 1);
            if (best != submission.score) {
                place = 0;
            } else {
                sqlite3_stmt* ahead = reader.statements[CountAhead];
                sqlite3_bind_int(ahead, 1, best);
                sqlite3_bind_int64(ahead, 2, bestId);
                if (sqlite3_step(ahead) == SQLITE_ROW) {
                    int count = sqlite3_column_int(ahead, 0);
                    place = count < RankingSize ? count + 1 : 0;
                }
                finish(ahead);
            }
        }
        finish(find);
        sqlite3_exec(reader.database, "COMMIT", nullptr, nullptr, nullptr);
        return place;
    });
}

long long sqliteCount()
{
    return withReader([](Connection& reader) {
        sqlite3_stmt* count = reader.statements[CountAll];
        long long result = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        finish(count);
        return result;
    });
}

} // namespace

const StorageBackend SqliteBackend = {
    "sqlite", sqliteOpen, sqliteClose, sqliteStore, sqliteTopTen, sqlitePlace, sqliteCount, sqliteWritable, nullptr,
};
