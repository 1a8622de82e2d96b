// morva-load: a training room of simulated workstations against one devserver on loopback.
//
//   morva-load [--workstations N] [--rounds N] [--baseline-rounds N] [--patients N]
//              [--think MS] [--ramp MS] [--time-limit SECONDS] [--devserver PATH] [--keep]
//
// Starts its own morva-devserver (port 0, a fresh database in a temporary folder), first
// runs one workstation alone (the baseline), then N workstations side by side: by default a
// training room, whose workstations start over 10 seconds and pause 100 ms before each call;
// "--ramp 0 --think 0" starts them all at once and lets none of them pause. Each workstation
// connects with the call-back handshake, signs on, creates the application context, checks
// its version, looks patients up (last four digits, the long list paged forward), confirms
// one, signs, creates a Pre/Post review, stores its block, reads it back, mails it, marks
// the review complete, with keep-alive calls between, and says goodbye. Afterwards every
// stored block and mailed message is compared with the database, line by line.
//
// Prints calls, errors, latency percentiles and throughput, and the figure line
//   devserver_load: P99 us (baseline P99_ONE us, ratio R, goal ratio <= 3, zero errors)
// With "--ramp 0 --think 0" (a sign-on storm) it prints instead
//   signon_storm_p99             p99 of "ZPS AV CODE" under the load, against the machine's
//                                hashing floor: the time to compute two hashes per
//                                workstation with the server's own settings (read from its
//                                database) on all processors at once, measured afterwards
//   signon_storm_cheap_call_p99  p99 of "KMQ IM HERE" and "ZPS SIGNON SETUP" under the load,
//                                against their p99 with the server idle: in the lone
//                                workstation's run and in ten more lone sessions of one
//                                review each, run before the storm (one session gives a
//                                single "ZPS SIGNON SETUP", and the p99 of its 32 samples
//                                was their maximum)
//   signon_storm_peak_memory     the server's peak resident memory and its child processes'
//                                (its hashing helpers), against processors x 20 MB + 64 MB
// Exit status: 0 with zero errors and every text intact, 1 otherwise, 2 bad usage.

#include <crypt.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "broker/Hash.h"
#include "broker/MFunStr.h"
#include "devserver/ArenaGrowth.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DevServer.h"
#include "tests/support/Processes.h"

namespace {

using Clock = std::chrono::steady_clock;
using kmqtest::ListOf;
using kmqtest::Lit;
using kmqtest::RawClient;
using kmqtest::RawParam;
using kmqtest::RawReply;
using Lines = std::vector<std::string>;

// The ranges and defaults in this text repeat those in Options and in main's parsing, so a change
// to one needs the others changed too.
const char kUsage[] =
    "usage: morva-load [--workstations N] [--rounds N] [--baseline-rounds N] [--patients N]\n"
    "                  [--think MS] [--ramp MS] [--time-limit SECONDS] [--devserver PATH]\n"
    "                  [--keep]\n"
    "  --workstations N     simulated workstations at once (1..250, default 200)\n"
    "  --rounds N           reviews each of them records (1..100, default 1)\n"
    "  --baseline-rounds N  reviews of the lone workstation first (1..1000, default 10)\n"
    "  --patients N         synthetic patients in the server's file (0..1000000, default 2000)\n"
    "  --think MS           pause before each call of a workstation (0..10000, default 100)\n"
    "  --ramp MS            spread the workstations' starts evenly over this time (0..600000,\n"
    "                       default 10000; 0 starts them all at once)\n"
    "  --time-limit SECONDS the whole run at most (1..3600, default 300)\n"
    "  --devserver PATH     the server program (default $KMQ_DEVSERVER, else morva-devserver\n"
    "                       beside this program)\n"
    "  --keep               keep the database and the server's log\n";

// These defaults hold for options not given on the command line. The ranges are enforced where
// main parses them, not here.
struct Options {
    int workstations = 200;
    int rounds = 1;
    int baselineRounds = 10;
    int patients = 2000;
    int thinkMs = 100;
    int rampMs = 10000;
    int timeLimit = 300;
    // Empty means not given; main then takes KMQ_DEVSERVER, or failing that the program beside
    // this one.
    std::string devserver;
    bool keep = false;
};

// What one stored review must look like in the database afterwards.
struct Stored {
    // Piece 2 of the reply to "QELD CREATE OUTCOME"; CheckStored looks up the section lines and
    // the status by it.
    std::string ien;
    // Piece 2 of the reply to the message's EXECUTE, the key of its rows in mail_lines.
    std::string mailId;
    // The text as sent. The same lines go into the review and into the mail, so one copy checks
    // both.
    Lines lines;
};

// Everything a phase (the baseline or the load) gathers.
struct Tally {
    // Guards the fields below while workstations run. Main reads them without it, but only after
    // RunPhase has joined the threads.
    std::mutex mutex;
    std::vector<double> callUs;
    std::map<std::string, std::vector<double>> byProcedure;
    // One sample per connection made, kept apart from callUs and not counted in calls.
    std::vector<double> connectUs;
    long calls = 0;
    long errors = 0;
    // Holds the first ten messages only, while errors counts them all, so a broad failure does not
    // flood the output.
    std::vector<std::string> firstErrors;
    std::vector<Stored> stored;

