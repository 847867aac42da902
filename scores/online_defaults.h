// Build-time defaults of the online score settings, shared by the game and
// the score server so that the two agree out of the box. The game lets
// BRIMBLE_SCORE_SERVER and BRIMBLE_SCORE_KEY override them (see README).
#pragma once

// host or host:port of the score server, reached over plain HTTP.
#define BRIMBLE_DEFAULT_SCORE_HOST "127.0.0.1:8642"
constexpr int DefaultScoreServerPort = 8642;

// The six additive byte keys of the score text (applied modulo 256). No value
// lies in 199..208, so no digit '0'..'9' ever scrambles to a zero byte.
constexpr int DefaultScoreTextKey[6] = {23, 61, 7, 112, 45, 90};
