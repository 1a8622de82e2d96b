/*
 * Enciphers text by swapping characters between two rows of a table, and holds the table this
 * process uses. The built-in table and cipher files go through the same parser, whose checks make
 * every substitution reversible. A table set at run time takes the place of the built-in one, and
 * a mutex guards the pointer to it. Encrypt writes the row numbers into its result, so Decrypt
 * needs only the same table.
 */
#include "broker/Hash.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace kmq {

// A const object at namespace scope is private to its source file unless declared extern. The
// array's length is unknown here, hence the separate size.
extern const unsigned char kDefaultCipherFile[];
extern const unsigned long kDefaultCipherFileSize;

namespace {

std::mutex g_rowsMutex;
CipherRows* g_activeRows = nullptr;

}  // namespace

const CipherRows& DefaultCipherRows() {
    // Parsed once, on first use, even when several threads arrive together. If the parse throws,
    // the next call tries again.
    static const CipherRows rows = [] {
        std::string error;
        auto parsed =
            ParseCipherRows(std::string_view(reinterpret_cast<const char*>(kDefaultCipherFile),
                                             kDefaultCipherFileSize),
                            &error);
        if (!parsed) throw std::logic_error("built-in cipher rows are malformed: " + error);
        return *parsed;
    }();
    return rows;
}

const CipherRows& ActiveCipherRows() {
    // DefaultCipherRows may run while this lock is held, so it must not take g_rowsMutex itself.
    std::lock_guard lock(g_rowsMutex);
    return g_activeRows ? *g_activeRows : DefaultCipherRows();
}

// Copies the rows without checking them. They need the properties ParseCipherRows enforces, since
// SubstituteChars uses a position found in one row as an index into another.
void SetCipherRows(const CipherRows& rows) {
    std::lock_guard lock(g_rowsMutex);
    // Replaced tables are kept alive: callers may hold a reference from ActiveCipherRows().
    g_activeRows = new CipherRows(rows);
}

std::optional<CipherRows> ParseCipherRows(std::string_view text, std::string* error) {
    CipherRows rows;
    int n = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Allows one blank line at the end of the text. A blank line elsewhere fails the length
        // check, or the row count if 20 rows are already read.
        if (line.empty() && text.empty()) break;
        if (n == kCipherRowCount) {
            if (error) *error = "more than 20 rows";
            return std::nullopt;
        }
        if (line.size() != kCipherRowLength) {
            if (error)
                *error = "row " + std::to_string(n + 1) + " has " + std::to_string(line.size()) +
                         " characters, not 94";
            return std::nullopt;
        }
        // The range 32 to 126 holds 95 characters and a row has 94 distinct ones, so each row
        // leaves out exactly one.
        bool seen[256] = {};
        for (unsigned char c : line) {
            if (c < 32 || c > 126 || seen[c]) {
                if (error)
                    *error = "row " + std::to_string(n + 1) +
                             " repeats a character or "
                             "holds one outside the printable range";
                return std::nullopt;
            }
            seen[c] = true;
        }
        rows[n++] = std::string(line);
    }
    if (n != kCipherRowCount) {
        if (error) *error = "expected 20 rows, found " + std::to_string(n);
        return std::nullopt;
    }
    // Equal sorted copies mean that each row is a rearrangement of row 1. Without this, a
    // character could have no way back from one row to another.
    for (int i = 1; i < kCipherRowCount; ++i) {
        std::string a = rows[0], b = rows[i];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) {
            if (error)
                *error = "row " + std::to_string(i + 1) + " uses other characters than row 1";
            return std::nullopt;
        }
    }
    return rows;
}

std::optional<CipherRows> LoadCipherFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ParseCipherRows(ss.str(), error);
}

// Both row numbers must be 0 to 19; they are not checked here. Each character is replaced once,
// and one that is not in the source row stays as it is.
std::string SubstituteChars(std::string_view text, int from, int to, const CipherRows& rows) {
    const std::string& src = rows[from];
    const std::string& dst = rows[to];
    std::string out(text);
    for (char& c : out) {
        const size_t p = src.find(c);
        if (p != std::string::npos) c = dst[p];
    }
    return out;
}

std::string Encrypt(std::string_view text, const CipherRows& rows) {
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, kCipherRowCount - 1);
    const int a = pick(gen);
    // Drawn again until it differs, because equal rows would leave the text unchanged and Decrypt
    // refuses them.
    int b = pick(gen);
    while (b == a) b = pick(gen);
    std::string out;
    out.reserve(text.size() + 2);
    // Rows 3 and 10 give the markers "#" (35) and "*" (42). Row 0 gives a space, so trimming the
    // result would destroy a marker.
    out.push_back(static_cast<char>(a + 32));
    out += SubstituteChars(text, a, b, rows);
    out.push_back(static_cast<char>(b + 32));
    return out;
}

std::optional<std::string> Decrypt(std::string_view text, const CipherRows& rows) {
    if (text.size() < 2) return std::nullopt;
    const int a = static_cast<unsigned char>(text.front()) - 32;
    const int b = static_cast<unsigned char>(text.back()) - 32;
    if (a < 0 || a >= kCipherRowCount || b < 0 || b >= kCipherRowCount || a == b)
        return std::nullopt;
    // The rows are passed in reverse order: for markers "#" and "*" the text goes from row 10 back
    // to row 3. Two markers alone give an empty text, which differs from the empty optional
    // returned on failure.
    return SubstituteChars(text.substr(1, text.size() - 2), b, a, rows);
}

}  // namespace kmq
