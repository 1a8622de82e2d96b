#pragma once
// The window-free decisions of the sign-on window: the introduction font size, the window's
// placement, and the reading of the "ZPS AV CODE" reply.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

namespace kmq {

// Introduction font size (points) for a screen of the given width when the window opens
// maximised: under 700 -> 9, 700-749 -> 10, 750-899 -> 11, 900-1099 -> 15,
// 1100-1199 -> 16, 1200 and over -> 19.
int IntroFontSizeForScreenWidth(int screenWidth);

// A whole decimal integer (surrounding blanks allowed); nothing otherwise.
std::optional<int> StrictInt(const std::string& text);

struct SignonPlacementInput {
    std::string scheme;        // the appearance scheme name ("Control Panel\Appearance")
    QRect screen;              // the primary screen's geometry
    QRect desktop;             // all available screen area
    std::string sizeText;      // "SignonSiz": mode^width^height, or "0"
    std::string positionText;  // "SignonPos": mode^top^left, or "0"
    QSize designSize;
    QSize minimumSize;
};

struct SignonPlacement {
    bool maximized = false;
    int introFontSize = 0;  // 0: keep the design size
    QSize size;
    bool centred = true;
    QPoint topLeft;  // frame position when not centred
};

// The size and position the window opens with. A large appearance scheme or a screen
// narrower than 800 pixels opens it maximised with a font size by screen width. A stored
// size whose pieces are not numbers gives the design size, a stored position that is not
// numeric the centred one. A stored size is kept between the minimum size and the desktop,
// and a stored position whose top-left corner lies off every screen is centred, so a
// window saved on a screen that is gone can still be reached.
SignonPlacement PlaceSignonWindow(const SignonPlacementInput& in);

enum class AvCodeOutcome {
    Refused,   // line 2 "1": show line 4, close, sign-on fails
    Expired,   // line 3 "1": the verify code must be changed now
    Rejected,  // line 1 "0": show line 4, empty the fields, try again
    NoReply,   // no lines at all (a call that failed quietly): handled as an error
    SignedOn,
};
AvCodeOutcome ClassifyAvCodeReply(const std::vector<std::string>& reply);

// The greeting of an accepted ZPS AV CODE reply: lines 7 onward, as many as line 6 says
// (never more than the reply holds). Empty when the reply has 5 lines or fewer or line 6
// is "0"; ShowsGreeting tells whether the sign-on message window is shown at all.
bool ShowsGreeting(const std::vector<std::string>& reply);
std::vector<std::string> GreetingLines(const std::vector<std::string>& reply);

}  // namespace kmq
