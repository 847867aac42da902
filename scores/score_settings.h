// The two settings of the online score submission: the score server's host
// and the six key values of the score text. Both start from the build-time
// defaults shared with the score server; the environment can override them:
//   BRIMBLE_SCORE_SERVER  host or host:port, such as "scores.example.org:8642"
//   BRIMBLE_SCORE_KEY     six comma-separated integers, such as "1,2,3,4,5,6"
// A malformed value is ignored and the default stays. The settings are read
// anew at the start of every submission.
#pragma once

constexpr int ScoreHostBytes = 264;   // a host name, a port, the final zero
constexpr int ScoreKeyCount = 6;

extern char ScoreServerHost[ScoreHostBytes];
extern int ScoreTextKey[ScoreKeyCount];   // each 0..255

// Sets both settings from the defaults and the environment.
void loadScoreSettings();

// host or host:port into out; 1, or 0 (out untouched) when text is malformed.
int parseScoreServerHost(const char* text, char* out, int outSize);
// Six comma-separated integers, each taken modulo 256, into key; 1, or 0
// (key untouched) when text is malformed.
int parseScoreTextKey(const char* text, int* key);
