// Reading the confirmation reply and what the confirmation frame shows for it.

#include <gtest/gtest.h>

#include "patient/QELD_uPtSelect_logic.h"

using namespace qeld;

// A letter that follows another letter is lowered, while one after a blank, digit or sign is left
// as it came. That is why "X-RAY NO." gives "X-Ray No." but "date of birth" gains only its first
// capital. The empty row checks that capitalising the first character copes with there being none.
TEST(MixedCase, Table) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"NAME", "Name"},
        {"SOCIAL SECURITY NUMBER", "Social Security Number"},
        {"date of birth", "Date of birth"},  // a letter after a blank keeps its case
        {"ID2B", "Id2B"},                    // after a digit the letter keeps its case
        {"X-RAY NO.", "X-Ray No."},          // after a sign too, then small letters again
        {"a", "A"},
        {"", ""},
    };
    // All rows share this one line, so the input is printed to tell which row failed.
    for (const auto& r : rows) EXPECT_EQ(MixedCase(r.in), r.out) << r.in;
}

// The restricted value is piece 4 of a "$$PTID" line. When that piece is empty (NAME) or absent
// (SEX), the full value stands in, so a display of restricted values never shows a blank. The
// unrecognised line adds no identifier.
TEST(ReadPtSelectReply, IdentifiersTakeTheFullValueWhenNoRestrictedOneIsGiven) {
    const TPatient p = ReadPtSelectReply({
        "$$PTID^NAME^SMITH,JOHN^",
        "$$PTID^SOCIAL SECURITY NUMBER^666-01-1234^*SENSITIVE*",
        "$$PTID^SEX^MALE",
        "some other line",
    });
    // ASSERT rather than EXPECT, because the checks below index the vector and would read past its
    // end if an identifier were missing.
    ASSERT_EQ(p.Identifiers.size(), 3u);
    EXPECT_EQ(p.Identifiers[0].Label, "Name");
    EXPECT_EQ(p.Identifiers[0].FullValue, "SMITH,JOHN");
    EXPECT_EQ(p.Identifiers[0].RestrictedValue, "SMITH,JOHN");
    EXPECT_EQ(p.Identifiers[1].Label, "Social Security Number");
    EXPECT_EQ(p.Identifiers[1].RestrictedValue, "*SENSITIVE*");
    EXPECT_EQ(p.Identifiers[2].RestrictedValue, "MALE") << "a line without piece 4";
    EXPECT_TRUE(p.Messages.empty());
    EXPECT_FALSE(p.Restricted);
}

// Each "$$MSGHDR" line opens a notification whose kind is piece 2 and whose header is piece 3; the
// lines up to "$$MSGEND" form its body. Lines outside such a pair, like "trailing", belong to no
// notification.
TEST(ReadPtSelectReply, NotificationsInReplyOrderWithTheirBodies) {
    const TPatient p = ReadPtSelectReply({
        "$$PTID^NAME^JACKSON,BETTY^",
        "$$MSGHDR^1^Hearing impaired.",
        "Use the amplifier.",
        "Speak slowly.",
        "$$MSGEND",
        "$$MSGHDR^3^***RESTRICTED RECORD***",
        "Every access is logged.",
        "$$MSGEND",
        "$$MSGHDR^x^Not a number",
        "$$MSGEND",
        "$$MSGHDR^9^Out of range",
        "$$MSGEND",
        "$$MSGHDR^-1^Negative",
        "$$MSGEND",
        "trailing",
    });
    // One for each header, including the three whose kind is unusable.
    ASSERT_EQ(p.Messages.size(), 5u);
    EXPECT_EQ(p.Messages[0].Kind, pmkInformation);
    EXPECT_EQ(p.Messages[0].Header, "Hearing impaired.");
    EXPECT_EQ(p.Messages[0].Body,
              (std::vector<std::string>{"Use the amplifier.", "Speak slowly."}));
    EXPECT_EQ(p.Messages[1].Kind, pmkSecurity);
    EXPECT_EQ(p.Messages[1].Body, (std::vector<std::string>{"Every access is logged."}));
    // The kinds "x", "9" and "-1" fall back to information, so the notification is still shown
    // instead of being dropped.
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(p.Messages[i].Kind, pmkInformation) << p.Messages[i].Header;
    EXPECT_TRUE(p.Restricted) << "a security notification restricts the display";
}

// The final line is left out even when a notification is still open, so a reply needs a closing
// line after its last body line.
TEST(ReadPtSelectReply, TheLastLineNeverBelongsToANotification) {
    // A body running to the end without "$$MSGEND" loses the last line.
    TPatient p = ReadPtSelectReply({"$$MSGHDR^2^Allergy warning.", "Latex.", "Penicillin."});
    ASSERT_EQ(p.Messages.size(), 1u);
    EXPECT_EQ(p.Messages[0].Kind, pmkWarning);
    // Of the two body lines, "Penicillin." is last in the reply and is lost; the unfinished
    // notification itself is kept with "Latex.".
    EXPECT_EQ(p.Messages[0].Body, (std::vector<std::string>{"Latex."}));
    // A header that is the last line is ignored.
    p = ReadPtSelectReply({"$$PTID^NAME^A,B^", "$$MSGHDR^3^Sensitive"});
    // An ignored header has no side effect either: its kind 3 would otherwise have set Restricted.
    EXPECT_TRUE(p.Messages.empty());
    EXPECT_FALSE(p.Restricted);
    EXPECT_TRUE(ReadPtSelectReply({}).Messages.empty());
}