    // Takes the mutex itself, so a caller must not already hold it.
    void error(const std::string& what) {
        std::lock_guard lock(mutex);
        ++errors;
        if (firstErrors.size() < 10) firstErrors.push_back(what);
    }
};

// Set once by the watchdog and never cleared. Every workstation reads it before a step, so it also
// ends the phases that come after.
std::atomic<bool> g_overTime{false};

// Thrown when a step cannot start or gets a wrong answer. It ends that workstation's session,
// while the others go on.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Picks the nearest rank, p x (n - 1) rounded to a whole index, from a sorted copy. With 32
// samples p99 is 30.69, rounded to index 31, the maximum; with 200 it is index 197. An empty list
// gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// A missing line reads as empty, so a short or empty reply fails its comparison instead of being
// read out of bounds.
std::string Line(const Lines& l, size_t i) { return i < l.size() ? l[i] : std::string(); }

// One simulated workstation: a raw client and the script of a coordinator's session.
class Workstation {
public:
    // Options and tally are kept as references and must outlive the workstation. Nothing connects
    // yet: the client is made in run, on the workstation's own thread.
    Workstation(int index, int port, const Options& o, Tally& tally)
        : m_index(index), m_port(port), m_options(o), m_tally(tally) {}

    // Plays the whole session and then merges its measurements into the tally. The merge comes
    // after the catch blocks, so a session that failed midway still contributes the calls and
    // finished reviews it had.
    void run(int rounds) {
        try {
            const auto t0 = Clock::now();
            m_client = std::make_unique<RawClient>(m_port);
            m_connectUs.push_back(Us(t0));
            signOn();
            // When time runs out between reviews the loop just ends, but the goodbye step below
            // then throws, so the cut-off session is still counted as an error.
            for (int r = 0; r < rounds && !g_overTime; ++r) review(r);
            step("#BYE#", [&] { return m_client->goodbye(); });
        } catch (const StepFailed& e) {
            m_tally.error("ws" + std::to_string(m_index) + ": " + e.what());
        } catch (const std::exception& e) {
            m_tally.error("ws" + std::to_string(m_index) + ": " + e.what());
        }
        // Locked only after the catch blocks, because error() locks the same non-recursive mutex.
        // Merging once per session also keeps workstations from waiting on each other between
        // calls.
        std::lock_guard lock(m_tally.mutex);
        m_tally.calls += m_calls;
        m_tally.callUs.insert(m_tally.callUs.end(), m_callUs.begin(), m_callUs.end());
        for (auto& [proc, us] : m_byProcedure) {
            auto& all = m_tally.byProcedure[proc];
            all.insert(all.end(), us.begin(), us.end());
        }
        m_tally.connectUs.insert(m_tally.connectUs.end(), m_connectUs.begin(), m_connectUs.end());
        // The reviews are moved out, so run is meant to be called once per workstation.
        for (Stored& s : m_stored) m_tally.stored.push_back(std::move(s));
    }

private:
    static double Us(Clock::time_point t0) {
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }

    // Every timed request passes through here. The limit is checked only before a step starts, so
    // a call under way is never cut short. The sample is recorded before the reply's error is
    // looked at, so a refused call counts in the latencies, while one that throws inside the
    // client leaves no sample.
    template <class F>
    RawReply step(const std::string& name, F&& f) {
        if (g_overTime) throw StepFailed("time limit reached before " + name);
        const auto t0 = Clock::now();
        RawReply r = f();
        const double us = Us(t0);
        m_callUs.push_back(us);
        m_byProcedure[name].push_back(us);
        ++m_calls;
        if (!r.error.empty()) throw StepFailed(name + " answered the error: " + r.error);
        return r;
    }

    // The think time is slept before step starts its clock, so it lowers the throughput but does
    // not enter the latencies.
    Lines call(const std::string& proc, std::vector<RawParam> params = {}) {
        if (m_options.thinkMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.thinkMs));
        return step(proc, [&] { return m_client->call(proc, std::move(params)); }).lines;
    }

