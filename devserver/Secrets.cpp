#include "devserver/Secrets.h"

#include <crypt.h>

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

std::string HashCode(std::string_view code, const std::string& setting) {
    // crypt_data is large (tens of kilobytes): heap, not stack, and one per call so that
    // workstation threads never share it.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const std::string phrase(code);
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    std::string result = out && out[0] != '*' ? std::string(out) : std::string();
    std::memset(data.get(), 0, sizeof(crypt_data));
    return result;
}

std::string HashNew(std::string_view code) { return HashCode(code, NewHashSetting()); }

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Length is not secret (hashes of one method have one length); the bytes are.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool CodeMatches(std::string_view code, const std::string& storedHash) {
    if (storedHash.empty()) return false;
    const std::string h = HashCode(code, storedHash);
    return !h.empty() && ConstantTimeEquals(h, storedHash);
}

bool VerifyCodeMeetsRule(std::string_view code) {
    if (code.size() < 8 || code.size() > 20) return false;
    bool letter = false, digit = false, punct = false;
    for (char c : code) {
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
