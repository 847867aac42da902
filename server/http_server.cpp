// The score server's HTTP/1.1 front: an Asio acceptor and one session per
// connection. There are several event loops, each run by one thread of its
// own, and each new connection is given to the next loop in turn: one loop
// shared by many threads hands every event from thread to thread, which
// measured ten times slower here. A session reads one request head at a
// time within a fixed deadline, checks its framing, calls handleRequest on
// its loop's thread (the stores block for a moment; the other loops go on
// meanwhile) and writes the reply before it reads on, so pipelined requests
// are answered in order, each once.
#include "server/http_server.h"

#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The whole request head (request line and header fields); a target alone
// may take 8 KiB of it, as the game's longest query is well under 1 KiB.
constexpr std::size_t HeadLimitBytes = 16 * 1024;
constexpr std::size_t TargetLimitBytes = 8 * 1024;
// A client that reads its answer this slowly is gone.
constexpr auto WriteTimeout = std::chrono::seconds(10);
// After an error answer, what the client still sends is read and dropped
// for this long before the socket is closed, so the answer is not lost to a
// reset.
constexpr auto LingerTimeout = std::chrono::seconds(2);
// Requests in flight at a stop get this long to be answered.
constexpr auto StopGrace = std::chrono::seconds(10);

struct Front {
    HttpServerOptions options;
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::size_t nextLoop = 0; // only the acceptor's loop touches it
    std::unique_ptr<tcp::acceptor> acceptor;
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
    Session(tcp::socket socket, std::string peer, std::string key, bool refused)
        : stream(std::move(socket)), peer(std::move(peer)), key(std::move(key)), refused(refused)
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
    std::string peer; // the address the connection comes from
    std::string key;  // its limit key
    bool refused;     // over a connection cap: answered 503 at once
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
        if (refused) {
            Reply reply;
            reply.status = 503;
            reply.body = "the server is busy, try again later\n";
            reply.retryAfterSeconds = 5;
            answer(reply, false, false);
            return;
        }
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
        http::async_read_header(stream, buffer, *parser,
                                [self = shared_from_this()](beast::error_code failure, std::size_t) {
                                    self->reading = false;
                                    self->onHead(failure);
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

        std::string_view target(request.target().data(), request.target().size());
        if (target.size() > TargetLimitBytes) return refuse(414, "request target too long\n");
        std::string_view origin = originForm(target);
        if (origin.empty()) return refuse(400, "bad request\n");
        path = std::string(origin.substr(0, origin.find('?')));

        client = peer;
        if (!Server->options.trustedProxy.empty() && peer == Server->options.trustedProxy) {
            auto forwarded = request.find("X-Forwarded-For");
            std::string from = forwarded == request.end()
                                   ? std::string()
                                   : forwardedClient(std::string_view(forwarded->value().data(),
                                                                      forwarded->value().size()));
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
        Reply reply = handleRequest(origin, client, steadyMs());
        answer(reply, request.keep_alive(), head);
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

void onAccept(beast::error_code failure, tcp::socket socket)
{
    if (Server->stopping || !Server->acceptor->is_open()) return;
    if (failure) {
        // Out of descriptors, say: wait a moment rather than spin.
        if (failure != asio::error::operation_aborted) {
            logLine("cannot accept a connection: " + failure.message());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return accept();
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto remote = socket.remote_endpoint(ignored);
    std::string peer = ignored ? std::string("-") : remote.address().to_string();
    std::string key = limitKey(peer);
    const bool proxy = !Server->options.trustedProxy.empty() && peer == Server->options.trustedProxy;
    bool refused;
    std::shared_ptr<Session> session;
    {
        std::lock_guard guard(Server->lock);
        int total = ++Server->open;
        int fromHere = ++Server->perAddress[key];
        refused = total > Server->options.maxConnections || (!proxy && fromHere > Server->options.maxPerAddress);
        session = std::make_shared<Session>(std::move(socket), peer, key, refused);
        session->id = ++Server->nextId;
        Server->sessions.emplace(session->id, session);
    }
    asio::post(session->stream.get_executor(), [session] { session->start(); });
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

} // namespace

int startHttpServer(const HttpServerOptions& options, std::string& error)
{
    stopHttpServer();
    auto front = std::make_unique<Front>();
    front->options = options;
    // Room for the store's connections, the logs and the listening socket.
    const int usable = std::max(16, descriptorLimit() - 64);
    if (front->options.maxConnections <= 0 || front->options.maxConnections > usable)
        front->options.maxConnections = options.maxConnections <= 0 ? std::min(usable, 10000) : usable;
    if (front->options.maxPerAddress <= 0) front->options.maxPerAddress = front->options.maxConnections;
    if (front->options.headTimeoutMs <= 0) front->options.headTimeoutMs = 5000;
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
    Server = std::move(front);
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

void stopHttpServer()
{
    if (!Server) return;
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
    Server->acceptor.reset();
    Server->keepRunning.clear();
    // Sessions still held by handlers the stopped loops never ran go with
    // their loops, while Server still stands for their destructors.
    Server->loops.clear();
    Server.reset();
}

int openConnectionCount()
{
    return Server ? Server->open.load() : 0;
}
