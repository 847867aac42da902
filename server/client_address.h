// Client addresses as the score server counts them: the key under which
// connections and submissions are limited, and the address a trusted proxy
// forwards.
#pragma once

#include <string>
#include <string_view>

// The key of an address for the limits: an IPv4 address as it is (an
// IPv4-mapped IPv6 address as its IPv4 form), an IPv6 address by its /64
// prefix, since one subscriber is usually given a whole /64. Text that is
// not an address is its own key.
std::string limitKey(std::string_view address);

// The client behind a proxy: the last entry of X-Forwarded-For (the one the
// proxy itself appended), when it is an IP address; empty otherwise.
std::string forwardedClient(std::string_view forwardedFor);
