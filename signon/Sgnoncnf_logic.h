#pragma once
// The window-free pieces of the sign-on appearance: colour numbers, font style letters and
// font sizes as they are stored.

#include <QColor>
#include <QFont>
#include <optional>
#include <string>

namespace kmq {

// The decimal colour number of a colour, and back; numbers outside 0..0xFFFFFF (and text
// that is no whole number) give nothing.
int ColorNumber(const QColor& colour);
std::optional<QColor> ColorFromNumber(const std::string& text);

// The style letters of a font in the order B, I, U, S; and a font's styles from letters
// in any order (other characters are ignored, empty gives none).
std::string StyleLetters(const QFont& font);
void ApplyStyleLetters(QFont& font, const std::string& letters);

// The font's size in points (a font sized in pixels is converted at the screen's
// resolution).
int FontPointSize(const QFont& font);

}  // namespace kmq
