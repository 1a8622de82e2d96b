// morva-devserver end to end, application side: the QELD procedures' reply shapes for the
// seeded data, their "-1^reason" refusals, paging through a large patient file, the review
// life cycle with atomic block stores, the mail outbox, and robustness against odd calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "broker/MFunStr.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"

using kmq::Piece;
using kmqtest::DevServer;
using kmqtest::ListOf;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

DevServer& Shared() {
    static DevServer server;
    return server;
}

std::unique_ptr<RawClient> SignedOn(DevServer& server, const char* access = "DEMO1234",
                                    const char* verify = "DEMO1234!") {
    auto c = std::make_unique<RawClient>(server.port());
    c->signOnWithContext(access, verify);
    return c;
}

int PieceCount(const std::string& line) {
    return int(std::count(line.begin(), line.end(), '^')) + 1;
}

std::string First(const Lines& l) { return l.empty() ? "<no line>" : l[0]; }

// The rows of a query on the server's database file, a NULL as "<null>".
std::vector<kmqtest::Row> Rows(const std::string& path, const std::string& sql) {
    return kmqtest::DbRows(path, sql, {}, "<null>");
}

// ---- version check and user ----

struct VersionCase {
    const char* name;
    std::vector<std::string> params;
    const char* reply;
};

class GuiParameter : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GuiParameter, AnswersYOnlyForAllowedVersions) {
    static DevServer server({"--allow-version", "patient-review:2.0.0"});
    auto c = SignedOn(server);
    std::vector<kmqtest::RawParam> params;
    for (const auto& p : GetParam().params) params.push_back(Lit(p));
    EXPECT_EQ(c->lines("QELD GUI PARAMETER", params), Lines{GetParam().reply});
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GuiParameter,
    ::testing::Values(
        VersionCase{"Seeded", {"GETPAR", "SYS", "QELD GUI VERSION", "PATIENT-REVIEW:1.0.0"}, "Y"},
        VersionCase{"SeededFourParts",
                    {"GETPAR", "SYS", "QELD GUI VERSION", "PATIENT-REVIEW:1.0.0.0"},
                    "Y"},
        VersionCase{
            "SmallLetters", {"GETPAR", "SYS", "QELD GUI VERSION", "patient-review:1.0.0"}, "Y"},
        VersionCase{"FromTheCommandLine",
                    {"GETPAR", "SYS", "QELD GUI VERSION", "PATIENT-REVIEW:2.0.0"},
                    "Y"},
        VersionCase{"Older", {"GETPAR", "SYS", "QELD GUI VERSION", "PATIENT-REVIEW:0.9.0"}, "N"},
        VersionCase{"Empty", {"GETPAR", "SYS", "QELD GUI VERSION", ""}, "N"},
        VersionCase{"Missing", {"GETPAR", "SYS", "QELD GUI VERSION"}, "N"},
        VersionCase{
            "OtherParameter", {"GETPAR", "SYS", "QELD MAIL GROUPY", "X"}, "-1^Unknown parameter."},
        VersionCase{"OtherEntity",
                    {"GETPAR", "USR", "QELD GUI VERSION", "PATIENT-REVIEW:1.0.0"},
                    "-1^Unknown entity."},
        VersionCase{
            "OtherAction", {"PUTPAR", "SYS", "QELD GUI VERSION", "X"}, "-1^Unknown action."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QeldUser, SignonGivesNameOnLineTwoAndDivisionOnLineSix) {
    auto demo = SignedOn(Shared());
    const Lines d = demo->lines("QELD TQELDUSER", {Lit("SIGNON"), Lit("")});
    ASSERT_GE(d.size(), 6u);
    EXPECT_EQ(d[1], "DEMO,USER");
    EXPECT_EQ(d[5], "MORVA DEMO CLINIC");

    auto multi = SignedOn(Shared(), "MULTI123", "MULTI123!");
    EXPECT_EQ(multi->lines("QELD TQELDUSER", {Lit("SIGNON"), Lit("")}).at(5), "SOUTH");
    ASSERT_EQ(multi->lines("ZPS DIVISION SET", {Lit("500")}), Lines{"1"});
    EXPECT_EQ(multi->lines("QELD TQELDUSER", {Lit("SIGNON"), Lit("")}).at(5), "NORTH");
    EXPECT_EQ(multi->lines("QELD TQELDUSER", {Lit("OTHER"), Lit("")}), Lines{"-1^Unknown action."});
}

struct SigCase {
    const char* name;
    const char* access;
    const char* verify;
    const char* signature;
    const char* reply;
};

class ElectronicSignature : public ::testing::TestWithParam<SigCase> {};

TEST_P(ElectronicSignature, FirstLineClassifies) {
    const SigCase& c = GetParam();
    auto client = SignedOn(Shared(), c.access, c.verify);
    EXPECT_EQ(client->lines("QELD TQELDUSER", {Lit("ELECSIG"), Lit(""), Lit(c.signature)}),
              Lines{c.reply});
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, ElectronicSignature,
    ::testing::Values(
        SigCase{"Right", "DEMO1234", "DEMO1234!", "DEMOSIG1", "1^Electronic Signature Verified."},
        SigCase{"CaseExact", "DEMO1234", "DEMO1234!", "demosig1",
                "0^Electronic Signature Incorrect."},
        SigCase{"AnotherUsers", "DEMO1234", "DEMO1234!", "MULTISIG1",
                "0^Electronic Signature Incorrect."},
        SigCase{"Empty", "DEMO1234", "DEMO1234!", "", "0^Electronic Signature Incorrect."},
        SigCase{"UserWithoutOne", "NOSIG123", "NOSIG123!", "DEMOSIG1",
                "-1^Electronic Signature Not Found."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- patient look-ups ----

TEST(PatientList, PagesInNameOrderFromAStartText) {
    auto c = SignedOn(Shared());
    const Lines all = c->lines("QELD GET PTALL", {Lit(""), Lit("1")});
    ASSERT_EQ(all.size(), 40u);  // fewer than a page
    EXPECT_EQ(all.front(), "1^ABBOTT,WILLIAM HENRY^02/11/1938");
    EXPECT_EQ(all.back(), "40^ZIMMERMAN,LOIS^12/05/1943");
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_EQ(PieceCount(all[i]), 3) << all[i];
        EXPECT_LE(Piece(all[i - 1], 2), Piece(all[i], 2));
    }
    // The client's first page: after "AA@~" comes the whole list from the top.
    EXPECT_EQ(c->lines("QELD GET PTALL", {Lit("AA@~"), Lit("1")}), all);
    // "SMI" in small letters too; the sensitive record's date of birth is masked.
    const Lines smi = c->lines("QELD GET PTALL", {Lit("smi"), Lit("1")});
    ASSERT_FALSE(smi.empty());
    EXPECT_EQ(smi.front(), "29^SMITH,JOHN ALBERT^09/09/1940");
    EXPECT_NE(std::find(all.begin(), all.end(), "14^JACKSON,BETTY JO^*SENSITIVE*"), all.end());
    // Backwards: the names before the start text, still in ascending order.
    const Lines before = c->lines("QELD GET PTALL", {Lit("BROWN"), Lit("-1")});
    EXPECT_EQ(before,
              (Lines{"1^ABBOTT,WILLIAM HENRY^02/11/1938", "2^ADAMS,HELEN LOUISE^07/30/1945",
                     "3^ALVAREZ,MARIA ELENA^11/05/1951", "4^BAKER,THOMAS EDWARD^03/19/1942"}));
    EXPECT_EQ(c->lines("QELD GET PTALL", {Lit(""), Lit("-1")}), all);  // the end of the list
    EXPECT_TRUE(c->lines("QELD GET PTALL", {Lit("ZZZ"), Lit("1")}).empty());
    EXPECT_EQ(c->lines("QELD GET PTALL", {Lit("A"), Lit("forward")}),
              Lines{"-1^Direction must be a whole number."});
}

// A file larger than a page: walking it page by page in either direction meets every
// patient exactly once, also where a page ends inside a group of equal names.
class LargeFile : public ::testing::Test {
protected:
    static DevServer& Server() {
        static DevServer server({"--patients", "300"});
        return server;
    }
    static Lines WalkForward(RawClient& c) {
        Lines out;
        std::string start;
        for (int guard = 0; guard < 100; ++guard) {
            const Lines page = c.lines("QELD GET PTALL", {Lit(start), Lit("1")});
            if (page.empty()) break;
            EXPECT_LE(page.size(), 45u);
            out.insert(out.end(), page.begin(), page.end());
            start = Piece(page.back(), 2);
        }
        return out;
    }
};

TEST_F(LargeFile, ForwardAndBackwardWalksMeetEveryPatientOnce) {
    auto c = SignedOn(Server());
    const Lines forward = WalkForward(*c);
    ASSERT_EQ(forward.size(), 340u);
    std::set<std::string> dfns;
    for (size_t i = 0; i < forward.size(); ++i) {
        dfns.insert(Piece(forward[i], 1));
        if (i) {
            EXPECT_LE(Piece(forward[i - 1], 2), Piece(forward[i], 2)) << i;
        }
    }
    EXPECT_EQ(dfns.size(), 340u);

    Lines backward;
    std::string start;
    for (int guard = 0; guard < 100; ++guard) {
        const Lines page = c->lines("QELD GET PTALL", {Lit(start), Lit("-1")});
        if (page.empty()) break;
        backward.insert(backward.begin(), page.begin(), page.end());
        start = Piece(page.front(), 2);
    }
    EXPECT_EQ(backward, forward);
}

TEST_F(LargeFile, APageEndingInsideANameGroupTakesTheWholeGroup) {
    auto c = SignedOn(Server());
    const Lines all = WalkForward(*c);
    const auto first = std::find_if(all.begin(), all.end(),
                                    [](const std::string& l) { return Piece(l, 1) == "31"; });
    ASSERT_NE(first, all.end());
    const size_t i = size_t(first - all.begin());
    ASSERT_GE(i, 44u);
    ASSERT_EQ(Piece(all[i + 1], 1), "32");  // SMITH,ROBERT twice

    // Forward: the 44th line is the first SMITH,ROBERT; the second one comes along.
    const Lines fwd = c->lines("QELD GET PTALL", {Lit(Piece(all[i - 44], 2)), Lit("1")});
    ASSERT_EQ(fwd.size(), 45u);
    EXPECT_EQ(Piece(fwd[43], 1), "31");
    EXPECT_EQ(Piece(fwd[44], 1), "32");
    EXPECT_EQ(Piece(c->lines("QELD GET PTALL", {Lit(Piece(fwd.back(), 2)), Lit("1")}).at(0), 2),
              "SMITHERS,ALAN");

    // Backward: the 44th line walking down is the second one; the first comes along.
    const Lines back = c->lines("QELD GET PTALL", {Lit(Piece(all[i + 1 + 44], 2)), Lit("-1")});
    ASSERT_EQ(back.size(), 45u);
    EXPECT_EQ(Piece(back[0], 1), "31");
    EXPECT_EQ(Piece(back[1], 1), "32");
}

// Load-test patients added in two starts over one file: counted once, numbers unique, and
// their last four digits are not tied to their names, so a letter narrows a look-up.
TEST(LoadPatients, ASecondStartAddsTheRestAndEveryNumberFindsItsPatient) {
    const std::string path = kmqtest::UniqueTempPath("loadpatients", ".db");
    { DevServer first({"--patients", "300"}, path); }
    DevServer second({"--patients", "700"}, path);
    EXPECT_NE(second.stderrText().find("adding 400 load-test patients"), std::string::npos)
        << second.stderrText();
    const auto counts = Rows(path,
                             "SELECT count(*), count(DISTINCT ssn) FROM patients "
                             "WHERE load_patient = 1");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0][0], "700");
    EXPECT_EQ(counts[0][1], "700");
    // The first syllable of a load-test name repeats every 20 patients; numbers whose last
    // four digits agree modulo 20 belong to many syllables, not to one.
    const auto spread = Rows(path,
                             "SELECT min(n) FROM (SELECT count(DISTINCT substr(name, 1, 3)) AS n "
                             "FROM patients WHERE load_patient = 1 "
                             "GROUP BY CAST(last4 AS INTEGER) % 20)");
    ASSERT_EQ(spread.size(), 1u);
    EXPECT_GT(std::stoi(spread[0][0]), 5);

    auto c = SignedOn(second);
    const auto sample = Rows(path,
                             "SELECT dfn, name, last4 FROM patients WHERE load_patient = 1 "
                             "AND dfn % 97 = 0");
    ASSERT_GE(sample.size(), 5u);
    for (const auto& row : sample) {
        const std::string typed = row[1].substr(0, 1) + row[2];
        const Lines found = c->lines("QELD GET PTLAST5", {Lit(typed)});
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const std::string& l) {
            return Piece(l, 1) == row[0];
        })) << typed;
        for (const std::string& l : found) {
            EXPECT_EQ(Piece(l, 2).substr(0, 1), row[1].substr(0, 1)) << typed;
            EXPECT_EQ(Piece(l, 3).substr(7), row[2]) << typed;
        }
    }
}

