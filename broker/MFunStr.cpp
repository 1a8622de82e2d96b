#include "broker/MFunStr.h"

namespace kmq {

std::string Piece(std::string_view text, std::string_view delimiter, int first, int last) {
    if (last == 0) last = first;
    std::string result;
    std::string_view rest = text;
    for (int i = 1; i == 1 || i <= last; ++i) {
        // Once the text is used up every further piece is empty and adds nothing.
        if (i > 1 && rest.empty()) break;
        const size_t p = delimiter.empty() ? std::string_view::npos : rest.find(delimiter);
        const bool inRange = i >= first && i <= last;
        if (inRange && i > first) result.append(delimiter);
        if (p != std::string_view::npos) {
            if (inRange) result.append(rest.substr(0, p));
            rest.remove_prefix(p + delimiter.size());
        } else {
            if (inRange) result.append(rest);
            rest = {};
        }
    }
    return result;
}

}  // namespace kmq
