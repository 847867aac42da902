// A stream of score submissions for the whole-process tests: a few threads,
// each sending distinct submissions one after another to the score server on
// loopback, the way the game sends them (percent-encoded fields, scrambled
// score). Every submission carries a first name of its own, never sent twice,
// so the store can be checked name by name afterwards.
//
//   system_submission_client --port-file FILE | --port PORT --prefix TEXT
//       --log FILE [--threads N] [--count N] [--key K1,...,K6] [--gateway-errors 1]
//
// Each submission answered 200 is written to the log as one line holding its
// first name, at once. A submission that meets a closed or broken connection
// is not sent again (it may or may not have been stored); the next one waits
// for the server to come back. SIGTERM or SIGINT ends the run after the
// submissions in flight; so does --count submissions per thread. The last
// line on standard output sums the run up:
//   attempts=N ok=N transport_errors=N unexpected=N gateway_errors=N
// With --gateway-errors 1 (behind a balancer) an answer 502, 503 or 504 is
// taken as a transport error is: the balancer lost its server mid-request,
// so the submission may or may not be stored.
// and the exit status is 0 only when no answer other than 200 came back.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ClientOptions {
    int port = 0;
    std::string portFile;
    std::string prefix = "s";
    std::string logPath;
    int threads = 1;
    long long count = 0; // per thread; 0: until stopped
    int key[6] = {23, 61, 7, 112, 45, 90};
    bool gatewayErrors = false;
};

std::atomic<bool> StopRequested{false};
std::atomic<long long> Attempts{0};
std::atomic<long long> Answered{0};
std::atomic<long long> TransportErrors{0};
std::atomic<long long> Unexpected{0};
std::atomic<long long> GatewayErrors{0};
std::mutex LogLock;
std::FILE* Log = nullptr;

void requestStop(int)
{
    StopRequested = true;
}

std::string percentEncode(const std::string& text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 15]);
        }
    }
    return out;
}

std::string scrambleScore(int score, const int key[6])
{
    std::string text = std::to_string(score);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((static_cast<unsigned char>(text[i]) + key[i % 6]) % 256);
    return text;
}

// The port to talk to: fixed, or read anew from a file the driver rewrites
// whenever it restarts the server.
int currentPort(const ClientOptions& options)
{
    if (options.portFile.empty()) return options.port;
    std::ifstream file(options.portFile);
    int port = 0;
    file >> port;
    return port;
}

// Fields as a player might have them: spaces, an ampersand, UTF-8, Latin-1.
constexpr const char* LastNames[] = {"O'Brien & Sons", "M\xc3\xbcller", "van der Berg", "Sm\xeft", "Lee"};
constexpr const char* Countries[] = {"NZ", "Deutschland", "Espa\xc3\xb1" "a", "C\xc3\xb4te d'Ivoire", "UK"};

void sendStream(const ClientOptions& options, int thread)
{
    std::unique_ptr<httplib::Client> client;
    int clientPort = -1;
    for (long long seq = 1; !StopRequested && (options.count == 0 || seq <= options.count); ++seq) {
        int port = currentPort(options);
        if (port <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --seq;
            continue;
        }
        if (!client || port != clientPort) {
            client = std::make_unique<httplib::Client>("127.0.0.1", port);
            client->set_connection_timeout(1, 0);
            client->set_read_timeout(10, 0);
            client->set_keep_alive(true);
            clientPort = port;
        }
        std::string name = options.prefix + "-" + std::to_string(thread) + "-" + std::to_string(seq);
        int score = static_cast<int>(seq % 9999999) + 1;
        std::string target = "/brimble/top1.php?first_name=" + percentEncode(name) +
                             "&last_name=" + percentEncode(LastNames[seq % 5]) +
                             "&addr=" + percentEncode(std::to_string(seq) + " Long Road, Town") +
                             "&country=" + percentEncode(Countries[(seq + thread) % 5]) +
                             "&score=" + percentEncode(scrambleScore(score, options.key));
        ++Attempts;
        httplib::Result result = client->Get(target);
        if (!result) {
            ++TransportErrors;
            // The server is down or going down: drop the connection and give
            // it a moment before the next submission.
            client.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (options.gatewayErrors && result->status >= 502 && result->status <= 504) {
            ++GatewayErrors;
            client.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (result->status != 200) {
            ++Unexpected;
            std::fprintf(stderr, "submission %s answered %d: %s", name.c_str(), result->status,
                         result->body.c_str());
            continue;
        }
        ++Answered;
        std::lock_guard lock(LogLock);
        std::fprintf(Log, "%s\n", name.c_str());
        std::fflush(Log);
    }
}

bool parseKey(const std::string& text, int key[6])
{
    std::size_t start = 0;
    for (int i = 0; i < 6; ++i) {
        std::size_t end = text.find(',', start);
        if ((end == std::string::npos) != (i == 5)) return false;
        key[i] = std::atoi(text.substr(start, end - start).c_str()) % 256;
        start = end + 1;
    }
    return true;
}

bool parseArguments(int argc, char** argv, ClientOptions& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--port") options.port = std::atoi(value.c_str());
        else if (name == "--port-file") options.portFile = value;
        else if (name == "--prefix") options.prefix = value;
        else if (name == "--log") options.logPath = value;
        else if (name == "--threads") options.threads = std::atoi(value.c_str());
        else if (name == "--count") options.count = std::atoll(value.c_str());
        else if (name == "--gateway-errors") options.gatewayErrors = value == "1";
        else if (name == "--key") {
            if (!parseKey(value, options.key)) return false;
        } else return false;
    }
    return argc % 2 == 1 && !options.logPath.empty() && (options.port > 0 || !options.portFile.empty()) &&
           options.threads >= 1 && options.threads <= 64;
}

} // namespace

int main(int argc, char** argv)
{
    ClientOptions options;
    if (!parseArguments(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --port PORT | --port-file FILE --log FILE [--prefix TEXT] [--threads N]"
                     " [--count N] [--key K1,K2,K3,K4,K5,K6] [--gateway-errors 1]\n",
                     argv[0]);
        return 2;
    }
    Log = std::fopen(options.logPath.c_str(), "a");
    if (!Log) {
        std::perror(options.logPath.c_str());
        return 2;
    }
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t) threads.emplace_back(sendStream, std::cref(options), t);
    for (std::thread& thread : threads) thread.join();
    std::fclose(Log);

    std::printf("attempts=%lld ok=%lld transport_errors=%lld unexpected=%lld gateway_errors=%lld\n",
                Attempts.load(), Answered.load(), TransportErrors.load(), Unexpected.load(), GatewayErrors.load());
    return Unexpected == 0 ? 0 : 1;
}
