#pragma once
// The confirmation view of one patient, read from the "QELD TQELDPATIENT" "SELECT" reply,
// and what the confirmation frame shows for it. No Qt: the frame copies a PtSelectView
// into its controls.
//
// Reply lines (pieces separated by "^"):
//   "$$PTID^label^full value^restricted value"   an identifying line
//   "$$MSGHDR^kind^header"                        starts a notification; body lines follow
//   "$$MSGEND"                                    ends the body
// Other lines are ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qeld {

struct TPtIdentifier {
    std::string Label;  // mixed case
    std::string FullValue;
    std::string RestrictedValue;  // the full value when the server gives none
};

// Notification kinds, numbered as in the reply.
enum TPtMessageKind : uint8_t { pmkError = 0, pmkInformation = 1, pmkWarning = 2, pmkSecurity = 3 };

struct TPtMessage {
    uint8_t Kind = pmkInformation;
    std::string Header;
    std::vector<std::string> Body;
};

// One confirmed patient: its identifying lines and notifications in reply order. Restricted
// is set by a security notification and cleared once the access is logged.
class TPatient {
public:
    std::vector<TPtIdentifier> Identifiers;
    std::vector<TPtMessage> Messages;
    bool Restricted = false;
};

// "SOCIAL SECURITY NUMBER" -> "Social Security Number": the first character in capitals,
// every further one in small letters when the character before it is a letter A-Z/a-z,
// otherwise unchanged ("ID2B" -> "Id2B").
std::string MixedCase(std::string_view label);

// Reads the reply into a new TPatient. Notification headers are looked for from the first
// line to the one before the last; a body runs to the next "$$MSGEND" but never takes the
// reply's last line. A kind that is not a whole number 0..3 is information.
TPatient ReadPtSelectReply(const std::vector<std::string>& lines);

// Help context of a notification's text by kind (error: 0, the text keeps its own).
int MessageHelpContext(uint8_t kind);
// Name of the picture shown for a notification kind ("MLERROR", "MLINFO", ...).
const char* MessageBitmapName(uint8_t kind);

constexpr const char* kAgreeCaption = "&I understand the security issues";
constexpr const char* kAccessLoggedCaption = "Access has been logged";
constexpr const char* kHeadingConfirm = "Confirm Patient Selection";
constexpr const char* kHeadingReadNotifications = "**Please read notifications carefully**";
constexpr const char* kHeadingUnableToSelect = "**Unable to select this record**";

// What the frame shows for a patient, and how it leaves the window's buttons.
struct PtSelectView {
    // message panel
    int messagePanelHeight = 20;  // 20 without notifications, 120 with
    bool messagePanelEnabled = false;
    std::string messageText;     // headers and bodies, lines joined by "\n"
    std::string bitmap;          // the last notification's picture, empty when none
    int messageHelpContext = 0;  // of the last non-error notification; 0: unchanged
    std::string heading;         // heading of the confirmation page

    bool errorSeen = false;     // an error notification: the record cannot be selected
    bool securitySeen = false;  // Agree is shown (unless an error was seen)

    // patient panel: "Label:  value" per identifier, joined by "\n"
    std::string patientText;

    // Next after the notifications and then the identifying lines were shown; unset when
    // neither says anything (no identifiers and no security or error notification).
    enum class Next { Unchanged, Enabled, Disabled };
    Next next = Next::Unchanged;
};

// The view for a patient. An error notification keeps Next enabled whatever the identifying
// lines say, because Next then leads back to patient selection.
PtSelectView ComposePtSelectView(const TPatient& patient);

}  // namespace qeld
