// Plain HTTP GET requests: the game's only network traffic, the two requests
// of the online score submission.
//
// Each request is one GET with no extra headers and no user-agent name;
// redirects are not followed (a redirect is a reply like any other) and the
// proxy comes from the environment as libcurl reads it (http_proxy,
// all_proxy, no_proxy). A request must be connected within
// HttpConnectTimeoutMs and over within HttpTotalTimeoutMs. Both limits hold
// on the platform clock, which every wait of the request goes through, so on
// the virtual clock a server that never answers times out in virtual time.
// (On the virtual clock the first half second of a request also lets the
// server have up to 1 ms of real time per virtual millisecond, so that a
// server on another thread or process is not taken for a silent one while
// the machine is busy; a silent server costs about half a second of real
// time there.)
#pragma once

constexpr int HttpConnectTimeoutMs = 5000;
constexpr int HttpTotalTimeoutMs = 10000;

// Sends a GET request for url and waits for the reply. The body of the reply,
// whatever its status, is stored into body up to capacity bytes; once that
// much has arrived the rest is not received. With body null the whole reply
// is received and thrown away. Returns the number of bytes stored (0 for an
// empty body), or -1 when no reply came: the URL is not usable, the host
// cannot be found or reached, a time-out passed, or the transfer broke off.
long httpGet(const char* url, char* body, long capacity);

// Sends a GET request for url and waits for the reply's status line only:
// nothing after it is received, however slowly the rest would come or
// wherever it would break off. Returns 1 when a reply began within the
// limits above, 0 when none came (as httpGet's -1).
int httpSend(const char* url);
