// Helpers for the online submission tests: a stand-in score server on
// loopback that records every request and answers as the test wants, ports
// where nothing answers, and the reading of the scrambled score.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

struct SeenRequest {
    std::string method;
    std::string path;                           // decoded path
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> params;  // decoded query
    std::string host;                           // the Host header
    std::string userAgent;                      // the User-Agent header
};

struct StubReply {
    int status = 200;
    std::string body;
    std::string location;   // sent as Location when not empty
};

// Listens on 127.0.0.1 at a free port; answers every GET with the reply set
// for its path (200 with an empty body when none is set).
class ScoreServerStub {
public:
    ScoreServerStub();
    ~ScoreServerStub();
    int port() const { return port_; }
    void setReply(const std::string& path, StubReply reply);
    std::vector<SeenRequest> requests();

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, StubReply> replies_;
    std::vector<SeenRequest> seen_;
};

// A score server on 127.0.0.1 that answers the submission (top1.php) badly,
// byte for byte as the test says: `head` at once, then `trickle` one byte
// every trickleMs of real time, then, with holdOpen, nothing more until the
// client goes, else the connection closed. The place query (top2.php) gets
// a plain 200 reply with placeReply as its body. Records the request paths.
struct BadSubmissionReply {
    std::string head;
    std::string trickle;
    int trickleMs = 0;
    bool holdOpen = false;
};

class RawScoreServer {
public:
    RawScoreServer(BadSubmissionReply submission, std::string placeReply);
    ~RawScoreServer();
    int port() const { return port_; }
    std::vector<std::string> paths();

private:
    void serve(int fd);
    BadSubmissionReply submission_;
    std::string placeReply_;
    int listenFd_ = -1;
    int port_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 that accepts connections (the kernel completes them)
// but never reads or answers. Closed by closeSilentPort.
int openSilentPort(int* listenFd);
// A listening port whose accept queue is full, so a new connection is never
// completed. Closed by closeSilentPort (both descriptors).
int openFullPort(int* listenFd, int* fillerFd);
void closeSilentPort(int fd);
// A port on 127.0.0.1 where nothing listens.
int deadPort();

// Points BRIMBLE_SCORE_SERVER at 127.0.0.1:port.
void useScoreServer(int port);
// Removes the proxy settings of the environment, so test traffic goes
// straight to loopback.
void clearProxyEnvironment();

// The score text as the server reads it: the key subtracted from each byte.
std::string unscrambleScore(const std::string& text, const int* key);
