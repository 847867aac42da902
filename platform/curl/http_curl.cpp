// HTTP GET over libcurl. The library (and the two dozen it brings: TLS,
// Kerberos, LDAP ...) is loaded on the first request, not at program start,
// where loading it cost about 12 ms of every launch for a feature used after
// a match at most.
#include "platform/http.h"

#include "platform/clock.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <string.h>

static bool CurlReady = false;

// The calls this file makes, found in the library when it is first needed.
struct CurlCalls {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    void (*easy_cleanup)(CURL*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
};
static CurlCalls Curl;

// The library's run-time name (its soname, the same since libcurl 7.16).
constexpr const char* CurlLibrary = "libcurl.so.4";

static bool loadCurl()
{
    void* lib = dlopen(CurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    struct Entry {
        void** slot;
        const char* name;
    } entries[] = {
        {(void**)&Curl.global_init, "curl_global_init"},
        {(void**)&Curl.easy_init, "curl_easy_init"},
        {(void**)&Curl.easy_setopt, "curl_easy_setopt"},
        {(void**)&Curl.easy_cleanup, "curl_easy_cleanup"},
        {(void**)&Curl.multi_init, "curl_multi_init"},
        {(void**)&Curl.multi_add_handle, "curl_multi_add_handle"},
        {(void**)&Curl.multi_remove_handle, "curl_multi_remove_handle"},
        {(void**)&Curl.multi_perform, "curl_multi_perform"},
        {(void**)&Curl.multi_info_read, "curl_multi_info_read"},
        {(void**)&Curl.multi_poll, "curl_multi_poll"},
        {(void**)&Curl.multi_cleanup, "curl_multi_cleanup"},
    };
    for (const Entry& e : entries) {
        *e.slot = dlsym(lib, e.name);
        if (!*e.slot) {
            dlclose(lib);   // the library stays unloaded; every request fails
            memset(&Curl, 0, sizeof Curl);
            return false;
        }
    }
    return true;
}

// Steps of a request on the virtual clock that also wait for the network.
constexpr int VirtualGraceSteps = 500;

struct HttpTransfer {
    char* body;
    long capacity;
    long stored;
    bool full;       // the body buffer filled up: the transfer was ended on purpose
    bool connected;  // the connection to the server (or proxy) is established
    bool statusOnly; // end the transfer once the reply's status line is in
    bool statusSeen;
};

static size_t receiveHeader(char*, size_t size, size_t count, void* user)
{
    HttpTransfer* t = (HttpTransfer*)user;
    if (!t->statusOnly)
        return size * count;
    // The first line of the reply is its status line: the reply has begun,
    // and taking none of it ends the transfer here.
    t->statusSeen = true;
    return 0;
}

static size_t receiveBody(char* data, size_t size, size_t count, void* user)
{
    HttpTransfer* t = (HttpTransfer*)user;
    size_t bytes = size * count;
    if (!t->body)
        return bytes;
    size_t room = (size_t)(t->capacity - t->stored);
    size_t take = bytes < room ? bytes : room;
    memcpy(t->body + t->stored, data, take);
    t->stored += (long)take;
    if (t->stored >= t->capacity)
        t->full = true;
    // Taking less than was offered ends the transfer.
    return take;
}

static int noteConnected(void* user, char*, char*, int, int)
{
    ((HttpTransfer*)user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

static CURL* makeRequest(const char* url, HttpTransfer* t)
{
    CURL* easy = Curl.easy_init();
    if (!easy)
        return nullptr;
    bool ok = Curl.easy_setopt(easy, CURLOPT_URL, url) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, (long)HttpConnectTimeoutMs) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, (long)HttpTotalTimeoutMs) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_WRITEDATA, t) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_HEADERDATA, t) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_PREREQFUNCTION, noteConnected) == CURLE_OK
        && Curl.easy_setopt(easy, CURLOPT_PREREQDATA, t) == CURLE_OK;
    if (!ok) {
        Curl.easy_cleanup(easy);
        return nullptr;
    }
    return easy;
}

// Runs the transfer to its end, polling once per millisecond of the platform
// clock. Returns curl's result, or CURLE_OPERATION_TIMEDOUT when one of the
// limits passed on the platform clock first.
static CURLcode runTransfer(CURLM* multi, CURL* easy, HttpTransfer* t)
{
    if (Curl.multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    int64_t startMs = clockNowMs();
    CURLcode result = CURLE_OPERATION_TIMEDOUT;
    for (;;) {
        int running = 0;
        if (Curl.multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            result = CURLE_FAILED_INIT;
            while (CURLMsg* msg = Curl.multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                    result = msg->data.result;
            break;
        }
        int64_t elapsedMs = clockNowMs() - startMs;
        if (elapsedMs >= HttpTotalTimeoutMs || (!t->connected && elapsedMs >= HttpConnectTimeoutMs))
            break;
        // On the virtual clock the server still answers in real time, on
        // another thread or process. So that a busy machine cannot make a
        // server that answers look like one that never does, the first steps
        // of a request also give the server up to 1 ms of real time each,
        // ending early as soon as the connection has news.
        if (!clockIsVirtual()) {
            // The real clock: sleep until the connection has news or the
            // next time-out check is due, instead of waking every millisecond.
            int64_t limit = t->connected ? HttpTotalTimeoutMs : HttpConnectTimeoutMs;
            int64_t waitMs = limit - elapsedMs;
            Curl.multi_poll(multi, nullptr, 0, (int)(waitMs < 50 ? waitMs : 50), nullptr);
            continue;
        }
        if (elapsedMs < VirtualGraceSteps)
            Curl.multi_poll(multi, nullptr, 0, 1, nullptr);
        clockSleepMs(1);
    }
    Curl.multi_remove_handle(multi, easy);
    return result;
}

// One request from start to end; curl's result.
static CURLcode performRequest(const char* url, HttpTransfer* t)
{
    if (!CurlReady) {
        if (!Curl.global_init && !loadCurl())
            return CURLE_FAILED_INIT;
        if (Curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return CURLE_FAILED_INIT;
        CurlReady = true;
    }
    CURL* easy = makeRequest(url, t);
    if (!easy)
        return CURLE_FAILED_INIT;
    CURLM* multi = Curl.multi_init();
    if (!multi) {
        Curl.easy_cleanup(easy);
        return CURLE_FAILED_INIT;
    }
    CURLcode result = runTransfer(multi, easy, t);
    Curl.multi_cleanup(multi);
    Curl.easy_cleanup(easy);
    return result;
}

long httpGet(const char* url, char* body, long capacity)
{
    if (!url || capacity < 0 || (body == nullptr) != (capacity == 0))
        return -1;
    HttpTransfer t{body, capacity, 0, false, false, false, false};
    CURLcode result = performRequest(url, &t);
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && t.full))
        return t.stored;
    return -1;
}

int httpSend(const char* url)
{
    if (!url)
        return 0;
    HttpTransfer t{nullptr, 0, 0, false, false, true, false};
    CURLcode result = performRequest(url, &t);
    return (result == CURLE_WRITE_ERROR && t.statusSeen) || result == CURLE_OK;
}
