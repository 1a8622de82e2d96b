/*
 * Sends the patient look-ups and review-text reads to the server and passes on the replies. A
 * reply lands in the caller's vector, in the shared ReplyList or in the process broker's Results.
 * The last two are overwritten by later calls, so a reply must be used or copied before the next
 * one. The review-text half shows what it reads in one registered text box and takes its subject
 * from CurrentOutcome and CurrentPatient.
 */
#include "review/QELD_uGetters.h"

#include <QPlainTextEdit>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb.h"
#include "patient/QELD_uFrmPtMain_logic.h"

namespace qeld {

// ================================================================ patient look-ups

bool GetSeedPatients(kmq::TRPCBroker& broker, std::vector<std::string>& reply) {
    return CallServer(broker, "QELD GET PTALL", {kSeedStartText, kSeedDirection}, nullptr, &reply);
}

void GetPatientPage(const std::string& startFrom, int direction) {
    CallServerArgs("QELD GET PTALL", {TypedText{startFrom}, direction});
}

namespace {

// Reads whatever the last call left in Results, so it must directly follow the look-up. Without a
// process broker the answer is an empty list.
std::vector<std::string> MatchesFromResults() {
    kmq::TRPCBroker* broker = ProcessBroker();
    return broker ? MatchListItems(broker->Results) : std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> GetPatientsByLast5(const std::string& typed) {
    // An EBrokerError leaves the function here, so Results from an earlier call are not taken for
    // matches.
    CallServerArgs("QELD GET PTLAST5", {TypedText{Last5LookupText(typed)}});
    return MatchesFromResults();
}

std::vector<std::string> GetPatientsByFullSSN(const std::string& typed) {
    CallServerArgs("QELD FULLSSN", {TypedText{FullSsnLookupText(typed)}});
    return MatchesFromResults();
}

bool LoadPatientCore(kmq::TRPCBroker& broker, TQELD_Patient& patient) {
    const bool ok = CallServer(broker, "QELD PTINFO CORE", {patient.DFN}, nullptr, &ReplyList);
    ApplyCoreReply(patient, ReplyList);
    return ok;
}

bool GetPatientOutcomes(kmq::TRPCBroker& broker, const std::string& dfn) {
    return CallServer(broker, "QELD GET PT OUTCOMES", {dfn}, nullptr, &ReplyList);
}

bool GetPatientConfirmation(kmq::TRPCBroker& broker, const std::string& dfn,
                            std::vector<std::string>& reply) {
    return CallServer(broker, "QELD TQELDPATIENT", {"SELECT", dfn}, nullptr, &reply);
}

bool LogSensitiveAccess(kmq::TRPCBroker& broker, const std::string& dfn, std::string* refusal) {
    std::vector<std::string> reply;
    if (!CallServer(broker, "QELD TQELDPATIENT", {"LOGSEC", dfn, "RPCCALL^QELD LogSec"}, nullptr,
                    &reply))
        return false;
    if (IsErrorReply(reply)) {
        // A reply line "-1^No access" gives "No access". *refusal is written only here, so a
        // caller that passes an empty string can tell a refusal from a failed call.
        if (refusal) *refusal = kmq::Piece(reply.front(), 2);
        return false;
    }
    return true;
}

// ================================================================ review texts

bool GetOutcomeText(kmq::TRPCBroker& broker, const std::string& section,
                    const std::string& recordIen) {
    ReplyList.clear();
    return CallServer(broker, "QELD GET OUTCOME TEXT", {section, recordIen}, nullptr, &ReplyList);
}

namespace {

// Not owned and not tracked: it must be set back to null before the box is destroyed.
QPlainTextEdit* g_reviewBox = nullptr;

void ShowLines(const std::vector<std::string>& lines) {
    if (!g_reviewBox) return;
    QStringList text;
    text.reserve(qsizetype(lines.size()));
    for (const std::string& line : lines) text << ToQ(line);
    g_reviewBox->setPlainText(text.join(QLatin1Char('\n')));
}

}  // namespace

void SetReviewBox(QPlainTextEdit* box) { g_reviewBox = box; }
QPlainTextEdit* ReviewBox() { return g_reviewBox; }

void ShowSectionText() {
    // Cleared ahead of the checks, so the previous section's text goes even when there is no
    // broker or no current review.
    if (g_reviewBox) g_reviewBox->clear();
    kmq::TRPCBroker* broker = ProcessBroker();
    if (!broker || !CurrentOutcome) return;
    // The result can be ignored because a failed call leaves ReplyList empty, and the box then
    // stays blank.
    GetOutcomeText(*broker, CurrentOutcome->SectionNumber, CurrentOutcome->RecordIen);
    ShowLines(ReplyList);
}

void ComposeFullReviewText() {
    kmq::TRPCBroker* broker = ProcessBroker();
    if (!broker || !CurrentOutcome || !CurrentPatient) return;
    TQELD_Outcome& review = *CurrentOutcome;
    review.TextLines =
        ComposeReviewText(*CurrentPatient, review.ReviewType, [&](const std::string& s) {
            GetOutcomeText(*broker, s, review.RecordIen);
            // Returned by value: the next section's fetch clears ReplyList, so each block has to
            // be copied out first.
            return ReplyList;
        });
    ShowLines(review.TextLines);
}

}  // namespace qeld
