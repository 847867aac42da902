// The limit on submissions per client address: at most a given number in
// each window of time, counted from the first submission of the window.
#pragma once

#include <cstdint>
#include <string_view>

// limit 0 lifts the limit. windowSeconds is at least 1.
void configureRateLimit(int limit, int windowSeconds);

// Takes one submission slot for the address at time nowMs (milliseconds of
// any steady clock). Returns 0 when the submission may go ahead, otherwise
// the whole seconds until the address's window ends (at least 1).
int takeSubmissionSlot(std::string_view address, std::int64_t nowMs);
