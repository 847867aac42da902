#include "support/online_support.h"

#include <httplib.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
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
        StubReply reply;
        {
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
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScoreServerStub::~ScoreServerStub()
{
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
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (char)(((unsigned char)out[i] - key[i % 6] + 256) & 0xFF);
    return out;
}
