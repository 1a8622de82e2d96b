#pragma once
// The 20-row substitution cipher shared with the server. Codes, context names and masked
// identities travel enciphered: first and last characters name the two rows used.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kmq {

constexpr int kCipherRowCount = 20;
constexpr int kCipherRowLength = 94;
using CipherRows = std::array<std::string, kCipherRowCount>;

// The rows compiled into the program (broker/cipher_rows.txt).
const CipherRows& DefaultCipherRows();

// The rows in use by this process: the default until SetCipherRows replaces them.
const CipherRows& ActiveCipherRows();
void SetCipherRows(const CipherRows& rows);

// Parses a cipher file: 20 lines of 94 characters, every row an arrangement of the same 94
// distinct printable characters. On a malformed file returns nothing and sets *error.
std::optional<CipherRows> ParseCipherRows(std::string_view fileText, std::string* error);
std::optional<CipherRows> LoadCipherFile(const std::string& path, std::string* error);

// Each character found in row `from` is replaced by the one at the same place in row `to`.
std::string SubstituteChars(std::string_view text, int from, int to,
                            const CipherRows& rows = ActiveCipherRows());

// chr(a+32) + SubstituteChars(text, a, b) + chr(b+32), with two different rows a and b drawn
// from a generator seeded once per thread.
std::string Encrypt(std::string_view text, const CipherRows& rows = ActiveCipherRows());

// The server's side: undoes Encrypt. Returns nothing when the marker characters do not name
// two valid rows.
std::optional<std::string> Decrypt(std::string_view text,
                                   const CipherRows& rows = ActiveCipherRows());

}  // namespace kmq
