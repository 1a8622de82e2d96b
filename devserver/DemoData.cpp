/*
 * Opens the server's SQLite file and brings it to the schema this code works with. A file without
 * tables is built and filled with invented users, patients, notifications and reviews; an older
 * one is migrated one schema step at a time. PrepareDatabase drives this and settles the key file
 * before either path, because Seed and the migration from schema 1 both derive users' look-up
 * values from that key. Load-test patients and extra client versions come last, for new and
 * existing files alike. The interview texts are built from the static tables here and depend on
 * their arguments alone.
 */
#include "devserver/DemoData.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "devserver/Log.h"
#include "devserver/Secrets.h"
#include "devserver/Store.h"

namespace devserver {
namespace {

// 2: users are found by a keyed look-up of the access code instead of a hash with one salt
// for the whole database.
// 3: the look-ups by number read each answer line whole (patients.match_line) from one index
// keyed by an integer made of the last four digits and the name's first letter.
constexpr int kSchemaVersion = 3;

// The look-ups by number read their lines from this index alone. It replaces the index of
// schema 2, patients_by_last4(last4, name, dfn, ssn, dob, sensitive).
const char kLast5Index[] = R"SQL(
DROP INDEX IF EXISTS patients_by_last4;
DROP INDEX IF EXISTS patients_by_last5;
CREATE INDEX patients_by_last5 ON patients(last5_key, name, dfn, match_line);
)SQL";

// Two columns computed by SQLite from the row (nothing writes them apart from its pieces),
// both kept in patients_by_last5, so a look-up by number reads one value per patient from
// that index alone:
// - match_line, the look-up's answer line, DFN ^ name ^ social security number (dashed when
//   it has nine digits or more) ^ date of birth, a sensitive record's identifying pieces
//   masked;
// - last5_key, Last5Key(last four digits, first character of the name); null when the last
//   four are not four digits. For one last four, the order of (last5_key, name) is the order
//   of name, since the key's low part is the first character's code point (capped).
struct LookupColumn {
    // Has to equal the first word of definition. AddLookupColumns searches the table for this
    // name, and with a mismatch it would try to add a column that is already there, which SQLite
    // refuses.
    const char* name;
    std::string definition;
};
// Both columns are VIRTUAL because SQLite's ALTER TABLE can add a generated column of that kind
// but not a STORED one. For seeded patient 22 the match line reads
// 22^name^666-01-0022P^10/10/1960: the pseudo number has ten characters, so it gets its dashes and
// keeps the P. For patient 14, who is sensitive, the last two pieces both read *SENSITIVE*, so the
// line still has four pieces.
std::vector<LookupColumn> LookupColumns() {
    // The multiplier becomes part of the column definition stored in the database file. A file
    // that already has last5_key keeps its old multiplier, since columns are matched by name
    // alone, so changing kLast5KeyLetters also needs a schema step that rebuilds the column and
    // its index. With last four 1234 and a name starting with S (code point 83) the key is 1234 *
    // kLast5KeyLetters + 83, as long as the constant is above 83.
    const std::string letters = std::to_string(kLast5KeyLetters);
    return {
        {"match_line", R"SQL(
match_line TEXT GENERATED ALWAYS AS (
  dfn || '^' || name || '^' ||
  CASE WHEN sensitive THEN '*SENSITIVE*^*SENSITIVE*'
       ELSE CASE WHEN length(ssn) < 9 THEN ssn
                 ELSE substr(ssn, 1, 3) || '-' || substr(ssn, 4, 2) || '-' || substr(ssn, 6)
            END || '^' || dob
  END) VIRTUAL)SQL"},
        {"last5_key", R"SQL(
last5_key INTEGER GENERATED ALWAYS AS (
  CASE WHEN last4 GLOB '[0-9][0-9][0-9][0-9]'
       THEN CAST(last4 AS INTEGER) * )SQL" +
                          letters + " + min(coalesce(unicode(name), 0), " + letters +
                          " - 1)\n  END) VIRTUAL"},
    };
}
// The look-ups' columns that patients lacks (all of them in a new file, none in one of
// schema 3), then their index.
void AddLookupColumns(Store& db) {
    for (const LookupColumn& c : LookupColumns()) {
        bool has = false;
        {
            // table_xinfo is needed here because table_info leaves generated columns out: has
            // would stay false and the ALTER TABLE below would fail on a duplicate column. The
            // inner block ends the query before the table is altered.
            auto q =
                db.query("SELECT count(*) FROM pragma_table_xinfo('patients') WHERE name = ?1");
            has = q.bind(1, c.name).step() && q.integer(0) > 0;
        }
        if (!has) db.exec(("ALTER TABLE patients ADD COLUMN " + c.definition).c_str());
    }
    // Comes after the loop because the index names both new columns. The script drops an earlier
    // index first, so a file that already has one gets it rebuilt instead of an error.
    db.exec(kLast5Index);
}

// The users table, named so that the migration from schema 1 can build it beside the old.
std::string UsersTable(const char* name) {
    // The name goes into the SQL text as it stands, so it must be a plain identifier. access_key
    // is UNIQUE yet may be null, and SQLite lets a unique column hold many nulls, so several users
    // can wait for their next sign-on at the same time. Seed and MigrateFrom1 share this text,
    // which keeps new and migrated files alike.
    return std::string("CREATE TABLE ") + name + R"SQL((
  duz INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  initials TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  service TEXT NOT NULL DEFAULT '',
  access_key TEXT UNIQUE,             -- AccessKey(the key file, upper-cased access code)
  access_hash TEXT,                   -- schema 1 only, until the user's next sign-on:
                                      -- crypt(upper-cased access code, meta access_setting)
  verify_hash TEXT NOT NULL,          -- crypt(verify code, own salt)
  esig_hash TEXT,                     -- crypt(electronic signature, own salt); null: none
  verify_expired INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0,
  timeout_seconds INTEGER NOT NULL DEFAULT 300,
  last_signon TEXT);
)SQL";
}

