#pragma once
// A thin layer over the SQLite C API: one Store is one database connection, used by one
// thread only (each workstation thread opens its own; WAL lets readers run beside a
// writer). Every write of the process goes through a Transaction, which holds the
// process's one write lock, so writers queue on it instead of in SQLite's busy handler
// (the busy time-out stays for other processes). Every statement takes its values through
// bound parameters. Failures throw StoreError. Files are created with mode 0600.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace devserver {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Store;

// A prepared statement borrowed from the Store's cache; reset and unbound when it goes
// out of scope. Parameters are numbered from 1, columns from 0.
class Query {
public:
    Query(Store& store, sqlite3_stmt* stmt) : m_store(&store), m_stmt(stmt) {}
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&& o) noexcept : m_store(o.m_store), m_stmt(o.m_stmt) { o.m_stmt = nullptr; }

    Query& bind(int i, int64_t v);
    Query& bind(int i, std::string_view v);
    Query& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
    Query& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
    Query& bindNull(int i);

    // One row further: true while there is a row.
    bool step();
    // Runs a statement to its end and resets it, so that it can be bound and run again.
    void run();
    void reset();

    int64_t integer(int col) const;
    std::string text(int col) const;
    // The same without a copy: valid until the next step() or reset().
    std::string_view view(int col) const;
    bool isNull(int col) const;

private:
    Store* m_store;
    sqlite3_stmt* m_stmt;
};

class Store {
public:
    // Opens (creating when missing) the database file in WAL mode with a busy time-out.
    explicit Store(const std::string& path);
    // The same, but only when first used (a StoreError then, when it cannot be opened): a
    // workstation's calls that need no database do not wait for the opening.
    struct Deferred {};
    Store(const std::string& path, Deferred);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    Query query(std::string_view sql);  // prepared once per connection, then reused
    void exec(const char* sql);         // statements without parameters (schema, pragmas)
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() {
        open();
        return m_db;
    }

    [[noreturn]] void fail(const std::string& what) const;

    // BEGIN IMMEDIATE ... COMMIT under the process's write lock; rolled back when destroyed
    // without commit(). Every write, a single statement too, runs inside one.
    class Transaction {
    public:
        explicit Transaction(Store& store);
        ~Transaction();
        void commit();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        Store& m_store;
        std::lock_guard<std::mutex> m_writer;
        bool m_open = true;
    };

private:
    void open();  // a no-op once open

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

}  // namespace devserver