struct LookupCase {
    const char* name;
    const char* procedure;
    const char* text;
    Lines reply;
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsByNumber) {
    const LookupCase& c = GetParam();
    auto client = SignedOn(Shared());
    EXPECT_EQ(client->lines(c.procedure, {Lit(c.text)}), c.reply);
}

const char kLast5Refusal[] = "-1^Enter the last four digits, or a letter and the last four digits.";
const char kSsnRefusal[] = "-1^Enter nine digits, optionally followed by P.";

INSTANTIATE_TEST_SUITE_P(
    Numbers, Lookup,
    ::testing::Values(
        LookupCase{"Last4",
                   "QELD GET PTLAST5",
                   "1234",
                   {"28^SMALLWOOD,GRACE^666-02-1234^03/03/1944",
                    "29^SMITH,JOHN ALBERT^666-01-1234^09/09/1940"}},
        LookupCase{"Last5",
                   "QELD GET PTLAST5",
                   "S1234",
                   {"28^SMALLWOOD,GRACE^666-02-1234^03/03/1944",
                    "29^SMITH,JOHN ALBERT^666-01-1234^09/09/1940"}},
        LookupCase{"Last5SmallLetter",
                   "QELD GET PTLAST5",
                   "s0030",
                   {"30^SMITH,MARY ELLEN^666-01-0030^12/12/1947"}},
        LookupCase{"Last5OtherLetter", "QELD GET PTLAST5", "A1234", {}},
        LookupCase{"Last5Sensitive",
                   "QELD GET PTLAST5",
                   "J0014",
                   {"14^JACKSON,BETTY JO^*SENSITIVE*^*SENSITIVE*"}},
        LookupCase{"Last5ThreeDigits", "QELD GET PTLAST5", "123", {kLast5Refusal}},
        LookupCase{"Last5TwoLetters", "QELD GET PTLAST5", "AB123", {kLast5Refusal}},
        LookupCase{"Last5SixDigits", "QELD GET PTLAST5", "123456", {kLast5Refusal}},
        LookupCase{
            "Ssn", "QELD FULLSSN", "666011234", {"29^SMITH,JOHN ALBERT^666-01-1234^09/09/1940"}},
        LookupCase{"SsnWithDashes",
                   "QELD FULLSSN",
                   "666-01-1234",
                   {"29^SMITH,JOHN ALBERT^666-01-1234^09/09/1940"}},
        LookupCase{
            "PseudoSsn", "QELD FULLSSN", "666010022P", {"22^NGUYEN,ANH^666-01-0022P^10/10/1960"}},
        LookupCase{"PseudoSsnSmallP",
                   "QELD FULLSSN",
                   "666010022p",
                   {"22^NGUYEN,ANH^666-01-0022P^10/10/1960"}},
        LookupCase{"PseudoWithoutP", "QELD FULLSSN", "666010022", {}},
        LookupCase{"SsnShort", "QELD FULLSSN", "66601123", {kSsnRefusal}},
        LookupCase{"SsnLetters", "QELD FULLSSN", "66601123X", {kSsnRefusal}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatientCore, NameInPieceFiveAndSsnInPieceSeven) {
    auto c = SignedOn(Shared());
    const Lines r = c->lines("QELD PTINFO CORE", {Lit("29")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Piece(r[0], 1), "29");
    EXPECT_EQ(Piece(r[0], 5), "SMITH,JOHN ALBERT");
    EXPECT_EQ(Piece(r[0], 7), "666-01-1234");
    EXPECT_EQ(c->lines("QELD PTINFO CORE", {Lit("999")}), Lines{"-1^Patient not found."});
    EXPECT_EQ(c->lines("QELD PTINFO CORE", {Lit("2x")}), Lines{"-1^Invalid patient number."});
    EXPECT_EQ(c->lines("QELD PTINFO CORE", {Lit("")}), Lines{"-1^Invalid patient number."});
}

// ---- confirmation and the sensitive record ----

TEST(Confirmation, IdentifiersThenNotificationBlocks) {
    auto c = SignedOn(Shared());
    EXPECT_EQ(
        c->lines("QELD TQELDPATIENT", {Lit("SELECT"), Lit("1")}),
        (Lines{"$$PTID^NAME^ABBOTT,WILLIAM HENRY^", "$$PTID^SOCIAL SECURITY NUMBER^666-01-0001^",
               "$$PTID^DATE OF BIRTH^02/11/1938^", "$$PTID^SEX^MALE^"}));
    const Lines two = c->lines("QELD TQELDPATIENT", {Lit("SELECT"), Lit("20")});
    ASSERT_EQ(two.size(), 10u);
    EXPECT_EQ(two[4], "$$MSGHDR^1^Patient prefers large print.");
    EXPECT_EQ(two[5], "Send written material in 18 point type.");
    EXPECT_EQ(two[6], "$$MSGEND");
    EXPECT_EQ(two[7], "$$MSGHDR^2^Allergy warning.");
    EXPECT_EQ(two[9], "$$MSGEND");
    const Lines error = c->lines("QELD TQELDPATIENT", {Lit("SELECT"), Lit("23")});
    EXPECT_EQ(error.at(4), "$$MSGHDR^0^Unable to select this patient.");
    EXPECT_EQ(error.back(), "$$MSGEND");
    EXPECT_EQ(c->lines("QELD TQELDPATIENT", {Lit("SELECT"), Lit("0")}),
              Lines{"-1^Invalid patient number."});
    EXPECT_EQ(c->lines("QELD TQELDPATIENT", {Lit("PEEK"), Lit("1")}), Lines{"-1^Unknown action."});
}

TEST(Confirmation, SensitiveRecordIsRestrictedUntilTheAccessIsLogged) {
    DevServer server;
    auto c = SignedOn(server);
    const Lines sel = c->lines("QELD TQELDPATIENT", {Lit("SELECT"), Lit("14")});
    EXPECT_EQ(sel.at(1), "$$PTID^SOCIAL SECURITY NUMBER^666-01-0014^*SENSITIVE*");
    EXPECT_EQ(sel.at(4), "$$MSGHDR^3^***RESTRICTED RECORD***");
    EXPECT_EQ(sel.back(), "$$MSGEND");

    const Lines refused = {"-1^Access to this sensitive record has not been logged."};
    EXPECT_EQ(c->lines("QELD GET PT OUTCOMES", {Lit("14")}), refused);
    EXPECT_EQ(c->lines("QELD CREATE OUTCOME", {Lit("14"), Lit("I"), Lit("R")}), refused);
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("7")}), refused);

    EXPECT_EQ(c->lines("QELD TQELDPATIENT", {Lit("LOGSEC"), Lit("14"), Lit("RPCCALL^QELD LogSec")}),
              Lines{"1"});
    const Lines outcomes = c->lines("QELD GET PT OUTCOMES", {Lit("14")});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(Piece(outcomes[0], 2), "7");
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("7")}).size(), 54u);
    EXPECT_EQ(Rows(server.dbPath(), "SELECT duz, dfn, source FROM access_log"),
              (std::vector<std::vector<std::string>>{{"101", "14", "RPCCALL^QELD LogSec"}}));

    // The log is per connection: another workstation must log its own access.
    auto other = SignedOn(server);
    EXPECT_EQ(other->lines("QELD GET PT OUTCOMES", {Lit("14")}), refused);
}