// The users table is missing from this script because UsersTable makes it, though several tables
// here refer to it. SQLite accepts a reference to a table that does not exist yet and looks for it
// when rows are written, so Seed can create users afterwards, before its first insert into those
// tables. The patients table likewise gets its two generated columns later, from AddLookupColumns.
const char kSchema[] = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE divisions(
  ien INTEGER PRIMARY KEY, name TEXT NOT NULL, identifier TEXT NOT NULL UNIQUE);
CREATE TABLE user_divisions(
  duz INTEGER NOT NULL REFERENCES users(duz),
  division_ien INTEGER NOT NULL REFERENCES divisions(ien),
  is_default INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(duz, division_ien));
CREATE TABLE options(name TEXT PRIMARY KEY);
CREATE TABLE user_options(
  duz INTEGER NOT NULL REFERENCES users(duz),
  option TEXT NOT NULL REFERENCES options(name),
  PRIMARY KEY(duz, option));
CREATE TABLE client_versions(version TEXT PRIMARY KEY);
CREATE TABLE patients(
  dfn INTEGER PRIMARY KEY,
  name TEXT NOT NULL,                 -- LAST,FIRST MIDDLE in capitals
  ssn TEXT NOT NULL UNIQUE,           -- nine digits, "P" appended for a pseudo number
  last4 TEXT NOT NULL,
  dob TEXT NOT NULL,                  -- MM/DD/YYYY
  sex TEXT NOT NULL,
  sensitive INTEGER NOT NULL DEFAULT 0,
  selectable INTEGER NOT NULL DEFAULT 1,
  load_patient INTEGER NOT NULL DEFAULT 0);
-- The look-ups read their pieces from these indexes alone (dfn is the row id), in the order
-- they answer, so a page costs the same whatever the size of the file. The look-ups by
-- number read patients_by_last5 (LookupColumns, kLast5Index).
CREATE INDEX patients_by_name ON patients(name, dfn, dob, sensitive);
CREATE TABLE notifications(
  id INTEGER PRIMARY KEY,
  dfn INTEGER NOT NULL REFERENCES patients(dfn),
  kind INTEGER NOT NULL,              -- 0 error, 1 information, 2 warning, 3 sensitive record
  header TEXT NOT NULL,
  body TEXT NOT NULL);                -- lines separated by LF
CREATE INDEX notifications_by_dfn ON notifications(dfn, id);
CREATE TABLE reviews(
  ien INTEGER PRIMARY KEY,
  dfn INTEGER NOT NULL REFERENCES patients(dfn),
  type TEXT NOT NULL CHECK(type IN ('R', 'A')),
  status TEXT NOT NULL CHECK(status IN ('I', 'P', 'C')),
  created_at TEXT NOT NULL,           -- YYYY-MM-DD HH:MM:SS, server time
  created_by INTEGER NOT NULL REFERENCES users(duz));
CREATE INDEX reviews_by_dfn ON reviews(dfn, ien);
CREATE TABLE review_sections(
  ien INTEGER NOT NULL REFERENCES reviews(ien),
  section INTEGER NOT NULL CHECK(section BETWEEN 1 AND 6),
  stored_at TEXT NOT NULL,
  stored_by INTEGER NOT NULL REFERENCES users(duz),
  PRIMARY KEY(ien, section));
CREATE TABLE section_lines(
  ien INTEGER NOT NULL,
  section INTEGER NOT NULL,
  line_no INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(ien, section, line_no),
  FOREIGN KEY(ien, section) REFERENCES review_sections(ien, section)) WITHOUT ROWID;
CREATE TABLE access_log(
  id INTEGER PRIMARY KEY,
  at TEXT NOT NULL,
  duz INTEGER NOT NULL REFERENCES users(duz),
  dfn INTEGER NOT NULL REFERENCES patients(dfn),
  source TEXT NOT NULL);
CREATE TABLE mail_outbox(
  id INTEGER PRIMARY KEY,
  queued_at TEXT NOT NULL,
  sender_duz INTEGER NOT NULL REFERENCES users(duz),
  subject TEXT NOT NULL,
  recipients TEXT NOT NULL,           -- LF-separated addresses
  status TEXT NOT NULL DEFAULT 'QUEUED');
CREATE TABLE mail_lines(
  message_id INTEGER NOT NULL REFERENCES mail_outbox(id),
  line_no INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(message_id, line_no)) WITHOUT ROWID;
)SQL";

// The special case each account stands for is mostly set up in Seed, by number: 102 gets two
// divisions, 103 an expired verify code, 104 no option and 105 the disabled flag. A null last
// field means no electronic signature. Renumbering a user therefore means changing those
// statements too, and 101 is also the author of the seeded reviews. MigrateFrom1 tries these same
// access codes against the stored hashes.
const std::vector<DemoUser> kUsers = {
    {101, "DEMO,USER", "DEMO1234", "DEMO1234!", "DEMOSIG1"},
    {102, "MULTI,DIVISION", "MULTI123", "MULTI123!", "MULTISIG1"},
    {103, "EXPIRED,VERIFY", "EXPIRED1", "EXPIRED1!", "EXPSIG12"},
    {104, "NOOPTION,USER", "NOOPT123", "NOOPT123!", "NOOPTSIG1"},
    {105, "DISABLED,USER", "DISABLED1", "DISABLED1!", nullptr},
    {106, "NOSIG,USER", "NOSIG123", "NOSIG123!", nullptr},
};

// Seeded patients. Every name, number and date is invented; social security numbers use
// the area 666, which is never issued (load-test patients use 9xx).
struct DemoPatient {
    const char* name;
    // Needs at least nine characters: Seed takes the last four digits from the sixth to the ninth,
    // so a trailing P does not disturb them. 666010022P gives 0022.
    const char* ssn;
    const char* dob;
    const char* sex;
    int sensitive;
    int selectable;
};

