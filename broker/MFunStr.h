#pragma once
// Pieces of delimited records ("a^b^c": piece 2 is "b") and the text chooser.

#include <string>
#include <string_view>

namespace kmq {

// Pieces first..last of text, numbered from 1, with their inner delimiters. last 0 means
// first. An empty delimiter makes the whole text piece 1. Empty trailing pieces of a range
// lose their delimiters.
std::string Piece(std::string_view text, std::string_view delimiter, int first, int last = 0);

inline std::string Piece(std::string_view text, int first, int last = 0) {
    return Piece(text, "^", first, last);
}

inline std::string ChooseText(bool condition, const std::string& a, const std::string& b) {
    return condition ? a : b;
}

}  // namespace kmq
