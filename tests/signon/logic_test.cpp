// The window-free decisions of the sign-on windows, without a display: the introduction
// font size, the window's placement, the meaning of the "ZPS AV CODE" reply and its
// greeting, the verify-code rules and texts, and the appearance values as stored.

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "broker/Hash.h"
#include "signon/Loginfrm_logic.h"
#include "signon/Sgnoncnf_logic.h"
#include "signon/VCEdit_logic.h"

using namespace kmq;

namespace {

using Lines = std::vector<std::string>;

TEST(SignonLogic, IntroFontSizeFollowsScreenWidth) {
    // The widths stand on both sides of each step, so a limit moved by one pixel fails a row: 749
    // still gives 10 and 750 gives 11, while 899 to 900 jumps from 11 to 15.
    const int rows[][2] = {{640, 9},   {699, 9},   {700, 10},  {749, 10},  {750, 11},
                           {899, 11},  {900, 15},  {1024, 15}, {1099, 15}, {1100, 16},
                           {1199, 16}, {1200, 19}, {2560, 19}};
    for (const auto& r : rows) EXPECT_EQ(IntroFontSizeForScreenWidth(r[0]), r[1]) << r[0];
}

// One row of the placement table. The scheme, the screen width and the two stored texts are
// inputs; maximized, fontSize, size and topLeft are what PlaceSignonWindow must return for them.
struct PlacementCase {
    const char* name;
    const char* scheme;
    int screenWidth;
    // Pieces are split by '^': a leading number, then width, then height, so "2^700^500" gives 700
    // by 500. A plain "0", missing pieces or a piece that is not numeric give the design size.
    const char* sizeText;
    // Same layout as the size, but top comes before left: "2^100^150" means x 150 and y 100.
    const char* positionText;
    bool maximized;
    // Stays 0 in the rows that are not maximized; a maximized row takes the size for its screen
    // width, such as 15 for 1024.
    int fontSize;
    QSize size;
    QPoint topLeft;  // (-1,-1): centred
};

TEST(SignonLogic, Placement) {
    // A marker and not a coordinate, so no row can expect a window placed at exactly (-1,-1).
    const QPoint centred(-1, -1);
    const QSize design(640, 460);
    const PlacementCase cases[] = {
        {"large scheme, 1024 wide", "Windows Standard (large)", 1024, "0", "0", true, 15, design,
         centred},
        {"LARGE in capitals", "High Contrast LARGE", 1024, "0", "0", true, 15, design, centred},
        {"other scheme keeps the stored size", "Windows Standard", 1024, "2^700^500", "0", false, 0,
         QSize(700, 500), centred},
        {"narrow screen", "", 640, "0", "0", true, 9, QSize(640, 460), centred},
        {"current size", "", 1024, "1^720^520", "0", false, 0, QSize(720, 520), centred},
        {"size not numeric", "", 1024, "2^wide^500", "0", false, 0, design, centred},
        {"size pieces missing", "", 1024, "2", "0", false, 0, design, centred},
        {"remembered position, top then left", "", 1024, "0", "2^100^150", false, 0, design,
         QPoint(150, 100)},
        {"position not numeric", "", 1024, "0", "2^top^150", false, 0, design, centred},
        {"position off every screen", "", 1024, "0", "2^5000^5000", false, 0, design, centred},
        {"negative position", "", 1024, "0", "1^-400^-300", false, 0, design, centred},
        {"size below the minimum", "", 1024, "2^10^0", "0", false, 0, QSize(300, 200), centred},
        {"size above the desktop", "", 1024, "2^9000^9000", "0", false, 0, QSize(1024, 768),
         centred},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        SignonPlacementInput in;
        in.scheme = c.scheme;
        // The height follows from a 4:3 screen: 1024 gives 768 and 640 gives 480. The row with the
        // size above the desktop relies on this, since 9000 by 9000 must shrink to 1024 by 768.
        in.screen = QRect(0, 0, c.screenWidth, c.screenWidth * 3 / 4);
        // The desktop is this one screen, so a stored position of 5000,5000 lies outside all of it
        // and the window falls back to the centre.
        in.desktop = in.screen;
        in.sizeText = c.sizeText;
        in.positionText = c.positionText;
        in.designSize = QSize(640, 460);
        // Lower bound for each side on its own: the stored "2^10^0" is raised to 300 by 200.
        in.minimumSize = QSize(300, 200);
        const SignonPlacement p = PlaceSignonWindow(in);
        EXPECT_EQ(p.maximized, c.maximized);
        EXPECT_EQ(p.introFontSize, c.fontSize);
        EXPECT_EQ(p.size, c.size);
        // For centred rows the corner is computed from the expected size: 640 by 460 on 1024 by
        // 768 gives (1024-640)/2 = 192 and (768-460)/2 = 154.
        if (c.topLeft == QPoint(-1, -1)) {
            EXPECT_TRUE(p.centred);
            EXPECT_EQ(p.topLeft, QPoint((in.screen.width() - c.size.width()) / 2,
                                        (in.screen.height() - c.size.height()) / 2));
        } else {
            EXPECT_FALSE(p.centred);
            EXPECT_EQ(p.topLeft, c.topLeft);
        }
    }
}

TEST(SignonLogic, AvCodeReplyMeaning) {
    // The rows fix the precedence of the flags. A "1" in the second line refuses whatever the
    // first and third say, a "1" in the third means expired even when the first is "0", and only
    // then does a first line of "0" reject.
    const struct {
        const char* name;
        Lines reply;
        AvCodeOutcome outcome;
    } cases[] = {
        {"accepted", {"77", "0", "0", "", "0", "0"}, AvCodeOutcome::SignedOn},
        {"wrong codes", {"0", "0", "0", "Not valid.", "0", "0"}, AvCodeOutcome::Rejected},
        {"expired", {"0", "0", "1", "Change it.", "0", "0"}, AvCodeOutcome::Expired},
        {"refused wins over expired",
         {"0", "1", "1", "Disabled.", "0", "0"},
         AvCodeOutcome::Refused},
        {"refused user number", {"77", "1", "0", "Locked.", "0", "0"}, AvCodeOutcome::Refused},
        // Only an explicit "0" rejects; the dialog trusts the server's other answers, but no
        // answer at all is no sign-on.
        {"other first line", {"", "0", "0", "Odd."}, AvCodeOutcome::SignedOn},
        {"no reply", {}, AvCodeOutcome::NoReply},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyAvCodeReply(c.reply), c.outcome) << c.name;
}

TEST(SignonLogic, GreetingLines) {
    // The sixth line is the number of greeting lines and the texts start at the seventh. The lower
    // of that number and the lines present counts: 1 with "A" and "B" gives "A", and 5 with only
    // "A" also gives "A".
    const struct {
        const char* name;
        Lines reply;
        bool shown;
        Lines lines;
    } cases[] = {
        {"five lines", {"77", "0", "0", "", "0"}, false, {}},
        {"line 6 is 0", {"77", "0", "0", "", "0", "0", "stray"}, false, {}},
        {"two greetings",
         {"77", "0", "0", "", "0", "2", "Good day", "Last"},
         true,
         {"Good day", "Last"}},
        {"count below the lines", {"77", "0", "0", "", "0", "1", "A", "B"}, true, {"A"}},
        {"count beyond the reply", {"77", "0", "0", "", "0", "5", "A"}, true, {"A"}},
    };
    // Both functions get the same reply, because they must agree: where no greeting is shown, the
    // list of lines has to be empty too.
    for (const auto& c : cases) {
        EXPECT_EQ(ShowsGreeting(c.reply), c.shown) << c.name;
        EXPECT_EQ(GreetingLines(c.reply), c.lines) << c.name;
    }
}

// Each press is one OK press after the previous ones in the same window.
TEST(SignonLogic, VerifyCodeRules) {
    using VC = VerifyCheck;
    // The texts are compared exactly, including the two spaces between the sentences. The final
    // form drops the invitation to try again.
    const std::string again = "The confirmation code does not match.  Try again.";
    const std::string final = "The confirmation code does not match.";
    struct Press {
        std::string newCode, confirmCode;
        VC action;
        std::string reason;
    };
    // The codes are compared with their case: "old1234!" differs from the old "OLD1234!" and is
    // sent, and "new1234!" does not match "NEW1234!". The first three mismatches invite another
    // try; the fourth and later ones give the final text.
    const struct {
        const char* name;
        std::vector<Press> presses;
    } cases[] = {
        {"same as old",
         {{"OLD1234!", "OLD1234!", VC::SameAsOld, "The new code is the same as the current one."}}},
        {"old in another case is not the same", {{"old1234!", "old1234!", VC::Send, ""}}},
        {"lower new, upper confirmation", {{"new1234!", "NEW1234!", VC::MismatchTryAgain, again}}},
        {"three times, then a fourth and fifth",
         {{"NEW1234!", "X", VC::MismatchTryAgain, again},
          {"NEW1234!", "Y", VC::MismatchTryAgain, again},
          {"NEW1234!", "Z", VC::MismatchTryAgain, again},
          {"NEW1234!", "W", VC::Mismatch, final},
          {"A1!", "B1!", VC::Mismatch, final}}},
        {"a match after mismatches is sent",
         {{"NEW1234!", "X", VC::MismatchTryAgain, again}, {"NEW1234!", "NEW1234!", VC::Send, ""}}},
    };
    for (const auto& c : cases) {
        // The mismatch count is carried from press to press, so it is declared outside the inner
        // loop; inside it, the fourth press would look like a first one. Each case starts again at
        // 0, like a newly opened window.
        int count = 0;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            const Press& p = c.presses[i];
            const VerifyCheckResult r =
                CheckNewVerifyCode("OLD1234!", p.newCode, p.confirmCode, count);
            EXPECT_EQ(r.action, p.action) << c.name << ", press " << i + 1;
            EXPECT_EQ(r.reason, p.reason) << c.name << ", press " << i + 1;
        }
    }
}

