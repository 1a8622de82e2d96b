// morva-devserver end to end, the look-ups by number ("QELD GET PTLAST5", "QELD FULLSSN"):
// their answers against answers worked out here from the patients' plain columns, for files
// of two sizes and for a file moved from the previous schema, over a table of typed keys:
// the letters at both ends of the alphabet, names that begin outside it, many matches (past
// the cap of 200) and none.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "tests/devserver/RawClient.h"
#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"

using kmqtest::DevServer;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

constexpr size_t kMaxMatches = 200;

// Patients whose names begin at the edges of the alphabet and beyond it, who share a name, a
// sensitive record, a pseudo number and a short one, all with the last four 7777; a number
// whose last four are not digits; and 210 patients with the last four 8888 (names with M,
// some of them shared).
const char kEdgePatients[] = R"SQL(
INSERT INTO patients(name, ssn, last4, dob, sex, sensitive) VALUES
  ('@BEFORE,ALPHA', '666307777', '7777', '01/01/1950', 'M', 0),
  ('A', '666317777', '7777', '02/01/1950', 'F', 0),
  ('AZURE,ANN', '666327777', '7777', '03/01/1950', 'F', 0),
  ('Z', '666337777', '7777', '04/01/1950', 'M', 0),
  ('ZZYZX,ZED', '666347777', '7777', '05/01/1950', 'M', 0),
  ('[AFTER,OMEGA', '666357777', '7777', '06/01/1950', 'M', 0),
  ('ÉCOLE,EVE', '666367777', '7777', '07/01/1950', 'F', 0),
  ('', '666377777', '7777', '08/01/1950', 'F', 0),
  ('SAME,NAME', '666387777', '7777', '09/01/1950', 'M', 0),
  ('SAME,NAME', '666397777', '7777', '10/01/1950', 'M', 0),
  ('SECRET,SAM', '666407777', '7777', '11/01/1950', 'M', 1),
  ('PSEUDO,PAT', '666417777P', '7777', '12/01/1950', 'F', 0),
  ('SHORT,NUMBER', '7777', '7777', '01/02/1950', 'M', 0),
  ('GLOB,GUARD', '66643X000', 'X000', '02/02/1950', 'M', 0);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 209)
INSERT INTO patients(name, ssn, last4, dob, sex)
  SELECT printf('MANY,%03d', i / 2), printf('6%04d8888', i), '8888', '03/03/1960', 'F' FROM n;
)SQL";

// The previous schema's layout: the patients table without the look-ups' columns, and the
// look-up index over its plain columns.
const char kSchema2Layout[] = R"SQL(
CREATE TABLE patients_v2(
  dfn INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  ssn TEXT NOT NULL UNIQUE,
  last4 TEXT NOT NULL,
  dob TEXT NOT NULL,
  sex TEXT NOT NULL,
  sensitive INTEGER NOT NULL DEFAULT 0,
  selectable INTEGER NOT NULL DEFAULT 1,
  load_patient INTEGER NOT NULL DEFAULT 0);
INSERT INTO patients_v2 SELECT dfn, name, ssn, last4, dob, sex, sensitive, selectable,
  load_patient FROM patients;
DROP TABLE patients;
ALTER TABLE patients_v2 RENAME TO patients;
CREATE INDEX patients_by_name ON patients(name, dfn, dob, sensitive);
CREATE INDEX patients_by_last4 ON patients(last4, name, dfn, ssn, dob, sensitive);
UPDATE meta SET value = '2' WHERE key = 'schema_version';
)SQL";

struct Patient {
    int64_t dfn;
    std::string name, ssn, last4, dob;
    bool sensitive;
};

std::vector<Patient> Patients(const std::string& path) {
    std::vector<Patient> all;
    for (const auto& r :
         kmqtest::DbRows(path, "SELECT dfn, name, ssn, last4, dob, sensitive FROM patients"))
        all.push_back({std::stoll(r[0]), r[1], r[2], r[3], r[4], r[5] != "0"});
    return all;
}

std::string LineOf(const Patient& p) {
    const std::string mask = "*SENSITIVE*";
    std::string ssn = p.ssn;
    if (ssn.size() >= 9) ssn = ssn.substr(0, 3) + "-" + ssn.substr(3, 2) + "-" + ssn.substr(5);
    return std::to_string(p.dfn) + "^" + p.name + "^" + (p.sensitive ? mask : ssn) + "^" +
           (p.sensitive ? mask : p.dob);
}

// What a look-up by a letter and four digits, or four digits alone, answers: the patients
// with those last four (and a name beginning with the letter) in name order, then by number,
// at most 200.
Lines ExpectedLast5(const std::vector<Patient>& all, std::string typed) {
    for (char& c : typed) c = char(std::toupper(static_cast<unsigned char>(c)));
    const bool letter = typed.size() == 5;
    const std::string digits = letter ? typed.substr(1) : typed;
    std::vector<const Patient*> found;
    for (const Patient& p : all)
        if (p.last4 == digits && (!letter || (!p.name.empty() && p.name[0] == typed[0])))
            found.push_back(&p);
    std::sort(found.begin(), found.end(), [](const Patient* a, const Patient* b) {
        return std::tie(a->name, a->dfn) < std::tie(b->name, b->dfn);
    });
    if (found.size() > kMaxMatches) found.resize(kMaxMatches);
    Lines lines;
    for (const Patient* p : found) lines.push_back(LineOf(*p));
    return lines;
}

