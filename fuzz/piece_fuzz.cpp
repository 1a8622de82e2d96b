// Piece against a plain split: piece i of a "^" record is the i-th field.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker/MFunStr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string delim = data[0] % 3 == 0 ? "^" : data[0] % 3 == 1 ? ";;" : "";
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> fields;
    if (delim.empty()) {
        fields.push_back(text);  // an empty delimiter is never found: one piece
    } else {
        size_t start = 0;
        for (;;) {
            const size_t p = text.find(delim, start);
            fields.push_back(text.substr(start, p - start));
            if (p == std::string::npos) break;
            start = p + delim.size();
        }
    }
    for (size_t i = 1; i <= fields.size() + 2; ++i) {
        const std::string want = i <= fields.size() ? fields[i - 1] : std::string();
        if (kmq::Piece(text, delim, int(i)) != want) std::abort();
    }
    // The whole range gives the text back, less trailing empty pieces' delimiters.
    const std::string all = kmq::Piece(text, delim, 1, int(fields.size()));
    if (text.compare(0, all.size(), all) != 0) std::abort();
    return 0;
}