namespace {

// Builds a patient with numbered texts, so a composed string shows where each part came from:
// identifier 0 has "FULL0" and "R0", kind 3 has "H3" and "B3". Restricted is passed in, not
// derived from the kinds, which allows a security notification on an unrestricted patient.
TPatient Patient(std::vector<uint8_t> kinds, int identifiers, bool restricted) {
    TPatient p;
    for (int i = 0; i < identifiers; ++i)
        p.Identifiers.push_back(
            {"Name" + std::to_string(i), "FULL" + std::to_string(i), "R" + std::to_string(i)});
    for (uint8_t k : kinds)
        p.Messages.push_back({k, "H" + std::to_string(k), {"B" + std::to_string(k)}});
    p.Restricted = restricted;
    return p;
}

}  // namespace

// The outputs follow separate rules. An error decides the heading and keeps Next enabled even when
// restricted, yet with kinds {0, 3} the picture and help context still come from the security
// notification. Without an error, a restricted patient disables Next, even with no identifiers; an
// unrestricted one enables it only when there are identifiers.
TEST(ComposePtSelectView, HeadingPanelNextAndPictureByNotifications) {
    using N = PtSelectView::Next;
    const struct {
        const char* name;
        // Values of TPatientMessage kinds as the reply gives them: 0 error, 1 information, 2
        // warning, 3 security.
        std::vector<uint8_t> kinds;
        int identifiers;
        bool restricted;
        const char* heading;
        int height;
        const char* bitmap;
        // Unchanged is expected when there are no identifiers, no restriction and no error.
        N next;
        bool error, security;
        // 0 where no help context applies: no notification, or an error alone.
        int help;
    } rows[] = {
        {"none", {}, 2, false, kHeadingConfirm, 20, "", N::Enabled, false, false, 0},
        {"nothing at all", {}, 0, false, kHeadingConfirm, 20, "", N::Unchanged, false, false, 0},
        {"information",
         {1},
         2,
         false,
         kHeadingReadNotifications,
         120,
         "MLINFO",
         N::Enabled,
         false,
         false,
         1513},
        {"warning",
         {2},
         1,
         false,
         kHeadingReadNotifications,
         120,
         "MLWARNING",
         N::Enabled,
         false,
         false,
         1515},
        {"information then security",
         {1, 3},
         2,
         true,
         kHeadingReadNotifications,
         120,
         "MLSECURITY",
         N::Disabled,
         false,
         true,
         1514},
        {"security, no identifiers",
         {3},
         0,
         true,
         kHeadingReadNotifications,
         120,
         "MLSECURITY",
         N::Disabled,
         false,
         true,
         1514},
        {"security after the access was logged",
         {3},
         2,
         false,
         kHeadingReadNotifications,
         120,
         "MLSECURITY",
         N::Enabled,
         false,
         true,
         1514},
        {"error",
         {0},
         2,
         false,
         kHeadingUnableToSelect,
         120,
         "MLERROR",
         N::Enabled,
         true,
         false,
         0},
        {"error keeps Next for the way back",
         {0, 3},
         2,
         true,
         kHeadingUnableToSelect,
         120,
         "MLSECURITY",
         N::Enabled,
         true,
         true,
         1514},
        {"information only, no identifiers",
         {1},
         0,
         false,
         kHeadingReadNotifications,
         120,
         "MLINFO",
         N::Unchanged,
         false,
         false,
         1513},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const PtSelectView v = ComposePtSelectView(Patient(r.kinds, r.identifiers, r.restricted));
        EXPECT_EQ(v.heading, r.heading);
        EXPECT_EQ(v.messagePanelHeight, r.height);
        // Derived from the row's input: the panel is enabled exactly when there is a notification,
        // just as its height grows from 20 to 120.
        EXPECT_EQ(v.messagePanelEnabled, !r.kinds.empty());
        EXPECT_EQ(v.bitmap, r.bitmap);
        EXPECT_EQ(v.next, r.next);
        EXPECT_EQ(v.errorSeen, r.error);
        EXPECT_EQ(v.securitySeen, r.security);
        EXPECT_EQ(v.messageHelpContext, r.help);
    }
}

// Headers and body lines run together in notification order, one per line, with no line break at
// the end.
TEST(ComposePtSelectView, TextsJoinHeadersBodiesAndIdentifierLines) {
    TPatient p = Patient({1, 3}, 2, true);
    // A second body line shows that lines within one body are separated the same way as whole
    // notifications.
    p.Messages[1].Body.push_back("second line");
    PtSelectView v = ComposePtSelectView(p);
    EXPECT_EQ(v.messageText, "H1\nB1\nH3\nB3\nsecond line");
    EXPECT_EQ(v.patientText, "Name0:  R0\nName1:  R1") << "restricted values while restricted";
    // Only the flag changes before composing again, so the switch to full values can come from
    // nothing else.
    p.Restricted = false;
    v = ComposePtSelectView(p);
    EXPECT_EQ(v.patientText, "Name0:  FULL0\nName1:  FULL1");
}