// The typed keys: every letter and the four digits 7777, the many of 8888, the boundary
// cases, the seeded pair of 1234, patients of the file as a user finds them, and four
// digits that nobody has.
std::vector<std::string> Keys(const std::vector<Patient>& all) {
    std::vector<std::string> keys = {"7777",  "8888",  "M8888", "m8888", "N8888", "0000", "G0000",
                                     "E7777", "e7777", "1234",  "S1234", "A1234", "0014", "J0014"};
    for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(std::string(1, c) + "7777");
    std::set<std::string> used;
    for (const Patient& p : all) used.insert(p.last4);
    for (size_t i = 0; i < all.size(); i += all.size() / 40 + 1) {
        const Patient& p = all[i];
        if (p.name.empty() || p.last4.size() != 4) continue;
        keys.push_back(p.last4);
        keys.push_back(p.name.substr(0, 1) + p.last4);
    }
    for (int n = 0; n < 10000; ++n) {
        char four[8];
        std::snprintf(four, sizeof four, "%04d", n);
        if (used.count(four)) continue;
        keys.push_back(four);
        keys.push_back(std::string("B") + four);
        break;
    }
    return keys;
}

// Every key's answer equals the worked-out one; the table holds cases of each kind.
void ExpectAnswersOfThePlainColumns(DevServer& server) {
    const std::vector<Patient> all = Patients(server.dbPath());
    RawClient c(server.port());
    c.signOnWithContext("DEMO1234", "DEMO1234!");
    size_t none = 0, many = 0, capped = 0;
    for (const std::string& key : Keys(all)) {
        const Lines expected = ExpectedLast5(all, key);
        EXPECT_EQ(c.lines("QELD GET PTLAST5", {Lit(key)}), expected) << key;
        none += expected.empty();
        many += expected.size() > 5;
        capped += expected.size() == kMaxMatches;
    }
    EXPECT_GT(none, 3u);
    EXPECT_GT(many, 3u);
    EXPECT_GE(capped, 2u);
    // The full number finds the one patient, masked or pseudo alike.
    for (const Patient& p : all) {
        if (p.ssn.size() < 9 || p.last4 != "7777") continue;
        EXPECT_EQ(c.lines("QELD FULLSSN", {Lit(p.ssn)}), Lines{LineOf(p)}) << p.ssn;
    }
}

std::string SeededFile(const char* stem, int patients) {
    const std::string path = kmqtest::UniqueTempPath(stem, ".db");
    { DevServer seed({"--patients", std::to_string(patients)}, path); }
    return path;
}

class LookupByNumber : public ::testing::TestWithParam<int> {};

TEST_P(LookupByNumber, AnswersWhatTheTableHolds) {
    const std::string path = SeededFile("lookup", GetParam());
    ASSERT_NO_THROW(kmqtest::DbExec(path, kEdgePatients));
    DevServer server({"--patients", std::to_string(GetParam())}, path);
    ExpectAnswersOfThePlainColumns(server);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LookupByNumber, ::testing::Values(1000, 100000),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(LookupByNumber, AFileOfThePreviousSchemaMovesOnOpenAndAnswersAlike) {
    const std::string path = SeededFile("lookup-schema2", 1000);
    ASSERT_NO_THROW(kmqtest::DbExec(path, kSchema2Layout));
    ASSERT_NO_THROW(kmqtest::DbExec(path, kEdgePatients));
    {
        DevServer server({"--patients", "1000"}, path);
        EXPECT_NE(server.stderrText().find("moved to schema 3"), std::string::npos)
            << server.stderrText();
        EXPECT_EQ(kmqtest::DbRows(path, "SELECT value FROM meta WHERE key = 'schema_version'"),
                  std::vector<kmqtest::Row>{{"3"}});
        EXPECT_EQ(kmqtest::DbRows(path,
                                  "SELECT name FROM sqlite_master WHERE type = 'index' "
                                  "AND name LIKE 'patients_by_last%'"),
                  std::vector<kmqtest::Row>{{"patients_by_last5"}});
        // The rows that refer to patients still find them.
        EXPECT_EQ(kmqtest::DbRows(path, "PRAGMA foreign_key_check"), std::vector<kmqtest::Row>{});
        EXPECT_EQ(kmqtest::DbRows(path,
                                  "SELECT count(*) FROM notifications n "
                                  "JOIN patients p ON p.dfn = n.dfn"),
                  kmqtest::DbRows(path, "SELECT count(*) FROM notifications"));
        ExpectAnswersOfThePlainColumns(server);
    }
    // Once moved, a later start finds the file current.
    DevServer again({}, path);
    EXPECT_EQ(again.stderrText().find("moved to schema"), std::string::npos) << again.stderrText();
    ExpectAnswersOfThePlainColumns(again);
}

}  // namespace
