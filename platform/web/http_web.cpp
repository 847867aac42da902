// Plain HTTP GET requests (platform/http.h) in a web page: fetch() of the
// URL's path and query on the page's own origin, the site that served the
// game (the score server), so no other host is ever asked and no CORS is
// needed. A page sees no connection, only the reply: the whole request,
// status line included, must come within HttpTotalTimeoutMs, and a reply
// whose status line has not come within HttpConnectTimeoutMs counts as a
// server that cannot be reached. The wait yields to the browser (ASYNCIFY).
#include "platform/http.h"

#include "platform/web/web_imports.h"

long httpGet(const char* url, char* body, long capacity)
{
    return brimble_http_get(url, body, body ? (int)capacity : 0, 0, HttpConnectTimeoutMs, HttpTotalTimeoutMs);
}

int httpSend(const char* url)
{
    return brimble_http_get(url, nullptr, 0, 1, HttpConnectTimeoutMs, HttpTotalTimeoutMs) >= 0;
}