// A patient's dfn is the position in this table, counted from 1, as Seed numbers the rows in
// order. The notifications and the review plans refer to patients by that number, so a row put in
// the middle would move them to other people; new rows belong at the end.
const DemoPatient kPatients[] = {
    {"ABBOTT,WILLIAM HENRY", "666010001", "02/11/1938", "M", 0, 1},  // 1
    {"ADAMS,HELEN LOUISE", "666010002", "07/30/1945", "F", 0, 1},    // 2
    {"ALVAREZ,MARIA ELENA", "666010003", "11/05/1951", "F", 0, 1},   // 3
    {"BAKER,THOMAS EDWARD", "666010004", "03/19/1942", "M", 0, 1},   // 4
    {"BROWN,LINDA MAE", "666010005", "09/02/1948", "F", 0, 1},       // 5
    {"CARTER,JAMES EARL", "666010006", "12/24/1936", "M", 0, 1},     // 6
    {"CHEN,WEI", "666010007", "05/14/1955", "M", 0, 1},              // 7
    {"DAVIS,PATRICIA ANN", "666010008", "01/08/1949", "F", 0, 1},    // 8
    {"EVANS,GEORGE ALLEN", "666010009", "06/27/1940", "M", 0, 1},    // 9
    {"FOSTER,NANCY JEAN", "666010010", "10/16/1953", "F", 0, 1},     // 10
    {"GARCIA,JOSE LUIS", "666010011", "04/03/1947", "M", 0, 1},      // 11
    {"GREEN,DOROTHY MAY", "666010012", "08/21/1939", "F", 0, 1},     // 12
    {"HARRIS,CHARLES RAY", "666010013", "02/28/1944", "M", 0, 1},    // 13
    {"JACKSON,BETTY JO", "666010014", "07/07/1950", "F", 1, 1},      // 14 sensitive
    {"JOHNSON,RICHARD LEE", "666010015", "11/30/1941", "M", 0, 1},   // 15
    {"KING,MARGARET ROSE", "666010016", "03/09/1946", "F", 0, 1},    // 16
    {"LEE,DANIEL", "666010017", "09/12/1957", "M", 0, 1},            // 17
    {"LOPEZ,CARMEN", "666010018", "12/01/1952", "F", 0, 1},          // 18
    {"MARTIN,PAUL DAVID", "666010019", "05/25/1943", "M", 0, 1},     // 19
    {"MILLER,SUSAN KAY", "666010020", "01/17/1954", "F", 0, 1},      // 20
    {"MOORE,KENNETH WAYNE", "666010021", "06/06/1937", "M", 0, 1},   // 21
    {"NGUYEN,ANH", "666010022P", "10/10/1960", "M", 0, 1},           // 22 pseudo SSN
    {"OWENS,RUTH ANN", "666010023", "04/14/1935", "F", 0, 0},        // 23 not selectable
    {"PARKER,EDWARD JAMES", "666010024", "08/08/1948", "M", 0, 1},   // 24
    {"QUINN,FRANCES", "666010025", "02/02/1951", "F", 0, 1},         // 25
    {"ROBERTS,DONALD GENE", "666010026", "07/19/1939", "M", 0, 1},   // 26
    {"SANCHEZ,ROSA MARIA", "666010027", "11/11/1956", "F", 0, 1},    // 27
    {"SMALLWOOD,GRACE", "666021234", "03/03/1944", "F", 0, 1},       // 28 last4 1234
    {"SMITH,JOHN ALBERT", "666011234", "09/09/1940", "M", 0, 1},     // 29 last4 1234
    {"SMITH,MARY ELLEN", "666010030", "12/12/1947", "F", 0, 1},      // 30
    {"SMITH,ROBERT", "666010031", "05/05/1942", "M", 0, 1},          // 31 same name
    {"SMITH,ROBERT", "666010032", "06/16/1949", "M", 0, 1},          // 32 as 31
    {"SMITHERS,ALAN", "666010033", "01/01/1950", "M", 0, 1},         // 33
    {"TAYLOR,BARBARA", "666010034", "08/30/1945", "F", 0, 1},        // 34
    {"THOMAS,MARK", "666010035", "04/22/1958", "M", 0, 1},           // 35
    {"WALKER,JOAN", "666010036", "10/29/1941", "F", 0, 1},           // 36
    {"WHITE,STEVEN", "666010037", "06/13/1953", "M", 0, 1},          // 37
    {"WILSON,KAREN", "666010038", "02/19/1946", "F", 0, 1},          // 38
    {"YOUNG,ARTHUR", "666010039", "09/23/1938", "M", 0, 1},          // 39
    {"ZIMMERMAN,LOIS", "666010040", "12/05/1943", "F", 0, 1},        // 40
};

struct DemoNotification {
    // Position of the patient in kPatients, counted from 1.
    int dfn;
    // Same codes as the kind column of the notifications table, 0 to 3.
    int kind;
    const char* header;
    const char* body;  // LF-separated lines
};

const DemoNotification kNotifications[] = {
    {14, 3, "***RESTRICTED RECORD***",
     "This record is flagged as sensitive.\nEvery access is logged with your name, the date "
     "and the time.\nAccess only what you need for this patient's care."},
    {23, 0, "Unable to select this patient.",
     "This record was entered in error and has been inactivated.\nChoose another patient or "
     "contact the registration office."},
    {11, 2, "Patient has a behavioural flag.",
     "Meet the patient with a second staff member present."},
    {30, 1, "Patient is due for an Annual review.", "The last Annual review was not finished."},
    {20, 1, "Patient prefers large print.", "Send written material in 18 point type."},
    {20, 2, "Allergy warning.", "Latex allergy recorded."},
    {5, 1, "Hearing impaired.", "Use the amplifier at the front desk."},
    {36, 1, "Interpreter needed.", "Spanish interpreter requested."},
};

// Scale items, code equal to position.
const char* const kAssistPrePost[] = {"0--No Response.", "1--a great deal of assistance.",
                                      "2--a little assistance.",
                                      "3--no assistance, or independently."};
const char* const kFrequency[] = {"0--No Response",           "1--N/A",
                                  "2--About every 6 months.", "3--About once a month.",
                                  "4--About once a week.",    "5--On a daily basis."};
const char* const kImportance[] = {"0--No Response", "1--N--not important.", "2--Y--is important."};
const char* const kIndependence[] = {"0--No Response", "1--a great deal of assistance.",
                                     "2--a little assistance.",
                                     "3--no assistance, or independently."};
