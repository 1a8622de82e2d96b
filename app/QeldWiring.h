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
// when it replaces them).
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
// windows joined to it, and the about box beside it.
TQELD_frmPtMain* OpenProgramWindows(kmq::TRPCBroker* broker);

// Armed, the next sign-on warms what the program's windows will use (the engines of the
// patient window's fonts, the help summaries) while the server checks the codes ("ZPS AV
// CODE"), once. It creates no window and no work object, so a failed sign-on leaves nothing
// behind, and the server sees the same calls. Not armed: nothing runs while a call awaits its
// reply.
void WarmWhileSigningOn(bool armed = true);

// How often the warming has run in this process.
int WarmingsWhileSigningOn();

}  // namespace qeld
