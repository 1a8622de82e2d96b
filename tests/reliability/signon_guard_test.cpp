// What an attacker who never signs on can do to the devserver: guess codes across many
// connections (counted per access code and per address, delayed, locked, logged), hold
// workstation slots (sign-on deadline, per-address limit, room made for workstations that
// sign on), and read its files (created 0600, wider modes warned about, the access-code key
// in a file of its own); and a database of the first schema moved to keyed look-ups.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/Hash.h"
#include "tests/devserver/RawClient.h"
#include "tests/reliability/FaultSupport.h"
#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"

using kmqtest::DevServer;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

namespace {

// Reply texts are compared whole with these two, so the tests can tell a refusal given without
// checking the codes (kLocked) from a pair that was checked and found wrong (kInvalid).
const char kLocked[] = "Too many invalid sign-on attempts.";
const char kInvalid[] = "Not a valid ACCESS CODE/VERIFY CODE pair.";

// A short reply yields a marker instead of an out-of-range read, so the comparison in the test
// fails with a readable value.
std::string Line(const Lines& l, size_t i) { return i < l.size() ? l[i] : "<missing>"; }

bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// The first option is the local address to connect from. Every 127.x.x.x address is loopback on
// Linux, so one test can play several peers.
RawClient::Options From(const char* address) { return {address, ""}; }

// One sign-on attempt on a connection of its own: line 4 of the reply ("" when accepted).
std::string Attempt(DevServer& server, const char* from, const std::string& access,
                    const std::string& verify) {
    // The connection ends when this function returns, so failures can add up over several attempts
    // only if the server keeps the counts outside the connection.
    RawClient c(server.port(), From(from));
    const Lines r = c.signOn(access, verify);
    return Line(r, 0) != "0" ? "" : Line(r, 3);
}

// ---- online guessing ----

TEST(Guessing, FailuresOfOneAccessCodeAddUpAcrossConnectionsAndLockIt) {
    // A delay of 0 keeps the wrong guesses quick; only the counting is tested here.
    DevServer server({"--lockout-attempts", "3", "--lockout-delay", "0"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "WRONG" + std::to_string(i)), kInvalid);
    // Locked now: the right code from any address is refused without being checked.
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "DEMO1234!"), kLocked);
    // The code is sent in lower case and from an address with no failures of its own, so the lock
    // must belong to the access code, whatever its case.
    EXPECT_EQ(Attempt(server, "127.0.0.3", "demo1234", "DEMO1234!"), kLocked);
    // Other users, from the same address, are not.
    EXPECT_EQ(Attempt(server, "127.0.0.1", "MULTI123", "MULTI123!"), "");
    // The log is polled because its line may arrive later than the reply to the client.
    EXPECT_TRUE(kmqtest::WaitUntil([&] {
        return Contains(server.stderrText(),
                        "sign-on locked for 900 seconds: the access code of user 101 after 3 "
                        "failed attempts");
    })) << server.stderrText();
}

TEST(Guessing, FailuresFromOneAddressAddUpOverManyCodesAndLockIt) {
    DevServer server({"--lockout-peer-attempts", "4", "--lockout-delay", "0"});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Attempt(server, "127.0.0.2", "GUESS" + std::to_string(i), "WRONG1!"), kInvalid);
    EXPECT_EQ(Attempt(server, "127.0.0.2", "DEMO1234", "DEMO1234!"), kLocked);
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "DEMO1234!"), "");
    EXPECT_TRUE(kmqtest::WaitUntil([&] {
        return Contains(server.stderrText(), "address 127.0.0.2 after 4 failed attempts");
    })) << server.stderrText();
}

// With a limit of 2 the count goes 1, 0 after the success, 1, 2. If the success did not clear it,
// WRONG2! would be the second failure, and WRONG3! would meet kLocked instead of kInvalid.
TEST(Guessing, ASuccessForgetsTheCodesFailuresAndALockEnds) {
    DevServer server({"--lockout-attempts", "2", "--lockout-time", "2", "--lockout-delay", "0"});
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "WRONG1!"), kInvalid);
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "DEMO1234!"), "");
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "WRONG2!"), kInvalid);  // 1 of 2 again
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "WRONG3!"), kInvalid);
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "DEMO1234!"), kLocked);
    // Each poll is itself an attempt on the locked code, so this also relies on refused attempts
    // not prolonging the 2-second lock without end.
    EXPECT_TRUE(kmqtest::WaitUntil(
        [&] { return Attempt(server, "127.0.0.1", "DEMO1234", "DEMO1234!").empty(); }));
}

