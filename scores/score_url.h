// The URL of the score server's requests: built from the player's text of
// config.dat, then the scrambled score appended, then turned into the place
// query. Every value in the query is percent-encoded: each byte other than an
// ASCII letter, a digit, '-', '.', '_' or '~' becomes '%' and two upper-case
// hexadecimal digits, so no value can change the query's structure.
#pragma once

constexpr int ScoreUrlBytes = 8192;
constexpr int ScoreFieldBytes = 103;      // longest field that is sent
constexpr int ScrambleBufferBytes = 1000; // longest score text, with its zero
constexpr char FieldSeparator = '`';

// The URL of the current request.
extern char ScoreUrl[ScoreUrlBytes];

// text: the four fields of the profile (first name, last name, address,
// country), each ended by a back-quote or the end of the text; missing
// fields are empty and anything after the fourth is ignored. One carriage
// return at the end of a field is dropped, and a field is cut at
// ScoreFieldBytes. Sets ScoreUrl to the submission URL up to "score=".
// Returns 1, or 0 when the text is empty.
int buildScoreUrl(const char* text);

// Appends MatchScore, as decimal text scrambled with the score key and
// percent-encoded, to ScoreUrl. Returns 1.
int appendScoreToUrl();

// Adds the score key to each byte of text (modulo 256, key position
// restarting after the sixth value). The text ends at a byte that becomes
// zero. Returns the scramble buffer, which keeps up to 999 bytes of text.
const char* scrambleScoreText(const char* text);

// Replaces every "top1.php" in ScoreUrl by "top2.php".
void turnScoreUrlIntoPlaceQuery();
