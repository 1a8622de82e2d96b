// Hostile text in every field the devserver stores or matches: quote characters, "^" and
// SQL. Stored texts come back byte for byte (through the procedures and in the SQLite
// file); matched texts match nothing they should not; the tables stay whole. And a frame
// that claims more than it sends costs the server only what arrived.

#include <gtest/gtest.h>

#include "broker/Hash.h"
#include "tests/devserver/RawClient.h"
#include "tests/reliability/FaultSupport.h"

using kmqtest::DbRows;
using kmqtest::DbValue;
using kmqtest::DevServer;
using kmqtest::ListOf;
using kmqtest::Lit;
using kmqtest::RawClient;
using kmqtest::RawParam;
using Lines = std::vector<std::string>;

namespace {

// Pasted unescaped between the quotes of WHERE name = '...', this gives name = '' OR '1'='1',
// which is true for every row. Appended to a valid value it also tests that the whole text is
// matched and not just its start.
const char kInject[] = "' OR '1'='1";

// One server serves every test that calls this. It starts at the first call and stops when the
// program ends, so rows stored by one test are still there for the next. Tests therefore find
// their rows by the number the server returned, take the newest row, or compare counts before and
// after.
DevServer& Shared() {
    static DevServer server;
    return server;
}

// Each caller gets a connection of its own, so sign-on state and a half-built message are not
// shared between tests, though the database is.
std::unique_ptr<RawClient> SignedOn() {
    auto c = std::make_unique<RawClient>(Shared().port());
    c->signOnWithContext("DEMO1234", "DEMO1234!");
    return c;
}

// Lines that a careless store would break on.
const Lines kHostileLines = {
    "O'BRIEN said \"no\"",      "^^A^B^",   "'); DELETE FROM section_lines; --",
    std::string("x") + kInject, "\"\"''``",
};

// The counts stay as the text DbValue returns, since they are only compared for equality.
struct TableCounts {
    std::string patients, users, reviews, sections;
};
// Reads the database file directly rather than through a procedure, so a wrong reply from the
// server cannot hide a changed table.
TableCounts Counts(const std::string& db) {
    return {DbValue(db, "SELECT count(*) FROM patients"), DbValue(db, "SELECT count(*) FROM users"),
            DbValue(db, "SELECT count(*) FROM reviews"),
            DbValue(db, "SELECT count(*) FROM review_sections")};
}

}  // namespace

TEST(HostileText, StoredSectionLinesComeBackByteForByte) {
    auto c = SignedOn();
    const Lines made = c->lines("QELD CREATE OUTCOME", {Lit("1"), Lit("I"), Lit("A")});
    ASSERT_EQ(made.size(), 1u);
    // The reply is "1^" and the new record's number, so "1^12" gives "12" below. The check has to
    // stop the test here, because substr(2) throws on a reply shorter than two characters.
    ASSERT_EQ(made[0].rfind("1^", 0), 0u) << made[0];
    const std::string ien = made[0].substr(2);
    EXPECT_EQ(c->lines("QELD OUTCOME SECTION TEXT",
                       {Lit("1"), Lit(ien), Lit("1"), ListOf(kHostileLines)}),
              Lines{"1^Section 1 stored."});
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}), kHostileLines);
    // The file is read as well as the procedure's reply: a store that altered the text and a read
    // that altered it back would pass the check above. Without ORDER BY, SQLite promises no row
    // order, and the comparison depends on it.
    const auto rows = DbRows(
        Shared().dbPath(), "SELECT text FROM section_lines WHERE ien = ?1 ORDER BY line_no", {ien});
    Lines stored;
    for (const auto& r : rows) stored.push_back(r[0]);
    EXPECT_EQ(stored, kHostileLines);
}

TEST(HostileText, AccessLogSourceIsStoredAsSent) {
    auto c = SignedOn();
    const std::string source =
        std::string("desk ^7 \"east\"") + kInject + "; DROP TABLE access_log";
    EXPECT_EQ(c->lines("QELD TQELDPATIENT", {Lit("LOGSEC"), Lit("14"), Lit(source)}), Lines{"1"});
    // Other entries for patient 14 may exist in the shared database, so the highest rowid picks
    // the one just written. Had the DROP TABLE in the text been run, this query would have no
    // table to read.
    EXPECT_EQ(DbValue(Shared().dbPath(),
                      "SELECT source FROM access_log WHERE dfn = 14 ORDER BY rowid DESC LIMIT 1"),
              source);
}

