/*
 * Polls every 10 ms for the active modal window and hands a newly shown one to the act at the
 * front of the queue. tick() lists the window as answered before its act runs, so later ticks,
 * even those in a nested loop the act starts, pass over it until eventFilter() sees it hidden. The
 * polling needs a running event loop, so acts have to be queued before the blocking call is made.
 */
#include "tests/app/ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>

namespace apptest {

ModalDriver::ModalDriver(int boundMs) : m_boundMs(boundMs) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::tick);
    m_timer.start();
}

ModalDriver& ModalDriver::then(Act act) {
    m_acts.push_back(std::move(act));
    return *this;
}

ModalDriver& ModalDriver::accept() {
    return then([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
        else
            w->close();
    });
}

ModalDriver& ModalDriver::reject() {
    return then([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    });
}

QString ModalDriver::TextOf(QWidget* w) {
    for (const char* name : {"sTextMessage", "StaticText1"})
        if (auto* l = w->findChild<QLabel*>(name)) return l->text();
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
    return w->windowTitle();
}

void ModalDriver::tick() {
    // A QPointer turns null when its widget is destroyed, so dead entries are dropped here.
    m_answered.removeIf([](const QPointer<QWidget>& p) { return !p; });
    QWidget* w = QApplication::activeModalWidget();
    const bool fresh = w && w->isVisible() && !m_answered.contains(QPointer<QWidget>(w));
    if (!fresh) {
        if (!m_acts.empty()) {
            // Waiting counts only while acts are queued and starts again at zero with a new
            // window. With a bound of 30000 the 3000th idle tick still waits and the 3001st gives
            // up.
            m_waitedMs += 10;
            if (m_waitedMs > m_boundMs) {
                m_problems << QString("no modal window within %1 ms").arg(m_boundMs);
                m_acts.clear();
                if (w) w->close();
            }
        }
        return;
    }
    m_waitedMs = 0;
    m_answered << QPointer<QWidget>(w);
    w->installEventFilter(this);
    m_texts << TextOf(w);
    m_names << w->objectName();
    if (m_acts.empty()) {
        m_problems << "unexpected modal window: " + w->objectName() + " " + TextOf(w);
        w->close();
        return;
    }
    Act act = std::move(m_acts.front());
    m_acts.pop_front();
    // Acted on from a posted call, not inside this timer's slot: an act that opens another
    // modal window runs a nested loop, and a timer never fires inside its own slot.
    QPointer<QWidget> target(w);
    QMetaObject::invokeMethod(
        this,
        [this, act = std::move(act), target] {
            if (target)
                act(target);
            else
                m_problems << "a modal window went away before it was answered";
        },
        Qt::QueuedConnection);
}

}  // namespace apptest

namespace apptest {

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    // A shared dialog is shown again and again: once hidden it counts as new next time.
    if (event->type() == QEvent::Hide) {
        m_answered.removeIf([watched](const QPointer<QWidget>& p) { return p == watched; });
        // tick() installs the filter again at the next showing.
        watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace apptest
