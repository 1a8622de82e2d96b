/*
 * Turns the lines of a server reply into a TPatient and works out from that the texts, picture,
 * heading and Next state to show, without touching a control. ReadPtSelectReply fills the patient,
 * and its Restricted flag then decides in ComposePtSelectView which value of each identifier
 * appears. Nothing is kept between calls, so a view composed before Restricted changes is out of
 * date and must be composed again.
 */
#include "patient/QELD_uPtSelect_logic.h"

#include "broker/MFunStr.h"

namespace qeld {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A notification kind: a whole number 0..3, anything else information.
uint8_t KindOf(const std::string& text) {
    // At most nine characters keep the sum below within an int (999999999 fits), so the loop needs
    // no overflow check. A sign is accepted: "+2" is a warning, "-1" is information.
    if (text.empty() || text.size() > 9) return pmkInformation;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return pmkInformation;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return pmkInformation;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    return value >= 0 && value <= 3 ? uint8_t(value) : uint8_t(pmkInformation);
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string MixedCase(std::string_view label) {
    std::string out(label);
    for (size_t i = 0; i < out.size(); ++i) {
        // The test looks at the unchanged label, not at the output. Small letters are never raised
        // after the first character: "home PHONE" gives "Home Phone", but "HOME phone" gives "Home
        // phone".
        if (i == 0)
            out[i] = Upper(out[i]);
        else if (IsLetter(label[i - 1]))
            out[i] = Lower(out[i]);
    }
    return out;
}

TPatient ReadPtSelectReply(const std::vector<std::string>& lines) {
    TPatient patient;
    for (const std::string& line : lines) {
        // This pass covers the whole reply, the last line included, so an identifying line inside
        // a notification body is read here too and also stays in the body.
        if (kmq::Piece(line, 1) != "$$PTID") continue;
        TPtIdentifier id;
        id.Label = MixedCase(kmq::Piece(line, 2));
        id.FullValue = kmq::Piece(line, 3);
        id.RestrictedValue = kmq::Piece(line, 4);
        if (id.RestrictedValue.empty()) id.RestrictedValue = id.FullValue;
        patient.Identifiers.push_back(std::move(id));
    }
    // The last line never starts or belongs to a notification.
    const size_t end = lines.empty() ? 0 : lines.size() - 1;
    for (size_t i = 0; i < end; ++i) {
        if (kmq::Piece(lines[i], 1) != "$$MSGHDR") continue;
        TPtMessage message;
        message.Kind = KindOf(kmq::Piece(lines[i], 2));
        if (message.Kind == pmkSecurity) patient.Restricted = true;
        message.Header = kmq::Piece(lines[i], 3);
        size_t j = i + 1;
        // Without a "$$MSGEND" the body runs up to the line before the last, and a later
        // "$$MSGHDR" becomes body text. With five lines and "$$MSGEND" at index 3, end is 4 and j
        // stops at 3; the outer loop then goes on at 4 and finishes.
        for (; j < end && kmq::Piece(lines[j], 1) != "$$MSGEND"; ++j)
            message.Body.push_back(lines[j]);
        patient.Messages.push_back(std::move(message));
        i = j;  // go on after the body (and its "$$MSGEND")
    }
    return patient;
}

int MessageHelpContext(uint8_t kind) {
    switch (kind) {
        case pmkInformation:
            return 1513;
        case pmkWarning:
            return 1515;
        case pmkSecurity:
            return 1514;
        default:
            return 0;
    }
}

const char* MessageBitmapName(uint8_t kind) {
    switch (kind) {
        case pmkError:
            return "MLERROR";
        case pmkWarning:
            return "MLWARNING";
        case pmkSecurity:
            return "MLSECURITY";
        default:
            return "MLINFO";
    }
}

PtSelectView ComposePtSelectView(const TPatient& patient) {
    PtSelectView view;
    std::vector<std::string> text;
    for (const TPtMessage& m : patient.Messages) {
        text.push_back(m.Header);
        text.insert(text.end(), m.Body.begin(), m.Body.end());
        view.bitmap = MessageBitmapName(m.Kind);
        if (m.Kind == pmkError) {
            view.errorSeen = true;
        } else {
            view.messageHelpContext = MessageHelpContext(m.Kind);
            if (m.Kind == pmkSecurity) {
                view.securitySeen = true;
                view.next = PtSelectView::Next::Disabled;
            }
        }
    }
    if (!patient.Messages.empty()) {
        view.messagePanelHeight = 120;
        view.messagePanelEnabled = true;
    }
    view.messageText = Join(text);
    // Stands after the loop so that an error outweighs a security notification whichever came
    // first.
    if (view.errorSeen) view.next = PtSelectView::Next::Enabled;
    view.heading = view.errorSeen             ? kHeadingUnableToSelect
                   : patient.Messages.empty() ? kHeadingConfirm
                                              : kHeadingReadNotifications;

    std::vector<std::string> ids;
    for (const TPtIdentifier& id : patient.Identifiers) {
        ids.push_back(id.Label + ":  " + (patient.Restricted ? id.RestrictedValue : id.FullValue));
        // Overrides the lock set by a security notification: once Restricted is cleared, the
        // identifiers enable Next although that notification is still in the list.
        if (!view.errorSeen)
            view.next =
                patient.Restricted ? PtSelectView::Next::Disabled : PtSelectView::Next::Enabled;
    }
    view.patientText = Join(ids);
    return view;
}

}  // namespace qeld
