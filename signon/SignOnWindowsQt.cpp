/*
 * Gives the sign-on sequence its Qt windows and holds the message, centring and exception helpers
 * those windows share. InstallSignOnWindows registers one object, through which the sequence
 * creates the sign-on dialog and asks for a division. The exception handler is a single
 * process-wide slot: InstallExceptionBox fills it, and ReportHandlerException reads it whenever an
 * event handler fails. The two methods that change something for a while return a function, and
 * the caller must run it to restore the earlier state.
 */
#include "signon/SignOnWindowsQt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "broker/Trpcb.h"
#include "broker/fRPCBErrMsg.h"
#include "signon/Loginfrm.h"
#include "signon/SelDiv.h"

namespace kmq {

// ---- helpers ----

void ReportHandlerException(const std::exception& e) {
    BringAppToFront();
    if (const ExceptionHandler& h = ApplicationExceptionHandler()) {
        h(e);
        return;
    }
    ShowExceptionBox(e);
}

void CentreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The available area leaves out task bars, and its origin need not be 0,0 on a second screen.
    // A 400 by 300 window in a 1920 by 1040 area at 0,0 lands at left 760, top 370.
    const QRect s = screen->availableGeometry();
    const QSize size = window.size();
    window.move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
}

QWidget* ModalOwner() { return QApplication::activeModalWidget(); }

namespace {

void ShowBox(QMessageBox::Icon icon, const std::string& text) {
    BringAppToFront();
    QMessageBox box(icon, QApplication::applicationDisplayName(), WithLineBreaks(text),
                    QMessageBox::Ok, ModalOwner());
    box.setObjectName("signonMessageBox");
    box.exec();
}

}  // namespace

void ShowPlainMessage(const std::string& text) { ShowBox(QMessageBox::NoIcon, text); }
void ShowWarningMessage(const std::string& text) { ShowBox(QMessageBox::Warning, text); }
void ShowInformationMessage(const std::string& text) { ShowBox(QMessageBox::Information, text); }
void ShowErrorMessage(const std::string& text) { ShowBox(QMessageBox::Critical, text); }

// Returned by reference, so callers replace the handler by assigning to the result.
ExceptionHandler& ApplicationExceptionHandler() {
    static ExceptionHandler handler;
    return handler;
}

// ---- SignOnWindowsQt ----

std::unique_ptr<SignOnDialog> SignOnWindowsQt::CreateSignOnDialog(TRPCBroker& broker) {
    // The sequence keeps the sign-on broker in process-wide state after it is done; a
    // broker that goes away must not stay there for a later window to call through.
    if (!broker.property("kmqSignOnWatched").toBool()) {
        // The mark on the broker keeps a second dialog for the same broker from connecting again.
        broker.setProperty("kmqSignOnWatched", true);
        TRPCBroker* address = &broker;
        // The lambda only compares the address, because the broker is already being destroyed when
        // this runs. A different broker stored in the meantime is left alone.
        QObject::connect(&broker, &QObject::destroyed, [address] {
            if (SignOnGlobals().SignOnBroker == address) SignOnGlobals().SignOnBroker = nullptr;
        });
    }
    return std::make_unique<TfrmSignon>();
}

std::string SignOnWindowsQt::SelectDivision(const std::vector<std::string>& replyLines,
                                            int divisionCount) {
    TSelDivForm form(replyLines, divisionCount, ModalOwner());
    CentreOnScreen(form);
    form.raise();
    form.activateWindow();
    // The result of exec is not looked at; the answer is whatever ChosenDivision gives once the
    // window has closed.
    form.exec();
    return form.ChosenDivision();
}

std::function<void()> SignOnWindowsQt::RememberForeground() {
    // The QPointer turns null if the window is destroyed before the restorer runs.
    QPointer<QWidget> remembered = QApplication::activeWindow();
    return [remembered] {
        if (!remembered || !remembered->isVisible()) return;
        remembered->raise();
        remembered->activateWindow();
    };
}

std::function<void()> SignOnWindowsQt::InstallExceptionBox() {
    ExceptionHandler& handler = ApplicationExceptionHandler();
    // A copy, since the next assignment overwrites the slot that the reference names.
    ExceptionHandler previous = handler;
    handler = [](const std::exception& e) {
        BringAppToFront();
        ShowExceptionBox(e);
    };
    return [previous] {
        // Without an earlier handler the sign-on's box stays installed.
        if (previous) ApplicationExceptionHandler() = previous;
    };
}

void InstallSignOnWindows() {
    // Static because only its address is registered, so it must outlive this call.
    static SignOnWindowsQt windows;
    SetSignOnWindows(&windows);
}

}  // namespace kmq
