// Reading the query of a score request: percent-decoding, the five fields
// and the scrambled score text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The longest field the game sends (first name, last name, address, country).
constexpr std::size_t MaxFieldBytes = 103;
// The score text holds 1 to this many decimal digits once unscrambled.
constexpr std::size_t MaxScoreDigits = 7;

using ScoreKey = std::array<int, 6>;

struct Submission {
    std::string firstName;
    std::string lastName;
    std::string address;
    std::string country;
    int score = 0;
    // Set by the server, not read from the query: the key that makes a
    // second write of the same submission harmless (random bytes given on
    // receipt), and the steady-clock time (ms) after which its answer has
    // gone as 503, so it must not be written any more (0: no such time).
    std::string key = {};
    std::int64_t answerByMs = 0;
};

struct ParsedQuery {
    bool ok = false;
    Submission submission;
};

// Percent-decodes one query component ("+" stands for a space). Returns false
// for a "%" that is not followed by two hexadecimal digits.
bool percentDecode(std::string_view text, std::string& out);

// Subtracts the key from each byte of the score text (modulo 256, the key
// position restarting after the sixth value) and reads the digits. Returns
// -1 unless the result is 1 to MaxScoreDigits decimal digits.
int unscrambleScore(std::string_view scrambled, const ScoreKey& key);

// Reads a raw query string of the form first_name=..&last_name=..&addr=..
// &country=..&score=.. (any order). Every key must appear exactly once and no
// other key may appear; every field must decode, hold no zero byte and be at
// most MaxFieldBytes long; the score must unscramble.
ParsedQuery parseScoreQuery(std::string_view rawQuery, const ScoreKey& key);