TEST(Guessing, GuessesSentSideBySideDoNotPassTheLimitTogether) {
    // One hashing thread checks one attempt at a time: exactly the limit is checked.
    DevServer server({"--lockout-attempts", "5", "--lockout-delay", "0", "--hash-threads", "1"});
    constexpr int kGuessers = 30;
    std::vector<std::unique_ptr<RawClient>> clients;
    // All connections are opened before the first guess, so connecting does not spread the guesses
    // out in time.
    for (int i = 0; i < kGuessers; ++i)
        clients.push_back(std::make_unique<RawClient>(server.port(), From("127.0.0.1")));
    // The threads spin until go is set, so the guesses start nearly together. The counters are
    // atomic because the threads raise them side by side.
    std::atomic<int> checked{0}, refused{0}, go{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kGuessers; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            const Lines r = clients[size_t(i)]->signOn("DEMO1234", "WRONG" + std::to_string(i));
            if (Line(r, 3) == kInvalid) ++checked;
            if (Line(r, 3) == kLocked) ++refused;
        });
    go = 1;
    for (auto& t : threads) t.join();
    // 5 checked and 25 refused make up all 30, so no guess got another answer or went missing. A
    // server that tested the limit only on arrival would let more than 5 through.
    EXPECT_EQ(checked.load(), 5);
    EXPECT_EQ(refused.load(), kGuessers - 5);
}

TEST(Guessing, EachFailureHoldsItsAnswerBackLongerThanTheOneBefore) {
    DevServer server({"--lockout-delay", "150"});
    // All three failures use one connection, so a later answer cannot be slower because of a new
    // connect.
    RawClient c(server.port());
    // Delays of 150, 300 and 600 ms: each answer comes no sooner than its delay.
    for (int i = 0, delay = 150; i < 3; ++i, delay *= 2) {
        const auto t0 = Clock::now();
        EXPECT_EQ(Line(c.signOn("DEMO1234", "WRONG1!"), 3), kInvalid);
        // Only the lower bound is checked, since a busy machine may add time but must never
        // shorten the delay.
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(delay)) << "failure " << i + 1;
    }
}

// ---- slots ----

// Connections from address that never sign on and keep calling the keep-alive.
struct Holders {
    // Holds the connections whose first call was answered. stillServed() empties an entry but does
    // not remove it, so held.size() stays the number accepted at first, and held.size() + refused
    // is the n asked for.
    std::vector<std::unique_ptr<RawClient>> held;
    int refused = 0;
    Holders(DevServer& server, const char* address, int n) {
        for (int i = 0; i < n; ++i) {
            try {
                auto c = std::make_unique<RawClient>(server.port(), From(address));
                // A TCP connect can succeed before the server decides to turn the peer away, so
                // only an answered call shows that the connection was taken.
                c->lines("KMQ IM HERE");
                held.push_back(std::move(c));
            } catch (const std::exception&) {
                ++refused;
            }
        }
    }
    // Keep-alives on every connection; the count still served.
    int stillServed() {
        // Counts afresh on each call. A connection that fails is reset to null and skipped from
        // then on, so a later count can only be the same or lower.
        int n = 0;
        for (auto& c : held) {
            if (!c) continue;
            try {
                c->lines("KMQ IM HERE");
                ++n;
            } catch (const std::exception&) {
                c.reset();
            }
        }
        return n;
    }
};

// Proves that a workstation gets real service, not just a connection: it signs on, and a patient
// look-up returns lines without an error. Its connection closes on return.
void SignsOnAndCalls(DevServer& server, const char* from) {
    RawClient ws(server.port(), From(from));
    ws.signOnWithContext("DEMO1234", "DEMO1234!");
    const auto r = ws.call("QELD GET PTALL", {Lit("SMI"), Lit("1")});
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.lines.empty());
}

TEST(Slots, AWorkstationSignsOnWhileThreeHundredUnsignedConnectionsAreHeld) {
    DevServer server;
    Holders flood(server, "127.0.0.2", 300);
    // Makes sure that the flood is really in place; otherwise the sign-on below would prove
    // nothing.
    EXPECT_GT(flood.stillServed(), 200);
    SignsOnAndCalls(server, "127.0.0.1");
    // The flood never holds more than the room for connections that have not signed on.
    EXPECT_LE(flood.stillServed(), 256 - 32 - 1);
    EXPECT_TRUE(Contains(server.stderrText(), "closed to make room")) << server.stderrText();
}

TEST(Slots, OneAddressHoldsOnlyItsLimitOfUnsignedConnections) {
    DevServer server({"--signon-peer-limit", "3"});
    Holders flood(server, "127.0.0.2", 5);
    // Of 5 connections the first 3 fill the limit and the other 2 are refused.
    EXPECT_EQ(flood.held.size(), 3u);
    EXPECT_EQ(flood.refused, 2);
    SignsOnAndCalls(server, "127.0.0.1");
    // A connection that signs on no longer counts against its address.
    flood.held[0]->signOnWithContext("DEMO1234", "DEMO1234!");
    Holders more(server, "127.0.0.2", 1);
    EXPECT_EQ(more.held.size(), 1u);
    EXPECT_TRUE(Contains(server.stderrText(), "3 connections from 127.0.0.2 have not signed on"))
        << server.stderrText();
}

