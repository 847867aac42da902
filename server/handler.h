// The score server's answer to one GET request, without any socket: the
// HTTP layer passes the request target as received and the client address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/query.h"

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    int retryAfterSeconds = 0; // sent as Retry-After when above 0
};

// The key that unscrambles the score text.
void configureScoreKey(const ScoreKey& key);

// target is the raw request target ("/brimble/top1.php?first_name=..."),
// not yet percent-decoded; nowMs is a steady-clock time for the rate limit.
Reply handleRequest(std::string_view target, std::string_view remoteAddress, std::int64_t nowMs);
