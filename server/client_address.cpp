// Parsing of client addresses with inet_pton; no name is ever resolved.
#include "server/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

std::string limitKey(std::string_view address)
{
    // inet_pton needs a zero-terminated string, which a string_view does not promise.
    std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
    static const unsigned char MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char out[INET6_ADDRSTRLEN];
    // A mapped address shares its key with the plain IPv4 form: ::ffff:a.b.c.d gives a.b.c.d.
    if (std::memcmp(v6.s6_addr, MappedPrefix, sizeof MappedPrefix) == 0) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return out;
    }
    // Clearing the last 8 of the 16 bytes gives each host of a /64 the same text: a:b:c:d:1:2:3:4
    // becomes a:b:c:d::/64.
    std::memset(v6.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out) + "/64";
}

std::string forwardedClient(std::string_view forwardedFor)
{
    // Without a comma the whole text is the one entry; "x, y" leaves "y" once trimmed, as
    // inet_pton takes no blanks around an address.
    std::size_t comma = forwardedFor.rfind(',');
    std::string last(trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1)));
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, last.c_str(), &v4) == 1 || inet_pton(AF_INET6, last.c_str(), &v6) == 1) return last;
    return {};
}
