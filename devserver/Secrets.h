#pragma once
// Hashing of access codes, verify codes and electronic signatures with libcrypt (yescrypt,
// "$y$"), constant-time comparison, and the verify-code rule. Plain codes live only in
// local variables of the caller; nothing here logs or keeps them.

#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// A fresh random yescrypt setting ("$y$..."). Throws std::runtime_error when the system
// has no yescrypt.
std::string NewHashSetting();

// crypt(code, setting); setting may be a full stored hash. Empty on failure.
std::string HashCode(std::string_view code, const std::string& setting);
// A new salted hash of code.
std::string HashNew(std::string_view code);

// True when code hashes to storedHash. Compares in constant time; a malformed stored hash
// is a mismatch.
bool CodeMatches(std::string_view code, const std::string& storedHash);

bool ConstantTimeEquals(std::string_view a, std::string_view b);

// The server's rule for verify codes, as "ZPS AV HELP" shows it.
extern const char kVerifyCodeRule[];
// True when code satisfies kVerifyCodeRule: 8 to 20 characters from "!" to "~" except "^",
// with at least one letter, one digit and one punctuation character.
bool VerifyCodeMeetsRule(std::string_view code);

}  // namespace devserver