TEST(Slots, AConnectionNotSignedOnInTimeIsClosedWhateverItSends) {
    DevServer server({"--signon-timeout", "2"});
    // Three cases share one server: idle sends nothing, busy calls without pause, and worker signs
    // on. Only the last may outlive the deadline.
    RawClient idle(server.port()), busy(server.port()), worker(server.port());
    worker.signOnWithContext("DEMO1234", "DEMO1234!");
    const auto t0 = Clock::now();
    bool busyServed = true;
    // The loop normally ends when a call on the closed connection throws. The 20 seconds only keep
    // the test from hanging if the server never closes it.
    while (busyServed && Clock::now() - t0 < std::chrono::seconds(20)) {
        try {
            busy.lines("KMQ IM HERE");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } catch (const std::exception&) {
            busyServed = false;
        }
    }
    EXPECT_FALSE(busyServed);
    EXPECT_TRUE(idle.waitClosed());
    // The signed-on connection outlives the sign-on time.
    EXPECT_EQ(worker.lines("KMQ IM HERE"), Lines{"1"});
    EXPECT_TRUE(Contains(server.stderrText(), "not signed on within 2 seconds"))
        << server.stderrText();
}

TEST(Slots, SignedOnWorkstationsKeepTheirSlotsWhenTheRestIsFlooded) {
    DevServer server({"--max-workstations", "6", "--signon-reserve", "2"});
    RawClient a(server.port()), b(server.port());
    a.signOnWithContext("DEMO1234", "DEMO1234!");
    b.signOnWithContext("MULTI123", "MULTI123!");
    Holders flood(server, "127.0.0.2", 10);
    // a and b occupy two of the 6 slots, so at most 4 can be left for the flood's 10 connections.
    EXPECT_LE(flood.stillServed(), 4);
    // Both workstations signed on before the flood came, and their connections must not be the
    // ones closed to make room.
    EXPECT_EQ(a.lines("KMQ IM HERE"), Lines{"1"});
    EXPECT_EQ(b.lines("KMQ IM HERE"), Lines{"1"});
    SignsOnAndCalls(server, "127.0.0.1");
}

// ---- files ----

unsigned Mode(const std::string& path) {
    struct stat st {};
    // The mask keeps the set-id and sticky bits as well as the permissions. A failed stat gives
    // 0xffff, which no masked mode can equal, so an absent file fails the test.
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xffffu;
}

TEST(Files, TheDatabaseItsJournalFilesAndTheKeyAreTheOwnersOnly) {
    DevServer server;
    RawClient c(server.port());
    // The modes are read while the server runs, because SQLite normally removes the -wal and -shm
    // files when the last connection to the database closes.
    c.signOnWithContext("DEMO1234", "DEMO1234!");
    for (const char* suffix : {"", "-wal", "-shm", ".key"})
        EXPECT_EQ(Mode(server.dbPath() + suffix), 0600u) << suffix;
}

TEST(Files, AWiderModeFoundAtStartIsWarnedAbout) {
    const std::string path = kmqtest::UniqueTempPath("wide", "db");
    { DevServer first({}, path); }
    // The first server is gone at the end of its block, so the files exist and the second server
    // finds the wider modes at its start.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((path + ".key").c_str(), 0640), 0);
    DevServer second({}, path);
    const std::string log = second.stderrText();
    EXPECT_TRUE(Contains(log, "warning: " + path + " has mode 0644")) << log;
    EXPECT_TRUE(Contains(log, "warning: " + path + ".key has mode 0640")) << log;
    RawClient c(second.port());
    // The wider mode brings only a warning: the server still starts, and user 101 can sign on.
    EXPECT_EQ(c.signOn("DEMO1234", "DEMO1234!")[0], "101");
}

TEST(Files, WithoutItsKeyFileTheServerRefusesToStart) {
    const std::string path = kmqtest::UniqueTempPath("nokey", "db");
    { DevServer first({}, path); }
    ASSERT_EQ(::unlink((path + ".key").c_str()), 0);
    const std::string err = kmqtest::UniqueTempPath("nokey", "err");
    // The server is started through the shell because this start is meant to fail, and its exit
    // code and error text are the result.
    const std::string cmd = std::string(std::getenv("KMQ_DEVSERVER")) + " --port 0 --db " + path +
                            " >/dev/null 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    // system() returns a wait status, not an exit code, so WIFEXITED must hold before WEXITSTATUS
    // means anything.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(err);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Contains(text, "key file " + path + ".key is missing")) << text;
}

