// The score server's HTTP/1.1 front: an Asio acceptor and one session per
// connection. There are several event loops, each run by one thread of its
// own, and each new connection is given to the next loop in turn: one loop
// shared by many threads hands every event from thread to thread, which
// measured ten times slower here. A session reads one request head at a
// time within a fixed deadline, checks its framing and writes the reply
// before it reads on, so pipelined requests are answered in order, each
// once. Pages and refusals are answered on the loop itself; a submission or
// a place query goes to the store's workers (store_workers.h), and its
// answer comes back to the loop, or 503 when the store has not answered by
// StoreDeadlineMs: no loop ever waits on the store.
#include "server/http_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/range/iterator_range.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/client_address.h"
#include "server/handler.h"
#include "server/server_log.h"
#include "server/site.h"
#include "server/storage.h"
#include "server/store_workers.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The whole request head (request line and header fields); a target alone
// may take 8 KiB of it, as the game's longest query is well under 1 KiB.
constexpr std::size_t HeadLimitBytes = 16 * 1024;
constexpr std::size_t TargetLimitBytes = 8 * 1024;
// A head is read in pieces of at most this size.
constexpr std::size_t ReadChunkBytes = 8 * 1024;
// A client that reads its answer this slowly is gone.
constexpr auto WriteTimeout = std::chrono::seconds(10);
// After an error answer, what the client still sends is read and dropped
// for this long before the socket is closed, so the answer is not lost to a
// reset.
constexpr auto LingerTimeout = std::chrono::seconds(2);
// Requests in flight at a stop get this long to be answered.
constexpr auto StopGrace = std::chrono::seconds(10);
// The store's own threads in its two lanes. Reads: the SQLite store has
// eight reading connections, PostgreSQL eight in all. Writes: the
// submissions that may wait at once for a SQLite group commit (up to eight
// rows a transaction); 32 made larger groups but no more submissions a
// second than 8 in measurements (bench/score_server/store.sh), as the
// threads then contend for the one writer. Past a lane's queue bound a
// request is answered 503 at once.
constexpr int StoreWriters = 8;
constexpr int StoreReaders = 8;
constexpr int StoreQueueLimit = 4096;
// After the requests in flight, the store's threads get this long to end;
// a store that does not answer is left behind rather than holding the stop.
constexpr auto StoreStopGrace = std::chrono::milliseconds(StoreDeadlineMs + 1000);
// Descriptors kept free beside the connections: the store's connections not
// made yet (PostgreSQL makes its eight as needed), a reopened log, and the
// connections accepted only to be refused at once.
constexpr int DescriptorReserve = 32;
// When accept finds no descriptor free, it tries again after this long
// (on a timer: the loop serves its connections meanwhile).
constexpr auto AcceptRetry = std::chrono::milliseconds(20);

struct Front {
    HttpServerOptions options;
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::size_t nextLoop = 0; // only the acceptor's loop touches it
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    int spare = -1; // a descriptor given up to shed a connection when none is free
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::atomic<int> open{0};
    std::mutex lock; // guards the two maps below
    std::unordered_map<std::string, int> perAddress;
    std::unordered_map<std::uint64_t, std::weak_ptr<struct Session>> sessions;
    std::uint64_t nextId = 0;
};

std::unique_ptr<Front> Server;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The origin-form of a target: "/path?query" as it is, "http://host/path"
// (the absolute form every HTTP/1.1 server must take) without its scheme and
// authority. Empty when the target is neither.
std::string_view originForm(std::string_view target)
{
    if (!target.empty() && target.front() == '/') return target;
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (target.size() > scheme.size() && equalsNoCase(target.substr(0, scheme.size()), scheme)) {
            std::string_view rest = target.substr(scheme.size());
            std::size_t slash = rest.find_first_of("/?");
            if (slash == 0) return {};
            if (slash == std::string_view::npos) return "/";
            if (rest[slash] == '?') return {}; // "http://host?q" has no path; not a form clients send
            return rest.substr(slash);
        }
    }
    return {};
}

struct Session : std::enable_shared_from_this<Session> {
    Session(tcp::socket socket, std::string peer, std::string key)
        : stream(std::move(socket)), storeTimer(stream.get_executor()), peer(std::move(peer)), key(std::move(key))
    {
    }

    ~Session()
    {
        std::lock_guard guard(Server->lock);
        auto found = Server->perAddress.find(key);
        if (found != Server->perAddress.end() && --found->second <= 0) Server->perAddress.erase(found);
        Server->sessions.erase(id);
        --Server->open;
    }

