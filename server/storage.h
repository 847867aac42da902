// The score store: every submission as received, and the best entry of each
// player (first name, last name and country) for the ranking. One store is
// open at a time; every operation may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/query.h"

struct RankedPlayer {
    int place = 0;
    std::string firstName;
    std::string country;
    int score = 0;
};

// How many places the ranking has.
constexpr int RankingSize = 10;

// How long a request waits for the store before it is answered 503 with
// Retry-After. The PostgreSQL statement time-out and its watchdog follow it,
// and a submission not yet written by then is not written at all. Well above
// a healthy store's worst answer (tens of ms under load), well below a
// client's patience and the 10 s a stop gives the requests in flight.
constexpr int StoreDeadlineMs = 2000;

// Opens the store named by database: a postgresql:// (or postgres://) URL
// selects PostgreSQL, anything else is the path of a SQLite file, created
// when missing. Creates the tables when they are missing. On failure returns
// false and sets error.
bool openStorage(const std::string& database, std::string& error);
void closeStorage();

// "sqlite" or "postgresql"; empty when no store is open.
std::string storageKind();

// Stores one submission; false when the store failed (nothing is stored).
// A submission whose key is stored already is not stored again (true).
bool storeSubmission(const Submission& submission);

// Whether the store is failing: the last submission could not be stored and
// nothing has been written since. While failing, a call checks at most once a
// second whether the store takes writes again and, when it does, ends the
// failing state (so place queries are answered again without waiting for a
// submission).
bool storeFailing();

// The ten best as last read from the store, for the pages: never waits on
// the store. Refreshed after every stored submission that may enter the
// ranking (before that submission is answered), and by refreshTopTen, which
// a caller runs off the event loops once the copy is stale (older than a
// second: other servers of a fleet write too). Nothing before the first
// good read.
struct CachedRanking {
    std::optional<std::vector<RankedPlayer>> players;
    bool stale = true;
};
CachedRanking cachedTopTen();
void refreshTopTen();

// The ten best players read from the store, best first; nothing when the
// store failed.
std::optional<std::vector<RankedPlayer>> loadTopTen();

// The place (1..RankingSize) of the player given by the submission's first
// name, last name and country, when that player's best score equals the
// submission's score and the player is in the ranking; 0 when not; -1 when
// the store failed.
int placeOfScore(const Submission& submission);

// The rate limit kept in the store itself, so that every server process on
// one database counts the same windows (PostgreSQL only). For the address's
// limit key: 0 when a submission may go ahead, else the whole seconds until
// the window ends; -1 when the store failed; -2 when no open store keeps
// the limit (SQLite, or none open: the process counts on its own).
int takeSharedSubmissionSlot(const std::string& key, int limit, int windowSeconds);

// How many submissions are stored; -1 when the store failed.
long long countSubmissions();
