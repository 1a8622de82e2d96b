/*
 * Runs SQL on SQLite databases for tests and hands back text rows or an exception. DbRows opens a
 * connection of its own and leaves the query to ReadRows, while DbExec opens, executes and closes
 * in one go. On each path the error text is copied into a string before the statement or
 * connection it came from is released.
 */
#include "tests/support/DbRows.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kmqtest {

std::vector<Row> ReadRows(sqlite3* db, const std::string& sql,
                          const std::vector<std::string>& params, const char* nullText) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error("prepare " + sql + ": " + sqlite3_errmsg(db));
    // SQLite counts parameters from 1, so params[0] goes to ?1. SQLITE_TRANSIENT makes SQLite take
    // its own copy of each text.
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(st, int(i + 1), params[i].c_str(), int(params[i].size()),
                          SQLITE_TRANSIENT);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            // A null pointer is how SQL NULL shows here. The explicit byte count keeps text after
            // an embedded zero byte.
            if (t)
                r.emplace_back(reinterpret_cast<const char*>(t),
                               size_t(sqlite3_column_bytes(st, c)));
            else
                r.emplace_back(nullText);
        }
        rows.push_back(std::move(r));
    }
    // The message is taken before sqlite3_finalize, which can change the connection's last error.
    const std::string why = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    if (!why.empty()) throw std::runtime_error("step " + sql + ": " + why);
    return rows;
}

std::vector<Row> DbRows(const std::string& path, const std::string& sql,
                        const std::vector<std::string>& params, const char* nullText) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle that must be closed, and closing a null one does
        // nothing.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 10000);
    // Closes the connection also when ReadRows throws.
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    return ReadRows(db, sql, params, nullText);
}

void DbExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // sqlite3_exec may fail without allocating a message, so the text for the result code stands
    // in.
    const std::string why = rc == SQLITE_OK ? "" : (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    sqlite3_close(db);
    if (!why.empty()) throw std::runtime_error("exec on " + path + ": " + why);
}

}  // namespace kmqtest
