// HTTP GET (platform/http.h) through WinINet. Each request is one
// InternetOpenUrlW on a session of its own, with no user-agent name, no
// redirects followed, no cookies, no cache and no dialogs; the proxy is the
// system's (the Internet settings, which Wine takes from http_proxy).
//
// WinINet's calls block and know no total time-out, so a request runs on a
// thread of its own while the caller waits on the platform clock: the
// connection limit counts until WinINet reports the connection made, the
// total limit until the reply is in; when one passes, the session is
// closed, which breaks off whatever WinINet is waiting for. On the virtual
// clock the first half second also gives the server up to 1 ms of real time
// per virtual millisecond, as the contract says.
#include "platform/http.h"

#include "platform/clock.h"
#include "platform/win32/wide_text.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

// Steps of a request on the virtual clock that also wait for the network.
constexpr int VirtualGraceSteps = 500;
// At a time-out, how long the caller waits for the request's thread to
// notice the closed session before leaving it to end by itself.
constexpr int CancelWaitMs = 2000;

struct Request {
    std::wstring url;
    char* body;
    long capacity;
    bool statusOnly;
    HINTERNET session;
    HANDLE done;
    std::atomic<bool> connected{false};
    std::atomic<bool> cancelled{false};
    long stored = 0;
    bool replied = false;   // the status line and headers came
    bool complete = false;  // the body was received to its end, or to the capacity
};

static void CALLBACK requestStatus(HINTERNET, DWORD_PTR context, DWORD code, LPVOID, DWORD)
{
    if (code == INTERNET_STATUS_CONNECTED_TO_SERVER && context)
        ((Request*)context)->connected.store(true);
}

static void runRequest(Request* r)
{
    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD |
                        INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    HINTERNET reply = InternetOpenUrlW(r->session, r->url.c_str(), nullptr, 0, flags, (DWORD_PTR)r);
    if (reply) {
        r->replied = true;
        if (r->statusOnly) {
            r->complete = true;   // the rest of the reply is never read
        } else {
            char scratch[4096];
            for (;;) {
                char* into = r->body ? r->body + r->stored : scratch;
                DWORD room = r->body ? (DWORD)(r->capacity - r->stored) : (DWORD)sizeof scratch;
                if (r->body && room == 0) {
                    r->complete = true;   // full: the rest is not received
                    break;
                }
                DWORD got = 0;
                if (!InternetReadFile(reply, into, room, &got))
                    break;   // broke off
                if (got == 0) {
                    r->complete = true;
                    break;
                }
                if (r->body)
                    r->stored += (long)got;
            }
        }
        if (!r->cancelled.load())
            InternetCloseHandle(reply);
    }
    SetEvent(r->done);
}

// Runs one request to its end or to a limit; the request, or null when the
// session could not be made.
static Request* perform(const char* url, char* body, long capacity, bool statusOnly, bool* finished)
{
    *finished = false;
    if (!url || _strnicmp(url, "http://", 7) != 0)
        return nullptr;   // plain HTTP only
    std::wstring wide = wideOf(url);
    if (wide.empty())
        return nullptr;
    HINTERNET session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session)
        return nullptr;
    DWORD connectMs = HttpConnectTimeoutMs, totalMs = HttpTotalTimeoutMs;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &totalMs, sizeof totalMs);
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &totalMs, sizeof totalMs);
    InternetSetStatusCallbackW(session, requestStatus);

    Request* r = new Request;
    r->url = wide;
    r->body = body;
    r->capacity = capacity;
    r->statusOnly = statusOnly;
    r->session = session;
    r->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker(runRequest, r);

    int64_t startMs = clockNowMs();
    for (;;) {
        if (WaitForSingleObject(r->done, 0) == WAIT_OBJECT_0) {
            *finished = true;
            break;
        }
        int64_t elapsedMs = clockNowMs() - startMs;
        bool connected = r->connected.load();
        if (elapsedMs >= HttpTotalTimeoutMs || (!connected && elapsedMs >= HttpConnectTimeoutMs))
            break;
        if (!clockIsVirtual()) {
            int64_t limit = connected ? HttpTotalTimeoutMs : HttpConnectTimeoutMs;
            int64_t waitMs = limit - elapsedMs;
            WaitForSingleObject(r->done, (DWORD)(waitMs < 50 ? waitMs : 50));
            continue;
        }
        if (elapsedMs < VirtualGraceSteps)
            WaitForSingleObject(r->done, 1);
        clockSleepMs(1);
    }
    if (!*finished) {
        r->cancelled.store(true);
        InternetCloseHandle(session);   // breaks off the blocked call
        if (WaitForSingleObject(r->done, CancelWaitMs) != WAIT_OBJECT_0) {
            worker.detach();   // it ends by itself; its request stays allocated
            return nullptr;
        }
        worker.join();
        return r;
    }
    worker.join();
    InternetCloseHandle(session);
    return r;
}

static void forget(Request* r)
{
    if (!r)
        return;
    CloseHandle(r->done);
    delete r;
}

long httpGet(const char* url, char* body, long capacity)
{
    if (!url || capacity < 0 || (body == nullptr) != (capacity == 0))
        return -1;
    bool finished = false;
    Request* r = perform(url, body, capacity, false, &finished);
    long result = r && finished && r->complete ? r->stored : -1;
    forget(r);
    return result;
}

int httpSend(const char* url)
{
    bool finished = false;
    Request* r = perform(url, nullptr, 0, true, &finished);
    int result = r && finished && r->replied ? 1 : 0;
    forget(r);
    return result;
}