    // The first line of the reply goes into the message, for example "KMQ IM HERE answered '0'",
    // or empty quotes for an empty reply.
    void expect(bool ok, const std::string& proc, const Lines& reply) {
        if (!ok) throw StepFailed(proc + " answered '" + Line(reply, 0) + "'");
    }

    // The reply must be exactly one line holding 1; additional lines fail it too.
    void keepAlive() {
        const Lines r = call("KMQ IM HERE");
        expect(r == Lines{"1"}, "KMQ IM HERE", r);
    }

    // Seven calls in a fixed order, each checked before the next is sent: setup, codes, broker
    // information, context, version, user and one keep-alive. The first that fails ends the
    // session.
    void signOn() {
        Lines r = call("ZPS SIGNON SETUP");
        expect(r.size() >= 6, "ZPS SIGNON SETUP", r);
        // The codes travel encrypted, as does the context name below. A first line of 0 means that
        // the sign-on was refused.
        r = call("ZPS AV CODE", {Lit(kmq::Encrypt("DEMO1234;DEMO1234!"))});
        expect(!r.empty() && r[0] != "0", "ZPS AV CODE", r);
        r = call("KMQ GET BROKER INFO");
        expect(!r.empty(), "KMQ GET BROKER INFO", r);
        r = call("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt("QELD PATIENT REVIEW"))});
        expect(r == Lines{"1"}, "KMQ CREATE CONTEXT", r);
        r = call("QELD GUI PARAMETER",
                 {Lit("GETPAR"), Lit("SYS"), Lit("QELD GUI VERSION"), Lit("PATIENT-REVIEW:1.0.0")});
        expect(r == Lines{"Y"}, "QELD GUI PARAMETER", r);
        r = call("QELD TQELDUSER", {Lit("SIGNON"), Lit("")});
        expect(r.size() >= 6, "QELD TQELDUSER SIGNON", r);
        keepAlive();
    }

    // A patient from the long list, walked a few pages forward from a starting letter that
    // differs between workstations; one that can be selected and is not sensitive.
    std::string findPatient(int round) {
        // The matches are not used for the selection below. The call is there for its load, and it
        // must find something and not report -1.
        Lines r = call("QELD GET PTLAST5", {Lit("1234")});
        expect(!r.empty() && kmq::Piece(r[0], 1) != "-1", "QELD GET PTLAST5", r);
        // Workstation 1 starts its first round at 'H' (7), workstation 2 at 'O' (14). As 7 and 26
        // share no factor, 26 workstations in a row start at 26 different letters, and each round
        // moves on by one.
        std::string from(1, char('A' + (m_index * 7 + round) % 26));
        Lines candidates;
        // Four requests at most. An empty page uses one of them up, so the restart at the top
        // cannot loop for ever.
        for (int page = 0; page < 4; ++page) {
            r = call("QELD GET PTALL", {Lit(from), Lit("1")});
            if (r.empty()) {
                from.clear();  // past the end: start again at the top
                continue;
            }
            expect(kmq::Piece(r[0], 1) != "-1", "QELD GET PTALL", r);
            for (const std::string& line : r)
                if (kmq::Piece(line, 3) != "*SENSITIVE*") candidates.push_back(line);
            // The name on the last line is the start text of the next page, so paging depends on
            // the order in which the server returns the lines.
            from = kmq::Piece(r.back(), 2);
        }
        keepAlive();
        // Pages that held nothing but sensitive patients end the session here, before the modulo
        // below could divide by zero.
        expect(!candidates.empty(), "QELD GET PTALL", r);
        for (size_t k = 0; k < candidates.size(); ++k) {
            // Each workstation starts at its own offset and tries every candidate once, wrapping
            // round. With 100 candidates workstation 3 begins at index 39, then takes 40, 41 and
            // so on.
            const std::string& line = candidates[(size_t(m_index) * 13 + k) % candidates.size()];
            const std::string dfn = kmq::Piece(line, 1);
            r = call("QELD TQELDPATIENT", {Lit("SELECT"), Lit(dfn)});
            expect(!r.empty() && kmq::Piece(r[0], 1) != "-1", "QELD TQELDPATIENT", r);
            // A reply line that begins with this header rules the patient out, and the next
            // candidate is tried. This is not an error.
            bool blocked = false;
            for (const std::string& l : r)
                if (l.rfind("$$MSGHDR^0^", 0) == 0) blocked = true;
            if (blocked) continue;
            // The reply must carry the number asked for in its first piece, so an answer about
            // another patient is noticed.
            r = call("QELD PTINFO CORE", {Lit(dfn)});
            expect(!r.empty() && kmq::Piece(r[0], 1) == dfn, "QELD PTINFO CORE", r);
            r = call("QELD GET PT OUTCOMES", {Lit(dfn)});
            expect(!r.empty() && kmq::Piece(r[0], 1) != "-1", "QELD GET PT OUTCOMES", r);
            return dfn;
        }
        // Reached only when every candidate was ruled out by its SELECT reply.
        throw StepFailed("no selectable patient on the pages walked");
    }

    Lines block(int round, const std::string& dfn) const {
        Lines lines;
        char buf[160];
        for (int i = 1; i <= 54; ++i) {
            std::snprintf(buf, sizeof buf,
                          "LOAD ws%03d round %d patient %s line %02d: task ^%d^ 'before' \"after\"",
                          m_index, round, dfn.c_str(), i, i % 7);
            lines.push_back(buf);
        }
        lines[20].clear();  // an empty line travels as byte 1
        return lines;
    }

    // One review from patient to completion. It enters m_stored only after the last call, so a
    // review that broke off is missing from the stored count, and main notices that against the
    // number expected.
    void review(int round) {
        const std::string dfn = findPatient(round);
        Lines r = call("QELD TQELDUSER", {Lit("ELECSIG"), Lit(""), Lit("DEMOSIG1")});
        expect(kmq::Piece(Line(r, 0), 1) == "1", "QELD TQELDUSER ELECSIG", r);
        r = call("QELD CREATE OUTCOME", {Lit(dfn), Lit("I"), Lit("R")});
        expect(kmq::Piece(Line(r, 0), 1) == "1", "QELD CREATE OUTCOME", r);
        Stored s;
        // An empty reply has already failed the check above, so r[0] exists here.
        s.ien = kmq::Piece(r[0], 2);
        s.lines = block(round, dfn);
        // The whole block goes as one list parameter into section 1, the section that CheckStored
        // reads.
        r = call("QELD OUTCOME SECTION TEXT", {Lit("1"), Lit(s.ien), Lit("1"), ListOf(s.lines)});
        expect(r == Lines{"1^Section 1 stored."}, "QELD OUTCOME SECTION TEXT", r);
        // This compares the text as the server returns it; CheckStored later compares what lies in
        // the database.
        r = call("QELD GET OUTCOME TEXT", {Lit("1"), Lit(s.ien)});
        expect(r == s.lines, "QELD GET OUTCOME TEXT", r);
        keepAlive();
        // The message is built up over five calls on this connection: CREATE, SUBJECT, APPEND,
        // SENDTO and EXECUTE. None of the later ones passes a message number, so their order
        // matters.
        r = call("QELD TQELDMESSAGE", {Lit("CREATE")});
        expect(kmq::Piece(Line(r, 0), 1) == "1", "QELD TQELDMESSAGE CREATE", r);
        r = call("QELD TQELDMESSAGE",
                 {Lit("SUBJECT"), Lit("Pre/Post review " + s.ien + " of patient " + dfn)});
        expect(r == Lines{"1"}, "QELD TQELDMESSAGE SUBJECT", r);
        r = call("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf(s.lines)});
        expect(r == Lines{"1"}, "QELD TQELDMESSAGE APPEND", r);
        r = call("QELD TQELDMESSAGE", {Lit("SENDTO"), Lit("coordinator@example.org")});
        expect(r == Lines{"1"}, "QELD TQELDMESSAGE SENDTO", r);
        r = call("QELD TQELDMESSAGE", {Lit("EXECUTE")});
        expect(kmq::Piece(Line(r, 0), 1) == "1", "QELD TQELDMESSAGE EXECUTE", r);
        s.mailId = kmq::Piece(r[0], 2);
        // CheckStored expects exactly this status, C, for every review kept.
        r = call("QELD SET RECORD STATUS", {Lit(s.ien), Lit("C")});
        expect(r == Lines{"1"}, "QELD SET RECORD STATUS", r);
        keepAlive();
        m_stored.push_back(std::move(s));
    }

    int m_index;
    int m_port;
    // A reference to main's options, shared by all workstations and only read.
    const Options& m_options;
    Tally& m_tally;
    std::unique_ptr<RawClient> m_client;
    // This and the sample lists below belong to the workstation's own thread, so they need no lock
    // until run merges them.
    long m_calls = 0;
    std::vector<double> m_callUs, m_connectUs;
    std::map<std::string, std::vector<double>> m_byProcedure;
    std::vector<Stored> m_stored;
};

// Wall time from the common start until the last workstation ends, with ramp and think time
// included.
struct PhaseResult {
    double seconds = 0;
};

// Runs one phase and returns when all its workstations are done. The threads use the locals of
// this function by reference, so they must all be joined before it returns.
PhaseResult RunPhase(int workstations, int rounds, int port, const Options& o, Tally& tally) {
    std::vector<std::unique_ptr<Workstation>> ws;
    for (int i = 0; i < workstations; ++i)
        ws.push_back(std::make_unique<Workstation>(i + 1, port, o, tally));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // The index and the workstation pointer are captured by value, since i changes while the
    // threads start.
    for (size_t i = 0; i < ws.size(); ++i)
        threads.emplace_back([&, i, p = ws[i].get()] {
            // Done before the thread reports ready, so that its cost stays outside the measured
            // phase.
            devserver::GrowThreadArena();
            ++ready;
            while (!go) std::this_thread::yield();
            // Start times are spread evenly from 0 to the full ramp. With 200 workstations over
            // 10,000 ms the second starts after about 50 ms and the last after 10 s. The 64-bit
            // product is needed because 600,000 ms in microseconds times 199 exceeds an int. A
            // lone workstation skips this, which also avoids dividing by zero.
            if (workstations > 1 && o.rampMs > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(
                    int64_t(o.rampMs) * 1000 * int64_t(i) / (workstations - 1)));
            p->run(rounds);
        });
    while (ready < workstations) std::this_thread::yield();
    // The clock starts once every thread exists and waits, so creating threads is not part of the
    // phase.
    const auto t0 = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    return {std::chrono::duration<double>(Clock::now() - t0).count()};
}

// Every stored block and mailed message compared with the database; the number intact.
size_t CheckStored(const std::string& dbPath, const std::vector<Stored>& stored,
                   std::vector<std::string>& problems) {
    sqlite3* db = nullptr;
    // Opened read-only, since the server is still running on this file. SQLite can leave a handle
    // even when opening fails, so it is closed on that path as well.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        problems.push_back("cannot open " + dbPath);
        sqlite3_close(db);
        return 0;
    }
    // Waits up to ten seconds for a lock held by the server instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    // Returns the first column of every row for one key. When a query fails it returns what it has
    // so far and notes the problem, and the comparison with the sent text then normally fails too.
    auto rows = [&](const char* sql, const std::string& key) {
        Lines out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            problems.push_back(std::string("query failed: ") + sqlite3_errmsg(db));
            return out;
        }
        sqlite3_bind_text(st, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // The text is fetched before its byte count, the order SQLite asks for. The count
            // keeps the full length of the text, and a NULL becomes an empty line.
            const unsigned char* t = sqlite3_column_text(st, 0);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "",
                             size_t(sqlite3_column_bytes(st, 0)));
        }
        if (rc != SQLITE_DONE && problems.size() < 10)
            problems.push_back(std::string("query failed: ") + sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return out;
    };
    size_t intact = 0;
    for (const Stored& s : stored) {
        const Lines block =
            rows("SELECT text FROM section_lines WHERE ien = ?1 AND section = 1 ORDER BY line_no",
                 s.ien);
        // Must yield exactly one row. A missing review gives an empty list, which differs from
        // {"C"}.
        const Lines status = rows("SELECT status FROM reviews WHERE ien = ?1", s.ien);
        const Lines mail =
            rows("SELECT text FROM mail_lines WHERE message_id = ?1 ORDER BY line_no", s.mailId);
        std::string why;
        if (block != s.lines)
            why += " stored block differs (" + std::to_string(block.size()) + " lines, sent " +
                   std::to_string(s.lines.size()) + ");";
        if (status != Lines{"C"}) why += " status is not C;";
        if (mail != s.lines) why += " mailed text differs;";
        // Only reviews without any difference are counted. The descriptions stop at ten problems,
        // but the count stays exact.
        if (why.empty())
            ++intact;
        else if (problems.size() < 10)
            problems.push_back("review " + s.ien + ":" + why);
    }
    sqlite3_close(db);
    return intact;
}

