// The game's site served by the score server under /play/: the files that
// scripts/build-web.sh laid out, read into memory at start-up, each with its
// type, its precompressed forms (.br, .gz) chosen by the request's
// Accept-Encoding, a year's caching for content-hashed names, and a strict
// Content-Security-Policy. No socket here: the HTTP front asks serveSite
// before handleRequest and writes the answer with its extra headers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/handler.h"

constexpr std::string_view SitePrefix = "/play/";

struct SiteAnswer {
    bool handled = false;     // false: not a path of the site; ask handleRequest
    Reply reply;
    std::vector<std::pair<std::string, std::string>> headers;   // beside the front's own
    std::string cacheControl; // replaces the front's no-store
};

// Reads the site folder (every file under dir); "" serves no site. False
// with error set when dir cannot be read.
bool configureSite(const std::string& dir, std::string& error);
bool siteIsServed();
std::size_t siteFileCount();

// The answer for a GET of path (the target without its query).
SiteAnswer serveSite(std::string_view path, std::string_view acceptEncoding);

// Which of "br", "gzip" and identity an Accept-Encoding value accepts
// (a coding listed with q=0 is refused; "*" stands for the others).
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding);
