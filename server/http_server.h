// The HTTP side of the score server: cpp-httplib listening on one address,
// every GET handed to handleRequest. One server per process.
#pragma once

#include <string>

// Binds address:port (port 0: any free port) and serves on a thread of its
// own. Returns the bound port, or -1 when the address cannot be bound.
// threads 0 keeps the library's own number of request threads.
int startHttpServer(const std::string& address, int port, int threads);

// Blocks until the server has stopped.
void waitHttpServer();

// Stops the server and waits for it; does nothing when none runs.
void stopHttpServer();
