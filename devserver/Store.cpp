#include "devserver/Store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace devserver {
namespace {

// The one writer of the process: SQLite lets one connection write at a time, and waiting
// here costs nothing, where waiting in SQLite's busy handler sleeps and retries.
std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

// umask is the process's: one opening at a time may change it. No other thread creates
// files while the server runs, so the narrow mask affects only the database's files.
std::mutex& UmaskMutex() {
    static std::mutex m;
    return m;
}

// SQLite's memory statistics take one process-wide mutex on every allocation; with a
// connection per workstation, 200 of them reading the schema at once queued on it for a
// fifth of a second. Nothing here reads the statistics. Must precede SQLite's initialization
// (a later call is refused, harmlessly).
void ConfigureOnce() {
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)done;
}

}  // namespace

Query::~Query() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

Query& Query::bind(int i, int64_t v) {
    if (sqlite3_bind_int64(m_stmt, i, v) != SQLITE_OK) m_store->fail("bind");
    return *this;
}

Query& Query::bind(int i, std::string_view v) {
    if (sqlite3_bind_text64(m_stmt, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        m_store->fail("bind");
    return *this;
}

Query& Query::bindNull(int i) {
    if (sqlite3_bind_null(m_stmt, i) != SQLITE_OK) m_store->fail("bind");
    return *this;
}

bool Query::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    m_store->fail("step");
}

void Query::run() {
    while (step()) {
    }
    sqlite3_reset(m_stmt);
}

void Query::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int64_t Query::integer(int col) const { return sqlite3_column_int64(m_stmt, col); }

std::string Query::text(int col) const {
    const unsigned char* p = sqlite3_column_text(m_stmt, col);
    const int n = sqlite3_column_bytes(m_stmt, col);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string();
}

std::string_view Query::view(int col) const {
    const unsigned char* p = sqlite3_column_text(m_stmt, col);
    const int n = sqlite3_column_bytes(m_stmt, col);
    return p ? std::string_view(reinterpret_cast<const char*>(p), size_t(n)) : std::string_view();
}

bool Query::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

Store::Store(const std::string& path) : m_path(path) { open(); }

Store::Store(const std::string& path, Deferred) : m_path(path) {}

void Store::open() {
    if (m_db) return;
    ConfigureOnce();
    const std::string& path = m_path;
    // A new database is created readable and writable by the server's account only; SQLite
    // gives its -wal and -shm the database's mode.
    const bool creating = ::access(path.c_str(), F_OK) != 0;
    std::unique_lock umaskLock(UmaskMutex(), std::defer_lock);
    mode_t oldMask = 0;
    if (creating) {
        umaskLock.lock();
        oldMask = ::umask(077);
    }
    struct RestoreMask {
        bool on;
        mode_t mask;
        ~RestoreMask() {
            if (on) ::umask(mask);
        }
    } restore{creating, oldMask};
    const int rc =
        sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(m_db, 10000);
    sqlite3_extended_result_codes(m_db, 1);
    try {
        // The file keeps WAL mode once set. Setting it again on every connection would wait
        // behind the writers, which during a sign-on storm kept each new workstation's first
        // call waiting for seconds.
        bool wal = false;
        {
            auto q = query("PRAGMA journal_mode");
            wal = q.step() && q.text(0) == "wal";
        }
        if (!wal) exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        // Closed again: a later use tries the whole opening anew.
        for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
        m_cache.clear();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Store::~Store() {
    for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void Store::fail(const std::string& what) const {
    throw StoreError("database " + what + ": " + sqlite3_errmsg(m_db));
}

Query Store::query(std::string_view sql) {
    open();
    std::string key(sql);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK)
            fail("prepare (" + key.substr(0, 60) + ")");
        it = m_cache.emplace(std::move(key), stmt).first;
    }
    return Query(*this, it->second);
}

void Store::exec(const char* sql) {
    open();
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw StoreError(std::string("database: ") + msg);
    }
}

int64_t Store::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
int Store::changes() const { return sqlite3_changes(m_db); }

// Opened before the write lock is taken: the opening reads the schema, no writer need wait.
Store::Transaction::Transaction(Store& store)
    : m_store((store.open(), store)), m_writer(WriteMutex()) {
    m_store.exec("BEGIN IMMEDIATE");
}

Store::Transaction::~Transaction() {
    if (m_open) sqlite3_exec(m_store.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Store::Transaction::commit() {
    m_store.exec("COMMIT");
    m_open = false;
}

}  // namespace devserver