// ---- reviews ----

TEST(Outcomes, OneLinePerReviewWithSectionFlags) {
    auto c = SignedOn(Shared());
    const Lines r = c->lines("QELD GET PT OUTCOMES", {Lit("29")});
    EXPECT_EQ(r, (Lines{"1^1^20240314.103000^03/14/2024@10:30^C^R^1^1^2^0^3^0^4^0^5^0^6^0",
                        "1^2^20250320.091500^03/20/2025@09:15^C^A^1^1^2^1^3^1^4^1^5^1^6^1"}));
    const Lines open = c->lines("QELD GET PT OUTCOMES", {Lit("30")});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(PieceCount(open[0]), 18);
    EXPECT_EQ(Piece(open[0], 5), "I");
    EXPECT_EQ(Piece(open[0], 6), "A");
    for (int s = 1; s <= 6; ++s) EXPECT_EQ(Piece(open[0], 6 + 2 * s), s <= 2 ? "1" : "0") << s;
    EXPECT_EQ(c->lines("QELD GET PT OUTCOMES", {Lit("1")}), Lines{"0^0"});
    EXPECT_EQ(c->lines("QELD GET PT OUTCOMES", {Lit("77")}), Lines{"-1^Patient not found."});
}

TEST(OutcomeText, SeededBlocksHaveTheStoredLayout) {
    auto c = SignedOn(Shared());
    const Lines prePost = c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("1")});
    ASSERT_EQ(prePost.size(), 54u);
    EXPECT_EQ(prePost[0], "^");
    EXPECT_EQ(prePost[1], "TELO Coordinator:  DEMO,USER");
    EXPECT_EQ(prePost[5], "PRE/POST REHABILITATION INTERVIEW");
    EXPECT_EQ(prePost[8], "Living Skills");
    EXPECT_EQ(prePost[9], "TASK: Communicated in writing");
    EXPECT_EQ(Lines(c->lines("QELD GET OUTCOME TEXT", {Lit("4"), Lit("2")})).size(), 27u);
    EXPECT_TRUE(c->lines("QELD GET OUTCOME TEXT", {Lit("3"), Lit("3")}).empty());  // not stored
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("7"), Lit("2")}),
              Lines{"-1^Section must be 1 to 6."});
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("999")}),
              Lines{"-1^Review record not found."});
}

