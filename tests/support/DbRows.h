#pragma once
// Reading and preparing a SQLite database in tests: the devserver's file behind its back, or a
// handle a test holds open.

#include <string>
#include <vector>

struct sqlite3;

namespace kmqtest {

using Row = std::vector<std::string>;

// Every row of sql on the open db, each column as text (a NULL as nullText); the parameters
// are bound as texts ?1, ?2, ... Throws std::runtime_error with SQLite's message when the
// statement cannot be prepared or a step fails.
std::vector<Row> ReadRows(sqlite3* db, const std::string& sql,
                          const std::vector<std::string>& params = {}, const char* nullText = "");

// The same on the database file at path, opened read-only for this one query (a busy
// database is waited for up to ten seconds); throws also when the file cannot be opened.
std::vector<Row> DbRows(const std::string& path, const std::string& sql,
                        const std::vector<std::string>& params = {}, const char* nullText = "");

// Runs the statements of sql on the database file at path, opened for writing (made when
// missing); throws std::runtime_error with SQLite's message when one fails.
void DbExec(const std::string& path, const std::string& sql);

}  // namespace kmqtest
