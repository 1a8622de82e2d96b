#pragma once
// "Timer Form": shown while a single sign-on proxy is asked for a token. It counts the
// seconds and gives the wait up after ten (or when the user presses "Cancel"); the proxy
// worker closes it as soon as it has its reply. GUI thread only.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace kmq {

class TfrmTimer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTimer(const std::string& apServer, QWidget* parent = nullptr);

    QLabel* lblAttempting;  // "Attempting Connection with ESSO"
    QLabel* lblAPServer;    // "AP Server " + the proxy server name, centred
    QLabel* lblSecondsCaption;
    QLabel* lblSeconds;  // the counter
    QPushButton* btnCancel;
    QTimer* tmrWait;  // one shot: ten ticks
    QTimer* tmrTick;  // every tick

    int Seconds() const { return m_seconds; }
    // True when the wait was given up (time-out, ten seconds counted, or Cancel) rather
    // than ended by the worker.
    bool GaveUp() const { return m_gaveUp; }
    // The worker has its reply: the timers stop and the window closes with OK.
    void WorkerFinished();

    static constexpr int kLimitSeconds = 10;

public slots:
    void tmrWaitTimer();
    void tmrTickTimer();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape or the title bar's close: the wait is given up

private:
    void GiveUp();
    void Finish();

    int m_seconds = 0;
    bool m_gaveUp = false;
    bool m_started = false;
    bool m_finished = false;
};

}  // namespace kmq
