// The game's site under /play/: which coding an Accept-Encoding takes, the
// answers for the page, its hashed files and the paths beside them, the
// site folder refused when it cannot be served, and the headers as they go
// on the wire from the real HTTP front.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "server/http_server.h"
#include "server/pages.h"
#include "server/site.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string header(const SiteAnswer& a, const std::string& name)
{
    for (const auto& [n, v] : a.headers)
        if (n == name) return v;
    return "";
}

class Site : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("brimble-site-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        write(dir / "index.html", "<p>page</p>");
        write(dir / "index.html.gz", "GZ-PAGE");
        write(dir / "index.html.br", "BR-PAGE");
        write(dir / "brimble.0123456789abcdef.wasm", "WASM");
        write(dir / "brimble.0123456789abcdef.wasm.gz", "GZ-WASM");
        write(dir / "data/menu/arrows.fedcba9876543210.opus", "OPUS");
        write(dir / "notes.txt", "plain");
        std::string error;
        ASSERT_TRUE(configureSite(dir.string(), error)) << error;
    }

    void TearDown() override
    {
        std::string ignored;
        configureSite("", ignored);
        fs::remove_all(dir);
    }

    fs::path dir;
};

TEST(AcceptEncoding, Cases)
{
    struct Case {
        const char* header;
        const char* coding;
        bool accepted;
    };
    const Case cases[] = {
        {"gzip, deflate, br", "br", true},   {"gzip, deflate, br", "gzip", true},
        {"gzip", "br", false},               {"", "gzip", false},
        {"GZip", "gzip", true},              {"br;q=0.5", "br", true},
        {"br;q=0", "br", false},             {"br; q=0.000", "br", false},
        {"*", "br", true},                   {"*;q=0, gzip", "br", false},
        {"br;q=0, *", "br", false},          {"identity", "gzip", false},
        {" gzip ;q=1 ", "gzip", true},       {"x-gzip", "gzip", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsEncoding(c.header, c.coding), c.accepted) << '"' << c.header << "\" " << c.coding;
}

TEST_F(Site, ThePageByAcceptEncoding)
{
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"", {"<p>page</p>", ""}},
        {"gzip", {"GZ-PAGE", "gzip"}},
        {"gzip, br", {"BR-PAGE", "br"}},
        {"br;q=0, gzip", {"GZ-PAGE", "gzip"}},
    };
    for (const auto& [accept, want] : expected) {
        SiteAnswer a = serveSite("/play/", accept);
        ASSERT_TRUE(a.handled);
        EXPECT_EQ(a.reply.status, 200);
        EXPECT_EQ(a.reply.body, want.first) << accept;
        EXPECT_EQ(header(a, "Content-Encoding"), want.second) << accept;
        EXPECT_EQ(header(a, "Vary"), "Accept-Encoding");
        EXPECT_EQ(a.reply.contentType, "text/html; charset=utf-8");
        EXPECT_EQ(a.cacheControl, "no-cache");
        EXPECT_NE(header(a, "Content-Security-Policy").find("script-src 'self' 'wasm-unsafe-eval'"),
                  std::string::npos);
        EXPECT_NE(header(a, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    }
    EXPECT_EQ(serveSite("/play/index.html", "").reply.body, "<p>page</p>");
}

TEST_F(Site, HashedFilesAreKeptAYearWithTheirTypes)
{
    SiteAnswer wasm = serveSite("/play/brimble.0123456789abcdef.wasm", "br, gzip");
    EXPECT_EQ(wasm.reply.contentType, "application/wasm");
    EXPECT_EQ(wasm.cacheControl, "public, max-age=31536000, immutable");
    EXPECT_EQ(wasm.reply.body, "GZ-WASM");   // no .br beside it
    SiteAnswer opus = serveSite("/play/data/menu/arrows.fedcba9876543210.opus", "gzip");
    EXPECT_EQ(opus.reply.contentType, "audio/ogg; codecs=opus");
    EXPECT_EQ(opus.reply.body, "OPUS");
    EXPECT_EQ(header(opus, "Content-Encoding"), "");
    EXPECT_EQ(header(opus, "Vary"), "");
    EXPECT_EQ(opus.cacheControl, "public, max-age=31536000, immutable");
    SiteAnswer plain = serveSite("/play/notes.txt", "");
    EXPECT_EQ(plain.cacheControl, "no-cache");   // no hash in its name
}

TEST_F(Site, OtherPaths)
{
    SiteAnswer bare = serveSite("/play", "");
    ASSERT_TRUE(bare.handled);
    EXPECT_EQ(bare.reply.status, 301);
    EXPECT_EQ(header(bare, "Location"), "/play/");
    for (const char* missing : {"/play/nothing.js", "/play/../index.html", "/play/index.html.gz", "/play/data/"}) {
        SiteAnswer a = serveSite(missing, "gzip");
        EXPECT_TRUE(a.handled) << missing;
        EXPECT_EQ(a.reply.status, 404) << missing;
    }
    for (const char* elsewhere : {"/", "/brimble/top1.php", "/player/", "/playground"})
        EXPECT_FALSE(serveSite(elsewhere, "").handled) << elsewhere;
}

TEST_F(Site, TheScorePageLinksToTheGameOnlyWhenItIsServed)
{
    EXPECT_NE(renderTopTenPage({}).find("href=\"/play/\""), std::string::npos);
    std::string ignored;
    configureSite("", ignored);
    EXPECT_EQ(renderTopTenPage({}).find("href=\"/play/\""), std::string::npos);
    EXPECT_FALSE(serveSite("/play/", "").handled);
}

TEST(SiteFolder, RefusedWhenItCannotBeServed)
{
    std::string error;
    EXPECT_FALSE(configureSite("/nonexistent/brimble-site", error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
    fs::path empty = fs::temp_directory_path() / ("brimble-site-empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    error.clear();
    EXPECT_FALSE(configureSite(empty.string(), error));
    EXPECT_NE(error.find("no index.html"), std::string::npos);
    EXPECT_FALSE(siteIsServed());
    fs::remove_all(empty);
}

TEST_F(Site, HeadersOnTheWire)
{
    int port = startHttpServer("127.0.0.1", 0, 2);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_decompress(false);
    auto page = client.Get("/play/", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "BR-PAGE");
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(page->get_header_value("Content-Security-Policy").empty());
    auto wasm = client.Get("/play/brimble.0123456789abcdef.wasm");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->body, "WASM");
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    auto other = client.Get("/robots.txt");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->get_header_value("Cache-Control"), "no-store");   // the score server's own, unchanged
    EXPECT_EQ(other->get_header_value("Content-Security-Policy"), "");
    stopHttpServer();
}

} // namespace