TEST(HostileText, MailSubjectLinesAndRecipientAreStoredAsSent) {
    auto c = SignedOn();
    const std::string subject = std::string("Review: O'BRIEN ^ \"A\"") + kInject;
    const std::string to = "o'brien+x@example.org";
    // The message is built up over several calls, CREATE to EXECUTE, that carry no message number,
    // so they must all go over this one connection and in this order.
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("CREATE")}).size(), 1u);
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("SUBJECT"), Lit(subject)}), Lines{"1"});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf(kHostileLines)}), Lines{"1"});
    // The refusal must leave the open message usable: the next SENDTO succeeds, and the stored
    // recipients are later compared with that one address alone.
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("SENDTO"), Lit("a^b@example.org")}),
              Lines{"-1^Invalid recipient address."})
        << "\"^\" would split the recipient piece";
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("SENDTO"), Lit(to)}), Lines{"1"});
    const Lines sent = c->lines("QELD TQELDMESSAGE", {Lit("EXECUTE")});
    ASSERT_EQ(sent.size(), 1u);
    // Skips the two characters before the message number, so "1^7" gives "7".
    const std::string id = sent[0].substr(2);
    const std::string db = Shared().dbPath();
    EXPECT_EQ(DbValue(db, "SELECT subject FROM mail_outbox WHERE id = ?1", {id}), subject);
    EXPECT_EQ(DbValue(db, "SELECT recipients FROM mail_outbox WHERE id = ?1", {id}), to);
    Lines lines;
    for (const auto& r :
         DbRows(db, "SELECT text FROM mail_lines WHERE message_id = ?1 ORDER BY line_no", {id}))
        lines.push_back(r[0]);
    EXPECT_EQ(lines, kHostileLines);
}

namespace {

// One call and its complete expected reply. An empty reply means that no lines come back, which is
// how a look-up that finds nothing answers.
struct MatchCase {
    const char* name;
    const char* procedure;
    std::vector<RawParam> params;
    Lines reply;
};

const std::vector<MatchCase>& MatchCases() {
    static const std::vector<MatchCase> cases = {
        {"PageAfterAnInjectedName",
         "QELD GET PTALL",
         {Lit(std::string("ZIMMERMAN,LOIS") + kInject), Lit("1")},
         {}},
        {"PageBeforeAQuote", "QELD GET PTALL", {Lit(std::string(kInject) + " --"), Lit("-1")}, {}},
        {"LastFourWithAQuote",
         "QELD GET PTLAST5",
         {Lit("'1234")},
         {"-1^Enter the last four digits, or a letter and the last four digits."}},
        {"LastFourWithCaret",
         "QELD GET PTLAST5",
         {Lit("1^34")},
         {"-1^Enter the last four digits, or a letter and the last four digits."}},
        {"FullSsn",
         "QELD FULLSSN",
         {Lit(std::string("666") + kInject)},
         {"-1^Enter nine digits, optionally followed by P."}},
        {"PatientCore",
         "QELD PTINFO CORE",
         {Lit(std::string("1") + kInject)},
         {"-1^Invalid patient number."}},
        {"Outcomes", "QELD GET PT OUTCOMES", {Lit("1^2")}, {"-1^Invalid patient number."}},
        {"Confirmation",
         "QELD TQELDPATIENT",
         {Lit("SELECT"), Lit("1'--")},
         {"-1^Invalid patient number."}},
        {"ReviewType",
         "QELD CREATE OUTCOME",
         {Lit("1"), Lit("I"), Lit("A'--")},
         {"-1^Review type must be R or A."}},
        {"ReviewStatus",
         "QELD CREATE OUTCOME",
         {Lit("1"), Lit(std::string("I") + kInject), Lit("A")},
         {"-1^A new review starts with status I or P."}},
        {"StoreRecord",
         "QELD OUTCOME SECTION TEXT",
         {Lit("1"), Lit(std::string("1") + kInject), Lit("1"), ListOf({"x"})},
         {"-1^Invalid review record number."}},
        {"StatusRecord",
         "QELD SET RECORD STATUS",
         {Lit("1 OR 1=1"), Lit("C")},
         {"-1^Invalid review record number."}},
        {"StatusValue",
         "QELD SET RECORD STATUS",
         {Lit("1"), Lit("C'")},
         {"-1^Status must be C, I or P."}},
        {"TextRecord",
         "QELD GET OUTCOME TEXT",
         {Lit("1"), Lit("1'")},
         {"-1^Invalid review record number."}},
        {"ClientVersion",
         "QELD GUI PARAMETER",
         {Lit("GETPAR"), Lit("SYS"), Lit("QELD GUI VERSION"),
          Lit(std::string("PATIENT-REVIEW:1.0.0") + kInject)},
         {"N"}},
        {"Signature",
         "QELD TQELDUSER",
         {Lit("ELECSIG"), Lit(""), Lit(kInject)},
         {"0^Electronic Signature Incorrect."}},
        {"SignatureWithCaret",
         "QELD TQELDUSER",
         {Lit("ELECSIG"), Lit(""), Lit("DEMOSIG1^")},
         {"0^Electronic Signature Incorrect."}},
        {"Division", "ZPS DIVISION SET", {Lit(std::string("600") + kInject)}, {"0"}},
    };
    return cases;
}

}  // namespace

