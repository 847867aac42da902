#include "test_store.h"

#include <pqxx/pqxx>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "scores/online_defaults.h"
#include "server/storage.h"

namespace {

StoreKind OpenKind = StoreKind::Sqlite;
std::filesystem::path SqliteFolder;
std::string PostgresBaseUrl;
std::string PostgresSchema;
std::string Database;

std::string readPostgresUrl(std::string& reason)
{
    const char* file = std::getenv("BRIMBLE_TEST_PG_URL_FILE");
    if (!file) {
        reason = "BRIMBLE_TEST_PG_URL_FILE is not set (run through ctest, which starts the cluster)";
        return "";
    }
    std::ifstream in(file);
    std::string url;
    std::getline(in, url);
    if (url.empty()) reason = std::string("no URL in ") + file;
    return url;
}

} // namespace

bool openFreshStore(StoreKind kind, std::string& reason)
{
    OpenKind = kind;
    std::random_device device;
    std::string tag = std::to_string(getpid()) + "_" + std::to_string(device() % 1000000);
    if (kind == StoreKind::Sqlite) {
        SqliteFolder = std::filesystem::temp_directory_path() / ("brimble-server-test-" + tag);
        std::filesystem::create_directories(SqliteFolder);
        Database = (SqliteFolder / "scores.db").string();
    } else {
        PostgresBaseUrl = readPostgresUrl(reason);
        if (PostgresBaseUrl.empty()) return false;
        PostgresSchema = "test_" + tag;
        try {
            pqxx::connection admin(PostgresBaseUrl);
            pqxx::nontransaction work(admin);
            work.exec("CREATE SCHEMA " + work.quote_name(PostgresSchema));
        } catch (const std::exception& failure) {
            reason = failure.what();
            return false;
        }
        Database = PostgresBaseUrl + "?options=-csearch_path%3D" + PostgresSchema +
                   "&application_name=" + PostgresSchema;
    }
    return openStorage(Database, reason);
}

void removeFreshStore()
{
    closeStorage();
    if (OpenKind == StoreKind::Sqlite) {
        std::error_code ignored;
        std::filesystem::remove_all(SqliteFolder, ignored);
    } else if (!PostgresSchema.empty()) {
        try {
            pqxx::connection admin(PostgresBaseUrl);
            pqxx::nontransaction work(admin);
            work.exec("DROP SCHEMA " + work.quote_name(PostgresSchema) + " CASCADE");
        } catch (const std::exception&) {
        }
        PostgresSchema.clear();
    }
}

void PrintTo(StoreKind kind, std::ostream* out)
{
    *out << (kind == StoreKind::Sqlite ? "sqlite" : "postgresql");
}

std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info)
{
    return info.param == StoreKind::Sqlite ? "sqlite" : "postgresql";
}

bool dropStoreConnections()
{
    try {
        pqxx::connection admin(PostgresBaseUrl);
        pqxx::nontransaction work(admin);
        pqxx::result dropped = work.exec_params(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1", PostgresSchema);
        return !dropped.empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::string freshStoreDatabase()
{
    return Database;
}

std::string gameEncode(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string gameScramble(int score, const ScoreKey& key)
{
    std::string text = std::to_string(score);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((static_cast<unsigned char>(text[i]) + key[i % 6]) % 256);
    return text;
}

std::string gameQuery(const std::string& first, const std::string& last, const std::string& address,
                      const std::string& country, int score, const ScoreKey& key)
{
    return "first_name=" + gameEncode(first) + "&last_name=" + gameEncode(last) + "&addr=" + gameEncode(address) +
           "&country=" + gameEncode(country) + "&score=" + gameEncode(gameScramble(score, key));
}

ScoreKey defaultKey()
{
    ScoreKey key;
    for (int i = 0; i < 6; ++i) key[i] = DefaultScoreTextKey[i];
    return key;
}
