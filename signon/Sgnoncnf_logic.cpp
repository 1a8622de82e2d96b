/*
 * Turns colours, font styles and font sizes into the plain numbers and letters the appearance
 * settings are stored as, and back again. The functions keep no state.
 */
#include "signon/Sgnoncnf_logic.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "signon/Loginfrm_logic.h"

namespace kmq {

// Red is the low byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023, which
// ColorFromNumber splits back into the same three parts. Alpha is dropped.
int ColorNumber(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

std::optional<QColor> ColorFromNumber(const std::string& text) {
    const auto n = StrictInt(text);
    if (!n || *n < 0 || *n > 0xFFFFFF) return std::nullopt;
    return QColor(*n & 0xFF, (*n >> 8) & 0xFF, (*n >> 16) & 0xFF);
}

std::string StyleLetters(const QFont& f) {
    std::string s;
    if (f.bold()) s += 'B';
    if (f.italic()) s += 'I';
    if (f.underline()) s += 'U';
    if (f.strikeOut()) s += 'S';
    return s;
}

// Sets all four styles, so a letter that is missing switches its style off.
void ApplyStyleLetters(QFont& f, const std::string& letters) {
    auto has = [&](char c) { return letters.find(c) != std::string::npos; };
    f.setBold(has('B'));
    f.setItalic(has('I'));
    f.setUnderline(has('U'));
    f.setStrikeOut(has('S'));
}

int FontPointSize(const QFont& f) {
    // Qt gives -1 here for a font that was sized in pixels.
    if (f.pointSize() > 0) return f.pointSize();
    if (f.pixelSize() > 0) {
        double dpi = 96;
        if (QScreen* s = QGuiApplication::primaryScreen())
            if (s->logicalDotsPerInchY() > 0) dpi = s->logicalDotsPerInchY();
        // 16 pixels at 96 dpi give 12 points; the lower bound keeps a tiny font from rounding to
        // 0.
        return std::max(1, int(std::lround(f.pixelSize() * 72.0 / dpi)));
    }
    return 10;
}

}  // namespace kmq
