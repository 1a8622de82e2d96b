#pragma once
// One-line log messages on standard error, whole lines even when several workstation
// threads write at once. Codes, signatures and parameters are never passed here.

#include <string>
#include <string_view>

namespace devserver {

void LogLine(std::string_view text);

// Control characters (and bytes above 126) replaced by '?', cut to maxLen: for texts that
// come from the network before they go into a log line or an error message.
std::string Printable(std::string_view text, size_t maxLen = 120);

}  // namespace devserver