// ---- a database of the first schema ----

std::string Crypt(const std::string& phrase, const std::string& setting) {
    // The braces zero the work area, as crypt_rn expects before first use. The setting carries
    // method and salt, so the same phrase and setting give the same hash.
    crypt_data data{};
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), &data, sizeof data);
    return out ? out : "";
}

TEST(Migration, AFirstSchemaDatabaseMovesToKeyedLookUpsOnOpen) {
    // The first schema: access codes hashed with one salt for the whole database, no key.
    const std::string path = kmqtest::UniqueTempPath("schema1", "db");
    { DevServer seed({}, path); }
    // The current server made a key file while seeding; it is removed because the old layout has
    // none.
    ASSERT_EQ(::unlink((path + ".key").c_str()), 0);
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_NE(crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting), nullptr);
    std::string sql =
        "PRAGMA foreign_keys=OFF; BEGIN;"
        "CREATE TABLE old_users(duz INTEGER PRIMARY KEY, name TEXT NOT NULL, initials TEXT NOT "
        "NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', service TEXT NOT NULL DEFAULT '', "
        "access_hash TEXT NOT NULL UNIQUE, verify_hash TEXT NOT NULL, esig_hash TEXT, "
        "verify_expired INTEGER NOT NULL DEFAULT 0, disabled INTEGER NOT NULL DEFAULT 0, "
        "timeout_seconds INTEGER NOT NULL DEFAULT 300, last_signon TEXT);";
    // The codes are listed in plain form because each must be hashed again with the shared
    // setting.
    const std::pair<int, const char*> access[] = {{101, "DEMO1234"},  {102, "MULTI123"},
                                                  {103, "EXPIRED1"},  {104, "NOOPT123"},
                                                  {105, "DISABLED1"}, {106, "NOSIG123"}};
    // Only the access hash is new; the other columns are copied from the seeded row, so each
    // verify code keeps working.
    for (const auto& [duz, code] : access)
        sql += "INSERT INTO old_users SELECT duz, name, initials, title, service, '" +
               Crypt(code, setting) +
               "', verify_hash, esig_hash, verify_expired, disabled, timeout_seconds, "
               "last_signon FROM users WHERE duz = " +
               std::to_string(duz) + ";";
    // A site's own user, whose codes the server does not know.
    sql += "INSERT INTO old_users(duz, name, access_hash, verify_hash) VALUES(107, 'SITE,USER', '" +
           Crypt("SITE1234", setting) + "', '" + Crypt("SITE1234!", setting) + "');";
    sql +=
        "INSERT INTO user_options VALUES(107, 'QELD PATIENT REVIEW');"
        "INSERT INTO user_divisions VALUES(107, 1, 1);"
        "DROP TABLE users; ALTER TABLE old_users RENAME TO users;"
        "UPDATE meta SET value = '1' WHERE key = 'schema_version';"
        "INSERT INTO meta VALUES('access_setting', '" +
        std::string(setting) + "'); COMMIT;";
    // The rewrite is one transaction, so a failing statement cannot leave a half-converted
    // database for the server to open.
    ASSERT_NO_THROW(kmqtest::DbExec(path, sql));

    DevServer server({}, path);
    EXPECT_TRUE(Contains(server.stderrText(),
                         "moved to schema 2: users found by a keyed look-up, 1 of them at their "
                         "next sign-on"))
        << server.stderrText();
    EXPECT_EQ(Mode(path + ".key"), 0600u);
    // The row without a key is user 107. Users 101 to 106 were moved when the database was opened.
    EXPECT_EQ(kmqtest::DbValue(path, "SELECT count(*) FROM users WHERE access_key IS NULL"), "1");
    EXPECT_EQ(Attempt(server, "127.0.0.1", "DEMO1234", "DEMO1234!"), "");
    // A wrong verify code must be turned down as usual for a user not yet moved; the right pair,
    // in lower case, then signs on and completes the move.
    EXPECT_EQ(Attempt(server, "127.0.0.1", "SITE1234", "WRONG12!"), kInvalid);
    EXPECT_EQ(Attempt(server, "127.0.0.1", "site1234", "SITE1234!"), "");
    // Every user is found by the key now, and the shared salt is gone.
    EXPECT_EQ(kmqtest::DbValue(path, "SELECT count(*) FROM users WHERE access_hash IS NOT NULL"),
              "0");
    EXPECT_EQ(kmqtest::DbValue(path, "SELECT count(*) FROM meta WHERE key = 'access_setting'"),
              "0");
    // Signs on once more with the old hash and the shared setting gone, so user 107 must now be
    // found by the key.
    EXPECT_EQ(Attempt(server, "127.0.0.1", "SITE1234", "SITE1234!"), "");
}

}  // namespace
