// The operator's view of the score server: one line per event on standard
// error (start-up, errors, shutdown), and the optional access log. Nothing
// written here ever holds a name, an address, a country or a query string,
// except the client address of the access log, which the operator asks for.
#pragma once

#include <string>
#include <string_view>

// One line "brimble-score-server: TEXT" on standard error, whole, from any
// thread. A text said again within a second of its last line is counted,
// not written; the count follows as one line ("TEXT (N more times)") once
// the second is over and any line is logged, or at flushLog. So a flood
// (thousands of slow senders cut off) writes one line a second.
void logLine(const std::string& text);

// Writes the counts not yet written.
void flushLog();

// Opens the access log (a file, appended to; "-" for standard error). False
// with error set when it cannot be opened.
bool openAccessLog(const std::string& path, std::string& error);
void closeAccessLog();

// One access-log line, when the log is open: method, path (no query),
// status, duration in milliseconds and client address.
void logAccess(std::string_view method, std::string_view path, int status, double durationMs,
               std::string_view client);
