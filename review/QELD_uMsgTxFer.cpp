/*
 * Keeps a small notice on screen while a review is stored and sent, and mails the review's text
 * through the server broker. ShowSending and CloseSending are meant to bracket blocking calls: the
 * first shows and animates the window, and the second is the way to close it, since closeEvent
 * refuses a request made while m_closing is false. SendCompletedReviewMessage does not touch the
 * window; it works on the TextLines of CurrentOutcome.
 */
#include "review/QELD_uMsgTxFer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "broker/Kmqut1.h"
#include "review/QELD_uSetters.h"

namespace qeld {

TQELD_MsgTxFer* QELD_MsgTxFer = nullptr;

TQELD_MsgTxFer::TQELD_MsgTxFer(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName("QELD_MsgTxFer");
    setWindowTitle("Sending Message");
    setModal(false);
    // 290 by 100 at the least; larger when the desktop font needs it.
    setMinimumSize(290, 100);
    setSizeGripEnabled(false);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(9, 6, 9, 6);
    Animate1 = new QProgressBar(this);
    Animate1->setObjectName("Animate1");
    Animate1->setFixedSize(272, 60);
    Animate1->setTextVisible(false);
    Animate1->setRange(0, 1);  // still until started
    Animate1->setValue(0);
    l->addWidget(Animate1, 0, Qt::AlignHCenter);
    lblPleaseWait = new QLabel("Please wait while the information is transferred.", this);
    lblPleaseWait->setObjectName("lblPleaseWait");
    lblPleaseWait->setAlignment(Qt::AlignCenter);
    l->addWidget(lblPleaseWait);
    l->setSizeConstraint(QLayout::SetMinimumSize);
    resize(minimumSizeHint().expandedTo(QSize(290, 100)));
}

void TQELD_MsgTxFer::StartAnimation() {
    // With minimum and maximum both 0, QProgressBar shows movement without a percentage; the range
    // of 0 to 1 at value 0 in StopAnimation gives the still, empty bar again.
    Animate1->setRange(0, 0);  // a busy indicator
    m_running = true;
}

void TQELD_MsgTxFer::StopAnimation() {
    Animate1->setRange(0, 1);
    Animate1->setValue(0);
    m_running = false;
}

void TQELD_MsgTxFer::ShowSending() {
    // move() takes the top-left corner, so half the window's size is taken off the screen's
    // centre: for a 290 by 100 window the offset is (144, 49). Without a primary screen the window
    // is not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    StartAnimation();
    // The calls that follow block; let the window paint first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQELD_MsgTxFer::CloseSending() {
    StopAnimation();
    // Raised just for this close(), which calls closeEvent before it returns; left up, it would
    // let a later close request through.
    m_closing = true;
    close();
    m_closing = false;
}

void TQELD_MsgTxFer::closeEvent(QCloseEvent* event) {
    if (m_closing)
        event->accept();
    else
        event->ignore();  // the coordinator cannot close it
}

void TQELD_MsgTxFer::keyPressEvent(QKeyEvent* event) {
    // QDialog's own handler turns Escape into reject(), so the key has to be stopped before it
    // gets there.
    if (event->key() == Qt::Key_Escape) return;  // no closing with Escape either
    QDialog::keyPressEvent(event);
}

TQELD_MsgTxFer& SendingWindow() {
    if (!QELD_MsgTxFer) QELD_MsgTxFer = new TQELD_MsgTxFer;
    return *QELD_MsgTxFer;
}

std::string CompletedReviewRecipient() {
    const std::string value =
        kmq::ReadRegString(kmq::RegRoot::LocalMachine, kRecipientKey, kRecipientValue);
    return value.empty() ? kDemoRecipient : value;
}

std::string CompletedReviewSubject() {
    return "COMPLETED PATIENT REVIEW " + RegionalShortDate(QDate::currentDate());
}

bool SendCompletedReviewMessage() {
    kmq::TRPCBroker* broker = ProcessBroker();
    if (broker && CurrentOutcome) {
        const char* proc = "QELD TQELDMESSAGE";
        CallServer(*broker, proc, {"CREATE", ""});
        CallServer(*broker, proc, {"SUBJECT", CompletedReviewSubject()});
        CallServer(*broker, proc, {"APPEND"}, &CurrentOutcome->TextLines);
        CallServer(*broker, proc, {"SENDTO", TypedText{CompletedReviewRecipient()}});
        CallServer(*broker, proc, {"EXECUTE", ""});
    }
    if (CurrentOutcome) CurrentOutcome->TextLines.clear();
    return true;
}

}  // namespace qeld
