#pragma once
// The program's wiring, shared by patient-review and the test fixtures so that both run the
// windows wired the same way: the registries the entry installs, the shared dialogs, and the
// links between the patient window and the review windows (neither family knows the other).

namespace kmq {
class TRPCBroker;
}

namespace qeld {

class TQELD_frmPtMain;

// The broker's message windows, the sign-on windows, the sign-on appearance, single sign-on,
// F1 and "What's this?" from the sign-on windows on, and the termination signals.
void InstallProgramParts();

// The process broker, and a new user of it in place of the current one.
void SetProcessObjects(kmq::TRPCBroker* broker);

// The current patient and review the patient window starts from (the window takes them over
// when it replaces them), each when missing.
void CreateWorkObjects(kmq::TRPCBroker* broker);

// The question dialog and the message dialog, each when missing.
void CreateSharedDialogs();

// The Annual window, the "Sending Message" window and the Pre/Post window, each when missing.
void CreateReviewWindows();

// Joins the review windows and the patient window both ways: the patient window's
// ReviewWindows() hand-over points open the Pre/Post window for a new review and the
// Annual window at a section (resuming the current review when the hand-over comes from the
// section list), and PatientWindowLinks() reach back. Creates the review windows and the
// "Sending Message" window when the entry has not.
void ConnectReviewWindows(TQELD_frmPtMain& patientWindow);

// The program's windows after sign-on: the patient window (the main window), the review
// windows joined to it, and the about box beside it; the windows built during the sign-on
// when there are any (see BuildWindowsWhileSigningOn), else built now.
TQELD_frmPtMain* OpenProgramWindows(kmq::TRPCBroker* broker);

// Builds the work objects and the program's windows, hidden, while the server checks the
// codes of the sign-on on broker ("ZPS AV CODE"): the building needs no server, so it
// overlaps the server's work. Once, at the first such call; a failure is left for
// OpenProgramWindows to meet again. The server sees the same calls in the same order.
void BuildWindowsWhileSigningOn(kmq::TRPCBroker* broker);

// Stops building during the sign-on and frees windows built that no one opened (a start
// that ended at the sign-on).
void DiscardUnopenedWindows();

}  // namespace qeld
