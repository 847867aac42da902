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
// answerByMs, when above 0, is the steady-clock time after which the answer
// has gone as 503: a submission is not written after it. The pages come from
// the store's copy of the ranking and never wait on the store; submissions
// and place queries do, so the HTTP front runs those on the store's workers.
Reply handleRequest(std::string_view target, std::string_view remoteAddress, std::int64_t nowMs,
                    std::int64_t answerByMs = 0);

// Whether handleRequest waits on the store for this target (a submission or
// a place query).
bool requestNeedsStore(std::string_view target);

// The answer when the store did not answer in time, or its queue is full.
Reply storeBusyReply();
