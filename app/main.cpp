// patient-review: the program entry. Creates the broker, the user, the splash and the two
// shared dialogs, signs on (warming the windows' fonts and help while the server checks the
// codes), then creates the windows and runs the event loop. Any failure during start shows
// one message and ends the program.

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <cstdio>
#include <exception>

#include "app/CommandLineHelp.h"
#include "app/QELD_uAPI.h"
#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_signon.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uSplash.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldApplication.h"
#include "app/QeldWiring.h"
#include "broker/Trpcb.h"
#include "patient/QELD_uFrmPtMain.h"

using namespace qeld;

int main(int argc, char** argv) {
    // "--help" before the application object: it needs no display.
    if (IsHelpRequest(argc, argv)) {
        std::fputs(CommandLineHelpText().c_str(), stdout);
        return 0;
    }
    // 1. The application.
    QeldApplication app(argc, argv);
    SetArgumentMemory(argc, argv);  // the sign-on wipes the codes of "/av=" from it
    app.setQuitOnLastWindowClosed(false);
    InstallProgramParts();

    // 2-5. Broker, user, splash, question dialog, message dialog.
    // Owned by the application object; a window that frees it on closing leaves the pointer
    // null, so it is never freed twice.
    QPointer<kmq::TRPCBroker> broker = new kmq::TRPCBroker(&app);
    SetProcessObjects(broker.data());
    QELD_frmSplash = new TQELD_frmSplash;
    QELD_frmSplash->SetMessage("Connecting to Morva....");
    CreateSharedDialogs();

    int exitCode = 0;
    QMainWindow* mainWindow = nullptr;
    try {
        // 6. Sign on; the windows' fonts and help are warmed while the server checks the codes.
        WarmWhileSigningOn();
        if (!ConnectAndSignOn(*CurrentUser, kAppContext)) {
            exitCode = TerminationRequested() ? 0 : 1;
        } else {
            // 7-9. Objects and windows.
            QELD_frmSplash->SetMessage("Loading ....");
            CreateWorkObjects(broker.data());
            QApplication::setApplicationDisplayName(kAppTitle);
            mainWindow = OpenProgramWindows(broker);
            // 10. Run until the main window closes.
            QELD_frmSplash->hide();
            if (!TerminationRequested()) {
                mainWindow->show();
                exitCode = app.exec();
            }
        }
    } catch (const std::exception& e) {
        // Nothing may leave the entry unannounced; the start ends here.
        ShowOkMessage(e.what());
        exitCode = 1;
    }

    // 11. Free in order: the main window closes first (also when a signal ended the loop)
    // so that nothing uses the broker after it; the broker says goodbye and closes the
    // connection.
    if (mainWindow) mainWindow->close();
    delete mainWindow;
    QELD_frmAboutDlg = nullptr;
    SetProcessBroker(nullptr);
    delete broker.data();
    delete QELD_frmSplash;
    QELD_frmSplash = nullptr;
    delete CurrentPatient;
    CurrentPatient = nullptr;
    FreeCurrentOutcome();
    delete CurrentUser;
    CurrentUser = nullptr;
    delete QELD_frmYesNoDlg;
    QELD_frmYesNoDlg = nullptr;
    delete QELD_frmOkMsgDlg;
    QELD_frmOkMsgDlg = nullptr;
    return exitCode;
}