TEST(HostileText, MatchedTextsMatchNothingTheyShouldNot) {
    const std::string db = Shared().dbPath();
    auto c = SignedOn();
    // Taken before the first case, since some of them would add a review or change one if their
    // bad value were accepted.
    const TableCounts before = Counts(db);
    for (const MatchCase& m : MatchCases()) {
        SCOPED_TRACE(m.name);
        const kmqtest::RawReply r = c->call(m.procedure, m.params);
        // A refused value is an ordinary reply line starting with "-1^" or "0", so the error field
        // must stay empty even for the refusals.
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.lines, m.reply);
    }
    // A context name is matched too; the refusal names it as it came.
    const std::string context = std::string("QELD PATIENT REVIEW") + kInject;
    // The name travels encrypted, and the refusal quotes it decrypted. Unlike the cases above,
    // this refusal arrives in the error field.
    EXPECT_EQ(c->call("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt(context))}).error,
              "The context '" + context + "' does not exist on the server.");
    const TableCounts after = Counts(db);
    EXPECT_EQ(after.patients, before.patients);
    EXPECT_EQ(after.users, before.users);
    EXPECT_EQ(after.reviews, before.reviews);
    EXPECT_EQ(after.sections, before.sections);
    // The same connection still answers after all the refused calls, and both patients whose
    // number ends in 1234 are found.
    EXPECT_EQ(c->lines("QELD GET PTLAST5", {Lit("1234")}).size(), 2u) << "look-ups still work";
}

TEST(HostileText, CodesWithQuotesSignNobodyOn) {
    // Each is an access code and a verify code joined by ";": both wrong, a right access code with
    // a wrong verify code, a quote and SQL comment mark after the access code, and right codes
    // each with "^" added.
    const std::string pairs[] = {
        std::string(kInject) + ";" + kInject,
        std::string("DEMO1234") + ";" + kInject,
        std::string("DEMO1234'--") + ";DEMO1234!",
        "DEMO1234^;DEMO1234!^",
    };
    for (const std::string& pair : pairs) {
        SCOPED_TRACE(pair);
        // A fresh connection for each pair keeps one failed attempt from affecting the next.
        RawClient c(Shared().port());
        const Lines r = c.lines("ZPS AV CODE", {Lit(kmq::Encrypt(pair))});
        // Guards the reads of r[0] and r[3] below.
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(r[0], "0");
        EXPECT_EQ(r[3], "Not a valid ACCESS CODE/VERIFY CODE pair.");
        // The refusal must hold for the connection too, not just in the reply text: a later call
        // is still turned away.
        EXPECT_EQ(c.call("KMQ GET BROKER INFO").error, "Not signed on.");
    }
}

TEST(ClaimedLength, AFrameThatNeverArrivesCostsWhatArrived) {
    // A server of its own, so the log line waited for below can only come from this connection.
    DevServer server;
    RawClient c(server.port());
    // Sends 5 characters of "{KMQ}", 5 digits and 100 of filler, which makes the 110 bytes named
    // in the log.
    c.sendRaw("{KMQ}99999" + std::string(100, 'x'));
    // Ends only the sending side. The server then sees the end of the data instead of waiting for
    // the rest, and this side can still notice the server closing.
    c.shutdownWrite();
    EXPECT_TRUE(c.waitClosed());
    EXPECT_TRUE(
        kmqtest::WaitForLog(server, "bad message: connection closed inside a message (110 bytes)"));
    // The broken connection must not take the server down: a new client is still answered.
    RawClient next(server.port());
    EXPECT_EQ(next.lines("KMQ IM HERE"), Lines{"1"});
}
