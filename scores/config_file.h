// config.dat: the player's details for the online submission, a plain text
// file in the game directory written by the player, read here and never
// written. Four lines: first name, last name, address, country.
#pragma once

constexpr int ConfigReadBytes = 10000;   // read no further into the file
constexpr int ConfigTextBytes = 1003;    // longest text that is used

// Reads config.dat and builds the submission URL from it (buildScoreUrl).
// Only the first ConfigReadBytes of the file are read; a final line feed is
// dropped, the text ends at a zero byte and is cut at ConfigTextBytes, and
// line feeds separate the fields. Returns 0 when the file does not exist,
// cannot be read or gives an empty text, else buildScoreUrl's result.
int readConfigFile();
