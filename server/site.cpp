// The game's site under /play/ (site.h): the folder read whole at start-up, and
// each answer chosen from it by path and Accept-Encoding.
#include "server/site.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// One file of the site, held in memory in each form it can be sent in. configureSite fills it;
// serveSite only reads it.
struct SiteFile {
    std::string type;
    std::string identity;
    std::string gzip;     // empty: no precompressed form
    std::string brotli;
    bool hashedName = false;
};

// Keyed by the path below the site folder with forward slashes, which is what remains of a request
// path after /play/. No lock guards Files or Served, so configureSite must not run while another
// thread is in serveSite.
std::map<std::string, SiteFile, std::less<>> Files;
bool Served = false;

// Content types by extension; the page's wasm must be application/wasm for
// the browser's streaming compilation.
const std::pair<const char*, const char*> Types[] = {
    {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},    {".json", "application/json"},
    {".wasm", "application/wasm"},          {".bmp", "image/bmp"},
    {".png", "image/png"},                  {".svg", "image/svg+xml"},
    {".bmc", "application/octet-stream"},   {".txt", "text/plain; charset=utf-8"},
    {".opus", "audio/ogg; codecs=opus"},
};

// The page runs its own scripts and WebAssembly only, fetches from its own
// origin only, and may be framed by nobody.
const char Policy[] =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; media-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A year, the longest that caches take: a changed file gets a new name.
const char ForeverCache[] = "public, max-age=31536000, immutable";
// The page and anything without a hash: asked again every time (cheap: it
// is small, and it names the hashed files of the current build).
const char CheckCache[] = "no-cache";

// Compares the end of the name with each extension, case included, so "A.JS" gets the octet-stream
// default, as does a name that is nothing but an extension.
std::string typeOf(const std::string& name)
{
    for (const auto& [extension, type] : Types) {
        std::string_view ext(extension);
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) return type;
    }
    return "application/octet-stream";
}