Lines Block(int n, const std::string& tag) {
    Lines b = {"^", "", "TELO Coordinator:  DEMO,USER", ""};
    for (int i = 0; i < n; ++i) b.push_back(tag + " line " + std::to_string(i));
    b.push_back("");  // a block may end with an empty line
    return b;
}

std::string NewReview(RawClient& c, const char* dfn, const char* type) {
    const Lines r = c.lines("QELD CREATE OUTCOME", {Lit(dfn), Lit("I"), Lit(type)});
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(Piece(First(r), 1), "1") << First(r);
    return Piece(First(r), 2);
}

Lines Store(RawClient& c, const std::string& section, const std::string& ien, const Lines& block) {
    return c.lines("QELD OUTCOME SECTION TEXT", {Lit(section), Lit(ien), Lit("1"), ListOf(block)});
}

TEST(ReviewLife, PrePostCreatedStoredReadBackAndCompleted) {
    DevServer server;
    auto c = SignedOn(server);
    const std::string ien = NewReview(*c, "1", "R");
    const Lines listed = c->lines("QELD GET PT OUTCOMES", {Lit("1")});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Piece(listed[0], 2), ien);
    EXPECT_EQ(Piece(listed[0], 5), "I");
    EXPECT_EQ(Piece(listed[0], 6), "R");
    EXPECT_EQ(Piece(listed[0], 8), "0");

    EXPECT_EQ(Store(*c, "2", ien, Block(3, "x")),
              Lines{"-1^A Pre/Post review has only section 1."});
    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("C")}),
              Lines{"-1^Sections not stored yet: 1."});
    const Lines block = Block(50, "pre/post");
    EXPECT_EQ(Store(*c, "1", ien, block), Lines{"1^Section 1 stored."});
    // The same lines come back, empty ones (sent as byte 1) included, the last one too.
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}), block);
    EXPECT_EQ(Piece(c->lines("QELD GET PT OUTCOMES", {Lit("1")}).at(0), 8), "1");
    EXPECT_EQ(Rows(server.dbPath(),
                   "SELECT text FROM section_lines WHERE ien = " + ien + " AND line_no = 2"),
              (std::vector<std::vector<std::string>>{{""}}));

    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("C")}), Lines{"1"});
    EXPECT_EQ(Piece(c->lines("QELD GET PT OUTCOMES", {Lit("1")}).at(0), 5), "C");
    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("C")}), Lines{"1"});
    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("I")}),
              Lines{"-1^The review is complete and cannot be reopened."});
    EXPECT_EQ(Store(*c, "1", ien, Block(2, "late")),
              Lines{"-1^The review is complete; its text cannot be changed."});
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}), block);
}

