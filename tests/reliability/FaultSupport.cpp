/*
 * Reads single database values as text and searches the devserver's log, fetching the log anew for
 * each look because the server may still be writing.
 */
#include "tests/reliability/FaultSupport.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kmqtest {

std::string DbValue(const std::string& dbPath, const std::string& sql,
                    const std::vector<std::string>& params) {
    const auto rows = DbRows(dbPath, sql, params);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

bool WaitForLog(const DevServer& server, const std::string& text) {
    for (int i = 0; i < 1500; ++i) {
        if (server.stderrText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int CountInLog(const DevServer& server, const std::string& text) {
    const std::string log = server.stderrText();
    int n = 0;
    // Advancing by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

}  // namespace kmqtest