const char* const kVisual[] = {"0--No Response", "1--V--due to visual ability.",
                               "2--O--is due to factors other than visual ability."};
const char* const kSatisfaction[] = {"0--No Response", "1--completely dissatisfied.",
                                     "2--dissatisfied.", "3--satisfied.",
                                     "4--completely satisfied."};
// Marks a question that was not put at all, unlike code 0 in the lists above, which is a question
// left without a response.
const char kNotRequired[] = "-1--Not Required";

struct Area {
    const char* heading;
    std::vector<const char*> tasks;
};

// PrePostBlock counts tasks straight through all the areas and picks answers by whether that count
// is odd or even, so inserting one task swaps the answers of the tasks after it.
const std::vector<Area> kPrePostAreas = {
    {"Living Skills",
     {"TASK: Communicated in writing", "TASK:  Paid your own bills",
      "TASK:  Measured using common kitchen measuring devices"}},
    {"Orientation & Mobility",
     {"TASK:  Generally avoided obstacles while walking",
      "TASK:  Familiarized yourself to a new area(s)",
      "TASK:  Crossed a street with a traffic light"}},
    {"Visual Skills",
     {"TASK:  Watched television comfortably", "TASK:  Read a magazine, newspaper article or book",
      "TASK:  Read mail"}},
    {"Manual Skills",
     {"TASK:  Assembled something", "TASK:  Measured the size of something",
      "TASK:  Organized your supplies", "TASK:  Performed home maintenance"}},
};

// Annual sections 2 to 5 (section 1 adds the screening question, section 6 has no tasks).
const std::vector<Area> kAnnualAreas = {
    {"Other Health Problems",
     {"TASK: Can Veteran self-administer oral medications",
      "TASK:  Can Veteran self-administer injectable medications",
      "TASK:  Can Veteran monitor blood sugar"}},
    {"Living Skills",
     {"TASK: Communicated in writing", "TASK:  Paid your own bills",
      "TASK:  Measured using common kitchen measuring devices", "TASK:  Used the internet",
      "TASK:  Used e-mail"}},
    {"Orientation & Mobility",
     {"TASK:  Generally avoided obstacles while walking",
      "TASK:  Familiarized yourself to a new area(s)",
      "TASK:  Crossed a street with a traffic light"}},
    {"Visual Skills",
     {"TASK:  Watched television comfortably", "TASK:  Read a magazine, newspaper article or book",
      "TASK:  Read mail"}},
    {"Manual Skills",
     {"TASK:  Assembled something", "TASK:  Measured the size of something",
      "TASK:  Organized your supplies", "TASK:  Performed home maintenance"}},
};

// Appends the five answers of one Annual task, all derived from seed, which must not be negative
// because it ends up in array indexes. The ranges start above 0, so "No Response" is never picked.
// Seed 3 gives frequency 5, importance 2 and independence 1, so the visual question is asked and
// answered with 2, and satisfaction is 2. Seed 2 gives independence 3, so item 4 reads "Not
// Required".
void AddFiveItems(std::vector<std::string>& out, int seed) {
    // Frequency starts at 2 to leave out the N/A answer as well, and so runs from 2 to 5.
    const int freq = 2 + seed % 4;
    const int imp = 1 + (seed / 2) % 2;
    const int ind = 1 + seed % 3;
    out.push_back(std::string("1. ") + kFrequency[freq]);
    out.push_back(std::string("2. ") + kImportance[imp]);
    out.push_back(std::string("3. ") + kIndependence[ind]);
    // Visual ability is asked only for INDEPENDENCE 1 or 2 with IMPORTANCE "Y".
    if (ind <= 2 && imp == 2)
        out.push_back(std::string("4. ") + kVisual[1 + seed % 2]);
    else
        out.push_back(std::string("4. ") + kNotRequired);
    out.push_back(std::string("5. ") + kSatisfaction[1 + (seed + 2) % 4]);
}