TEST(ReviewLife, AnnualIsCompleteOnlyWithAllSixSections) {
    DevServer server;
    auto c = SignedOn(server);
    const std::string ien = NewReview(*c, "3", "A");
    for (int s = 1; s <= 2; ++s)
        ASSERT_EQ(Store(*c, std::to_string(s), ien, Block(10 + s, "s")).at(0),
                  "1^Section " + std::to_string(s) + " stored.");
    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("C")}),
              Lines{"-1^Sections not stored yet: 3, 4, 5, 6."});
    for (int s = 3; s <= 6; ++s)
        ASSERT_EQ(Piece(Store(*c, std::to_string(s), ien, Block(10 + s, "s")).at(0), 1), "1");
    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("C")}), Lines{"1"});
    const Lines line = c->lines("QELD GET PT OUTCOMES", {Lit("3")});
    EXPECT_EQ(line, (Lines{"1^" + ien + "^" + Piece(line.at(0), 3) + "^" + Piece(line.at(0), 4) +
                           "^C^A^1^1^2^1^3^1^4^1^5^1^6^1"}));
    for (int s = 1; s <= 6; ++s)
        EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit(std::to_string(s)), Lit(ien)}),
                  Block(10 + s, "s"));
    EXPECT_EQ(c->lines("QELD SET RECORD STATUS", {Lit(ien), Lit("X")}),
              Lines{"-1^Status must be C, I or P."});
}

