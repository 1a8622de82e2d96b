// The confirmation reply ("QELD TQELDPATIENT" "SELECT") read into a patient and its view:
// any lines give identifiers only from "$$PTID" lines, notifications only before the last
// line, kinds 0 to 3, and a view that agrees with the notifications it was made from.
// Input: the reply's lines, separated by line feeds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker/MFunStr.h"
#include "patient/QELD_uPtSelect_logic.h"

using namespace qeld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const TPatient p = ReadPtSelectReply(lines);
    if (!(ReadPtSelectReply(lines).Identifiers.size() == p.Identifiers.size())) std::abort();

    size_t idLines = 0;
    for (const std::string& l : lines) idLines += kmq::Piece(l, 1) == "$$PTID";
    if (p.Identifiers.size() != idLines) std::abort();
    for (const TPtIdentifier& id : p.Identifiers) {
        if (MixedCase(id.Label) != id.Label) std::abort();  // mixed case is a fixed point
        if (id.RestrictedValue.empty() && !id.FullValue.empty()) std::abort();
    }

    // Headers, bodies and end markers all come from lines before the last one.
    size_t taken = 0;
    bool security = false, error = false;
    for (const TPtMessage& m : p.Messages) {
        if (m.Kind > pmkSecurity) std::abort();
        security |= m.Kind == pmkSecurity;
        error |= m.Kind == pmkError;
        taken += 1 + m.Body.size();
        for (const std::string& b : m.Body)
            if (kmq::Piece(b, 1) == "$$MSGEND") std::abort();
    }
    if (!lines.empty() && taken > lines.size() - 1) std::abort();
    if (p.Restricted != security) std::abort();

    const PtSelectView v = ComposePtSelectView(p);
    if (v.messagePanelHeight != (p.Messages.empty() ? 20 : 120)) std::abort();
    if (v.messagePanelEnabled == p.Messages.empty()) std::abort();
    if (v.errorSeen != error || v.securitySeen != security) std::abort();
    if (error && v.next != PtSelectView::Next::Enabled) std::abort();
    if (!error && security && v.next != PtSelectView::Next::Disabled) std::abort();
    if (v.bitmap.empty() != p.Messages.empty()) std::abort();
    const std::string heading = error                ? kHeadingUnableToSelect
                                : p.Messages.empty() ? kHeadingConfirm
                                                     : kHeadingReadNotifications;
    if (v.heading != heading) std::abort();
    // One "Label:  value" line per identifier (values hold no line feed: lines were split).
    size_t breaks = 0;
    for (char c : v.patientText) breaks += c == '\n';
    if (!p.Identifiers.empty() && breaks != p.Identifiers.size() - 1) std::abort();
    return 0;
}