    beast::tcp_stream stream;
    asio::steady_timer storeTimer; // the deadline of a request waiting on the store
    std::string peer; // the address the connection comes from
    std::string key;  // its limit key
    std::uint64_t id = 0;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;
    http::response<http::string_body> response;
    bool reading = false;   // waiting for a request head (on its loop)
    bool lingering = false; // closing after its last answer
    std::chrono::steady_clock::time_point started;
    std::string method, path, client;
    char discard[4096];

    void start()
    {
        readHead();
    }

    // Closes the connection when it waits for a request; one in flight is
    // answered and closed after. Runs on the session's loop.
    void stop()
    {
        if (reading || lingering) {
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream.socket().close(ignored);
        }
    }

    void readHead()
    {
        if (Server->stopping) return closeNow();
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(HeadLimitBytes));
        reading = true;
        stream.expires_after(std::chrono::milliseconds(Server->options.headTimeoutMs));
        parseOrRead();
    }

    // Parses the head once the buffer holds all of it, else reads more.
    // The bytes are looked at before the parser sees them: it would fold an
    // obs-fold (a field line continued on the next) into one value, and a
    // proxy in front may read it otherwise, so such a head is refused.
    void parseOrRead()
    {
        if (buffer.size() > 0) {
            std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.data().size());
            std::size_t end = bytes.find("\r\n\r\n");
            if (end != std::string_view::npos) {
                std::string_view head = bytes.substr(0, end + 2);
                if (head.find("\r\n ") != std::string_view::npos || head.find("\r\n\t") != std::string_view::npos) {
                    reading = false;
                    return onHead(http::error::bad_obs_fold);
                }
            }
            beast::error_code failure;
            std::size_t used = parser->put(buffer.data(), failure);
            buffer.consume(used);
            if (failure != http::error::need_more) {
                reading = false;
                if (!failure && !parser->is_header_done()) failure = http::error::need_more;
                return onHead(failure);
            }
        }
        stream.async_read_some(buffer.prepare(ReadChunkBytes),
                               [self = shared_from_this()](beast::error_code failure, std::size_t got) {
                                   self->buffer.commit(got);
                                   if (failure == asio::error::eof && self->buffer.size() > 0)
                                       failure = http::error::partial_message;
                                   if (failure) {
                                       self->reading = false;
                                       return self->onHead(failure);
                                   }
                                   self->parseOrRead();
                               });
    }

    void onHead(beast::error_code failure)
    {
        started = std::chrono::steady_clock::now();
        if (failure == beast::error::timeout) {
            // A connection that sent nothing is only idle; one that sent a
            // part of a head too slowly is cut off.
            if (parser->got_some() || buffer.size() > 0)
                logLine("client cut off: request head not complete within " +
                        std::to_string(Server->options.headTimeoutMs) + " ms");
            return closeNow();
        }
        if (failure == http::error::end_of_stream || failure == asio::error::eof ||
            failure == asio::error::operation_aborted || failure == asio::error::connection_reset ||
            failure == asio::error::bad_descriptor) {
            return closeNow();
        }
        method = "-";
        path = "-";
        if (failure == http::error::header_limit) return refuse(431, "request head too large\n");
        if (failure) return refuse(400, "bad request\n");

        const auto& request = parser->get();
        method = std::string(request.method_string());
        path = "-";
        if (request.version() != 11 && request.version() != 10) return refuse(400, "bad request\n");
        // Any Transfer-Encoding, a Content-Length given more than once or
        // with a body on a GET: a proxy in front may frame this request
        // otherwise than we would, so it is never served.
        if (request.count(http::field::transfer_encoding) > 0 || request.count(http::field::content_length) > 1)
            return refuse(400, "bad request\n");
        const bool get = request.method() == http::verb::get;
        const bool head = request.method() == http::verb::head;
        if (!get && !head) return refuse(405, "only GET is served\n", "GET, HEAD");
        if (request.count(http::field::content_length) == 1) {
            // Digits only: no list ("0, 0"), no sign, no space inside.
            auto length = request[http::field::content_length];
            if (length.empty() || length.find_first_not_of("0123456789") != std::string_view::npos ||
                parser->content_length().value_or(0) > 0)
                return refuse(400, "bad request\n");
        }
        if (request.version() == 11 && request.count(http::field::host) != 1) return refuse(400, "bad request\n");
        if (request.count(http::field::host) > 1) return refuse(400, "bad request\n");
        // One authority: "a b" and "a, b" are two hosts, or a list.
        if (request[http::field::host].find_first_of(" \t,") != std::string_view::npos)
            return refuse(400, "bad request\n");

        std::string_view target(request.target().data(), request.target().size());
        if (target.size() > TargetLimitBytes) return refuse(414, "request target too long\n");
        std::string_view origin = originForm(target);
        if (origin.empty()) return refuse(400, "bad request\n");
        path = std::string(origin.substr(0, origin.find('?')));

        client = peer;
        if (!Server->options.trustedProxy.empty() && peer == Server->options.trustedProxy) {
            // haproxy keeps a client's own X-Forwarded-For and adds its own
            // field line after it: only the last line's last entry is the
            // balancer's word.
            std::string_view last;
            for (const auto& field : boost::make_iterator_range(request.equal_range("X-Forwarded-For")))
                last = std::string_view(field.value().data(), field.value().size());
            std::string from = forwardedClient(last);
            if (!from.empty()) client = from;
        }

        // A HEAD is never a submission: it may be sent by anything that
        // checks a link, and its answer has no body to say what happened.
        if (head && path == "/brimble/top1.php") {
            Reply reply;
            reply.status = 405;
            reply.body = "a submission is a GET\n";
            return answer(reply, request.keep_alive(), true, "GET");
        }
        auto encodings = request.find(http::field::accept_encoding);
        SiteAnswer site = serveSite(path, encodings == request.end()
                                              ? std::string_view()
                                              : std::string_view(encodings->value().data(), encodings->value().size()));
        if (site.handled) return answer(site.reply, request.keep_alive(), head, nullptr, &site);
        if (requestNeedsStore(origin)) return callStore(std::string(origin), request.keep_alive(), head);
        Reply reply = handleRequest(origin, client, steadyMs());
        answer(reply, request.keep_alive(), head);
    }

    // Runs the request on a store worker; its answer comes back to this
    // session's loop, unless the deadline came first (then 503, and the
    // worker's late answer is dropped). Exactly one of the two answers.
    void callStore(std::string target, bool keepAlive, bool headRequest)
    {
        enum : int { Waiting, Running, Answered, TimedOut };
        auto state = std::make_shared<std::atomic<int>>(Waiting);
        const std::int64_t now = steadyMs();
        const std::int64_t answerBy = now + StoreDeadlineMs;
        auto self = shared_from_this();
        auto loop = stream.get_executor();
        const StoreLane lane = target.rfind("/brimble/top1.php", 0) == 0 ? StoreLane::Writes : StoreLane::Reads;
        bool queued = queueStoreJob(lane, [self, state, loop, target, client = client, now, answerBy, keepAlive,
                                           headRequest] {
            int expected = Waiting;
            if (!state->compare_exchange_strong(expected, Running)) return; // answered 503 while queued
            Reply reply = handleRequest(target, client, now, answerBy);
            expected = Running;
            if (state->compare_exchange_strong(expected, Answered)) {
                asio::post(loop, [self, reply = std::move(reply), keepAlive, headRequest] {
                    self->storeTimer.cancel();
                    self->answer(reply, keepAlive, headRequest);
                });
            } else if (reply.status == 200 && target.rfind("/brimble/top1.php", 0) == 0) {
                logLine("a submission was stored after its answer had gone as 503 (the store was slow)");
            }
        });
        if (!queued) return answer(storeBusyReply(), keepAlive, headRequest);
        storeTimer.expires_after(std::chrono::milliseconds(StoreDeadlineMs));
        storeTimer.async_wait([self, state, keepAlive, headRequest](beast::error_code failure) {
            if (failure) return;
            int now = state->load();
            while (now == Waiting || now == Running) {
                if (state->compare_exchange_weak(now, TimedOut)) {
                    logLine("storage error: the store did not answer within " + std::to_string(StoreDeadlineMs) +
                            " ms");
                    return self->answer(storeBusyReply(), keepAlive, headRequest);
                }
            }
        });
    }

    void refuse(int status, const char* body, const char* allow = nullptr)
    {
        Reply reply;
        reply.status = status;
        reply.body = body;
        answer(reply, false, false, allow);
    }

    void answer(const Reply& reply, bool keepAlive, bool head, const char* allow = nullptr,
                const SiteAnswer* site = nullptr)
    {
        response = {};
        response.version(11);
        response.result(static_cast<unsigned>(reply.status));
        response.set(http::field::server, "brimble-score-server");
        response.set(http::field::content_type, reply.contentType);
        response.set(http::field::cache_control, "no-store");
        if (reply.retryAfterSeconds > 0) response.set(http::field::retry_after, std::to_string(reply.retryAfterSeconds));
        if (allow) response.set(http::field::allow, allow);
        if (site) {
            if (!site->cacheControl.empty()) response.set(http::field::cache_control, site->cacheControl);
            for (const auto& [name, value] : site->headers) response.set(name, value);
        }
        keepAlive = keepAlive && !Server->stopping;
        response.keep_alive(keepAlive);
        // The length of the body a GET would get; a HEAD gets none.
        response.set(http::field::content_length, std::to_string(reply.body.size()));
        if (!head) response.body() = reply.body;
        stream.expires_after(WriteTimeout);
        http::async_write(stream, response,
                          [self = shared_from_this(), keepAlive](beast::error_code failure, std::size_t) {
                              self->onWritten(failure, keepAlive);
                          });
    }

    void onWritten(beast::error_code failure, bool keepAlive)
    {
        if (!method.empty()) {
            logAccess(method, path, response.result_int(), msSince(started), client.empty() ? peer : client);
            method.clear();
        }
        if (failure) return closeNow();
        if (!keepAlive) return closeGently();
        readHead();
    }

    // Sends the end of the stream, then reads and drops what the client
    // still sends for a moment, so the answer already sent is not lost to
    // a reset of a socket closed with unread bytes.
    void closeGently()
    {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        lingering = true;
        if (Server->stopping) return closeNow();
        stream.expires_after(LingerTimeout);
        drain();
    }

    void drain()
    {
        stream.async_read_some(asio::buffer(discard), [self = shared_from_this()](beast::error_code failure,
                                                                                  std::size_t) {
            if (failure) return self->closeNow();
            self->drain();
        });
    }

    void closeNow()
    {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.socket().close(ignored);
    }
};

