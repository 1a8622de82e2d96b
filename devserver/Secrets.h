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

// Where HashCode computes on the calling thread: here, unless a route is set (the server's
// hashing threads send their hashes to a helper process). A route that cannot compute
// answers nullopt, and HashCode returns empty (a mismatch); the route itself remembers the
// failure for its owner.
class HashRoute {
public:
    virtual std::optional<std::string> crypt(std::string_view code, const std::string& setting) = 0;

protected:
    ~HashRoute() = default;
};
void SetThreadHashRoute(HashRoute* route);  // nullptr: compute here
// A new salted hash of code.
std::string HashNew(std::string_view code);

// True when code hashes to storedHash. Compares in constant time; a malformed stored hash
// is a mismatch.
bool CodeMatches(std::string_view code, const std::string& storedHash);

bool ConstantTimeEquals(std::string_view a, std::string_view b);

// The database's key for finding a user by access code: 32 random bytes, kept as 64 hex
// digits in a file of its own (mode 0600) beside the database, so that a copy of the
// database alone lets nobody test access codes. Throws std::runtime_error when the file
// cannot be read or made, or holds anything but 64 hex digits.
std::string LoadKey(const std::string& path);
std::string CreateKey(const std::string& path);
// The look-up value of an (upper-cased) access code: HMAC-SHA-256 with the key, in hex.
std::string AccessKey(const std::string& key, std::string_view access);

// A warning text when the file exists and other accounts may read or write it (its mode
// has group or other bits); empty otherwise.
std::string WideModeWarning(const std::string& path);

// The server's rule for verify codes, as "ZPS AV HELP" shows it.
extern const char kVerifyCodeRule[];
// True when code satisfies kVerifyCodeRule: 8 to 20 characters from "!" to "~" except "^",
// with at least one letter, one digit and one punctuation character.
bool VerifyCodeMeetsRule(std::string_view code);

}  // namespace devserver
