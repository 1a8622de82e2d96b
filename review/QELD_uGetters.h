#pragma once
// Reading from the server: the patient look-ups of the patient window, and the stored review
// texts read back whole or by section (composed by QELD_uGetters_logic.h). Calls go through the
// application's call routines (CallServer shows a broker failure and answers false; CallServerArgs
// lets EBrokerError pass to the window's event handler). GUI thread only.

#include <string>
#include <vector>

#include "review/QELD_uGetters_logic.h"

class QPlainTextEdit;

namespace kmq {
class TRPCBroker;
}

namespace qeld {

class TQELD_Patient;
class TQELD_Outcome;

// ================================================================ patient look-ups

// "QELD GET PTALL" with the seed start text and direction "1", reply into `reply`.
bool GetSeedPatients(kmq::TRPCBroker& broker, std::vector<std::string>& reply);

// "QELD GET PTALL" with a start text and a direction through CallServerArgs; the page is in
// the process broker's Results afterwards.
void GetPatientPage(const std::string& startFrom, int direction);

// "QELD GET PTLAST5" with the typed text in capitals, and "QELD FULLSSN" with the typed text
// without "-" in capitals, through CallServerArgs; both answer the combo items for the reply
// (piece 3 replaced by piece 4 and three blanks).
std::vector<std::string> GetPatientsByLast5(const std::string& typed);
std::vector<std::string> GetPatientsByFullSSN(const std::string& typed);

// "QELD PTINFO CORE" with the patient's DFN, reply into ReplyList; fills the patient's
// names, SSN and HeaderText from it (emptied first, so a failed call leaves no other
// patient's name behind). Answers whether the call completed.
bool LoadPatientCore(kmq::TRPCBroker& broker, TQELD_Patient& patient);

// "QELD GET PT OUTCOMES" with a DFN, reply into ReplyList.
bool GetPatientOutcomes(kmq::TRPCBroker& broker, const std::string& dfn);

// "QELD TQELDPATIENT" "SELECT" with a DFN: identifying lines and notifications into `reply`.
bool GetPatientConfirmation(kmq::TRPCBroker& broker, const std::string& dfn,
                            std::vector<std::string>& reply);

// "QELD TQELDPATIENT" "LOGSEC" with a DFN and "RPCCALL^QELD LogSec": logs the user's access
// to a sensitive record. Answers false when the call failed (already shown) or the server
// refused with a "-1^reason" line (the reason goes to *refusal).
bool LogSensitiveAccess(kmq::TRPCBroker& broker, const std::string& dfn,
                        std::string* refusal = nullptr);

// ================================================================ review texts

// "QELD GET OUTCOME TEXT" with a section number and a review's RecordIen: the stored block,
// into ReplyList (cleared first; empty after a failed call).
bool GetOutcomeText(kmq::TRPCBroker& broker, const std::string& section,
                    const std::string& recordIen);

// The read-only box the texts are shown in (memoReview of the patient window). Null until
// the window sets it; the operations below then only fill TextLines.
void SetReviewBox(QPlainTextEdit* box);
QPlainTextEdit* ReviewBox();

// Empties the review box and shows the stored block of the current review's SectionNumber.
void ShowSectionText();

// Gives the current review a new TextLines composed for the current patient (masked while
// its MaskIdentity is set) and shows it in the review box.
void ComposeFullReviewText();

}  // namespace qeld