TEST(SignonLogic, CvcParameterIsThreeUpperCasedCiphers) {
    // The new code and its confirmation differ only in case here, so equal results below prove
    // that both were upper-cased before they were enciphered.
    const std::string p = CvcParameter("old1!", "New2@x", "NEW2@X");
    // Starting with one empty part keeps back() valid before the first '^'. Each '^' opens another
    // part, so two separators give three parts and an empty cipher would still be counted.
    Lines parts(1);
    for (char ch : p) {
        if (ch == '^')
            parts.emplace_back();
        else
            parts.back().push_back(ch);
    }
    ASSERT_EQ(parts.size(), 3u);
    Lines plain;
    for (const std::string& part : parts) {
        // Decrypt may return nothing, so the assertion has to come before the result is
        // dereferenced.
        const auto d = Decrypt(part);
        ASSERT_TRUE(d) << part;
        plain.push_back(*d);
    }
    // The order matters as well as the values: old code, new code, confirmation.
    EXPECT_EQ(plain, (Lines{"OLD1!", "NEW2@X", "NEW2@X"}));
    EXPECT_EQ(NotChangedMessage("Why."), "Your VERIFY code was not changed.\rWhy.\r");
}

TEST(SignonLogic, VerifyHelpText) {
    // An unknown old code puts one more sentence in front. An empty reply leaves out the blank
    // line together with the rule, so the text does not end in stray breaks. The breaks are single
    // '\r' characters.
    const struct {
        const char* name;
        bool known;
        Lines reply;
        std::string text;
    } cases[] = {
        {"known old code",
         true,
         {"8 to 20 characters."},
         "Enter a new verify code and then confirm it.\r\r8 to 20 characters."},
        {"old code to type",
         false,
         {"8 to 20 characters."},
         "Enter your current verify code first.\rEnter a new verify code and then confirm "
         "it.\r\r8 to 20 characters."},
        {"no rule from the server", true, {}, "Enter a new verify code and then confirm it."},
    };
    for (const auto& c : cases) EXPECT_EQ(VerifyHelpText(c.known, c.reply), c.text) << c.name;
}

