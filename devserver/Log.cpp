/*
 * Turns each message into one time-stamped line and writes it to standard error under a
 * process-wide lock; the second helper makes foreign text printable, and callers apply it
 * themselves because the log function writes what it is given.
 */
#include "devserver/Log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace devserver {

void LogLine(std::string_view text) {
    static std::mutex mutex;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::string line = stamp;
    line.append(text);
    line.push_back('\n');
    std::lock_guard lock(mutex);
    // One write per line: lines of different threads never interleave.
    size_t off = 0;
    // A short write resumes at off and an interrupted one is retried; any other error drops the
    // rest of the line silently.
    while (off < line.size()) {
        const ssize_t n = ::write(2, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += size_t(n);
    }
}

std::string Printable(std::string_view text, size_t maxLen) {
    std::string out;
    out.reserve(std::min(text.size(), maxLen));
    for (char c : text.substr(0, maxLen)) {
        const unsigned char u = static_cast<unsigned char>(c);
        out.push_back(u < 32 || u > 126 ? '?' : c);
    }
    if (text.size() > maxLen) out += "...";
    return out;
}

}  // namespace devserver