// Formats the server's local time. The expanded text must fit in 40 characters with its end mark,
// since the result of strftime is not checked; the format Seed uses takes 19.
std::string Now(const char* format) {
    char buf[40];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Load-test patient names: mixed-radix digits of the patient's number over parts of
// fixed-width last names, first names and a middle initial. The first syllable varies
// fastest, so that even a small load spreads over the whole alphabet.
const char* const kSyllables[] = {"BAR", "BEL", "COR", "DAN", "FEL", "GAR", "HOL",
                                  "KEN", "LAM", "MOR", "NEL", "PAR", "RAN", "SEL",
                                  "TOR", "VAN", "WEL", "YAR", "ZAN", "ZOR"};
const char* const kFirstNames[] = {
    "ALICE", "ANN",    "ANNA",  "BEN",   "CARL",    "CLARA",  "DAVID",  "DORA",  "EDGAR", "EMMA",
    "FRANK", "GLORIA", "HANK",  "IRENE", "JACK",    "JUNE",   "KARL",   "LAURA", "LEO",   "MARTHA",
    "NED",   "NORA",   "OSCAR", "PEARL", "QUENTIN", "RAY",    "ROSE",   "SAM",   "SARA",  "TED",
    "TINA",  "ULLA",   "VERA",  "WADE",  "WANDA",   "XAVIER", "YVONNE", "ZACK",  "ZELDA", "ZOE"};
// These must equal the lengths of kSyllables and kFirstNames and the number of letters: a larger
// value reads past an array, a smaller one leaves names out.
constexpr int64_t kSyl = 20, kFirst = 40, kMiddle = 26;
// Comes to 8,320,000, the number of distinct names. It must also stay at or below 10,000,000, the
// count of numbers LoadPatientSsn can give out without a repeat.
constexpr int64_t kMaxLoadPatients = kSyl * kSyl * kSyl * kFirst * kMiddle;

// Patient 0 is BARBARBAR,ALICE A and patient 1 is BELBARBAR,ALICE A. The first name moves on every
// 8,000 patients and the middle initial every 320,000. The name depends on i alone, which lets a
// later start go on from the stored count without repeating a name; reordering the lists would
// break that for files already filled.
std::string LoadPatientName(int64_t i) {
    std::string name = kSyllables[i % kSyl];
    name += kSyllables[(i / kSyl) % kSyl];
    name += kSyllables[(i / (kSyl * kSyl)) % kSyl];
    name += ",";
    name += kFirstNames[(i / (kSyl * kSyl * kSyl)) % kFirst];
    name += " ";
    name += char('A' + (i / (kSyl * kSyl * kSyl * kFirst)) % kMiddle);
    return name;
}

// The social security number of load-test patient i: 91 and seven digits that are a
// bijection of i, so every number is unique, and well mixed, so that the last four digits
// say nothing about the name (made from the low digits of i), as with real numbers, and a
// letter narrows a last-four look-up. The mix is invertible on 24 bits; values of 10^7 and
// above are mixed again until they fall below (cycle-walking keeps it a bijection of
// 0..10^7-1). Files seeded before used 9 followed by i in eight digits (below 908320000),
// which these never meet.
int64_t LoadPatientSsn(int64_t i) {
    // Each step can be undone: an x ^= x >> n loses nothing, and multiplying by an odd number is
    // reversible modulo 2^24. An even multiplier would map two patients to one number and break
    // the UNIQUE constraint on ssn. The product may wrap at 32 bits, which leaves the low 24 bits
    // kept by the mask correct.
    auto mix = [](uint32_t x) {
        x ^= x >> 12;
        x = (x * 0x9E3779u) & 0xFFFFFFu;
        x ^= x >> 11;
        x = (x * 0x85EBCBu) & 0xFFFFFFu;
        x ^= x >> 13;
        return x;
    };
    // The loop below ends because repeated mixing of i runs through a cycle that leads back to i,
    // and i is itself below 10,000,000. About six values in ten are in range, so it seldom takes
    // more than a few rounds.
    uint32_t v = mix(static_cast<uint32_t>(i));
    while (v >= 10000000u) v = mix(v);
    return 910000000 + int64_t(v);
}

// Tops the file up to the wanted number of load-test patients instead of adding that many. With
// 1,000 stored and 1,500 wanted, patients 1,000 to 1,499 are made. Numbers are used from 0 without
// gaps, so the stored count is also the next free i.
void AddLoadPatients(Store& db, int64_t wanted) {
    if (wanted > kMaxLoadPatients)
        throw StoreError("--patients: at most " + std::to_string(kMaxLoadPatients));
    // The count is kept in meta, so that a start over a large file does not scan it; a
    // file from before that keeps no count is counted once.
    int64_t have = -1;
    {
        auto q = db.query("SELECT value FROM meta WHERE key = 'load_patients'");
        if (q.step()) have = std::atoll(q.text(0).c_str());
    }
    // The -1 from above means that meta has no count. A stored 0 is a valid count and does not
    // lead to the scan.
    if (have < 0) {
        auto q = db.query("SELECT count(*) FROM patients WHERE load_patient = 1");
        have = q.step() ? q.integer(0) : 0;
    }
    // A smaller number than before removes nothing.
    if (have >= wanted) return;
    LogLine("adding " + std::to_string(wanted - have) + " load-test patients");
    // Inserted in name order, so that the name index grows at its end.
    std::vector<std::pair<std::string, int64_t>> batch;
    batch.reserve(size_t(wanted - have));
    for (int64_t i = have; i < wanted; ++i) batch.emplace_back(LoadPatientName(i), i);
    // Pairs compare by name first. The dfn that SQLite hands out on insertion therefore follows
    // name order within this batch, not the order of i.
    std::sort(batch.begin(), batch.end());
    // A negative cache size is in KiB, so this allows 128 MiB while the table and its indexes
    // grow. The last line of the function sets it back to 2000 KiB.
    db.exec("PRAGMA cache_size=-131072");
    Store::Transaction tx(db);
    auto ins = db.query(
        "INSERT INTO patients(name, ssn, last4, dob, sex, load_patient) "
        "VALUES(?1, ?2, ?3, ?4, ?5, 1)");
    char ssn[32], dob[32];
    for (const auto& [name, i] : batch) {
        // The result is nine digits from 910000000 to 919999999, and the last four are read from
        // offset 5. Patient 0 mixes to 0 and gets 910000000, last four 0000.
        std::snprintf(ssn, sizeof ssn, "%09lld", static_cast<long long>(LoadPatientSsn(i)));
        // Days stop at 28 so that the date exists in whichever month it falls; years run from 1925
        // to 1984. Patient 59 is born on 12/04/1984.
        std::snprintf(dob, sizeof dob, "%02d/%02d/%04d", int(1 + i % 12), int(1 + i % 28),
                      int(1925 + i % 60));
        ins.bind(1, name)
            .bind(2, std::string_view(ssn))
            .bind(3, std::string_view(ssn + 5, 4))
            .bind(4, std::string_view(dob))
            .bind(5, (i / kMiddle) % 2 ? "F" : "M")
            .run();
    }
    // Written in the same transaction as the rows, so the count cannot disagree with them after a
    // failure. If it fell behind, the next start would make the same patients again and fail on
    // their social security numbers.
    db.query("INSERT OR REPLACE INTO meta(key, value) VALUES('load_patients', ?1)")
        .bind(1, std::to_string(wanted))
        .run();
    tx.commit();
    db.exec("PRAGMA cache_size=-2000");
}

}  // namespace

const std::vector<DemoUser>& DemoUsers() { return kUsers; }