// The appearance values as the registry stores them: colour numbers with red in the low byte,
// nothing for numbers outside 0..0xFFFFFF or text that is no whole number.
TEST(SignonLogic, ColourNumbers) {
    // Red 0x12 is the lowest byte, green 0x34 the next and blue 0x56 the highest, the reverse of
    // the usual RRGGBB order.
    EXPECT_EQ(ColorNumber(QColor(0x12, 0x34, 0x56)), 0x563412);
    // 16711680 is 0xFF0000 and therefore blue, not red. 16777215 is the largest number accepted
    // and 16777216 is one past it. Blanks around a number are ignored.
    const struct {
        const char* text;
        // An empty optional keeps "no colour" apart from black, which is the valid number 0.
        std::optional<QColor> colour;
    } cases[] = {
        {"0", QColor(0, 0, 0)},
        {"255", QColor(255, 0, 0)},
        {"16711680", QColor(0, 0, 255)},
        {"16777215", QColor(255, 255, 255)},
        {" 65280 ", QColor(0, 255, 0)},
        {"16777216", std::nullopt},
        {"-1", std::nullopt},
        {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorFromNumber(c.text), c.colour) << c.text;
}

TEST(SignonLogic, StyleLettersAndPointSize) {
    // Letters may come in any order and repeat: "SUIB" is written back as "BIUS" and "BBI" as
    // "BI". Lower-case "i" and the unknown "x" set nothing.
    const struct {
        const char* letters;
        const char* written;  // the letters of the font they give, in the order B, I, U, S
    } cases[] = {
        {"", ""}, {"B", "B"}, {"SUIB", "BIUS"}, {"ix", ""}, {"US", "US"}, {"BBI", "BI"},
    };
    for (const auto& c : cases) {
        QFont f;
        f.setBold(true);  // every style is set from the letters, also when they drop one
        ApplyStyleLetters(f, c.letters);
        EXPECT_EQ(StyleLetters(f), c.written) << c.letters;
    }
    QFont points;
    points.setPointSize(12);
    EXPECT_EQ(FontPointSize(points), 12);
}

}  // namespace

// The application object is a local of main, so it exists before the first test creates a font and
// lasts until the last test has ended.
int main(int argc, char** argv) {
    // QFont needs the application object (offscreen platform in the tests).
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
