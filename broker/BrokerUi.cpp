/*
 * Implements the window actions the broker asks for and stores them in two hook tables when
 * installed. The two cursor functions share one count of the override cursors set here, so these
 * can be taken off singly or all at once.
 */
#include "broker/BrokerUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "broker/Rpcberr.h"
#include "broker/UiHooks.h"
#include "broker/fDebugInfo.h"
#include "broker/fRPCBErrMsg.h"

namespace kmq {
namespace {

int g_busyDepth = 0;

// Nested calls are not counted: on, on, off already restores the cursor, because the second call
// finds the first one's cursor and returns. An off with the count at 0 does nothing, which leaves
// a cursor set elsewhere in place.
void BusyCursor(bool on) {
    if (on) {
        // Only when the screen cursor is the default one.
        if (QApplication::overrideCursor()) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++g_busyDepth;
    } else if (g_busyDepth > 0) {
        --g_busyDepth;
        QApplication::restoreOverrideCursor();
    }
}

void RestoreCursor() {
    while (g_busyDepth > 0) {
        --g_busyDepth;
        QApplication::restoreOverrideCursor();
    }
}

bool BringToFront() {
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && !w->parentWidget() && w->isVisible()) {
            main = w;
            break;
        }
    if (!main) return false;
    if (main->isMinimized()) main->showNormal();
    main->raise();
    main->activateWindow();
    return true;
}

void MessageBox(const std::string& text) {
    QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    // The pair is replaced first; otherwise each CR LF would end up as two line breaks.
    t.replace("\r\n", "\n").replace('\r', '\n');
    QMessageBox::information(nullptr, QApplication::applicationDisplayName(), t);
}

}  // namespace

void InstallBrokerUi() {
    BrokerUi& ui = Ui();
    ui.busyCursor = BusyCursor;
    ui.showDebugInfo = ShowDebugInfo;
    ui.bringAppToFront = BringToFront;
    ui.messageBox = MessageBox;
    ui.showErrorText = [](const std::string& text) { ShowErrorText(text); };
    BrokerRaiseHooks().restoreCursor = RestoreCursor;
}

}  // namespace kmq