// Returns the block line by line, in the order InsertSection stores it. With the present tables it
// has 54 lines: 8 of header, 4 headings, 3 blank lines between areas and 3 lines for each of 13
// tasks. The variant sets which answer pattern the first task gets.
std::vector<std::string> PrePostBlock(const std::string& coordinator, const std::string& division,
                                      const std::string& stamp, int variant) {
    std::vector<std::string> out = {"^",
                                    "TELO Coordinator:  " + coordinator,
                                    "Division:  " + division,
                                    "Completed:  " + stamp,
                                    "",
                                    "PRE/POST REHABILITATION INTERVIEW",
                                    "",
                                    ""};
    int task = 0;
    for (size_t a = 0; a < kPrePostAreas.size(); ++a) {
        if (a > 0) out.push_back("");
        out.push_back(kPrePostAreas[a].heading);
        // Item numbers start again at 1 in each area and go up by two for each task, while task
        // runs on.
        int item = 1;
        for (const char* t : kPrePostAreas[a].tasks) {
            // Two patterns alternate: an even sum gives 1 before and 2 after, an odd sum gives 2
            // and 3. In the odd case the formula for post comes to 4, which min brings back to 3,
            // the last entry of kAssistPrePost. The patient thus improves in each task.
            const int pre = 1 + (task + variant) % 2;
            const int post = std::min(3, pre + 1 + (task + variant) % 2);
            out.push_back(t);
            out.push_back(std::to_string(item++) + ". Pre: " + kAssistPrePost[pre]);
            out.push_back(std::to_string(item++) + ". Post: " + kAssistPrePost[post]);
            ++task;
        }
    }
    return out;
}

// The section must be from 1 to 6; it is not checked, and it indexes kAnnualAreas below. Three
// layouts share the function: section 1 has the full header and a screening question, sections 2
// to 5 a short header without the division, and section 6 returns early with its own questions.
// The variant should not be negative, since it goes into the seed of AddFiveItems.
std::vector<std::string> AnnualSectionBlock(int section, const std::string& coordinator,
                                            const std::string& division, const std::string& stamp,
                                            int variant) {
    std::vector<std::string> out;
    if (section == 1) {
        out = {"^",
               "TELO Coordinator:  " + coordinator,
               "Division:  " + division,
               "Completed:  " + stamp,
               "",
               "ANNUAL OUTCOME INTERVIEW",
               "",
               "",
               "Other Health Problems",
               ""};
        // An odd variant answers yes, which adds the description item and its free text on a line
        // of its own; an even one answers no and has neither.
        if (variant % 2) {
            out.push_back("1. 2--Yes");
            out.push_back("1a. Description: ");
            out.push_back("Recovering from hip surgery; walks with a cane.");
        } else {
            out.push_back("1. 1--No");
        }
        out.push_back("");
    } else {
        out = {"^", "", "TELO Coordinator:  " + coordinator, "Completed:  " + stamp, ""};
        if (section == 6) {
            out.push_back("Blind Rehabilitation Experience");
            out.push_back("");
            if (variant % 2) {
                out.push_back("1. Prior NX blind rehab. training:1--NX");
                out.push_back("2. Date: 3/12/2019");
                out.push_back("3. Type of training1--Regular inpatient");
            } else {
                out.push_back("1. Prior NX blind rehab. training:2--Non NX");
                out.push_back("2. Date: not required");
                out.push_back("3. Type of training: not required");
            }
            return out;
        }
        // Section 1 has its heading in the header lines already, so it does not pass here. Section
        // 2 reads entry 1, and so on up to section 5 with entry 4.
        out.push_back(kAnnualAreas[section - 1].heading);
        out.push_back("");
    }
    const auto& tasks = kAnnualAreas[section - 1].tasks;
    for (size_t t = 0; t < tasks.size(); ++t) {
        if (t > 0) out.push_back("");
        out.push_back(tasks[t]);
        // Neighbouring tasks get seeds that differ by one, so their answers vary. The first task
        // of section 2 in variant 3 has seed 5: frequency 3, importance 1 and independence 3, so
        // no visual question, and satisfaction 4.
        AddFiveItems(out, int(t) + section + variant);
    }
    return out;
}

