#pragma once
// Shared pieces of the reliability tests: reading the devserver's SQLite file behind its
// back, and waiting for a line in its log.

#include <string>
#include <vector>

#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"

namespace kmqtest {

// The devserver's texts for its injected errors (devserver/README.md).
inline constexpr char kInjectedErrorSegment[] = "Injected fault: the server refused the call.";
inline constexpr char kInjectedServerError[] = "INJECTED^FAULT+1";

// The first column of the first row, or "<none>".
std::string DbValue(const std::string& dbPath, const std::string& sql,
                    const std::vector<std::string>& params = {});

// Polls the server's standard error until it holds `text` (about 30 seconds at most).
bool WaitForLog(const DevServer& server, const std::string& text);
// How many times `text` occurs in the server's standard error.
int CountInLog(const DevServer& server, const std::string& text);

}  // namespace kmqtest
