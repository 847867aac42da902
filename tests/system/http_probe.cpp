// A raw TCP client for the score server's framing tests and benchmarks: it
// sends exactly the bytes it is told, at the pace it is told, and reports
// exactly what came back and how the connection ended. Loopback only.
//
//   system_http_probe [--port P] [--source ADDR] [--timeout-ms N] STEP...
//     send:TEXT       write TEXT (\r \n \t \\ and \xHH escapes)
//     drip:MS:TEXT    write TEXT one byte every MS milliseconds
//     sleep:MS        wait
//     shut            shut the writing half (the client's FIN)
//   After the steps it reads until the server closes, resets or
//   --timeout-ms (5000) passes. The bytes received go to standard output;
//   one line on standard error ends it:
//     probe: eof|reset|timeout after MS ms, sent N bytes
//   A drip that meets a closed connection stops there and is reported.
//
//   system_http_probe hold [--port P] [--source ADDR | --spread] --idle N --slow N --seconds S
//   Keeps N connections that never send and N that send one header byte a
//   second, opening a new one whenever the server closes one, for S seconds
//   (at most 600); prints "hold: opened N, closed by server N". With
//   --spread each connection comes from an address of its own
//   (127.1.x.y), as a crowd of clients would.
//
// The exit status is 0 unless the probe could not connect (1) or was
// misused (2).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string Host = "127.0.0.1";
std::string Source;
bool Spread = false;
int Port = 8642;
int TimeoutMs = 5000;

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isLoopback(const std::string& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        if (c == 'r') out.push_back('\r');
        else if (c == 'n') out.push_back('\n');
        else if (c == 't') out.push_back('\t');
        else if (c == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else out.push_back(c);
    }
    return out;
}

// A connected socket, or -1. index picks the source address with --spread.
int connectToServer(bool blocking, std::size_t index = 0)
{
    std::string source = Source;
    if (Spread)
        source = "127.1." + std::to_string(index / 250 % 250) + "." + std::to_string(index % 250 + 1);
    int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(Port));
    inet_pton(AF_INET, Host.c_str(), &remote.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed (or reset) the connection; reads and
// collects what is waiting without blocking.
bool serverClosed(int fd, std::string& received, const char*& how)
{
    char buffer[4096];
    while (true) {
        ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            how = "eof";
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        how = "reset";
        return true;
    }
}

int runSteps(const std::vector<std::string>& steps)
{
    int fd = connectToServer(true);
    if (fd < 0) {
        std::fprintf(stderr, "probe: cannot connect to %s:%d\n", Host.c_str(), Port);
        return 1;
    }
    const long long start = nowMs();
    std::string received;
    const char* how = nullptr;
    long long sent = 0;
    auto write = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t put = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (put <= 0) return false;
            sent += put;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    };
    for (const std::string& step : steps) {
        if (how) break;
        if (step.rfind("send:", 0) == 0) {
            if (!write(unescape(std::string_view(step).substr(5)))) {
                serverClosed(fd, received, how);
                if (!how) how = "reset";
            }
        } else if (step.rfind("drip:", 0) == 0) {
            std::string_view rest = std::string_view(step).substr(5);
            std::size_t colon = rest.find(':');
            int pace = std::atoi(std::string(rest.substr(0, colon)).c_str());
            std::string bytes = unescape(colon == std::string_view::npos ? "" : rest.substr(colon + 1));
            for (char byte : bytes) {
                if (serverClosed(fd, received, how)) break;
                if (nowMs() - start >= TimeoutMs) break;
                if (!write(std::string_view(&byte, 1))) {
                    how = "reset";
                    break;
                }
                pollfd wait{fd, POLLIN, 0};
                poll(&wait, 1, pace);
            }
        } else if (step.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 6)));
        } else if (step == "shut") {
            shutdown(fd, SHUT_WR);
        } else {
            std::fprintf(stderr, "probe: unknown step %s\n", step.c_str());
            close(fd);
            return 2;
        }
    }
    while (!how) {
        long long left = start + TimeoutMs - nowMs();
        if (left <= 0) {
            how = "timeout";
            break;
        }
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left)) > 0) serverClosed(fd, received, how);
    }
    close(fd);
    std::fwrite(received.data(), 1, received.size(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "probe: %s after %lld ms, sent %lld bytes\n", how, nowMs() - start, sent);
    return 0;
}

