#include "app/QeldWiring.h"

#include <QFontMetrics>
#include <QLabel>
#include <string_view>

#include "app/QELD_uAPI.h"
#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldApplication.h"
#include "broker/BrokerUi.h"
#include "broker/WSockc.h"
#include "patient/HelpViewer.h"
#include "patient/QELD_uFrmPtMain.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "signon/APi.h"
#include "signon/Sgnoncnf.h"
#include "signon/SignOnWindowsQt.h"

namespace qeld {
namespace {

int g_warmings = 0;

// Work that makes the windows' creation after the sign-on cheaper and leaves nothing a failed
// sign-on would have to undo: the engines of the fonts the patient window sets on its texts
// (the default font is loaded by then), and the help summaries the controls show as "What's
// this?". The other windows' fonts and pictures are first needed when they are shown.
void WarmWindowResources() {
    for (const QFont& font : TQELD_frmPtMain::OwnFonts()) (void)QFontMetrics(font).height();
    MakeHelpSummaries();
}

void WarmWhileAwaitingCodes(std::string_view procedure) noexcept {
    if (procedure != "ZPS AV CODE") return;
    kmq::SetAwaitingReplyHook(nullptr);
    try {
        WarmWindowResources();
        ++g_warmings;
    } catch (...) {
        // Warming only saves time; the windows' creation does the same work when it is missing.
    }
}

}  // namespace

void InstallProgramParts() {
    kmq::InstallBrokerUi();
    kmq::InstallSignOnWindows();
    kmq::InstallSignonAppearance();
    kmq::InstallSingleSignOn();
    InstallFieldHelp();  // F1 and "What's this?" from the sign-on windows on
    InstallTerminationSignals();
}

void SetProcessObjects(kmq::TRPCBroker* broker) {
    SetProcessBroker(broker);
    delete CurrentUser;
    CurrentUser = new TQELD_User(broker);
}

void CreateWorkObjects(kmq::TRPCBroker* broker) {
    CurrentPatient = new TQELD_Patient(broker);
    CurrentOutcome = new TQELD_Outcome(broker);
}

void CreateSharedDialogs() {
    if (!QELD_frmYesNoDlg) QELD_frmYesNoDlg = new TQELD_frmYesNoDlg;
    if (!QELD_frmOkMsgDlg) QELD_frmOkMsgDlg = new TQELD_frmOkMsgDlg;
}

void CreateReviewWindows() {
    if (!QELD_frmAnnual) QELD_frmAnnual = new TQELD_frmAnnual;
    if (!QELD_MsgTxFer) QELD_MsgTxFer = new TQELD_MsgTxFer;
    if (!QELD_frmPrePost) QELD_frmPrePost = new TQELD_frmPrePost;
}

void ConnectReviewWindows(TQELD_frmPtMain& patientWindow) {
    CreateReviewWindows();

    TQELD_frmPtMain* pt = &patientWindow;
    PatientWindowLink& back = PatientWindowLinks();
    back.window = pt;
    back.prepareForReset = [pt] { pt->ResetToPatientSelection(); };
    back.showPatientSelection = [pt] {
        pt->show();
        pt->ShowPage(pgSelect, true);
        pt->ClearPatientEntry();
    };
    back.showHelpContents = [pt] { pt->Contents1Click(); };

    ReviewWindowLinks& forth = ReviewWindows();
    forth.ShowPrePost = [] { QELD_frmPrePost->OpenNewReview(); };
    forth.ShowAnnual = [pt](int mainPage) {
        // From the section list the chosen review is resumed; from the new-review page a
        // new review begins.
        QELD_frmAnnual->OpenAtSection(mainPage + 1, pt->CurrentPage() == pgSections);
    };
    forth.SetPatientLine = [](const std::string& headerText) {
        const QString line = DisplayText(headerText).trimmed();
        QELD_frmAnnual->lblPtDemogs->setText(line);
        QELD_frmPrePost->lblPtDemogs->setText(line);
    };
    forth.ResetReviewForms = [] { ResetReviewForms(); };
}

TQELD_frmPtMain* OpenProgramWindows(kmq::TRPCBroker* broker) {
    // The patient window first, so it is the main window; the review windows join it.
    auto* patientWindow = new TQELD_frmPtMain(broker);
    ConnectReviewWindows(*patientWindow);
    QELD_frmAboutDlg = new TQELD_frmAboutDlg(patientWindow);
    return patientWindow;
}

void WarmWhileSigningOn(bool armed) {
    kmq::SetAwaitingReplyHook(armed ? WarmWhileAwaitingCodes : nullptr);
}

int WarmingsWhileSigningOn() { return g_warmings; }

}  // namespace qeld
