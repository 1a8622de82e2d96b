#include "tests/reliability/FaultSupport.h"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kmqtest {

std::vector<Row> DbRows(const std::string& dbPath, const std::string& sql,
                        const std::vector<std::string>& params) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + dbPath);
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("prepare " + sql + ": " + why);
    }
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(st, int(i + 1), params[i].c_str(), int(params[i].size()),
                          SQLITE_TRANSIENT);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            r.emplace_back(t ? reinterpret_cast<const char*>(t) : "",
                           size_t(sqlite3_column_bytes(st, c)));
        }
        rows.push_back(std::move(r));
    }
    const std::string why = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!why.empty()) throw std::runtime_error("step " + sql + ": " + why);
    return rows;
}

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
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

}  // namespace kmqtest