struct Held {
    int fd = -1;
    bool slow = false;
    std::size_t next = 0; // next byte of the slow head
};

int runHold(int idle, int slow, int seconds)
{
    static const std::string SlowHead = "GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    std::vector<Held> held(static_cast<std::size_t>(idle + slow));
    long long opened = 0, closedByServer = 0;
    for (std::size_t i = 0; i < held.size(); ++i) held[i].slow = static_cast<int>(i) >= idle;
    const long long end = nowMs() + static_cast<long long>(seconds) * 1000;
    long long nextDrip = nowMs();
    while (nowMs() < end) {
        for (std::size_t i = 0; i < held.size(); ++i) {
            Held& h = held[i];
            if (h.fd >= 0) continue;
            h.fd = connectToServer(false, i);
            h.next = 0;
            if (h.fd >= 0) ++opened;
        }
        std::vector<pollfd> waits;
        for (Held& h : held) waits.push_back({h.fd, POLLIN, 0});
        poll(waits.data(), waits.size(), 100);
        for (std::size_t i = 0; i < held.size(); ++i) {
            Held& h = held[i];
            if (h.fd < 0 || !(waits[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::string ignored;
            const char* how = nullptr;
            if (serverClosed(h.fd, ignored, how)) {
                close(h.fd);
                h.fd = -1;
                ++closedByServer;
            }
        }
        if (nowMs() >= nextDrip) {
            nextDrip += 1000;
            for (Held& h : held) {
                if (h.fd < 0 || !h.slow) continue;
                char byte = h.next < SlowHead.size() ? SlowHead[h.next] : 'a';
                if (send(h.fd, &byte, 1, MSG_NOSIGNAL) == 1) ++h.next;
            }
        }
    }
    for (Held& h : held)
        if (h.fd >= 0) close(h.fd);
    std::printf("hold: opened %lld, closed by server %lld\n", opened, closedByServer);
    return 0;
}

int usage()
{
    std::fputs("usage: system_http_probe [--port P] [--source ADDR] [--timeout-ms N] STEP...\n"
               "       system_http_probe hold [--port P] [--source ADDR | --spread] --idle N --slow N --seconds S\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    bool hold = argc > 1 && std::string_view(argv[1]) == "hold";
    int idle = 0, slow = 0, seconds = 0;
    std::vector<std::string> steps;
    for (int i = hold ? 2 : 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (argument == "--port") Port = std::atoi(value());
        else if (argument == "--host") Host = value();
        else if (argument == "--source") Source = value();
        else if (hold && argument == "--spread") Spread = true;
        else if (argument == "--timeout-ms") TimeoutMs = std::atoi(value());
        else if (hold && argument == "--idle") idle = std::atoi(value());
        else if (hold && argument == "--slow") slow = std::atoi(value());
        else if (hold && argument == "--seconds") seconds = std::atoi(value());
        else if (!hold && argument.rfind("--", 0) != 0) steps.emplace_back(argument);
        else return usage();
    }
    if (!isLoopback(Host) || (!Source.empty() && !isLoopback(Source))) {
        std::fputs("probe: only loopback addresses (127.0.0.0/8)\n", stderr);
        return 2;
    }
    if (hold) {
        if (idle < 0 || slow < 0 || idle + slow > 20000 || seconds < 1 || seconds > 600) return usage();
        return runHold(idle, slow, seconds);
    }
    if (steps.empty() || TimeoutMs < 1 || TimeoutMs > 120000) return usage();
    return runSteps(steps);
}
