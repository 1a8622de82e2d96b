/*
 * Turns plain values into the sign-on window's opening geometry and into the meaning of a server
 * reply, with no window, broker or shared state involved. Placement settles the size first,
 * because centring depends on the final size. Reply reading goes through ReplyLine, so a missing
 * line counts as empty text.
 */
#include "signon/Loginfrm_logic.h"

#include <QString>
#include <cstdlib>

#include "broker/MFunStr.h"
#include "signon/RpcSLogin.h"

namespace kmq {

int IntroFontSizeForScreenWidth(int w) {
    if (w < 700) return 9;
    if (w < 750) return 10;
    if (w < 900) return 11;
    if (w < 1100) return 15;
    if (w < 1200) return 16;
    return 19;
}

// " +42 " gives 42, while "-", "12a" and ten digits give nothing.
std::optional<int> StrictInt(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    size_t e = text.find_last_not_of(" \t") + 1;
    const std::string t = text.substr(b, e - b);
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size() || t.size() - i > 9) return std::nullopt;  // nine digits fit an int
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    return std::atoi(t.c_str());
}

SignonPlacement PlaceSignonWindow(const SignonPlacementInput& in) {
    SignonPlacement p;
    QString scheme = QString::fromLatin1(in.scheme.data(), qsizetype(in.scheme.size()));
    if (scheme.toUpper().contains("LARGE") || in.screen.width() < 800) {
        p.maximized = true;
        p.introFontSize = IntroFontSizeForScreenWidth(in.screen.width());
    }

    // The design size stands unless both stored numbers parse; one bad piece discards the pair.
    p.size = in.designSize;
    if (in.sizeText != "0") {
        const auto w = StrictInt(Piece(in.sizeText, 2));
        const auto h = StrictInt(Piece(in.sizeText, 3));
        if (w && h) p.size = QSize(*w, *h);
    }
    // A stored size never makes the window unusably small or larger than the desktop.
    QSize most = in.desktop.isValid() ? in.desktop.size() : p.size;
    // Raising the upper bound to the minimum keeps the minimum in force on a smaller desktop. With
    // minimum 400x300 and desktop 1920x1080, a stored 3000x200 becomes 3000x300, then 1920x300.
    most = most.expandedTo(in.minimumSize);
    p.size = p.size.expandedTo(in.minimumSize).boundedTo(most);

    p.centred = true;
    if (in.positionText != "0") {
        const auto top = StrictInt(Piece(in.positionText, 2));
        const auto left = StrictInt(Piece(in.positionText, 3));
        // The text holds top before left, but QPoint takes x first, hence the swap.
        if (top && left && (!in.desktop.isValid() || in.desktop.contains(QPoint(*left, *top)))) {
            p.centred = false;
            p.topLeft = QPoint(*left, *top);
        }
    }
    if (p.centred) {
        const QRect s = in.screen;
        p.topLeft = QPoint(s.x() + (s.width() - p.size.width()) / 2,
                           s.y() + (s.height() - p.size.height()) / 2);
    }
    return p;
}

AvCodeOutcome ClassifyAvCodeReply(const std::vector<std::string>& reply) {
    // A quiet broker (semQuiet, OnCallFailure) answers a failed call with no lines; that is
    // no sign-on.
    if (reply.empty()) return AvCodeOutcome::NoReply;
    if (ReplyLine(reply, 2) == "1") return AvCodeOutcome::Refused;
    if (ReplyLine(reply, 3) == "1") return AvCodeOutcome::Expired;
    if (ReplyLine(reply, 1) == "0") return AvCodeOutcome::Rejected;
    return AvCodeOutcome::SignedOn;
}

bool ShowsGreeting(const std::vector<std::string>& reply) {
    return reply.size() > 5 && reply[5] != "0";
}

std::vector<std::string> GreetingLines(const std::vector<std::string>& reply) {
    std::vector<std::string> lines;
    if (!ShowsGreeting(reply)) return lines;
    const long count = std::strtol(reply[5].c_str(), nullptr, 10);
    // A count of 3 in an eight-line reply yields two lines, the seventh and eighth.
    for (long i = 0; i < count && size_t(6 + i) < reply.size(); ++i)
        lines.push_back(reply[size_t(6 + i)]);
    return lines;
}

}  // namespace kmq