void accept();

// The whole answer to a connection over a cap, written in one call.
const char RefusalBytes[] = "HTTP/1.1 503 Service Unavailable\r\n"
                            "Server: brimble-score-server\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n"
                            "Cache-Control: no-store\r\n"
                            "Retry-After: 5\r\n"
                            "Connection: close\r\n"
                            "Content-Length: 36\r\n"
                            "\r\n"
                            "the server is busy, try again later\n";

// A connection over a cap: what it has sent already is read and dropped
// (so the close is not a reset that throws the answer away), the 503 is
// written if the socket takes it at once, and the descriptor is closed
// there and then. It never becomes a session and counts against no cap.
void refuseAtOnce(tcp::socket& socket)
{
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    char discard[4096];
    while (socket.read_some(asio::buffer(discard), ignored) > 0 && !ignored) {
    }
    socket.write_some(asio::buffer(RefusalBytes, sizeof RefusalBytes - 1), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

// No descriptor was free for a new connection: give up the spare one for a
// moment to take the waiting connection off the queue and close it, so the
// queue drains rather than spins, then take the spare again. The caps are
// set below the descriptor limit, so this happens only when something else
// took descriptors.
void shedOneConnection()
{
    if (Server->spare >= 0) {
        close(Server->spare);
        Server->spare = -1;
    }
    int waiting = ::accept4(Server->acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (waiting >= 0) close(waiting);
    Server->spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void onAccept(beast::error_code failure, tcp::socket socket)
{
    if (Server->stopping || !Server->acceptor->is_open()) return;
    if (failure) {
        if (failure == asio::error::operation_aborted) return accept();
        logLine("cannot accept a connection: " + failure.message());
        if (failure == asio::error::no_descriptors || failure.value() == ENFILE) shedOneConnection();
        // Tried again on a timer, never by sleeping: this loop serves
        // connections of its own meanwhile.
        Server->acceptRetry->expires_after(AcceptRetry);
        Server->acceptRetry->async_wait([](beast::error_code) {
            if (Server && !Server->stopping) accept();
        });
        return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto remote = socket.remote_endpoint(ignored);
    std::string peer = ignored ? std::string("-") : remote.address().to_string();
    std::string key = limitKey(peer);
    const bool proxy = !Server->options.trustedProxy.empty() && peer == Server->options.trustedProxy;
    std::shared_ptr<Session> session;
    {
        std::lock_guard guard(Server->lock);
        auto here = Server->perAddress.find(key);
        const int fromHere = here == Server->perAddress.end() ? 0 : here->second;
        const bool refused = Server->open >= Server->options.maxConnections ||
                             (!proxy && fromHere >= Server->options.maxPerAddress);
        if (!refused) {
            ++Server->open;
            ++Server->perAddress[key];
            session = std::make_shared<Session>(std::move(socket), peer, key);
            session->id = ++Server->nextId;
            Server->sessions.emplace(session->id, session);
        }
    }
    if (session) asio::post(session->stream.get_executor(), [session] { session->start(); });
    else refuseAtOnce(socket);
    accept();
}

void accept()
{
    asio::io_context& loop = *Server->loops[Server->nextLoop++ % Server->loops.size()];
    Server->acceptor->async_accept(loop, onAccept);
}

// The descriptors the process may hold, raised to the hard limit: each
// connection takes one.
int descriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

// How many descriptors the process holds now: the store's files and
// connections, the logs, the loops' own and the listening socket.
int descriptorsInUse()
{
    std::error_code failure;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", failure);
         !failure && it != std::filesystem::directory_iterator(); it.increment(failure))
        ++count;
    return failure ? 64 : count;
}

} // namespace

int startHttpServer(const HttpServerOptions& options, std::string& error)
{
    stopHttpServer();
    auto front = std::make_unique<Front>();
    front->options = options;
    int threads = options.threads > 0 ? options.threads
                                      : std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
    for (int i = 0; i < threads; ++i) {
        front->loops.push_back(std::make_unique<asio::io_context>(1));
        front->keepRunning.push_back(asio::make_work_guard(*front->loops.back()));
    }

    beast::error_code failure;
    auto address = asio::ip::make_address(options.address, failure);
    if (failure) {
        error = "bad address " + options.address;
        return -1;
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    front->acceptor = std::make_unique<tcp::acceptor>(*front->loops[0]);
    front->acceptor->open(endpoint.protocol(), failure);
    // SO_REUSEADDR only lets a restarted server bind while old connections
    // linger in TIME_WAIT; on Linux it never lets two servers listen on one
    // port (SO_REUSEPORT would, and is not set).
    if (!failure) front->acceptor->set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure) front->acceptor->bind(endpoint, failure);
    if (!failure) front->acceptor->listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + failure.message();
        return -1;
    }
    int port = front->acceptor->local_endpoint().port();
    front->acceptRetry = std::make_unique<asio::steady_timer>(*front->loops[0]);
    // Each loop makes its descriptors (epoll, eventfd, timerfd) on first
    // use: a timer on each makes them now, before they are counted.
    for (auto& loop : front->loops) asio::steady_timer warm(*loop);
    front->spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The caps stay below what the descriptor limit leaves once everything
    // else is open, so a connection past them is answered 503 rather than
    // never accepted (EMFILE).
    const int limit = descriptorLimit();
    const int usable = std::max(16, limit - descriptorsInUse() - DescriptorReserve);
    if (front->options.maxConnections <= 0 || front->options.maxConnections > usable)
        front->options.maxConnections = options.maxConnections <= 0 ? std::min(usable, 10000) : usable;
    if (front->options.maxPerAddress <= 0) front->options.maxPerAddress = front->options.maxConnections;
    if (front->options.headTimeoutMs <= 0) front->options.headTimeoutMs = 5000;
    Server = std::move(front);
    startStoreWorkers(StoreWriters, StoreReaders, StoreQueueLimit);
    accept();
    for (int i = 0; i < threads; ++i) Server->threads.emplace_back([i] { Server->loops[i]->run(); });
    return port;
}

int startHttpServer(const std::string& address, int port, int threads)
{
    HttpServerOptions options;
    options.address = address;
    options.port = port;
    options.threads = threads;
    std::string error;
    int bound = startHttpServer(options, error);
    if (bound < 0) logLine(error);
    return bound;
}

bool stopHttpServer()
{
    if (!Server) return true;
    Server->stopping = true;
    asio::post(Server->acceptor->get_executor(), [] {
        beast::error_code ignored;
        Server->acceptor->close(ignored);
    });
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard guard(Server->lock);
        for (auto& [id, weak] : Server->sessions)
            if (auto session = weak.lock()) live.push_back(std::move(session));
    }
    for (auto& session : live) asio::post(session->stream.get_executor(), [session] { session->stop(); });
    live.clear();
    const auto deadline = std::chrono::steady_clock::now() + StopGrace;
    while (Server->open > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto& loop : Server->loops) loop->stop();
    for (std::thread& thread : Server->threads) thread.join();
    // A worker still inside a store that does not answer holds a session:
    // then everything stays as it is for the process to exit around it.
    if (!stopStoreWorkers(StoreStopGrace)) {
        logLine("the store did not answer within the stop's time; leaving it");
        return false;
    }
    Server->acceptRetry.reset();
    if (Server->spare >= 0) close(Server->spare);
    Server->acceptor.reset();
    Server->keepRunning.clear();
    // Sessions still held by handlers the stopped loops never ran go with
    // their loops, while Server still stands for their destructors.
    Server->loops.clear();
    Server.reset();
    return true;
}

int openConnectionCount()
{
    return Server ? Server->open.load() : 0;
}