TEST(ReviewLife, ABlockIsStoredWholeOrNotAtAll) {
    DevServer server;
    auto c = SignedOn(server);
    const std::string ien = NewReview(*c, "5", "A");
    const Lines first = Block(40, "first");
    ASSERT_EQ(Store(*c, "1", ien, first), Lines{"1^Section 1 stored."});

    // One bad line anywhere refuses the whole block and leaves the stored one as it was.
    for (const char* bad : {"line\r\nbreak", "end\x04of reply", "bell\x07", "\x18starts"}) {
        Lines broken = Block(40, "second");
        broken[30] = bad;
        EXPECT_EQ(Store(*c, "1", ien, broken), Lines{"-1^Line 31 holds a control character."});
        EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}), first);
    }
    // A shorter block replaces a longer one entirely: no old lines are left behind.
    const Lines shorter = Block(3, "third");
    ASSERT_EQ(Store(*c, "1", ien, shorter), Lines{"1^Section 1 stored."});
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}), shorter);
    EXPECT_EQ(Rows(server.dbPath(), "SELECT count(*) FROM section_lines WHERE ien = " + ien),
              (std::vector<std::vector<std::string>>{{std::to_string(shorter.size())}}));
    // A tab is text.
    const Lines tabbed = {"^", "a\tb"};
    EXPECT_EQ(Store(*c, "1", ien, tabbed), Lines{"1^Section 1 stored."});
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}), tabbed);
}

