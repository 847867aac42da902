/*
 * Renders the ranked players as an HTML page or as a JSON document. Both renderers pass first
 * names and countries through displayText, which makes them valid UTF-8, and then through the
 * escape for their format, so a quote or an angle bracket in a name stays text. Rows appear in the
 * order given, with the place held in each record; nothing is sorted or cut here.
 */
#include "server/pages.h"
#include "server/site.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0.
std::size_t utf8SequenceLength(std::string_view bytes)
{
    // bytes must not be empty, since the lead byte is read before the size is checked. The cast
    // keeps bytes from 0x80 up from turning negative where char is signed.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(0);
    std::size_t length;
    unsigned int codePoint;
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, and F5 upward would pass U+10FFFF, so
    // none of them is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 130 to 8364, which is
        // U+20AC.
        codePoint = (codePoint << 6) | (at(i) & 0x3F);
    }
    // The lead byte alone does not settle these: E0 80 80 decodes to 0, an overlong form, ED A0 80
    // to the surrogate D800, and F4 90 80 80 to 0x110000.
    if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) return 0;
    if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return 0;
    return length;
}

// Leaves main, body and html open for PageFoot to close, so the two must change together.
const char PageHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Brimble: the ten best scores</title>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "<h1>Brimble: the ten best scores</h1>\n";

const char PageFoot[] =
    "</main>\n"
    "</body>\n"
    "</html>\n";

} // namespace

std::string displayText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t length = utf8SequenceLength(bytes);
        if (length > 0) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            unsigned char byte = static_cast<unsigned char>(bytes[0]);
            // A byte that starts no valid sequence is read as Latin-1 and written as two bytes: E9
            // becomes C3 A9. Consuming just that byte lets the next pass pick up a valid sequence
            // right behind it.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            bytes.remove_prefix(1);
        }
    }
    return text;
}

std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte works because the bytes of a multi-byte UTF-8 character are all 0x80 or
    // more and match no case. The single pass also keeps the ampersands it writes from being
    // escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters would only confuse a reader; show a space.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out.push_back(' ');
            else
                out.push_back(c);
        }
    }
    return out;
}

// Gives only the inside of a JSON string; the caller writes the quotes around it.
std::string jsonEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else if (c == '<') {
                // Keeps the document inert should it ever be placed in a page.
                out += "\\u003c";
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

std::string renderTopTenPage(const std::vector<RankedPlayer>& players)
{
    std::string page = PageHead;
    if (players.empty()) {
        page += "<p>No scores have been sent yet.</p>\n";
    } else {
        page += "<table>\n"
                "<caption>The best score of each player, highest first</caption>\n"
                "<thead>\n"
                "<tr><th scope=\"col\">Place</th><th scope=\"col\">First name</th>"
                "<th scope=\"col\">Country</th><th scope=\"col\">Score</th></tr>\n"
                "</thead>\n"
                "<tbody>\n";
        for (const RankedPlayer& player : players) {
            page += "<tr><td>" + std::to_string(player.place) + "</td><td>" +
                    htmlEscape(displayText(player.firstName)) + "</td><td>" +
                    htmlEscape(displayText(player.country)) + "</td><td>" + std::to_string(player.score) +
                    "</td></tr>\n";
        }
        page += "</tbody>\n"
                "</table>\n";
    }
    if (siteIsServed()) page += "<p><a href=\"/play/\">Play Brimble in the browser</a></p>\n";
    page += PageFoot;
    return page;
}

std::string renderTopTenJson(const std::vector<RankedPlayer>& players)
{
    std::string json = "{\"players\":[";
    for (std::size_t i = 0; i < players.size(); ++i) {
        const RankedPlayer& player = players[i];
        // The comma goes before each player but the first, so none trails; an empty list gives
        // {"players":[]}.
        if (i > 0) json += ",";
        json += "{\"place\":" + std::to_string(player.place) + ",\"first_name\":\"" +
                jsonEscape(displayText(player.firstName)) + "\",\"country\":\"" +
                jsonEscape(displayText(player.country)) + "\",\"score\":" + std::to_string(player.score) + "}";
    }
    json += "]}\n";
    return json;
}