// The server's hash settings: the access codes' shared one and a verify code's own.
std::vector<std::string> HashSettings(const std::string& dbPath) {
    // May end up with two, one or no settings, since a query that finds nothing is passed over.
    // The caller must test for empty before it hashes.
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        // A stored hash can serve as a setting because crypt reads the method, cost and salt from
        // its beginning. Hashing with it therefore costs what checking that code costs.
        for (const char* sql : {"SELECT value FROM meta WHERE key = 'access_setting'",
                                "SELECT verify_hash FROM users ORDER BY duz LIMIT 1"}) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return out;
}

// Seconds to compute `count` hashes with the given settings in turn, on one thread per
// processor; 0 when a hash fails.
double HashingFloorSeconds(const std::vector<std::string>& settings, int count) {
    // hardware_concurrency may return 0 when the number is unknown; one thread is used then.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // A shared counter hands out the work: each thread takes the next number until count is
    // reached, so faster threads do more and none waits while work is left.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // crypt_data is a large structure, so each thread keeps its own on the heap. Sharing
            // one would let the threads overwrite each other's work.
            auto data = std::make_unique<crypt_data>();
            for (int i; (i = next++) < count;) {
                std::memset(data.get(), 0, sizeof(crypt_data));
                // With two settings, even numbers use the first and odd ones the second, so 400
                // hashes make 200 of each. The list must not be empty, or the modulo divides by
                // zero.
                const std::string& setting = settings[size_t(i) % settings.size()];
                const char* h =
                    crypt_rn("DEMO1234!", setting.c_str(), data.get(), sizeof(crypt_data));
                // crypt_rn reports failure with a null pointer; a result starting with '*' is a
                // failure marker as well. One failure makes the whole measurement 0.
                if (!h || h[0] == '*') failed = true;
            }
        });
    for (std::thread& t : pool) t.join();
    return failed ? 0 : std::chrono::duration<double>(Clock::now() - t0).count();
}

