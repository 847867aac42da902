// What the server shows of the ranking: an HTML page and a JSON document.
// Only the place, the first name, the country and the score appear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/storage.h"

// The stored bytes as UTF-8 text: valid UTF-8 stays as it is; any other byte
// is read as Latin-1 (the usual encoding of an older text file).
std::string displayText(std::string_view bytes);

std::string htmlEscape(std::string_view text);
std::string jsonEscape(std::string_view text);

std::string renderTopTenPage(const std::vector<RankedPlayer>& players);
std::string renderTopTenJson(const std::vector<RankedPlayer>& players);
