// The application's procedures (QELD). Every failure answers "-1^" and a reason.
#include <algorithm>
#include <ctime>

#include "devserver/DemoData.h"
#include "devserver/Log.h"
#include "devserver/Secrets.h"
#include "devserver/Session.h"

namespace devserver {
namespace {

// The limit of the main page query; a page grows past it when its last name is shared by further
// patients.
constexpr int kPageSize = 44;     // one long-list page
// Bound as the LIMIT of both last-5 queries, so matches beyond it are left out of the answer.
constexpr int kMaxMatches = 200;  // last-5 look-ups of a large file
// Limits the lines of one section block; a mail draft may gather ten times as many, 50,000.
constexpr size_t kMaxBlockLines = 5000;
// Takes the place of the birth date in the long list, and follows the value as an extra piece in
// the SELECT answer.
const char kSensitiveMask[] = "*SENSITIVE*";

Session::Answer Text(const std::vector<std::string>& lines) { return {JoinLines(lines), {}}; }
// The reason travels in the reply text and the error segment stays empty, so a refusal is an
// ordinary reply whose first "^" piece is -1.
Session::Answer Refuse(const std::string& reason) { return {"-1^" + reason, {}}; }

// Changes ASCII letters alone, whatever the locale; other bytes pass through as they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// An empty text is not a number here, which is what makes ParseInt refuse "" and a lone sign.
bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number of at most 18 digits, optionally signed.
std::optional<int64_t> ParseInt(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the loop below cannot
    // overflow and needs no check of its own. "+007" gives 7; nineteen digits give no value.
    if (!AllDigits(s) || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return neg ? -v : v;
}

// Server local time. The result must fit in 40 bytes with its terminator; the stored form
// "%Y-%m-%d %H:%M:%S" takes 19 characters, the length SortDate expects.
std::string Now(const char* format) {
    char buf[40];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// "666010001" -> "666-01-0001"; a pseudo number keeps its "P".
std::string FormatSsn(const std::string& ssn) {
    // Too short to cut into three groups, so it is shown as stored. The last group runs to the end
    // of the text, which is how "666010001P" becomes "666-01-0001P".
    if (ssn.size() < 9) return ssn;
    return ssn.substr(0, 3) + "-" + ssn.substr(3, 2) + "-" + ssn.substr(5);
}

// Whole years at the server's current date; a text that is not ten characters long gives 0.
int AgeFrom(const std::string& dob) {
    // MM/DD/YYYY
    if (dob.size() != 10) return 0;
    const int m = std::atoi(dob.substr(0, 2).c_str());
    const int d = std::atoi(dob.substr(3, 2).c_str());
    const int y = std::atoi(dob.substr(6, 4).c_str());
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections. For a birth date of
    // 06/15/1950, 06/14/2024 gives 74 less 1, so 73; one day later nothing is taken off and the
    // age is 74.
    int age = tm.tm_year + 1900 - y;
    if (tm.tm_mon + 1 < m || (tm.tm_mon + 1 == m && tm.tm_mday < d)) --age;
    return age;
}

// "2024-03-14 10:30:00" -> "20240314.103000" (sorts as text) and "03/14/2024@10:30".
std::string SortDate(const std::string& at) {
    // The cuts below need the full 19 characters; a shorter text is returned unchanged, since
    // substr throws when it starts past the end.
    if (at.size() < 19) return at;
    return at.substr(0, 4) + at.substr(5, 2) + at.substr(8, 2) + "." + at.substr(11, 2) +
           at.substr(14, 2) + at.substr(17, 2);
}
std::string ShownDate(const std::string& at) {
    // Sixteen characters reach to the minutes, and the seconds are not shown.
    if (at.size() < 16) return at;
    return at.substr(5, 2) + "/" + at.substr(8, 2) + "/" + at.substr(0, 4) + "@" + at.substr(11, 5);
}

// A stored or mailed line: the single byte 1 stands for an empty line (the wire cannot
// carry an empty list value). Other control characters would corrupt the replies that
// carry the line back (byte 4 ends a reply, CR and LF split lines), so they are refused.
bool CleanLine(std::string& line) {
    // Must come before the control character test, which would refuse byte 1. The byte counts as a
    // marker only when it is the whole line; within a longer line it is refused.
    if (line == "\x01") {
        line.clear();
        return true;
    }
    // Read as unsigned so that bytes above 127 pass; as signed values they would be below 32 and
    // be refused.
    for (unsigned char c : line)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

// Finds the first list at whatever position it was sent. The pointer leads into the caller's
// parameters and is valid as long as they are; null means no list came.
const kmq::DecodedParam* ListParam(const Session::Params& p) {
    for (const auto& x : p)
        if (x.kind == kmq::list) return &x;
    return nullptr;
}

// Lines of a list parameter, cleaned; empty when they are usable, else the reason.
std::string ListLines(const kmq::DecodedParam& list, std::vector<std::string>& out, size_t* bytes) {
    // After a refusal out still holds the lines taken before the bad one, so callers use it only
    // when the returned reason is empty.
    out.clear();
    *bytes = 0;
    // The subscripts are ignored: lines keep the order in which the list holds them.
    for (const auto& [sub, value] : list.list) {
        *bytes += value.size();
        // Counted before the line is copied, so an oversized list stops at the line that crosses
        // 64 KB. Exactly 65,536 bytes still pass, and an empty line's marker counts as one byte.
        if (*bytes > kMaxListBytes)
            return "The text is longer than " + std::to_string(kMaxListBytes / 1024) +
                   " KB; it was not stored.";
        std::string line = value;
        // The line is not in out yet, so size plus one is its number counted from 1.
        if (!CleanLine(line))
            return "Line " + std::to_string(out.size() + 1) + " holds a control character.";
        out.push_back(std::move(line));
    }
    return {};
}

}  // namespace

// On failure *why holds a text ready for Refuse; on success it is left alone, which lets callers
// reuse the same string for the next check.
std::optional<Session::PatientRow> Session::findPatient(const std::string& dfnText,
                                                        std::string* why) {
    const auto dfn = ParseInt(dfnText);
    // Zero and negative numbers are refused here along with texts that are no number, before the
    // database is asked.
    if (!dfn || *dfn <= 0) {
        *why = "Invalid patient number.";
        return std::nullopt;
    }
    auto q = m_db.query(
        "SELECT dfn, name, ssn, dob, sex, sensitive, selectable FROM patients WHERE dfn = ?1");
    if (!q.bind(1, *dfn).step()) {
        *why = "Patient not found.";
        return std::nullopt;
    }
    PatientRow p;
    p.dfn = q.integer(0);
    p.name = q.text(1);
    p.ssn = q.text(2);
    p.dob = q.text(3);
    p.sex = q.text(4);
    p.sensitive = q.integer(5) != 0;
    p.selectable = q.integer(6) != 0;
    return p;
}

// The set is filled by the LOGSEC action of qeldPatient and lives with the session, so after
// reconnecting a workstation must log its access again before it can work on a sensitive patient's
// reviews.
std::string Session::reviewAccess(const PatientRow& p) {
    if (p.sensitive && !m_loggedSensitive.count(p.dfn))
        return "Access to this sensitive record has not been logged.";
    return {};
}

// Works as findPatient does. The row carries the patient's number, which callers use to run the
// sensitive-record check on the review's own patient rather than on one named by the workstation.
std::optional<Session::ReviewRow> Session::findReview(const std::string& ienText,
                                                      std::string* why) {
    const auto ien = ParseInt(ienText);
    if (!ien || *ien <= 0) {
        *why = "Invalid review record number.";
        return std::nullopt;
    }
    auto q = m_db.query(
        "SELECT ien, dfn, created_by, type, status, created_at FROM reviews WHERE ien = ?1");
    if (!q.bind(1, *ien).step()) {
        *why = "Review record not found.";
        return std::nullopt;
    }
    // The values fill ReviewRow by position, so the SELECT's columns and the struct's fields must
    // stay in the same order.
    return ReviewRow{q.integer(0), q.integer(1), q.integer(2), q.text(3), q.text(4), q.text(5)};
}

// A completed review passes for every user, because the callers guard that state themselves:
// storeSectionText refuses it beforehand, and setRecordStatus refuses to move it out of "C"
// afterwards.
std::string Session::writeAccess(const ReviewRow& r) const {
    if (r.status == "C" || m_settings.sharedReviews || r.createdBy == m_duz) return {};
    return "This review was started by another user; only that user may change it.";
}

Session::Answer Session::guiParameter(const Params& p) {
    if (ParamText(p, 0) != "GETPAR") return Refuse("Unknown action.");
    if (ParamText(p, 1) != "SYS") return Refuse("Unknown entity.");
    if (ParamText(p, 2) != "QELD GUI VERSION") return Refuse("Unknown parameter.");
    auto q = m_db.query("SELECT 1 FROM client_versions WHERE version = ?1");
    // An unlisted version is answered "N", not refused, so the workstation can tell it from a
    // malformed request. The version is put in capitals before the comparison.
    return Text({q.bind(1, Upper(ParamText(p, 3))).step() ? "Y" : "N"});
}

Session::Answer Session::qeldUser(const Params& p) {
    const std::string action = ParamText(p, 0);
    if (action == "SIGNON") {
        const std::string division = currentDivision();
        std::string divisionName;
        {
            auto q = m_db.query("SELECT name FROM divisions WHERE identifier = ?1");
            // A division without a row leaves the name empty; sign-on still goes on and the
            // identifier is sent as it is.
            if (q.bind(1, division).step()) divisionName = q.text(0);
        }
        auto q = m_db.query("SELECT name, initials, title, service FROM users WHERE duz = ?1");
        if (!q.bind(1, m_duz).step()) return Refuse("User not found.");
        // The workstation reads these by line position: user number, name, initials, title,
        // service, division name, division identifier.
        return Text({std::to_string(m_duz), q.text(0), q.text(1), q.text(2), q.text(3),
                     divisionName, division});
    }
    if (action == "ELECSIG") {
        std::string hash;
        bool has = false;
        {
            auto q = m_db.query("SELECT esig_hash FROM users WHERE duz = ?1");
            // A missing user row and a NULL hash both count as no signature on file, kept apart
            // from a wrong signature in the answer.
            if (q.bind(1, m_duz).step() && !q.isNull(0)) {
                has = true;
                hash = q.text(0);
            }
        }
        if (!has) return Text({"-1^Electronic Signature Not Found."});
        bool matches = false;
        // The job writes to locals by reference, which holds only because onHashingThread waits
        // for it to finish. A full queue is answered with the busy text, so it cannot be mistaken
        // for a wrong signature, which answers "0^".
        if (!onHashingThread([&] { matches = CodeMatches(ParamText(p, 2), hash); }))
            return Refuse(kBusyText);
        if (matches) return Text({"1^Electronic Signature Verified."});
        return Text({"0^Electronic Signature Incorrect."});
    }
    return Refuse("Unknown action.");
}

Session::Answer Session::patientPage(const Params& p) {
    const std::string start = Upper(ParamText(p, 0));
    const std::string dirText = ParamText(p, 1);
    // No direction means forward, and so does 0; a text that is not a number is refused rather
    // than taken as a default.
    const auto dir = dirText.empty() ? std::optional<int64_t>(1) : ParseInt(dirText);
    if (!dir) return Refuse("Direction must be a whole number.");
    const bool forward = *dir >= 0;

    struct Row {
        int64_t dfn;
        std::string name, dob;
        bool sensitive;
    };
    std::vector<Row> rows;
    auto collect = [&](Query& q) {
        while (q.step()) rows.push_back({q.integer(0), q.text(1), q.text(2), q.integer(3) != 0});
    };
    // A page is 44 names in index order, then the rest of the last name's group, so that
    // the next page, which starts after that name, loses no patient of the same name.
    if (forward) {
        // The start name itself is excluded, so a workstation passes the last name it has to get
        // the next page. An empty start sorts before every non-empty name and gives the first
        // page.
        auto q = m_db.query(
            "SELECT dfn, name, dob, sensitive FROM patients WHERE name > ?1 "
            "ORDER BY name, dfn LIMIT ?2");
        q.bind(1, start).bind(2, kPageSize);
        collect(q);
    } else if (start.empty()) {
        // Going backward from nowhere gives the end of the list. It needs its own query because no
        // name is less than an empty start.
        auto q = m_db.query(
            "SELECT dfn, name, dob, sensitive FROM patients ORDER BY name DESC, dfn DESC LIMIT ?1");
        q.bind(1, kPageSize);
        collect(q);
    } else {
        // Descending order makes LIMIT keep the names nearest to the start; ascending order would
        // keep the first names of the whole list.
        auto q = m_db.query(
            "SELECT dfn, name, dob, sensitive FROM patients WHERE name < ?1 "
            "ORDER BY name DESC, dfn DESC LIMIT ?2");
        q.bind(1, start).bind(2, kPageSize);
        collect(q);
    }
    if (!rows.empty()) {
        // A copy, not a reference: collect adds to rows and may move its elements.
        const Row last = rows.back();
        // If the 44th row is patient 12 and patients 15 and 19 have the same name, going forward
        // adds those two and the page has 46 rows. Backward, the group is met from its highest
        // number down, so the remainder is the lower numbers.
        auto q = forward ? m_db.query(
                               "SELECT dfn, name, dob, sensitive FROM patients "
                               "WHERE name = ?1 AND dfn > ?2 ORDER BY dfn")
                         : m_db.query(
                               "SELECT dfn, name, dob, sensitive FROM patients "
                               "WHERE name = ?1 AND dfn < ?2 ORDER BY dfn DESC");
        q.bind(1, last.name).bind(2, last.dfn);
        collect(q);
    }
    // Both directions answer in list order (ascending).
    if (!forward) std::reverse(rows.begin(), rows.end());
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const Row& r : rows)
        lines.push_back(std::to_string(r.dfn) + "^" + r.name + "^" +
                        (r.sensitive ? kSensitiveMask : r.dob));
    return Text(lines);
}

namespace {

// The rows of q, each one column holding its whole line (patients.match_line: DFN ^ name ^
// social security number ^ date of birth, a sensitive record's identifying pieces masked),
// joined straight into the answer's text (a look-up of a large file answers many).
Session::Answer MatchText(Query& q) {
    Session::Answer a;
    std::string& out = a.text;
    out.reserve(1024);  // a few dozen lines without growing
    while (q.step()) {
        if (!out.empty()) out += "\r\n";
        out += q.view(0);
    }
    // No match gives an empty text, not a refusal.
    return a;
}

}  // namespace

// Takes four digits for every first letter, or a letter and four digits for one exact key;
// lower-case letters are accepted.
Session::Answer Session::patientsByLast5(const Params& p) {
    const std::string text = Upper(ParamText(p, 0));
    // The digit test comes before std::stoll, which throws on a text that does not start with a
    // number.
    if (text.size() == 4 && AllDigits(text)) {
        // Every first character: the keys of these four digits, in name order.
        const int64_t last4 = std::stoll(text);
        auto q = m_db.query(
            "SELECT match_line FROM patients WHERE last5_key >= ?1 AND last5_key < ?2 "
            "ORDER BY last5_key, name, dfn LIMIT ?3");
        // The upper bound is the first key of the next four digits and is itself excluded: "0001"
        // asks from Last5Key(1, 0) up to but not including Last5Key(2, 0). This needs the keys of
        // the same four digits to lie together, in the order of their digits.
        q.bind(1, Last5Key(last4, 0)).bind(2, Last5Key(last4 + 1, 0)).bind(3, kMaxMatches);
        return MatchText(q);
    }
    // The length is tested first, so text[0] and the four digits after it exist when they are
    // read.
    if (text.size() == 5 && text[0] >= 'A' && text[0] <= 'Z' && AllDigits(text.substr(1))) {
        auto q = m_db.query(
            "SELECT match_line FROM patients WHERE last5_key = ?1 ORDER BY name, dfn LIMIT ?2");
        q.bind(1, Last5Key(std::stoll(text.substr(1)), text[0])).bind(2, kMaxMatches);
        return MatchText(q);
    }
    return Refuse("Enter the last four digits, or a letter and the last four digits.");
}

Session::Answer Session::patientsByFullSsn(const Params& p) {
    std::string text = Upper(ParamText(p, 0));
    // Dashes are dropped wherever they stand, so "666-01-0001" is looked up as "666010001".
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    // The "P" stays in the text and the comparison is exact: nine digits alone do not find a
    // number stored with its "P".
    const bool ok = (text.size() == 9 && AllDigits(text)) ||
                    (text.size() == 10 && text[9] == 'P' && AllDigits(text.substr(0, 9)));
    if (!ok) return Refuse("Enter nine digits, optionally followed by P.");
    auto q = m_db.query("SELECT match_line FROM patients WHERE ssn = ?1");
    q.bind(1, text);
    return MatchText(q);
}

Session::Answer Session::patientCore(const Params& p) {
    std::string why;
    const auto pt = findPatient(ParamText(p, 0), &why);
    if (!pt) return Refuse(why);
    // DFN ^ sex ^ date of birth ^ age ^ name ^ (unused) ^ social security number
    return Text({std::to_string(pt->dfn) + "^" + pt->sex + "^" + pt->dob + "^" +
                 std::to_string(AgeFrom(pt->dob)) + "^" + pt->name + "^^" + FormatSsn(pt->ssn)});
}

Session::Answer Session::patientOutcomes(const Params& p) {
    std::string why;
    const auto pt = findPatient(ParamText(p, 0), &why);
    if (!pt) return Refuse(why);
    // Needs the patient row for its sensitive flag, so it follows findPatient.
    why = reviewAccess(*pt);
    if (!why.empty()) return Refuse(why);
    std::vector<std::string> lines;
    auto q = m_db.query(
        "SELECT r.ien, r.type, r.status, r.created_at, "
        "  (SELECT group_concat(section) FROM review_sections s WHERE s.ien = r.ien) "
        "FROM reviews r WHERE r.dfn = ?1 ORDER BY r.ien");
    q.bind(1, pt->dfn);
    while (q.step()) {
        // Commas around the whole list let each section be searched for as ",3,", the first and
        // last included. The order in which group_concat joins them does not matter.
        const std::string done = "," + q.text(4) + ",";
        // 1 ^ record ^ sort date ^ date@time ^ status ^ type, then for sections 1 to 6
        // the section number and its stored flag.
        std::string line = "1^" + std::to_string(q.integer(0)) + "^" + SortDate(q.text(3)) + "^" +
                           ShownDate(q.text(3)) + "^" + q.text(2) + "^" + q.text(1);
        // With sections 1 and 3 stored this adds "^1^1^2^0^3^1^4^0^5^0^6^0"; all six pairs are
        // sent for both review types, so the pieces keep their places.
        for (int s = 1; s <= 6; ++s) {
            const bool stored = done.find("," + std::to_string(s) + ",") != std::string::npos;
            line += "^" + std::to_string(s) + "^" + (stored ? "1" : "0");
        }
        lines.push_back(line);
    }
    // A patient without reviews gets a line starting with 0 where a review line starts with 1, so
    // an empty history differs from a refusal.
    if (lines.empty()) return Text({"0^0"});
    return Text(lines);
}

Session::Answer Session::qeldPatient(const Params& p) {
    const std::string action = ParamText(p, 0);
    if (action != "SELECT" && action != "LOGSEC") return Refuse("Unknown action.");
    std::string why;
    const auto pt = findPatient(ParamText(p, 1), &why);
    if (!pt) return Refuse(why);
    if (action == "LOGSEC") {
        {
            Store::Transaction tx(m_db);
            // The source is the workstation's third parameter, cut to its first 200 bytes; the
            // user number comes from the session.
            m_db.query("INSERT INTO access_log(at, duz, dfn, source) VALUES(?1, ?2, ?3, ?4)")
                .bind(1, Now("%Y-%m-%d %H:%M:%S"))
                .bind(2, m_duz)
                .bind(3, pt->dfn)
                .bind(4, ParamText(p, 2).substr(0, 200))
                .run();
            tx.commit();
        }
        // Comes after the commit, so an exception while writing the log row skips it and the
        // record stays closed to reviewAccess.
        m_loggedSensitive.insert(pt->dfn);
        LogLine("[" + m_peer + "] user " + std::to_string(m_duz) + " logged access to patient " +
                std::to_string(pt->dfn));
        return Text({"1"});
    }
    // An added piece after the value, not a replacement for it; it is empty for other patients, so
    // the lines keep the same number of pieces.
    const char* mask = pt->sensitive ? kSensitiveMask : "";
    std::vector<std::string> lines = {
        "$$PTID^NAME^" + pt->name + "^",
        "$$PTID^SOCIAL SECURITY NUMBER^" + FormatSsn(pt->ssn) + "^" + mask,
        "$$PTID^DATE OF BIRTH^" + pt->dob + "^" + mask,
        "$$PTID^SEX^" + std::string(pt->sex == "F" ? "FEMALE" : "MALE") + "^",
    };
    auto q = m_db.query("SELECT kind, header, body FROM notifications WHERE dfn = ?1 ORDER BY id");
    q.bind(1, pt->dfn);
    while (q.step()) {
        // Each notification is framed by this header and "$$MSGEND", with its body as plain lines
        // between them.
        lines.push_back("$$MSGHDR^" + std::to_string(q.integer(0)) + "^" + q.text(1));
        const std::string body = q.text(2);
        size_t start = 0;
        // The equal case matters: an empty body gives one empty line, and "a\n" gives "a" and then
        // an empty line.
        while (start <= body.size()) {
            const size_t nl = body.find('\n', start);
            // Without a further newline nl is npos, and the huge count that results is cut by
            // substr to the rest of the body.
            lines.push_back(body.substr(start, nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        lines.push_back("$$MSGEND");
    }
    return Text(lines);
}

Session::Answer Session::createOutcome(const Params& p) {
    std::string why;
    const auto pt = findPatient(ParamText(p, 0), &why);
    if (!pt) return Refuse(why);
    // Such a patient can still be looked up; just the start of a new review is refused.
    if (!pt->selectable) return Refuse("This patient record cannot be selected.");
    why = reviewAccess(*pt);
    if (!why.empty()) return Refuse(why);
    const std::string status = ParamText(p, 1), type = ParamText(p, 2);
    // "C" cannot be a starting status, because completing requires stored sections and a new
    // review has none.
    if (status != "I" && status != "P") return Refuse("A new review starts with status I or P.");
    if (type != "R" && type != "A") return Refuse("Review type must be R or A.");
    m_db.query(
            "INSERT INTO reviews(dfn, type, status, created_at, created_by) "
            "VALUES(?1, ?2, ?3, ?4, ?5)")
        .bind(1, pt->dfn)
        .bind(2, type)
        .bind(3, status)
        .bind(4, Now("%Y-%m-%d %H:%M:%S"))
        .bind(5, m_duz)
        .run();
    // The number must be read before anything else is inserted through m_db; the workstation names
    // the review by it in later calls.
    return Text({"1^" + std::to_string(m_db.lastInsertId())});
}

Session::Answer Session::storeSectionText(const Params& p) {
    const auto section = ParseInt(ParamText(p, 0));
    if (!section || *section < 1 || *section > 6) return Refuse("Section must be 1 to 6.");
    std::string why;
    const auto review = findReview(ParamText(p, 1), &why);
    if (!review) return Refuse(why);
    // The patient is loaded for the sensitive-record check, through the same text interface the
    // workstation's numbers use.
    const auto pt = findPatient(std::to_string(review->dfn), &why);
    if (!pt) return Refuse(why);
    why = reviewAccess(*pt);
    if (!why.empty()) return Refuse(why);
    // Has to stand by itself, since writeAccess lets completed reviews through.
    if (review->status == "C") return Refuse("The review is complete; its text cannot be changed.");
    why = writeAccess(*review);
    if (!why.empty()) return Refuse(why);
    // Agrees with setRecordStatus, which asks for section 1 alone before completing this type.
    if (review->type == "R" && *section != 1)
        return Refuse("A Pre/Post review has only section 1.");
    const kmq::DecodedParam* list = ListParam(p);
    // A section cannot be stored without lines; an intentionally blank one is sent as a single
    // line holding byte 1.
    if (!list || list->list.empty()) return Refuse("No text lines were sent.");
    if (list->list.size() > kMaxBlockLines) return Refuse("Too many text lines.");
    std::vector<std::string> lines;
    size_t bytes = 0;
    why = ListLines(*list, lines, &bytes);
    if (!why.empty()) return Refuse(why);
    // Tighter than the 64 KB ListLines allows for any list: 40 KB of text passes there and is
    // refused here. Nothing has been written yet at this point.
    if (bytes > kMaxSectionBytes)
        return Refuse("The section text is longer than " + std::to_string(kMaxSectionBytes / 1024) +
                      " KB; it was not stored.");

    // The whole block or nothing: the old block, the flag and the new lines change in one
    // transaction.
    Store::Transaction tx(m_db);
    m_db.query("DELETE FROM section_lines WHERE ien = ?1 AND section = ?2")
        .bind(1, review->ien)
        .bind(2, *section)
        .run();
    // Storing again records the latest time and user. OR REPLACE does so only where a unique key
    // covers the record and section; otherwise it would add a second row.
    m_db.query(
            "INSERT OR REPLACE INTO review_sections(ien, section, stored_at, stored_by) "
            "VALUES(?1, ?2, ?3, ?4)")
        .bind(1, review->ien)
        .bind(2, *section)
        .bind(3, Now("%Y-%m-%d %H:%M:%S"))
        .bind(4, m_duz)
        .run();
    auto ins =
        m_db.query("INSERT INTO section_lines(ien, section, line_no, text) VALUES(?1, ?2, ?3, ?4)");
    // Line numbers start at 1 and carry the order of the text, which outcomeText reads back by
    // sorting on them.
    for (size_t i = 0; i < lines.size(); ++i)
        ins.bind(1, review->ien).bind(2, *section).bind(3, int64_t(i + 1)).bind(4, lines[i]).run();
    tx.commit();
    return Text({"1^Section " + std::to_string(*section) + " stored."});
}

Session::Answer Session::setRecordStatus(const Params& p) {
    std::string why;
    const auto review = findReview(ParamText(p, 0), &why);
    if (!review) return Refuse(why);
    const auto pt = findPatient(std::to_string(review->dfn), &why);
    if (!pt) return Refuse(why);
    why = reviewAccess(*pt);
    if (!why.empty()) return Refuse(why);
    // The user's right to the review is settled before the requested status is looked at.
    why = writeAccess(*review);
    if (!why.empty()) return Refuse(why);
    const std::string status = ParamText(p, 1);
    if (status != "C" && status != "I" && status != "P") return Refuse("Status must be C, I or P.");
    // Sending "C" for a completed review is accepted and writes the same status again, so a
    // repeated request does no harm.
    if (review->status == "C" && status != "C")
        return Refuse("The review is complete and cannot be reopened.");
    if (status == "C") {
        // A review is complete only with all its blocks: Pre/Post section 1, Annual 1 to 6.
        const int needed = review->type == "R" ? 1 : 6;
        std::string missing;
        // One statement serves every section, rebound on each turn of the loop.
        auto q = m_db.query("SELECT 1 FROM review_sections WHERE ien = ?1 AND section = ?2");
        for (int s = 1; s <= needed; ++s) {
            const bool stored = q.bind(1, review->ien).bind(2, s).step();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the result is saved first and the reset follows at once.
            q.reset();
            // An Annual review with sections 1, 2 and 4 stored is answered with "3, 5, 6".
            if (!stored) missing += (missing.empty() ? "" : ", ") + std::to_string(s);
        }
        if (!missing.empty()) return Refuse("Sections not stored yet: " + missing + ".");
    }
    {
        Store::Transaction tx(m_db);
        m_db.query("UPDATE reviews SET status = ?1 WHERE ien = ?2")
            .bind(1, status)
            .bind(2, review->ien)
            .run();
        tx.commit();
    }
    return Text({"1"});
}

Session::Answer Session::qeldMessage(const Params& p) {
    const std::string step = ParamText(p, 0);
    if (step == "CREATE") {
        // CREATE drops an unfinished draft without sending it. The number given counts this
        // session's drafts and is not the outbox number that EXECUTE returns.
        m_draft = MailDraft{};
        m_draft->number = ++m_draftCounter;
        return Text({"1^" + std::to_string(m_draft->number)});
    }
    if (step != "SUBJECT" && step != "APPEND" && step != "SENDTO" && step != "EXECUTE")
        return Refuse("Unknown action.");
    // The remaining steps may come in any order and be repeated, but all need a draft, and a
    // completed EXECUTE takes it away.
    if (!m_draft) return Refuse("No message has been created.");
    if (step == "SUBJECT") {
        std::string subject = ParamText(p, 1);
        // CleanLine turns a lone byte 1 into an empty text, so the empty test must follow it.
        if (!CleanLine(subject) || subject.empty()) return Refuse("Invalid subject.");
        m_draft->subject = subject.substr(0, 200);
        return Text({"1"});
    }
    if (step == "APPEND") {
        const kmq::DecodedParam* list = ListParam(p);
        if (!list) return Refuse("No text lines were sent.");
        std::vector<std::string> lines;
        size_t bytes = 0;
        // The lines go into a local vector first, so a bad line in the list leaves the draft as it
        // was.
        const std::string why = ListLines(*list, lines, &bytes);
        if (!why.empty()) return Refuse(why);
        // Counts what the draft holds together with what this call adds. A draft of 1000 KB
        // refuses 30 KB more, keeps what it has, and can still take 20 KB.
        if (m_draft->lines.size() + lines.size() > 10 * kMaxBlockLines ||
            m_draft->bytes + bytes > kMaxDraftBytes)
            return Refuse("The message is longer than " + std::to_string(kMaxDraftBytes / 1024) +
                          " KB; the lines were not added.");
        m_draft->bytes += bytes;
        m_draft->lines.insert(m_draft->lines.end(), lines.begin(), lines.end());
        return Text({"1"});
    }
    if (step == "SENDTO") {
        const std::string to = ParamText(p, 1);
        const size_t at = to.find('@');
        // Exactly one "@" with something on both sides: "a@b" passes, while "@b", "a@" and "a@b@c"
        // do not. Spaces, control characters and bytes above 126 are refused; this keeps out the
        // newline, which separates the recipients in the outbox row.
        const bool ok =
            to.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < to.size() &&
            to.find('@', at + 1) == std::string::npos &&
            std::all_of(to.begin(), to.end(), [](char c) { return c > 32 && c < 127 && c != '^'; });
        if (!ok) return Refuse("Invalid recipient address.");
        // An address given twice is kept twice and counts twice toward the twenty.
        if (m_draft->recipients.size() >= 20) return Refuse("Too many recipients.");
        m_draft->recipients.push_back(to);
        return Text({"1"});
    }
    // EXECUTE: the whole message goes into the outbox at once.
    if (m_draft->recipients.empty()) return Refuse("The message has no recipient.");
    std::string recipients;
    for (const auto& r : m_draft->recipients) recipients += (recipients.empty() ? "" : "\n") + r;
    // The message row and its lines are committed together, so the outbox does not show a message
    // with part of its text.
    Store::Transaction tx(m_db);
    m_db.query(
            "INSERT INTO mail_outbox(queued_at, sender_duz, subject, recipients) "
            "VALUES(?1, ?2, ?3, ?4)")
        .bind(1, Now("%Y-%m-%d %H:%M:%S"))
        .bind(2, m_duz)
        .bind(3, m_draft->subject)
        .bind(4, recipients)
        .run();
    // Read before the lines are inserted, since each of those inserts can change the last inserted
    // number.
    const int64_t id = m_db.lastInsertId();
    auto ins = m_db.query("INSERT INTO mail_lines(message_id, line_no, text) VALUES(?1, ?2, ?3)");
    for (size_t i = 0; i < m_draft->lines.size(); ++i)
        ins.bind(1, id).bind(2, int64_t(i + 1)).bind(3, m_draft->lines[i]).run();
    tx.commit();
    // Dropped after the commit: if the database fails, the draft is still there and EXECUTE can be
    // sent again.
    m_draft.reset();
    LogLine("[" + m_peer + "] mail message " + std::to_string(id) + " queued");
    return Text({"1^" + std::to_string(id)});
}

// Reading asks for the logged access to a sensitive patient but not for writeAccess, so a user may
// read reviews that another user started.
Session::Answer Session::outcomeText(const Params& p) {
    const auto section = ParseInt(ParamText(p, 0));
    if (!section || *section < 1 || *section > 6) return Refuse("Section must be 1 to 6.");
    std::string why;
    const auto review = findReview(ParamText(p, 1), &why);
    if (!review) return Refuse(why);
    const auto pt = findPatient(std::to_string(review->dfn), &why);
    if (!pt) return Refuse(why);
    why = reviewAccess(*pt);
    if (!why.empty()) return Refuse(why);
    // Every line ends with CR LF, so that a block ending in empty lines keeps them.
    std::string text;
    auto q = m_db.query(
        "SELECT text FROM section_lines WHERE ien = ?1 AND section = ?2 ORDER BY line_no");
    q.bind(1, review->ien).bind(2, *section);
    while (q.step()) text += q.text(0) + "\r\n";
    // The lines "a" and "" give "a", CR LF, CR LF, where JoinLines would end after one CR LF. A
    // section with nothing stored gives an empty text.
    return {text, {}};
}

}  // namespace devserver