// name.HASH.ext with 16 lowercase hex digits, as build-web.sh names files.
bool isHashedName(const std::string& name)
{
    std::size_t last = name.rfind('.');
    // 17 is a dot plus 16 digits: in "app.0123456789abcdef.js" the last dot is at 20, so the dot
    // before the hash must be at 3. The length check keeps the subtraction below from wrapping
    // around.
    if (last == std::string::npos || last < 17) return false;
    std::size_t dot = last - 17;
    // The slash test turns down names such as "a.0123456789abcdef.d/file", where the last dot
    // belongs to a folder and not to the file.
    if (name[dot] != '.' || name.find('/', dot) != std::string::npos) return false;
    for (std::size_t i = dot + 1; i < last; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    return true;
}

// Binary mode keeps the bytes exact on platforms that translate line ends. An empty file gives an
// empty string and true.
bool readWhole(const std::filesystem::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

bool endsWith(const std::string& s, std::string_view end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Ignores case, as HTTP does for the names of content codings. The casts are needed because
// tolower is undefined for a negative char.
bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Walks the comma-separated items once. An item that names the coding overrides "*" wherever the
// two stand: "gzip;q=0, *" refuses gzip but accepts br. An empty value accepts nothing, so
// serveSite then sends the plain bytes.
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding)
{
    bool star = false, listed = false, refused = false;
    while (!acceptEncoding.empty()) {
        std::size_t comma = acceptEncoding.find(',');
        std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        std::size_t semi = item.find(';');
        std::string_view name = trim(item.substr(0, semi));
        bool zero = false;
        if (semi != std::string_view::npos) {
            std::string_view params = trim(item.substr(semi + 1));
            if (params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=') {
                std::string_view q = trim(params.substr(2));
                // A weight of zeros and dots alone, such as 0 or 0.000, is a refusal; 0.5 is not,
                // because of its 5. Weights above zero are not compared with each other.
                zero = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
            }
        }
        if (sameLetters(name, coding)) {
            listed = true;
            refused = zero;
        } else if (name == "*") {
            star = !zero;
        }
    }
    return listed ? !refused : star;
}

// Replaces whatever was loaded before. Served turns true only as the last step, so after a failure
// serveSite leaves every path unhandled.
bool configureSite(const std::string& dir, std::string& error)
{
    Files.clear();
    Served = false;
    if (dir.empty()) return true;
    std::error_code failure;
    std::filesystem::path root(dir);
    if (!std::filesystem::is_directory(root, failure)) {
        error = "the site folder " + dir + " is not a folder";
        return false;
    }
    // Compressed forms are set aside until the walk is over, because a folder is listed in no
    // particular order and app.js.gz may come before app.js.
    std::map<std::string, std::string> compressed;   // "name.gz" -> bytes
    for (auto it = std::filesystem::recursive_directory_iterator(root, failure);
         !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure)) {
        if (!it->is_regular_file()) continue;
        std::string name = std::filesystem::relative(it->path(), root).generic_string();
        std::string bytes;
        if (!readWhole(it->path(), bytes)) {
            error = "cannot read " + it->path().string();
            return false;
        }
        if (endsWith(name, ".gz") || endsWith(name, ".br")) {
            compressed[name] = std::move(bytes);
            continue;
        }
        SiteFile& file = Files[name];
        file.type = typeOf(name);
        file.identity = std::move(bytes);
        file.hashedName = isHashedName(name);
    }
    // An error during the walk ends the loop just as the last entry does; this tells the two
    // apart.
    if (failure) {
        error = "cannot read the site folder " + dir + ": " + failure.message();
        return false;
    }
    for (auto& [name, bytes] : compressed) {
        // Both suffixes are three characters long, so "app.js.br" is attached to "app.js". A
        // compressed file without its plain one is dropped, and none gets an entry of its own:
        // asking for app.js.br by name is a 404.
        auto file = Files.find(name.substr(0, name.size() - 3));
        if (file == Files.end()) continue;
        (endsWith(name, ".gz") ? file->second.gzip : file->second.brotli) = std::move(bytes);
    }
    // Required because serveSite answers /play/ itself with this file.
    if (Files.find("index.html") == Files.end()) {
        error = "the site folder " + dir + " has no index.html";
        Files.clear();
        return false;
    }
    Served = true;
    return true;
}

bool siteIsServed()
{
    return Served;
}

std::size_t siteFileCount()
{
    return Files.size();
}

SiteAnswer serveSite(std::string_view path, std::string_view acceptEncoding)
{
    SiteAnswer answer;
    if (!Served) return answer;
    // The prefix without its last slash, "/play". It is redirected because a browser there would
    // resolve relative links against / instead of /play/.
    std::string_view bare = SitePrefix.substr(0, SitePrefix.size() - 1);
    if (path == bare) {
        answer.handled = true;
        answer.reply.status = 301;
        answer.reply.body = "the game is at /play/\n";
        answer.headers.emplace_back("Location", std::string(SitePrefix));
        return answer;
    }
    if (path.substr(0, SitePrefix.size()) != SitePrefix) return answer;
    answer.handled = true;
    std::string name(path.substr(SitePrefix.size()));
    if (name.empty()) name = "index.html";
    // The path is compared as it stands with the names read at start-up. The disk is not touched,
    // so a file added later is not found until configureSite runs again.
    auto found = Files.find(name);
    if (found == Files.end()) {
        answer.reply.status = 404;
        answer.reply.body = "no such file of the game\n";
        return answer;
    }
    const SiteFile& file = found->second;
    answer.reply.contentType = file.type;
    answer.cacheControl = file.hashedName ? ForeverCache : CheckCache;
    answer.headers.emplace_back("Content-Security-Policy", Policy);
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    // Sent even when the plain bytes are chosen below, so that a shared cache does not give one
    // client's form to a client that accepts another.
    if (!file.gzip.empty() || !file.brotli.empty()) answer.headers.emplace_back("Vary", "Accept-Encoding");
    // Brotli is tried first whatever weights the client gave; gzip comes next, then the plain
    // bytes.
    if (!file.brotli.empty() && acceptsEncoding(acceptEncoding, "br")) {
        answer.reply.body = file.brotli;
        answer.headers.emplace_back("Content-Encoding", "br");
    } else if (!file.gzip.empty() && acceptsEncoding(acceptEncoding, "gzip")) {
        answer.reply.body = file.gzip;
        answer.headers.emplace_back("Content-Encoding", "gzip");
    } else {
        answer.reply.body = file.identity;
    }
    return answer;
}
