#include "app/QeldWiring.h"

#include <QLabel>
#include <QLayout>
#include <string_view>
#include <utility>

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

kmq::TRPCBroker* g_buildFor = nullptr;  // armed: build at this broker's sign-on
TQELD_frmPtMain* g_built = nullptr;     // built during the sign-on, not yet opened
kmq::TRPCBroker* g_builtFor = nullptr;

void BuildProgramWindows(kmq::TRPCBroker* broker, TQELD_frmPtMain*& patientWindow) {
    // The patient window first, so it is the main window; the review windows join it.
    patientWindow = new TQELD_frmPtMain(broker);
    ConnectReviewWindows(*patientWindow);
    QELD_frmAboutDlg = new TQELD_frmAboutDlg(patientWindow);
}

void BuildWhileAwaitingCodes(std::string_view procedure) noexcept {
    if (procedure != "ZPS AV CODE" || !g_buildFor) return;
    kmq::TRPCBroker* broker = std::exchange(g_buildFor, nullptr);
    kmq::SetAwaitingReplyHook(nullptr);
    try {
        CreateWorkObjects(broker);
        g_builtFor = broker;
        BuildProgramWindows(broker, g_built);
        // The style's polish and the layout's sizes, which the first showing would compute,
        // while the server still works.
        g_built->ensurePolished();
        if (QLayout* layout = g_built->layout()) layout->activate();
    } catch (...) {
        // OpenProgramWindows builds again after the sign-on, where a failure is reported.
        DiscardUnopenedWindows();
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
    if (!CurrentPatient) CurrentPatient = new TQELD_Patient(broker);
    if (!CurrentOutcome) CurrentOutcome = new TQELD_Outcome(broker);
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
    if (g_built && g_builtFor == broker) {
        g_builtFor = nullptr;
        TQELD_frmPtMain* built = std::exchange(g_built, nullptr);
        // The sign-on named its help file after the window was built; the window's creation
        // names the program's again, as when it is built after the sign-on.
        built->FormCreate();
        return built;
    }
    DiscardUnopenedWindows();
    TQELD_frmPtMain* patientWindow = nullptr;
    BuildProgramWindows(broker, patientWindow);
    return patientWindow;
}

void BuildWindowsWhileSigningOn(kmq::TRPCBroker* broker) {
    g_buildFor = broker;
    kmq::SetAwaitingReplyHook(broker ? BuildWhileAwaitingCodes : nullptr);
}

void DiscardUnopenedWindows() {
    if (g_buildFor) kmq::SetAwaitingReplyHook(nullptr);
    g_buildFor = nullptr;
    g_builtFor = nullptr;
    if (TQELD_frmPtMain* built = std::exchange(g_built, nullptr)) {
        // The links to the window go with it (the review windows stay, as they do for the
        // whole run).
        if (PatientWindowLinks().window == built) {
            PatientWindowLinks() = PatientWindowLink{};
            ReviewWindows() = ReviewWindowLinks{};
        }
        if (QELD_frmAboutDlg && QELD_frmAboutDlg->parent() == built) QELD_frmAboutDlg = nullptr;
        delete built;
    }
}

}  // namespace qeld