namespace {

// Inserts or overwrites, since key is the primary key of meta; Seed and the migrations can use it
// for the same key.
void SetMeta(Store& db, const char* key, const std::string& value) {
    db.query("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
        .bind(1, key)
        .bind(2, value)
        .run();
}

// Stores one section as user 101. The row in review_sections goes in first because the lines refer
// to it through a foreign key. One section can be stored once per review: a second call with the
// same pair violates the primary key.
void InsertSection(Store& db, int64_t ien, int section, const std::string& at,
                   const std::vector<std::string>& lines) {
    db.query(
          "INSERT INTO review_sections(ien, section, stored_at, stored_by) "
          "VALUES(?1, ?2, ?3, 101)")
        .bind(1, ien)
        .bind(2, section)
        .bind(3, at)
        .run();
    auto line =
        db.query("INSERT INTO section_lines(ien, section, line_no, text) VALUES(?1, ?2, ?3, ?4)");
    // Line numbers start at 1. Blank lines are stored too, so the block can be read back exactly
    // by line number.
    for (size_t i = 0; i < lines.size(); ++i)
        line.bind(1, ien).bind(2, section).bind(3, int64_t(i + 1)).bind(4, lines[i]).run();
}

// Takes the time from the caller, so the seeded history has the same dates in every new file. The
// returned ien is what InsertSection needs.
int64_t InsertReview(Store& db, int dfn, const char* type, const char* status, const char* at) {
    db.query(
          "INSERT INTO reviews(dfn, type, status, created_at, created_by) "
          "VALUES(?1, ?2, ?3, ?4, 101)")
        .bind(1, dfn)
        .bind(2, type)
        .bind(3, status)
        .bind(4, at)
        .run();
    // Equals the new ien, because an INTEGER PRIMARY KEY is SQLite's row id. It must be read
    // before another insert on this connection.
    return db.lastInsertId();
}

// The seeded reviews: complete Pre/Post and Annual reviews, an Annual review stored through
// section 2 and still open, and a Pre/Post record whose text never arrived.
void SeedReviews(Store& db) {
    const std::string coord = "DEMO,USER", div = "MORVA DEMO CLINIC";
    struct Plan {
        int dfn;
        // R is stored as a Pre/Post review and A as an Annual one. The first letter alone decides
        // which block builder is used.
        const char* type;
        const char* status;
        // One moment in two forms: at goes into the database columns, stamp into the "Completed"
        // line of the text. Change both together.
        const char* at;
        const char* stamp;
        int sections;  // Annual: sections stored; Pre/Post: 1 stored, 0 none
    };
    // The dfn values refer to kPatients. The reviews table is empty at this point, so the plans
    // get iens 1 to 7 in this order.
    const Plan plans[] = {
        {29, "R", "C", "2024-03-14 10:30:00", "3/14/2024 10:30:00 AM", 1},
        {29, "A", "C", "2025-03-20 09:15:00", "3/20/2025 9:15:00 AM", 6},
        {30, "A", "I", "2025-06-02 14:05:00", "6/2/2025 2:05:00 PM", 2},
        {7, "R", "I", "2025-01-09 11:00:00", "", 0},
        {4, "A", "C", "2024-11-18 13:40:00", "11/18/2024 1:40:00 PM", 6},
        {2, "R", "C", "2024-08-05 08:50:00", "8/5/2024 8:50:00 AM", 1},
        {14, "R", "C", "2024-09-23 15:20:00", "9/23/2024 3:20:00 PM", 1},
    };
    int variant = 0;
    for (const Plan& p : plans) {
        const int64_t ien = InsertReview(db, p.dfn, p.type, p.status, p.at);
        // Raised before use, so variants run from 1 to 7, and also for the plan that stores no
        // text. Adding a plan in the middle changes the texts of those after it.
        ++variant;
        if (p.type[0] == 'R') {
            if (p.sections)
                InsertSection(db, ien, 1, p.at, PrePostBlock(coord, div, p.stamp, variant));
        } else {
            for (int s = 1; s <= p.sections; ++s)
                InsertSection(db, ien, s, p.at,
                              AnnualSectionBlock(s, coord, div, p.stamp, variant));
        }
    }
}

// Must run inside the caller's transaction, so that a failure part of the way leaves no tables
// behind. The order of steps follows the references: divisions, options and users before the
// tables that join them, patients before their notifications, and reviews last.
void Seed(Store& db, const std::string& key) {
    db.exec(kSchema);
    AddLookupColumns(db);
    db.exec(UsersTable("users").c_str());
    SetMeta(db, "schema_version", std::to_string(kSchemaVersion));
    SetMeta(db, "seeded_at", Now("%Y-%m-%d %H:%M:%S"));

    db.exec(
        "INSERT INTO divisions(ien, name, identifier) VALUES"
        "(1, 'MORVA DEMO CLINIC', '600'), (2, 'NORTH', '500'), (3, 'SOUTH', '400')");
    db.exec("INSERT INTO options(name) VALUES('QELD PATIENT REVIEW'), ('QELD REPORTS')");
    db.exec(
        "INSERT INTO client_versions(version) VALUES('PATIENT-REVIEW:1.0.0'), "
        "('PATIENT-REVIEW:1.0.0.0'), ('PATIENT-REVIEW.EXE:1.0.0.0')");

    auto user = db.query(
        "INSERT INTO users(duz, name, initials, title, service, access_key, verify_hash, "
        "esig_hash, verify_expired, disabled) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    for (const DemoUser& u : kUsers) {
        const std::string name = u.name;
        // Puts the letter after the comma before the first letter of the name, so DEMO,USER
        // becomes UD. In a name without a comma find returns npos, which wraps to index 0, and the
        // first letter appears twice.
        const std::string initials =
            std::string(1, name[name.find(',') + 1]) + std::string(1, name[0]);
        user.bind(1, u.duz)
            .bind(2, name)
            .bind(3, initials)
            .bind(4, "TELO COORDINATOR")
            .bind(5, "BLIND REHABILITATION")
            .bind(6, AccessKey(key, u.access))
            .bind(7, HashNew(u.verify));
        // The statement is used again for each user, and SQLite keeps bound values when a
        // statement is reset. The explicit null keeps a user without a signature from taking over
        // the hash of the one before.
        if (u.esig)
            user.bind(8, HashNew(u.esig));
        else
            user.bindNull(8);
        // The verify code of 103 is expired and 105 is disabled, as their names in kUsers say.
        user.bind(9, u.duz == 103 ? 1 : 0).bind(10, u.duz == 105 ? 1 : 0).run();
    }
    // User 102 has two divisions, and the default is the second one listed.
    db.exec(
        "INSERT INTO user_divisions(duz, division_ien, is_default) VALUES"
        "(101, 1, 1), (102, 2, 0), (102, 3, 1), (103, 1, 1), (104, 1, 1), (105, 1, 1), "
        "(106, 1, 1)");
    // User 104 is left out on purpose of the test case: that account can exist without holding an
    // option.
    db.exec(
        "INSERT INTO user_options(duz, option) VALUES"
        "(101, 'QELD PATIENT REVIEW'), (102, 'QELD PATIENT REVIEW'), "
        "(103, 'QELD PATIENT REVIEW'), (105, 'QELD PATIENT REVIEW'), "
        "(106, 'QELD PATIENT REVIEW')");

    auto pat = db.query(
        "INSERT INTO patients(dfn, name, ssn, last4, dob, sex, sensitive, selectable) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // Set by hand instead of left to SQLite, so that the number is sure to match the position in
    // kPatients.
    int64_t dfn = 0;
    for (const DemoPatient& p : kPatients) {
        const std::string ssn = p.ssn;
        pat.bind(1, ++dfn)
            .bind(2, p.name)
            .bind(3, ssn)
            .bind(4, ssn.substr(5, 4))
            .bind(5, p.dob)
            .bind(6, p.sex)
            .bind(7, p.sensitive)
            .bind(8, p.selectable)
            .run();
    }
    auto note =
        db.query("INSERT INTO notifications(dfn, kind, header, body) VALUES(?1, ?2, ?3, ?4)");
    for (const DemoNotification& n : kNotifications)
        note.bind(1, n.dfn).bind(2, n.kind).bind(3, n.header).bind(4, n.body).run();
    SeedReviews(db);
}

// Schema 1 to 2: the users table gains the keyed look-up. A seeded user whose access code
// is still the demo one gets its look-up value now; any other keeps its old hash until its
// next sign-on (Session::avCode), and the shared salt goes once no old hash is left.
void MigrateFrom1(Store& db, const std::string& path, const std::string& key) {
    // Has to come before the transaction, as SQLite ignores this setting inside one. With foreign
    // keys on, dropping users would first delete its rows and fail on the tables that refer to
    // them. Those tables refer to users by name, so after the rename they mean the new table, and
    // the duz values are copied unchanged.
    db.exec("PRAGMA foreign_keys=OFF");
    {
        Store::Transaction tx(db);
        db.exec(UsersTable("users_new").c_str());
        db.exec(
            "INSERT INTO users_new(duz, name, initials, title, service, access_hash, verify_hash, "
            "esig_hash, verify_expired, disabled, timeout_seconds, last_signon) "
            "SELECT duz, name, initials, title, service, access_hash, verify_hash, esig_hash, "
            "verify_expired, disabled, timeout_seconds, last_signon FROM users");
        db.exec("DROP TABLE users");
        db.exec("ALTER TABLE users_new RENAME TO users");
        for (const DemoUser& u : kUsers) {
            // Stays empty when the user has been removed or has no old hash. The query is closed
            // before the update below.
            std::string hash;
            {
                auto q = db.query("SELECT access_hash FROM users WHERE duz = ?1");
                if (q.bind(1, u.duz).step()) hash = q.text(0);
            }
            // A changed access code cannot be converted here: the keyed value is made from the
            // code itself, and the database has just its hash.
            if (!CodeMatches(u.access, hash)) continue;
            db.query("UPDATE users SET access_key = ?1, access_hash = NULL WHERE duz = ?2")
                .bind(1, AccessKey(key, u.access))
                .bind(2, u.duz)
                .run();
        }
        // Counts the users whose old hash remains. While there is one, access_setting must stay,
        // because checking that hash depends on it.
        int64_t left = 0;
        {
            auto q = db.query("SELECT count(*) FROM users WHERE access_hash IS NOT NULL");
            if (q.step()) left = q.integer(0);
        }
        if (left == 0) db.exec("DELETE FROM meta WHERE key = 'access_setting'");
        // Written as a plain 2 and not as kSchemaVersion, since this step goes no further. It is
        // committed with the tables, so a start that stops after this step carries on with the
        // next one.
        SetMeta(db, "schema_version", "2");
        tx.commit();
        LogLine("database " + path + " moved to schema 2" + ": users found by a keyed look-up" +
                (left ? ", " + std::to_string(left) + " of them at their next sign-on" : ""));
    }
    // Runs after the inner block has ended the transaction, inside which it would have no effect.
    db.exec("PRAGMA foreign_keys=ON");
}

// Schema 2 to 3: the look-ups' columns and their index (one pass over the patients; a few
// seconds for a million).
void MigrateFrom2(Store& db, const std::string& path) {
    // SQLite can roll back schema changes, so the columns, the index and the version number take
    // effect together or not at all.
    Store::Transaction tx(db);
    AddLookupColumns(db);
    SetMeta(db, "schema_version", "3");
    tx.commit();
    LogLine("database " + path + " moved to schema 3: look-ups by number read their lines " +
            "from one index");
}

// The meta table stands for the whole schema. Seed creates it in one transaction with everything
// else, so a file that has it was seeded completely, and an empty or new file counts as having
// none.
bool HasSchema(Store& db) {
    auto q = db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    return q.step() && q.integer(0) > 0;
}

}  // namespace

std::string KeyPath(const std::string& dbPath) { return dbPath + ".key"; }

// Returns the key, which the caller needs to find users by access code, and sets *seeded to true
// just for a database created in this call. Throws StoreError when the key is missing for schema 2
// or 3, or when the version is not known here. It can be run at each start: a file that is up to
// date passes through without schema changes.
std::string PrepareDatabase(const std::string& path, int64_t loadPatients,
                            const std::vector<std::string>& extraVersions, bool* seeded) {
    const std::string keyPath = KeyPath(path);
    // Covers the database, the two side files SQLite keeps in WAL mode and the key file. A warning
    // is logged and the start goes on.
    for (const std::string& f : {path, path + "-wal", path + "-shm", keyPath}) {
        const std::string warning = WideModeWarning(f);
        if (!warning.empty()) LogLine(warning);
    }
    const bool haveKey = ::access(keyPath.c_str(), F_OK) == 0;
    Store db(path);
    *seeded = false;
    std::string key;
    if (!HasSchema(db)) {
        // The key file is made before the tables are committed. If seeding then fails, the next
        // start finds a key without a schema and loads that key again.
        key = haveKey ? LoadKey(keyPath) : CreateKey(keyPath);
        Store::Transaction tx(db);
        Seed(db, key);
        tx.commit();
        *seeded = true;
    } else {
        // Stays empty when meta has no version row, which ends in the error for an unknown version
        // below.
        std::string v;
        {
            auto q = db.query("SELECT value FROM meta WHERE key = 'schema_version'");
            v = q.step() ? q.text(0) : "";
        }
        if (v == "1") {
            // Schema 1 holds no keyed values yet, so a new key can be made here without making a
            // user impossible to find.
            key = haveKey ? LoadKey(keyPath) : CreateKey(keyPath);
            MigrateFrom1(db, path, key);
            v = "2";
        } else if (v == "2" || v == std::to_string(kSchemaVersion)) {
            // A new key would not help in this case: the look-up values in the file were made with
            // the lost one and would match no access code.
            if (!haveKey)
                throw StoreError("key file " + keyPath +
                                 " is missing: without it no user can be found by access code; "
                                 "restore it, or start with a new database");
            key = LoadKey(keyPath);
        } else {
            throw StoreError("database " + path + " has schema version '" + Printable(v) +
                             "', this server needs " + std::to_string(kSchemaVersion));
        }
        // Version 1 has been raised to 2 above and passes through here too, so an old file goes
        // through both migrations in one start.
        if (v == "2") MigrateFrom2(db, path);
    }
    // Zero or a negative number leaves existing load-test patients as they are.
    if (loadPatients > 0) AddLoadPatients(db, loadPatients);
    // IGNORE lets the same versions be given at each start. A version left out later stays in the
    // table.
    for (const std::string& v : extraVersions)
        db.query("INSERT OR IGNORE INTO client_versions(version) VALUES(?1)").bind(1, v).run();
    return key;
}

}  // namespace devserver
