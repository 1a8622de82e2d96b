// Signing, storing and completing reviews.

#include "review/QELD_uSetters.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <set>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uWizardParts.h"
#include "signon/RpcSLogin.h"

namespace qeld {

namespace {

// Records created or resumed in the present sitting.
std::set<std::string>& SittingRecords() {
    static std::set<std::string> records;
    return records;
}

// MaskIdentity is set only while the completed review is composed and mailed, and is
// cleared on every way out.
class MaskedIdentity {
public:
    // The destructor looks CurrentPatient up again, so the patient must stay the same while an
    // object of this class is alive; otherwise the flag is cleared on a different patient than the
    // one it was set on.
    MaskedIdentity() {
        if (CurrentPatient) CurrentPatient->MaskIdentity = true;
    }
    ~MaskedIdentity() {
        if (CurrentPatient) CurrentPatient->MaskIdentity = false;
    }
    // A copy would clear the flag when it is destroyed, while the original scope still relies on
    // it.
    MaskedIdentity(const MaskedIdentity&) = delete;
    MaskedIdentity& operator=(const MaskedIdentity&) = delete;
};

// An empty reply gives an empty string. SendBlock reads that as not stored, because piece 1 is not
// "1", while SetRecordComplete reads it as no refusal.
std::string FirstLine(const std::vector<std::string>& lines) {
    return lines.empty() ? std::string() : lines.front();
}

// Sections count from 1 and the flags from 0, so section 6 sets SectionDone[5]. Other numbers,
// such as the 0 that StoreAnnualSectionText gets from an unreadable section number, set nothing.
void MarkSectionStored(int section) {
    if (CurrentOutcome && section >= 1 && section <= 6)
        CurrentOutcome->SectionDone[size_t(section - 1)] = "1";
}

// Sends a block; true when the server's first reply line starts with piece "1".
bool SendBlock(const std::vector<std::string>& lines, std::string* reason) {
    kmq::TRPCBroker* broker = ProcessBroker();
    if (!broker || !CurrentOutcome) return false;
    TQELD_MsgTxFer& sending = SendingWindow();
    sending.ShowSending();
    CallServer(*broker, "QELD OUTCOME SECTION TEXT",
               {CurrentOutcome->SectionNumber, CurrentOutcome->RecordIen, "1"}, &lines, &ReplyList);
    const std::string first = FirstLine(ReplyList);
    // The sending window closes before the result is judged, so it is gone when the caller shows
    // its message. A reply "0^Locked" returns false with the reason "Locked".
    sending.CloseSending();
    *reason = kmq::Piece(first, 2);
    return kmq::Piece(first, 1) == "1";
}

void ShowNotSaved(const std::string& reason) {
    ShowOkMessage(kNotSavedText + reason);
    RefocusSignatureEntry();
}

void ShowCompletionOutcome(bool completed, const std::string& reason) {
    if (completed)
        ShowOkMessage(kCompletedText);
    else
        ShowOkMessage(std::string(kNotCompletedText) + (reason.empty() ? "" : "\r" + reason));
}

}  // namespace

// Clearing at both ends keeps a record number of one sitting from being reused by
// CreateReviewRecord in the next.
void ReviewSittingBegins() { SittingRecords().clear(); }
void ReviewSittingEnds() { SittingRecords().clear(); }
void ReviewRecordResumed(const std::string& recordIen) {
    if (!recordIen.empty()) SittingRecords().insert(recordIen);
}

void StartNewReview(std::string_view reviewType) {
    auto* review = NewOutcome(ProcessBroker());
    review->ReviewType = std::string(reviewType);
    review->SectionNumber = "1";
    if (reviewType == kReviewAnnual) review->SectionTitle = FindAnnualSection(1)->openTitle;
    CurrentOutcome = review;
}

BlockHeader CurrentBlockHeader() {
    BlockHeader h;
    if (CurrentUser) {
        h.coordinator = CurrentUser->UserName;
        h.division = CurrentUser->Division;
    }
    h.completed = CompletionStamp(QDateTime::currentDateTime());
    return h;
}

void RefocusSignatureEntry() {
    QLineEdit* entry = nullptr;
    const QWidget* active = QApplication::activeWindow();
    // The active wizard wins. The visibility checks further down serve when neither wizard is the
    // active window, and they prefer the Annual one if both are visible.
    if (QELD_frmAnnual && active == QELD_frmAnnual) entry = QELD_frmAnnual->edtEnterES;
    if (QELD_frmPrePost && active == QELD_frmPrePost) entry = QELD_frmPrePost->edtEnterES;
    if (!entry && QELD_frmAnnual && QELD_frmAnnual->isVisible()) entry = QELD_frmAnnual->edtEnterES;
    if (!entry && QELD_frmPrePost && QELD_frmPrePost->isVisible())
        entry = QELD_frmPrePost->edtEnterES;
    if (!entry) return;
    // Enabling has to come first, because Qt gives no keyboard focus to a disabled widget. With
    // the text selected, typing replaces the old entry.
    entry->setEnabled(true);
    entry->selectAll();
    entry->setFocus();
}

bool CheckElectronicSignature(const std::string& signature) {
    kmq::KeepSecretsFromDumps();
    if (signature.empty()) {
        if (ShowOkMessage(kEnterSignatureText)) RefocusSignatureEntry();
        return false;
    }
    kmq::TRPCBroker* broker = ProcessBroker();
    if (!broker) return false;
    const std::string line =
        CallServerValue(*broker, "QELD TQELDUSER", {"ELECSIG", "", TypedText{signature}});
    // The signature does not stay behind in the broker's parameters.
    broker->Param.ClearAll();
    // The whole line is compared, so a reply with any other wording counts as not verified. A
    // reply that matches none of the three known lines returns false without a message.
    if (line == "1^Electronic Signature Verified.") return true;
    const char* message = nullptr;
    if (line == "0^Electronic Signature Incorrect.") message = kSignatureIncorrectText;
    if (line == "-1^Electronic Signature Not Found.") message = kSignatureNotFoundText;
    if (message && ShowOkMessage(message)) RefocusSignatureEntry();
    return false;
}

bool CreateReviewRecord(std::string_view reviewType) {
    kmq::TRPCBroker* broker = ProcessBroker();
    if (!broker || !CurrentPatient || !CurrentOutcome) return false;
    // Signing again after a failed store, or section 1 of a resumed review: the record is
    // there already, and another one would be left empty on the server.
    if (!CurrentOutcome->RecordIen.empty() && CurrentOutcome->RecordStatus != kStatusComplete &&
        SittingRecords().count(CurrentOutcome->RecordIen))
        return true;
    // The record starts as incomplete ("I"); only SetRecordComplete moves it on, once the last
    // block is stored.
    if (!CallServer(*broker, "QELD CREATE OUTCOME",
                    {CurrentPatient->DFN, std::string(kStatusIncomplete), std::string(reviewType)},
                    nullptr, &ReplyList))
        return false;
    std::string refusal;
    TQELD_Outcome* made = nullptr;
    for (const std::string& line : ReplyList) {
        if (kmq::Piece(line, 1) == "-1") {  // an error line names no record
            refusal = kmq::Piece(line, 2);
            continue;
        }
        made = NewOutcome(broker);  // only the last of several lines becomes current
        made->ReviewType = std::string(reviewType);
        made->SectionNumber = "1";
        if (reviewType == kReviewAnnual) made->SectionTitle = FindAnnualSection(1)->openTitle;
        // A line "1^123" gives the record number "123", which SendBlock and SetRecordComplete
        // later send to name the record.
        made->RecordIen = kmq::Piece(line, 2);
        made->RecordStatus = std::string(kStatusIncomplete);
        made->ListFlag = "1";
    }
    // The current review is replaced here, so callers must read CurrentOutcome again afterwards
    // and not hold on to an earlier pointer.
    if (made) CurrentOutcome = made;
    if (made && !made->RecordIen.empty()) {
        // Remembering the number lets a second signature after a failed store take the early
        // return above and write into the same record.
        SittingRecords().insert(made->RecordIen);
        return true;
    }
    // Reached only without a usable record, so a refusal that arrives beside a created record is
    // not shown. Of several refusals the last one is shown.
    if (!refusal.empty()) ShowOkMessage(kNotCreatedText + refusal);
    return false;
}

bool SetRecordComplete(std::string* reason) {
    kmq::TRPCBroker* broker = ProcessBroker();
    if (!broker || !CurrentOutcome) return false;
    const bool called =
        CallServer(*broker, "QELD SET RECORD STATUS", {CurrentOutcome->RecordIen, "C"});
    // No reply list is passed to this call, so the answer is read from the broker's own Results.
    // "-1^Locked" gives the reason "Locked" and false.
    const std::string first = FirstLine(broker->Results);
    const bool refused = kmq::Piece(first, 1) == "-1";
    if (reason) *reason = refused ? kmq::Piece(first, 2) : std::string();
    if (!called || refused) return false;
    // Set only after the server accepted the change, since CreateReviewRecord never reuses a
    // record whose status is complete.
    CurrentOutcome->RecordStatus = std::string(kStatusComplete);
    return true;
}

bool StorePrePostText(const std::vector<std::string>& sectionText) {
    if (!CurrentOutcome || CurrentOutcome->RecordIen.empty()) return false;
    std::string reason;
    if (!SendBlock(sectionText, &reason)) {
        // Kept on the signature page with every answer: the coordinator can sign again.
        ShowNotSaved(reason);
        return false;
    }
    // A Pre/Post review is stored as a single block and counts as section 1.
    MarkSectionStored(1);
    {
        MaskedIdentity masked;
        ComposeFullReviewText();
        SendCompletedReviewMessage();
        const bool completed = SetRecordComplete(&reason);
        ShowCompletionOutcome(completed, reason);
    }
    ResetReviewForms();
    // True means that the text was stored. A refused completion has been reported by message and
    // does not change the result.
    return true;
}

bool StoreAnnualSectionText(TQELD_frmAnnual& window, const std::vector<std::string>& sectionText) {
    window.EnsurePagesBuilt();
    if (!CurrentOutcome) return false;
    std::string reason;
    if (!SendBlock(sectionText, &reason)) {
        ShowNotSaved(reason);
        return false;
    }
    // Cleared only once the block is stored; after a failure the typed signature stays for another
    // try.
    window.edtEnterES->clear();
    const int section = StrToIntDef(CurrentOutcome->SectionNumber, 0);
    MarkSectionStored(section);
    if (section >= 1 && section < 6) {
        const bool goOn = AskYesNo(CurrentOutcome->SectionTitle + " is complete." + "\r" +
                                   "Would you like to continue with the next section");
        if (!goOn) {
            // Declining leaves the record incomplete with its stored sections, because
            // SetRecordComplete is not called on this path.
            ResetReviewForms();
            return true;
        }
        window.edtEnterES->clear();
        const AnnualSection& next = *FindAnnualSection(section + 1);
        CurrentOutcome->SectionTitle = next.nextTitle;
        // The next SendBlock stores under this number, so it has to change before the window
        // turns. After section 3 it becomes "4".
        CurrentOutcome->SectionNumber = std::to_string(next.number);
        window.TurnToSection(next.number);
        return true;
    }
    {
        MaskedIdentity masked;
        ComposeFullReviewText();
        SendCompletedReviewMessage();
        TQELD_MsgTxFer& sending = SendingWindow();
        sending.ShowSending();
        const bool completed = SetRecordComplete(&reason);
        // Closed before the outcome message appears, and the identity stays masked until that
        // message has been answered.
        sending.CloseSending();
        ShowCompletionOutcome(completed, reason);
    }
    window.edtEnterES->clear();
    ResetReviewForms();
    return true;
}

void BuildPrePostText(TQELD_frmPrePost& window) {
    window.EnsurePagesBuilt();
    // The signature comes first, so a refused one creates no record. The store needs the record
    // number, so creation precedes it.
    if (!CheckElectronicSignature(FromQ(window.edtEnterES->text()))) return;
    if (!CreateReviewRecord(kReviewPrePost)) return;
    StorePrePostText(ComposePrePostText(wizard::Snapshot(&window), CurrentBlockHeader()));
}

// The section passed in selects the page control and the text, while the store uses
// CurrentOutcome's SectionNumber, so the two must agree.
void SaveAnnualSection(TQELD_frmAnnual& window, int section) {
    window.EnsurePagesBuilt();
    const AnnualSection* info = FindAnnualSection(section);
    if (!info || !CurrentOutcome) return;
    if (section == 1) {
        // Caught before signing, so that nothing typed is lost.
        if (const auto problem = DescriptionProblem(window.memoAnnual1a->toPlainText())) {
            ShowOkMessage(*problem);
            RefocusSignatureEntry();
            return;
        }
    }
    if (!CheckElectronicSignature(FromQ(window.edtEnterES->text()))) return;
    if (section == 1) {
        CurrentOutcome->ReviewType = std::string(kReviewAnnual);
        if (!CreateReviewRecord(kReviewAnnual)) return;
    }
    // Away from the finish page nothing is stored. With five question pages, at indexes 0 to 4,
    // the finish page is index 5. A record just created for section 1 remains known to the sitting
    // and is used by the next signature.
    if (window.PCSection[section - 1]->currentIndex() != info->finishPage()) return;
    StoreAnnualSectionText(
        window, ComposeAnnualSectionText(section, wizard::Snapshot(&window), CurrentBlockHeader()));
}

}  // namespace qeld
