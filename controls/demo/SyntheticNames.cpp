/*
 * Builds a sorted table of "surname,first" names and answers paged requests from it. The
 * constructor sorts both inputs and writes their combinations into one long text with a start
 * offset for each; afterwards the other methods only read. LowerBound depends on that order for
 * its binary search, Fetch uses it to find where a batch begins, and Record turns each index into
 * a reply line.
 */
#include "controls/demo/SyntheticNames.h"

#include <algorithm>

namespace kmq::lx {

namespace {

// Surnames are a 3-letter start, a 2-letter middle and an ending; the fixed lengths of the
// first two parts keep every surname distinct.
std::vector<std::string> MakeSurnames() {
    static const char* starts[] = {
        "ABE", "ADL", "ALB", "AND", "BAR", "BEL", "BRO", "CAR", "CHA", "COL", "DAV", "DEN", "DUN",
        "ELL", "EVA", "FER", "FOS", "GAR", "GRE", "HAR", "HOL", "JAC", "JOH", "KEL", "KIN", "LAN",
        "LEW", "MAR", "MIL", "MOR", "NEL", "OSB", "PAR", "PET", "RAM", "ROB", "SMI", "STE", "TAY",
        "THO", "VAN", "WAL", "WIL", "YOR", "ZIM", "QUI", "UPT", "IVE", "OAK", "NOR"};
    static const char* middles[] = {"AN", "ER", "IN", "OL", "TH", "US", "EL", "AR", "OM", "IS",
                                    "ON", "EN", "ID", "AL", "OR", "UL", "ES", "IT", "AD", "EV"};
    static const char* ends[] = {"",     "S",    "SON", "LEY", "MAN",  "TON",  "ER",  "ETT", "INS",
                                 "ELL",  "AM",   "BY",  "DEN", "FORD", "GAN",  "HAM", "IES", "KIN",
                                 "LAND", "MORE", "NEY", "OTT", "WAY",  "WOOD", "Y"};
    std::vector<std::string> out;
    for (const char* s : starts)
        for (const char* m : middles)
            for (const char* e : ends) out.push_back(std::string(s) + m + e);
    return out;
}

// The list need not be in order, as ARTHUR after ZOE shows; the constructor sorts it.
std::vector<std::string> MakeFirstNames() {
    return {"ALICE", "ANNA",   "BRIAN",  "CARL",   "CAROL", "DAVID",  "DIANA",  "EDWARD",
            "ELLEN", "FRANK",  "GRACE",  "HELEN",  "HENRY", "IRIS",   "JAMES",  "JANE",
            "JOHN",  "KAREN",  "LARRY",  "LINDA",  "MARIA", "MARK",   "NANCY",  "OSCAR",
            "PAUL",  "RITA",   "ROBERT", "RUTH",   "SAM",   "SARAH",  "THOMAS", "ULLA",
            "VERA",  "WALTER", "XAVIER", "YVONNE", "ZOE",   "ARTHUR", "BETTY",  "CHARLES"};
}

}  // namespace

// The function-local static is built once, on the first call, and lives until the program ends, so
// callers may keep the reference.
const SyntheticNames& SyntheticNames::Million() {
    // 50 x 20 x 25 surnames x 40 first names = 1,000,000 distinct names.
    static const SyntheticNames names(MakeSurnames(), MakeFirstNames());
    return names;
}

SyntheticNames::SyntheticNames(const std::vector<std::string>& surnamesIn,
                               const std::vector<std::string>& firstNamesIn) {
    std::vector<std::string> surnames = surnamesIn;
    std::vector<std::string> first = firstNamesIn;
    std::sort(surnames.begin(), surnames.end());
    // unique removes only neighbouring duplicates, so it has to follow the sort. A repeated name
    // would otherwise appear twice in the table.
    surnames.erase(std::unique(surnames.begin(), surnames.end()), surnames.end());
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    // "," sorts below every letter, so surname-major order is the byte order of the names.
    m_offsets.reserve(surnames.size() * first.size());
    for (const auto& s : surnames) {
        for (const auto& f : first) {
            // The offset is the text length before the name is appended. Offsets are 32 bits wide,
            // so all names together must stay below 4 GiB.
            m_offsets.push_back(static_cast<uint32_t>(m_text.size()));
            m_text += s;
            m_text += ',';
            m_text += f;
        }
    }
}

// Names are stored without a terminator, so each ends where the next begins and the last ends with
// the text. i must be below size(), and the view is valid only as long as this object.
std::string_view SyntheticNames::Name(size_t i) const {
    const size_t begin = m_offsets[i];
    const size_t end = i + 1 < m_offsets.size() ? m_offsets[i + 1] : m_text.size();
    return std::string_view(m_text).substr(begin, end - begin);
}

std::string SyntheticNames::Record(size_t i) const {
    // The number is derived from the index, so a record is the same on every request. Index 2
    // gives 15838 % 10000 = 5838, and index 0 is padded from "0" to "0000".
    std::string last4 = std::to_string((i * 7919) % 10000);
    last4.insert(0, 4 - last4.size(), '0');
    std::string r = std::to_string(i + 1);
    r += '^';
    r += Name(i);
    r += "^x";
    r += last4;
    return r;
}

size_t SyntheticNames::LowerBound(std::string_view s) const {
    // The answer stays within lo..hi while the range halves, at most 20 rounds for a million
    // names. If every name is less than s, the result is size(), which is not a valid index.
    size_t lo = 0, hi = size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (Name(mid) < s)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::vector<std::string> SyntheticNames::Fetch(std::string_view startFrom, int direction,
                                               size_t batch) const {
    std::string key(startFrom);
    // Stored names are compared byte by byte, so a lower-case key would sort after all the
    // upper-case ones.
    for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    std::vector<std::string> out;
    if (direction >= 0) {
        // First name strictly greater than the key.
        size_t i = LowerBound(key);
        while (i < size() && Name(i) == key) ++i;
        for (; i < size() && out.size() < batch; ++i) out.push_back(Record(i));
    } else {
        // LowerBound of an empty key is 0 and would yield nothing, so an empty start counts from
        // the end instead. The index found is not less than the key; stepping down before reading
        // leaves it out.
        size_t i = key.empty() ? size() : LowerBound(key);
        while (i > 0 && out.size() < batch) out.push_back(Record(--i));
    }
    return out;
}

}  // namespace kmq::lx
