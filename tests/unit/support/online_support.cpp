/*
 * Runs small servers on loopback for the submission tests, each on threads of its own, while the
 * test talks to them from outside. One answers properly with set replies, the other sends raw
 * bytes so that a reply can be slow, cut off or malformed. What the threads and the test share,
 * the replies, the seen requests and the stop flag, is guarded by each server's mutex. Point the
 * game at a port with useScoreServer before it submits.
 */
#include "support/online_support.h"

#include <httplib.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

ScoreServerStub::ScoreServerStub() : server_(std::make_unique<httplib::Server>())
{
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        SeenRequest seen;
        seen.method = req.method;
        seen.path = req.path;
        seen.target = req.target;
        for (const auto& [key, value] : req.params)
            seen.params[key] = value;
        seen.host = req.get_header_value("Host");
        seen.userAgent = req.get_header_value("User-Agent");
        // Stays a 200 with an empty body when no reply is set for the path.
        StubReply reply;
        {
            // The handler runs on the server's threads while the test may call setReply or
            // requests. The reply is copied out, so the lock is not held while the response is
            // built.
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
            auto found = replies_.find(req.path);
            if (found != replies_.end())
                reply = found->second;
        }
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        res.set_content(reply.body, "text/plain");
    });
    // Binding here, before the thread starts, makes the port known when the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Without this wait the destructor could call stop before the server has begun to listen.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScoreServerStub::~ScoreServerStub()
{
    // Must come before the join: listen_after_bind returns only once the server is stopped.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void ScoreServerStub::setReply(const std::string& path, StubReply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = reply;
}

std::vector<SeenRequest> ScoreServerStub::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

static int listenLoopback(int backlog, int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname reads back which.
    addr.sin_port = 0;
    if (fd < 0 || bind(fd, (sockaddr*)&addr, sizeof addr) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, (sockaddr*)&addr, &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

RawScoreServer::RawScoreServer(BadSubmissionReply submission, std::string placeReply)
    : submission_(std::move(submission)), placeReply_(std::move(placeReply))
{
    listenFd_ = listenLoopback(16, &port_);
    acceptor_ = std::thread([this] {
        for (;;) {
            pollfd p{listenFd_, POLLIN, 0};
            // The short timeout wakes the thread every 20 ms to look at stopping_, even when
            // nobody connects.
            int ready = poll(&p, 1, 20);
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            if (ready <= 0)
                continue;
            int fd = accept(listenFd_, nullptr, nullptr);
            if (fd >= 0)
                threads_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

RawScoreServer::~RawScoreServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The acceptor is joined first: after that nothing adds to threads_, so the list can be walked
    // without the lock. The listening socket closes last because the acceptor polls it.
    acceptor_.join();
    for (std::thread& t : threads_)
        t.join();
    close(listenFd_);
}

std::vector<std::string> RawScoreServer::paths()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

// Waits up to ms for the client to close its end (or for the server to stop).
static bool clientGone(int fd, int ms, const bool& stopping, std::mutex& mutex)
{
    // Waits in 10 ms slices so that a stopping server is noticed soon. With ms 0 it returns false
    // without looking at the socket.
    for (int waited = 0; waited < ms; waited += 10) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char c;
            // Zero means the client closed its end; a byte that does arrive is read and dropped,
            // and the wait goes on.
            if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0)
                return true;
        }
    }
    return false;
}

void RawScoreServer::serve(int fd)
{
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, (size_t)n);
    }
    // "GET /a.php?x=1 HTTP/1.1" gives /a.php. With no space at all find returns npos, and adding 1
    // wraps to 0, so an empty request is recorded as an empty path.
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find_first_of("? ", start) - start);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.push_back(path);
    }
    if (path != "/brimble/top1.php") {
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(placeReply_.size()) + "\r\nConnection: close\r\n\r\n" + placeReply_;
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Lets the client read the reply and close first, for up to 2 s.
        clientGone(fd, 2000, stopping_, mutex_);
        close(fd);
        return;
    }
    bool open = send(fd, submission_.head.data(), submission_.head.size(), MSG_NOSIGNAL) >= 0;
    for (size_t i = 0; open && i < submission_.trickle.size(); i++) {
        // The wait for the client doubles as the pause before each byte, the first one included.
        if (clientGone(fd, submission_.trickleMs, stopping_, mutex_))
            open = false;
        else
            open = send(fd, &submission_.trickle[i], 1, MSG_NOSIGNAL) == 1;
    }
    // Held for 30 s at most, or until the client goes or the server stops.
    if (open && submission_.holdOpen)
        clientGone(fd, 30000, stopping_, mutex_);
    close(fd);
}

int openSilentPort(int* listenFd)
{
    int port = 0;
    *listenFd = listenLoopback(16, &port);
    return port;
}

int openFullPort(int* listenFd, int* fillerFd)
{
    int port = 0;
    *listenFd = listenLoopback(0, &port);
    *fillerFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)port);
    // Nobody accepts this connection, so it stays in the queue and takes the room the zero backlog
    // leaves.
    connect(*fillerFd, (sockaddr*)&addr, sizeof addr);
    return port;
}

void closeSilentPort(int fd)
{
    if (fd >= 0)
        close(fd);
}

int deadPort()
{
    // Binds only to learn a free port number, then closes it so that connections there are
    // refused.
    int port = 0;
    int fd = listenLoopback(1, &port);
    close(fd);
    return port;
}

void useScoreServer(int port)
{
    std::string host = "127.0.0.1:" + std::to_string(port);
    setenv("BRIMBLE_SCORE_SERVER", host.c_str(), 1);
}

void clearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
}

std::string unscrambleScore(const std::string& text, const int* key)
{
    std::string out = text;
    // The six key values repeat along the text. Adding 256 keeps the difference positive: byte 60
    // less key 70 gives 246, while 100 less 30 gives 326, masked to 70.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (char)(((unsigned char)out[i] - key[i % 6] + 256) & 0xFF);
    return out;
}
