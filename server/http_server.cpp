#include "server/http_server.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "server/handler.h"

namespace {

// Requests carry everything in their target; a body is never accepted. The
// library itself refuses a target longer than 8 KiB and headers above 8 KiB.
constexpr std::size_t MaxBodyBytes = 0;

std::unique_ptr<httplib::Server> Server;
std::thread ServerThread;

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void serveGet(const httplib::Request& request, httplib::Response& response)
{
    Reply reply = handleRequest(request.target, request.remote_addr, steadyMs());
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
    response.set_header("Cache-Control", "no-store");
    if (reply.retryAfterSeconds > 0) response.set_header("Retry-After", std::to_string(reply.retryAfterSeconds));
}

void refuseMethod(const httplib::Request&, httplib::Response& response)
{
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    response.set_content("only GET is served\n", "text/plain; charset=utf-8");
}

} // namespace

int startHttpServer(const std::string& address, int port, int threads)
{
    stopHttpServer();
    Server = std::make_unique<httplib::Server>();
    if (threads > 0) {
        Server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    }
    Server->set_payload_max_length(MaxBodyBytes);
    Server->set_read_timeout(5, 0);
    Server->set_write_timeout(5, 0);
    Server->set_keep_alive_timeout(5);
    Server->set_keep_alive_max_count(1000);
    // Replies are small: without this, the header and body writes of one
    // reply wait on the client's delayed acknowledgement.
    Server->set_tcp_nodelay(true);
    // No request is logged: the query holds the player's address and last name.
    Server->Get(".*", serveGet);
    Server->Post(".*", refuseMethod);
    Server->Put(".*", refuseMethod);
    Server->Patch(".*", refuseMethod);
    Server->Delete(".*", refuseMethod);
    Server->Options(".*", refuseMethod);

    int bound;
    if (port == 0) {
        bound = Server->bind_to_any_port(address);
    } else {
        bound = Server->bind_to_port(address, port) ? port : -1;
    }
    if (bound < 0) {
        Server.reset();
        return -1;
    }
    ServerThread = std::thread([] { Server->listen_after_bind(); });
    return bound;
}

void waitHttpServer()
{
    if (ServerThread.joinable()) ServerThread.join();
}

void stopHttpServer()
{
    if (Server) Server->stop();
    waitHttpServer();
    Server.reset();
}