struct RefusalCase {
    const char* name;
    const char* procedure;
    std::vector<kmqtest::RawParam> params;
    const char* reply;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, AnswersMinusOneAndAReason) {
    const RefusalCase& c = GetParam();
    auto client = SignedOn(Shared());
    EXPECT_EQ(client->lines(c.procedure, c.params), Lines{c.reply});
}

INSTANTIATE_TEST_SUITE_P(
    Reviews, Refusal,
    ::testing::Values(RefusalCase{"CreateUnknownPatient",
                                  "QELD CREATE OUTCOME",
                                  {Lit("999"), Lit("I"), Lit("R")},
                                  "-1^Patient not found."},
                      RefusalCase{"CreateUnselectable",
                                  "QELD CREATE OUTCOME",
                                  {Lit("23"), Lit("I"), Lit("A")},
                                  "-1^This patient record cannot be selected."},
                      RefusalCase{"CreateBadType",
                                  "QELD CREATE OUTCOME",
                                  {Lit("1"), Lit("I"), Lit("X")},
                                  "-1^Review type must be R or A."},
                      RefusalCase{"CreateComplete",
                                  "QELD CREATE OUTCOME",
                                  {Lit("1"), Lit("C"), Lit("R")},
                                  "-1^A new review starts with status I or P."},
                      RefusalCase{"StoreSectionZero",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("0"), Lit("3"), Lit("1"), ListOf({"^"})},
                                  "-1^Section must be 1 to 6."},
                      RefusalCase{"StoreSectionWord",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("one"), Lit("3"), Lit("1"), ListOf({"^"})},
                                  "-1^Section must be 1 to 6."},
                      RefusalCase{"StoreNoRecord",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("1"), Lit("999"), Lit("1"), ListOf({"^"})},
                                  "-1^Review record not found."},
                      RefusalCase{"StoreBadRecord",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("1"), Lit("-3"), Lit("1"), ListOf({"^"})},
                                  "-1^Invalid review record number."},
                      RefusalCase{"StoreWithoutList",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("3"), Lit("3"), Lit("1")},
                                  "-1^No text lines were sent."},
                      RefusalCase{"StoreEmptyList",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("3"), Lit("3"), Lit("1"), ListOf({})},
                                  "-1^No text lines were sent."},
                      RefusalCase{"StoreIntoComplete",
                                  "QELD OUTCOME SECTION TEXT",
                                  {Lit("1"), Lit("2"), Lit("1"), ListOf({"^"})},
                                  "-1^The review is complete; its text cannot be changed."},
                      RefusalCase{"StatusNoRecord",
                                  "QELD SET RECORD STATUS",
                                  {Lit("999"), Lit("C")},
                                  "-1^Review record not found."},
                      RefusalCase{"StatusIncomplete",
                                  "QELD SET RECORD STATUS",
                                  {Lit("3"), Lit("C")},
                                  "-1^Sections not stored yet: 3, 4, 5, 6."},
                      RefusalCase{"TextBadRecord",
                                  "QELD GET OUTCOME TEXT",
                                  {Lit("1"), Lit("")},
                                  "-1^Invalid review record number."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- mail ----

TEST(Mail, StepsBuildOneOutboxMessage) {
    DevServer server;
    auto c = SignedOn(server);
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("SUBJECT"), Lit("X")}),
              Lines{"-1^No message has been created."});
    EXPECT_EQ(Piece(First(c->lines("QELD TQELDMESSAGE", {Lit("CREATE"), Lit("")})), 1), "1");
    EXPECT_EQ(
        c->lines("QELD TQELDMESSAGE", {Lit("SUBJECT"), Lit("COMPLETED PATIENT REVIEW 6/2/2025")}),
        Lines{"1"});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf({"PATIENT:  x", "", "one"})}),
              Lines{"1"});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf({"two"})}), Lines{"1"});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf({"bad\rline"})}),
              Lines{"-1^Line 1 holds a control character."});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("EXECUTE"), Lit("")}),
              Lines{"-1^The message has no recipient."});
    for (const char* bad : {"", "nobody", "@example.org", "a@", "a b@example.org", "a@b@c"})
        EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("SENDTO"), Lit(bad)}),
                  Lines{"-1^Invalid recipient address."})
            << bad;
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("SENDTO"), Lit("reviews@example.org")}),
              Lines{"1"});
    const Lines done = c->lines("QELD TQELDMESSAGE", {Lit("EXECUTE"), Lit("")});
    EXPECT_EQ(Piece(First(done), 1), "1");
    const std::string id = Piece(First(done), 2);

    EXPECT_EQ(
        Rows(server.dbPath(), "SELECT sender_duz, subject, recipients, status FROM mail_outbox"),
        (std::vector<std::vector<std::string>>{
            {"101", "COMPLETED PATIENT REVIEW 6/2/2025", "reviews@example.org", "QUEUED"}}));
    EXPECT_EQ(Rows(server.dbPath(),
                   "SELECT text FROM mail_lines WHERE message_id = " + id + " ORDER BY line_no"),
              (std::vector<std::vector<std::string>>{{"PATIENT:  x"}, {""}, {"one"}, {"two"}}));
    // The message is gone from the connection once sent.
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf({"three"})}),
              Lines{"-1^No message has been created."});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("FORWARD"), Lit("")}),
              Lines{"-1^Unknown action."});
}

