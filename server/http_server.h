// The HTTP side of the score server: Boost.Beast over Asio, a few event
// loops of one thread each, every GET handed to handleRequest. Idle and slow
// connections cost a socket and a timer, never a thread. The framing is
// strict: a request this front cannot read beyond doubt is answered 400 and
// its connection closed, so no byte after it is ever taken for a request.
// One server per process.
#pragma once

#include <string>

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    int port = 0;                  // 0: any free port
    int threads = 0;               // event loops (one thread each); 0: one per processor, at least 8
    int maxConnections = 0;        // open connections in all; past it 503 and close; 0: from the file limit
    int maxPerAddress = 32;        // open connections per client address (IPv6: per /64)
    int headTimeoutMs = 5000;      // a request head must be complete this long after it may start
    std::string trustedProxy;      // the balancer's address, whose X-Forwarded-For is believed
};

// Binds and starts serving. Returns the bound port, or -1 with error set
// (an address in use, say: the port is never shared with another process).
int startHttpServer(const HttpServerOptions& options, std::string& error);

// The same with the other settings at their defaults.
int startHttpServer(const std::string& address, int port, int threads);

// Stops accepting, closes the connections that wait for a request, lets the
// requests in flight finish and be answered (for at most 10 s; one waiting on
// the store is answered 503 at its deadline), then stops the threads and the
// store's workers. Does nothing when no server runs. False when a store
// worker was still inside a store that does not answer: the process should
// then exit without closing the store.
bool stopHttpServer();

// How many connections are open now.
int openConnectionCount();
