// Helpers of the server tests: a fresh, empty score store of either kind, and
// the query text a game sends.
#pragma once

#include <string>

#include "server/query.h"

#include <gtest/gtest.h>

enum class StoreKind { Sqlite, Postgres };

// How a test's parameter is printed.
void PrintTo(StoreKind kind, std::ostream* out);

// Names the parameter of a test run against one kind of store.
std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info);

// Opens an empty store of the kind (a new SQLite file in a temporary folder,
// or a new schema in the test cluster's database). Returns false with a
// reason when that is impossible.
bool openFreshStore(StoreKind kind, std::string& reason);
// Closes it and removes what it made.
void removeFreshStore();

// Makes the PostgreSQL server end every connection of the store, as a
// restart of the database would. False when there was none to end.
bool dropStoreConnections();

// The database text of the last store opened (a file path or a URL).
std::string freshStoreDatabase();

// Percent-encoding as the game does it: every byte other than ASCII letters,
// digits, "-", ".", "_" and "~" as %XX.
std::string gameEncode(const std::string& bytes);

// The score text as the game scrambles it with the key.
std::string gameScramble(int score, const ScoreKey& key);

// The game's query: first_name=..&last_name=..&addr=..&country=..&score=..
std::string gameQuery(const std::string& first, const std::string& last, const std::string& address,
                      const std::string& country, int score, const ScoreKey& key);

// The key the server uses unless told otherwise.
ScoreKey defaultKey();