// ---- many workstations at once, odd calls ----

TEST(Concurrency, WorkstationsStoreSideBySide) {
    DevServer server;
    constexpr int kClients = 8, kReviews = 5;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kClients);
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            try {
                auto c = SignedOn(server);
                for (int r = 0; r < kReviews; ++r) {
                    const std::string tag = "ws" + std::to_string(t) + "r" + std::to_string(r);
                    const Lines created = c->lines(
                        "QELD CREATE OUTCOME", {Lit(std::to_string(1 + t)), Lit("I"), Lit("R")});
                    const std::string ien = Piece(First(created), 2);
                    if (Store(*c, "1", ien, Block(60, tag)) != Lines{"1^Section 1 stored."} ||
                        c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit(ien)}) != Block(60, tag))
                        failures[t] = "review " + tag + " not stored intact";
                    else
                        ++stored;
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
        });
    for (auto& th : threads) th.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
    EXPECT_EQ(stored.load(), kClients * kReviews);
}

TEST(Robustness, OddParametersNeverBreakTheServer) {
    DevServer server;
    auto c = SignedOn(server);
    const std::string longText(998, 'Z');
    const std::vector<std::vector<kmqtest::RawParam>> shapes = {
        {},
        {Lit(""), Lit(""), Lit(""), Lit(""), Lit(""), Lit("")},
        {ListOf({"a", "b"})},
        {ListOf({}), ListOf({""}), Lit("1")},
        {Lit(longText), Lit(longText), Lit(longText)},
        {Lit("\x04\x18\r\n^^^"), Lit("-1"), Lit("99999999999999999999999")},
        {kmqtest::RawParam{kmq::reference, "SELECT", {}}, Lit("14")},
    };
    const char* procedures[] = {"KMQ CREATE CONTEXT",
                                "KMQ GET BROKER INFO",
                                "ZPS SIGNON SETUP",
                                "ZPS DIVISION GET",
                                "ZPS DIVISION SET",
                                "ZPS GET USER INFO",
                                "ZPS INTRO MSG",
                                "ZPS CVC",
                                "ZPS AV HELP",
                                "QELD GUI PARAMETER",
                                "QELD TQELDUSER",
                                "QELD GET PTALL",
                                "QELD GET PTLAST5",
                                "QELD FULLSSN",
                                "QELD PTINFO CORE",
                                "QELD GET PT OUTCOMES",
                                "QELD TQELDPATIENT",
                                "QELD CREATE OUTCOME",
                                "QELD OUTCOME SECTION TEXT",
                                "QELD SET RECORD STATUS",
                                "QELD TQELDMESSAGE",
                                "QELD GET OUTCOME TEXT",
                                "ZPS AV CODE"};
    for (const char* proc : procedures)
        for (const auto& shape : shapes) {
            const kmqtest::RawReply r = c->call(proc, shape);  // a whole reply arrives
            if (!r.error.empty()) continue;
            for (const std::string& line : r.lines)
                EXPECT_EQ(line.find('\x04'), std::string::npos) << proc;
        }
    EXPECT_EQ(c->lines("KMQ IM HERE"), Lines{"1"});
    EXPECT_FALSE(server.stderrText().empty());
    RawClient fresh(server.port());
    EXPECT_EQ(fresh.lines("KMQ IM HERE"), Lines{"1"});
}

}  // namespace
