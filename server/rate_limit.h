// The limit on submissions per client address: at most a given number in
// each window of time, counted from the first submission of the window.
// Addresses are counted by their limit key (an IPv6 address by its /64).
// Each call costs the same whatever the number of addresses tracked: a hash
// map finds the address, and a list in the order the windows started lets
// the ended windows be dropped from its front. Past the table's bound the
// oldest windows are dropped even when they have not ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// How many addresses are tracked at most, unless configured otherwise.
constexpr std::size_t DefaultRateTableSize = 100000;

// limit 0 lifts the limit. windowSeconds is at least 1. Forgets every
// address.
void configureRateLimit(int limit, int windowSeconds, std::size_t tableSize = DefaultRateTableSize);

// Takes one submission slot for the address at time nowMs (milliseconds of
// any steady clock). Returns 0 when the submission may go ahead, otherwise
// the whole seconds until the address's window ends (at least 1); -1 when
// the limit is kept by a store (PostgreSQL, shared by a fleet: there nowMs
// is not used, the database's clock is) and that store failed.
int takeSubmissionSlot(std::string_view address, std::int64_t nowMs);

// How many addresses the table holds now.
std::size_t trackedAddressCount();
