/*
 * Hashes and compares sign-on codes through the system's crypt library, and manages the 32-byte
 * key that turns an access code into its look-up value. A stored hash serves as its own setting:
 * HashNew draws a fresh setting, while CodeMatches hashes the candidate with the stored hash and
 * compares the two. Hashing runs on the calling thread unless a route is set for it. A hash that
 * cannot be computed is an empty string, which matches nothing, whereas key problems throw.
 */
#include "devserver/Secrets.h"

#include <crypt.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace devserver {

const char kVerifyCodeRule[] =
    "Enter 8 to 20 characters: at least one letter, one digit and one punctuation "
    "character (such as ! # $ % * . @), no spaces and no \"^\".";

std::string NewHashSetting() {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // count 0: the library's default cost; random bytes from the system when rbytes is null.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        throw std::runtime_error("crypt_gensalt_rn(\"$y$\") failed: no yescrypt");
    return setting;
}

namespace {
// One pointer per thread, so a route set on one thread leaves the others hashing directly. It is
// not owned: the route must outlive its use here, and null restores direct hashing.
thread_local HashRoute* t_route = nullptr;
}

void SetThreadHashRoute(HashRoute* route) { t_route = route; }

std::string HashCode(std::string_view code, const std::string& setting) {
    // A route without a result gives the same empty string as a failed crypt call below.
    if (t_route) return t_route->crypt(code, setting).value_or(std::string());
    // crypt_data is large (tens of kilobytes): heap, not stack, and one per call so that
    // workstation threads never share it.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    // crypt_rn needs a zero-terminated string, which a string_view does not promise.
    const std::string phrase(code);
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    // The library reports failure by null or by a text starting with "*", which no valid hash
    // does.
    std::string result = out && out[0] != '*' ? std::string(out) : std::string();
    std::memset(data.get(), 0, sizeof(crypt_data));
    return result;
}

std::string HashNew(std::string_view code) { return HashCode(code, NewHashSetting()); }

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Length is not secret (hashes of one method have one length); the bytes are.
    if (a.size() != b.size()) return false;
    // Differences are gathered over all bytes without stopping early, so the time taken does not
    // tell where the first one is.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool CodeMatches(std::string_view code, const std::string& storedHash) {
    if (storedHash.empty()) return false;
    // The stored hash carries its method, cost and salt, so the same code gives the same text
    // again.
    const std::string h = HashCode(code, storedHash);
    return !h.empty() && ConstantTimeEquals(h, storedHash);
}

namespace {

constexpr size_t kKeyBytes = 32;

std::string Hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void KeyFailure(const std::string& path, const std::string& why) {
    throw std::runtime_error("key file " + path + ": " + why);
}

}  // namespace

std::string LoadKey(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) KeyFailure(path, std::strerror(errno));
    // Room for 64 digits, a newline and one byte more: a longer file fills the extra byte and
    // fails the length test instead of being cut down to a key that looks valid.
    char buf[2 * kKeyBytes + 2];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // A failed read counts as length 0 and is refused with the other wrong lengths.
    size_t len = n > 0 ? size_t(n) : 0;
    if (len > 0 && buf[len - 1] == '\n') --len;
    if (len != 2 * kKeyBytes) KeyFailure(path, "not 64 hex digits");
    std::string key(kKeyBytes, '\0');
    for (size_t i = 0; i < kKeyBytes; ++i) {
        const int hi = HexDigit(buf[2 * i]), lo = HexDigit(buf[2 * i + 1]);
        if (hi < 0 || lo < 0) KeyFailure(path, "not 64 hex digits");
        key[i] = char(hi * 16 + lo);
    }
    std::memset(buf, 0, sizeof buf);
    return key;
}

std::string CreateKey(const std::string& path) {
    unsigned char raw[kKeyBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) KeyFailure(path, "no random bytes");
    const std::string text = Hex(raw, sizeof raw) + "\n";
    // O_EXCL makes this fail when the file exists, so a key in use is never overwritten, and the
    // mode keeps other accounts out from the start.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) KeyFailure(path, std::strerror(errno));
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The key is returned only once it is on disk. A partial file is removed, or O_EXCL would
    // refuse the next try.
    if (!written || !synced) {
        ::unlink(path.c_str());
        KeyFailure(path, "could not be written");
    }
    std::string key(reinterpret_cast<const char*>(raw), sizeof raw);
    std::memset(raw, 0, sizeof raw);
    return key;
}

// The same key and code give the same 64 hex digits each time, which is what makes the result
// usable for look-up; under another key, values stored earlier are no longer found.
std::string AccessKey(const std::string& key, std::string_view access) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()),
              reinterpret_cast<const unsigned char*>(access.data()), access.size(), mac, &len))
        throw std::runtime_error("HMAC-SHA-256 failed");
    return Hex(mac, len);
}

std::string WideModeWarning(const std::string& path) {
    struct stat st {};
    // 077 selects the group and other bits: mode 0640 leaves 040 and warns, 0600 leaves 0. A file
    // that cannot be examined gives no warning.
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return "warning: " + path + " has mode " + mode +
           ": other accounts may read or change it; only the server's account should (chmod 600 " +
           path + ")";
}

bool VerifyCodeMeetsRule(std::string_view code) {
    if (code.size() < 8 || code.size() > 20) return false;
    bool letter = false, digit = false, punct = false;
    for (char c : code) {
        // The range from "!" to "~" leaves out the space, control characters and bytes beyond
        // ASCII, so whatever is neither letter nor digit below is punctuation. "abcdef1!" just
        // passes with 8 characters.
        if (c < '!' || c > '~' || c == '^') return false;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            letter = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            punct = true;
    }
    return letter && digit && punct;
}

}  // namespace devserver