// VmHWM of a running process, in MiB.
double PeakMib(pid_t pid) {
    // Must be read while the process still exists. The kernel gives the figure in kB, so 65536
    // becomes 64; a process that is gone gives 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

// The map is not const because by[p] adds an empty list for a procedure that was never called,
// which then contributes nothing.
std::vector<double> Joined(std::map<std::string, std::vector<double>>& by,
                           std::initializer_list<const char*> procedures) {
    std::vector<double> out;
    for (const char* p : procedures) out.insert(out.end(), by[p].begin(), by[p].end());
    return out;
}

std::optional<int> Number(const std::string& s, int lo, int hi) {
    // Only digits are accepted, so signs, spaces and trailing letters are refused. Nine digits at
    // most keeps stoi within an int: the largest is 999,999,999.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int v = std::stoi(s);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Returns the exit status 2, so that main can print the problem and leave in one statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "morva-load: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// With no samples every figure prints as 0, and the sample count shows why.
void PrintLatency(const char* what, const std::vector<double>& us) {
    std::printf("%s latency us: p50 %.0f, p90 %.0f, p99 %.0f, max %.0f (%zu samples)\n", what,
                Percentile(us, 0.50), Percentile(us, 0.90), Percentile(us, 0.99),
                Percentile(us, 1.0), us.size());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Options without a value are handled before the next argument is taken as one.
        if (a == "--keep") {
            o.keep = true;
            continue;
        }
        if (i + 1 >= argc) return Usage(a + " needs a value");
        const std::string v = argv[++i];
        std::optional<int> n;
        // Each test parses and range-checks in one go. With "--workstations 251" Number returns
        // nothing, no branch matches, and the last else reports the bad value.
        if (a == "--workstations" && (n = Number(v, 1, 250)))
            o.workstations = *n;
        else if (a == "--rounds" && (n = Number(v, 1, 100)))
            o.rounds = *n;
        else if (a == "--baseline-rounds" && (n = Number(v, 1, 1000)))
            o.baselineRounds = *n;
        else if (a == "--patients" && (n = Number(v, 0, 1000000)))
            o.patients = *n;
        else if (a == "--think" && (n = Number(v, 0, 10000)))
            o.thinkMs = *n;
        else if (a == "--ramp" && (n = Number(v, 0, 600000)))
            o.rampMs = *n;
        else if (a == "--time-limit" && (n = Number(v, 1, 3600)))
            o.timeLimit = *n;
        else if (a == "--devserver" && !v.empty())
            o.devserver = v;
        else
            return Usage("bad option or value: " + a + " " + v);
    }
    if (o.devserver.empty()) {
        const char* env = std::getenv("KMQ_DEVSERVER");
        o.devserver =
            env && *env
                ? env
                : (std::filesystem::path(argv[0]).parent_path() / "morva-devserver").string();
    }
    // Checked before the folder and the watchdog thread exist, so leaving here needs no clean-up.
    if (::access(o.devserver.c_str(), X_OK) != 0)
        return Usage("no server program at " + o.devserver + " (give --devserver)");
    ::setenv("KMQ_DEVSERVER", o.devserver.c_str(), 1);
    // mkdtemp writes the chosen name into this array and returns a pointer to it, so the array
    // must stay alive as long as tmp is used.
    char tmpl[] = "/tmp/morva-load-XXXXXX";
    const char* tmp = ::mkdtemp(tmpl);
    if (!tmp) {
        std::perror("morva-load: mkdtemp");
        return 1;
    }
    ::setenv("KMQ_TEST_TMP", tmp, 1);

    // Bounded in time: past the limit no workstation starts another step.
    std::atomic<bool> finished{false};
    // Wakes every 50 ms, so it notices the end of the run soon and join is not held up for the
    // rest of the limit. The limit also covers the server's start and the checks after the load.
    std::thread watchdog([&] {
        const auto until = Clock::now() + std::chrono::seconds(o.timeLimit);
        while (!finished && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished) g_overTime = true;
    });

    int status = 1;
    // Exceptions must not leave main from here: the watchdog is still joinable, and destroying it
    // in that state would terminate the program.
    try {
        // Declared inside the try block, so the server object is destroyed before the temporary
        // folder is removed at the end of main.
        kmqtest::DevServer server(
            {"--patients", std::to_string(o.patients), "--broker-timeout", "600"});
        std::printf(
            "morva-load: %d workstations x %d round(s) against 127.0.0.1:%d, %d load "
            "patients, think %d ms, ramp %d ms\n",
            o.workstations, o.rounds, server.port(), o.patients, o.thinkMs, o.rampMs);

        // Each phase has its own tally, so the lone workstation's latencies never mix with those
        // under load.
        Tally one;
        const PhaseResult lone = RunPhase(1, o.baselineRounds, server.port(), o, one);
        // Only both options at 0 make it a sign-on storm. Either one alone still prints the
        // devserver_load figure.
        const bool storm = o.rampMs == 0 && o.thinkMs == 0;
        // More idle samples of the storm's cheap calls, in the storm's own mix (a sign-on
        // setup per four keep-alives): lone sessions, one after the other.
        Tally idle;
        const int idleSessions = storm ? 10 : 0;
        for (int i = 0; i < idleSessions; ++i) RunPhase(1, 1, server.port(), o, idle);
        Tally all;
        const PhaseResult load = RunPhase(o.workstations, o.rounds, server.port(), o, all);

        std::vector<Stored> stored = one.stored;
        stored.insert(stored.end(), idle.stored.begin(), idle.stored.end());
        stored.insert(stored.end(), all.stored.begin(), all.stored.end());
        std::vector<std::string> problems;
        // Runs after the workstations are gone but with the server still up, since dbPath belongs
        // to it.
        const size_t intact = CheckStored(server.dbPath(), stored, problems);
        // With the defaults this is 10 + 0 + 200 x 1 = 210 reviews; a storm adds its ten idle
        // sessions and expects 220.
        const size_t expected =
            size_t(o.baselineRounds) + size_t(idleSessions) + size_t(o.workstations) * o.rounds;

        std::printf("baseline (1 workstation, %d rounds): calls %ld, errors %ld, %.2f s\n",
                    o.baselineRounds, one.calls, one.errors, lone.seconds);
        PrintLatency("baseline call", one.callUs);
        std::printf(
            "load (%d workstations): calls %ld, errors %ld, %.2f s, throughput %.0f "
            "calls/s\n",
            o.workstations, all.calls, all.errors, load.seconds,
            load.seconds > 0 ? double(all.calls) / load.seconds : 0.0);
        PrintLatency("load call", all.callUs);
        PrintLatency("load connect", all.connectUs);
        std::vector<std::pair<double, std::string>> slowest;
        for (const auto& [proc, us] : all.byProcedure)
            slowest.emplace_back(Percentile(us, 0.99), proc);
        // Sorting through reverse iterators puts the largest p99 first. The p99 is the first half
        // of the pair, so the procedure name only breaks ties.
        std::sort(slowest.rbegin(), slowest.rend());
        for (size_t i = 0; i < slowest.size() && i < 5; ++i) {
            const auto& us = all.byProcedure[slowest[i].second];
            std::printf("  %-26s p50 %8.0f  p99 %8.0f us (%zu calls)\n", slowest[i].second.c_str(),
                        Percentile(us, 0.5), slowest[i].first, us.size());
        }
        std::printf(
            "stored texts checked against the database: %zu of %zu intact (%zu "
            "expected)\n",
            intact, stored.size(), expected);
        for (const std::string& e : one.firstErrors) std::printf("error: %s\n", e.c_str());
        for (const std::string& e : idle.firstErrors) std::printf("error: %s\n", e.c_str());
        for (const std::string& e : all.firstErrors) std::printf("error: %s\n", e.c_str());
        for (const std::string& p : problems) std::printf("not intact: %s\n", p.c_str());
        if (g_overTime) std::printf("time limit of %d s reached\n", o.timeLimit);

        // Taken over all procedures together, goodbyes included, and not as a mean of the figures
        // per procedure.
        const double p99 = Percentile(all.callUs, 0.99);
        const double p99One = Percentile(one.callUs, 0.99);
        if (!storm) {
            std::printf(
                "devserver_load: %.0f us (baseline %.0f us, ratio %.2f, goal ratio <= 3, "
                "zero errors)\n",
                p99, p99One, p99One > 0 ? p99 / p99One : 0.0);
        } else {
            // The helpers' peaks added to the server's: at least the peak of their sum.
            const double serverPeak = PeakMib(server.pid());
            double helpersPeak = 0;
            // Looked up while the server still runs, because its children can be found and their
            // status read only then.
            const std::vector<pid_t> helpers = kmqtest::ChildProcesses(server.pid());
            for (pid_t h : helpers) helpersPeak += PeakMib(h);
            const double peak = serverPeak + helpersPeak;
            std::printf("peak resident memory MiB: server %.1f, %zu helper processes %.1f\n",
                        serverPeak, helpers.size(), helpersPeak);
            for (const char* p : {"KMQ IM HERE", "ZPS SIGNON SETUP"})
                PrintLatency(p, all.byProcedure[p]);
            // The idle samples: the lone workstation's and the lone sessions'.
            std::map<std::string, std::vector<double>> alone;
            for (const char* p : {"KMQ IM HERE", "ZPS SIGNON SETUP"}) {
                // Ten rounds alone give 1 setup and 1 + 3 x 10 = 31 keep-alives, 32 samples in
                // all. The ten idle sessions add 5 each, which makes 82, and p99 then falls on
                // index 80, the second largest, instead of the maximum.
                alone[p] = one.byProcedure[p];
                alone[p].insert(alone[p].end(), idle.byProcedure[p].begin(),
                                idle.byProcedure[p].end());
                PrintLatency((std::string(p) + " alone").c_str(), alone[p]);
            }
            const std::vector<std::string> settings = HashSettings(server.dbPath());
            // One hash for the access code and one for the verify code per workstation, so 200
            // workstations give 400.
            const int hashes = 2 * o.workstations;
            // Seconds become microseconds to match the latencies. It is 0 when no setting could be
            // read or a hash failed, and the ratio then prints as 0.
            const double floorUs =
                settings.empty() ? 0 : HashingFloorSeconds(settings, hashes) * 1e6;
            const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
            const double av = Percentile(all.byProcedure["ZPS AV CODE"], 0.99);
            // The samples of both procedures are pooled before the percentile is taken, here and
            // for the idle figure, so the two compare alike.
            const double cheap =
                Percentile(Joined(all.byProcedure, {"KMQ IM HERE", "ZPS SIGNON SETUP"}), 0.99);
            const double cheapIdle =
                Percentile(Joined(alone, {"KMQ IM HERE", "ZPS SIGNON SETUP"}), 0.99);
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf(
                "signon_storm_p99: %.0f us (baseline %.0f us, ratio %.2f, goal ratio <= 1.30; "
                "baseline %d hashes on %u processors)\n",
                av, floorUs, ratio(av, floorUs), hashes, cpus);
            std::printf(
                "signon_storm_cheap_call_p99: %.0f us (baseline %.0f us, ratio %.2f, goal "
                "ratio <= 10)\n",
                cheap, cheapIdle, ratio(cheap, cheapIdle));
            // On 8 processors the budget is 8 x 20 + 64 = 224 MiB.
            const double budget = cpus * 20.0 + 64;
            std::printf(
                "signon_storm_peak_memory: %.1f MiB (baseline %.1f MiB, ratio %.3f, goal "
                "ratio <= 1.0; baseline %u processors x 20 MB + 64 MB)\n",
                peak, budget, ratio(peak, budget), cpus);
        }
        std::fflush(stdout);
        // The latency and memory goals do not enter the exit status. Comparing the stored count
        // with the expected one catches reviews that never finished, which the intact count alone
        // would not show.
        const bool ok = one.errors == 0 && idle.errors == 0 && all.errors == 0 &&
                        intact == stored.size() && stored.size() == expected && !g_overTime;
        status = ok ? 0 : 1;
        if (o.keep) std::printf("kept: %s (database %s)\n", tmp, server.dbPath().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morva-load: %s\n", e.what());
        status = 1;
    }
    // Both the normal path and the catch block come through here. Without the flag, join would
    // wait until the time limit.
    finished = true;
    watchdog.join();
    if (!o.keep) std::filesystem::remove_all(tmp);
    return status;
}
