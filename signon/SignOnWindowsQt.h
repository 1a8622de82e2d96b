#pragma once
// The Qt sign-on windows as the sign-on sequence reaches them (SignOnWindows), and the few
// helpers those windows share. GUI thread only.

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signon/RpcSLogin.h"
#include "signon/SignOnWindowsQt_logic.h"

class QWidget;

namespace kmq {

class TRPCBroker;

// Serves the sign-on dialog and the division window to the sequence.
class SignOnWindowsQt : public SignOnWindows {
public:
    std::unique_ptr<SignOnDialog> CreateSignOnDialog(TRPCBroker& broker) override;
    std::string SelectDivision(const std::vector<std::string>& replyLines,
                               int divisionCount) override;
    // While the sign-on window is up, ApplicationExceptionHandler() is ShowExceptionBox;
    // the restorer puts the earlier handler back when there was one.
    std::function<void()> InstallExceptionBox() override;
    // The application's active window, raised and activated again by the restorer.
    std::function<void()> RememberForeground() override;
};

// Registers one process-wide SignOnWindowsQt with SetSignOnWindows. Call after the
// QApplication exists (and InstallBrokerUi, for BringAppToFront and message boxes).
void InstallSignOnWindows();

// The handler for an exception that leaves an event handler: the program's
// QApplication::notify override calls it when set. Empty until someone sets it.
using ExceptionHandler = std::function<void(const std::exception&)>;
ExceptionHandler& ApplicationExceptionHandler();

// ---- helpers of the sign-on windows ----

// The window a sign-on modal window is shown over: the active modal window, else none (the
// application owns it). Keeps a new window above a stay-on-top sign-on dialog.
QWidget* ModalOwner();

// An exception caught at an event handler of a sign-on window: shown through
// ApplicationExceptionHandler() when set, else in the "Error Encountered" window.
void ReportHandlerException(const std::exception& e);

// Centres a window on the screen it is on (the primary screen before it is shown).
void CentreOnScreen(QWidget& window);

// BringAppToFront, then a modal message box: plain (no icon) or a warning; one OK button.
void ShowPlainMessage(const std::string& text);
void ShowWarningMessage(const std::string& text);
void ShowInformationMessage(const std::string& text);
void ShowErrorMessage(const std::string& text);

}  // namespace kmq
