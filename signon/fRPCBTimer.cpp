/*
 * Runs a bounded wait that ends in one of two ways: given up by a timer, Cancel or closing, or
 * ended by the worker. The first showing starts both timers, and the first ending passes through
 * Finish, which stops them and closes the window. m_finished makes later endings do nothing. The
 * dialog result is Accepted either way, so the caller has to ask GaveUp() which one happened.
 */
#include "signon/fRPCBTimer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "signon/APi.h"
#include "signon/SignOnWindowsQt.h"

namespace kmq {

TfrmTimer::TfrmTimer(const std::string& apServer, QWidget* parent) : QDialog(parent) {
    setObjectName("frmTimer");
    setWindowTitle("Timer Form");
    setWindowFlag(Qt::WindowStaysOnTopHint);

    lblAttempting = new QLabel("Attempting Connection with ESSO", this);
    lblAttempting->setObjectName("lblAttempting");
    lblAttempting->setAlignment(Qt::AlignCenter);
    lblAPServer = new QLabel("AP Server " + ToQ(apServer), this);
    lblAPServer->setObjectName("lblAPServer");
    lblAPServer->setAlignment(Qt::AlignCenter);
    lblSecondsCaption = new QLabel("Seconds:", this);
    lblSecondsCaption->setObjectName("lblSecondsCaption");
    lblSeconds = new QLabel("0", this);
    lblSeconds->setObjectName("lblSeconds");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, &TfrmTimer::btnCancelClick);

    const auto tick = ProxyWaitTick();
    tmrWait = new QTimer(this);
    tmrWait->setObjectName("tmrWait");
    tmrWait->setSingleShot(true);
    // The limit is ten ticks, not ten fixed seconds: a tick of 50 ms would end the wait after 500
    // ms, with the counter still running towards 10.
    tmrWait->setInterval(int(tick.count()) * kLimitSeconds);
    connect(tmrWait, &QTimer::timeout, this, &TfrmTimer::tmrWaitTimer);
    tmrTick = new QTimer(this);
    tmrTick->setObjectName("tmrTick");
    tmrTick->setInterval(int(tick.count()));
    connect(tmrTick, &QTimer::timeout, this, &TfrmTimer::tmrTickTimer);

    auto* counter = new QHBoxLayout;
    counter->addStretch(1);
    counter->addWidget(lblSecondsCaption);
    counter->addWidget(lblSeconds);
    counter->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAttempting);
    layout->addWidget(lblAPServer);
    layout->addLayout(counter);
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

void TfrmTimer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and are no new showing. m_started likewise keeps a second showing from restarting the wait.
    if (event->spontaneous()) return;
    if (m_finished) {
        // Ended before it was shown: close as soon as the modal loop runs.
        QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
    } else if (!m_started) {
        m_started = true;
        tmrWait->start();
        tmrTick->start();
    }
}

void TfrmTimer::tmrTickTimer() {
    if (m_finished) return;
    ++m_seconds;
    lblSeconds->setText(QString::number(m_seconds));
    // The tenth tick and tmrWait fall due together; whichever is handled first ends the wait.
    if (m_seconds >= kLimitSeconds) GiveUp();
}

void TfrmTimer::tmrWaitTimer() { GiveUp(); }

void TfrmTimer::btnCancelClick() { GiveUp(); }

// Replaces the usual Rejected result, so Escape ends like Cancel.
void TfrmTimer::reject() { GiveUp(); }

void TfrmTimer::GiveUp() {
    if (m_finished) return;
    // Set before Finish, because done() emits its signals at once and a receiver may already read
    // GaveUp().
    m_gaveUp = true;
    Finish();
}

void TfrmTimer::WorkerFinished() {
    // A reply that comes after giving up leaves GaveUp() true.
    if (m_finished) return;
    Finish();
}

void TfrmTimer::Finish() {
    m_finished = true;
    tmrWait->stop();
    tmrTick->stop();
    // While the window is hidden, closing is left to showEvent.
    if (isVisible()) done(QDialog::Accepted);
}

}  // namespace kmq
