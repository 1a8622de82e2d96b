/*
 * Works through a queue of steps from a single-shot timer, which also fires inside the nested
 * event loops that modal windows run. Steps are queued first, then start() begins the polling.
 * Each tick offers the active modal window to the step at m_next, and logs and dismisses a new
 * window that the step does not accept. m_seen remembers which windows were dealt with and at
 * which loop level, so a window that stays open is not reported again on each tick.
 */
#include "tests/signon/ModalScript.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace kmqtest {
namespace {

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

QString Describe(QWidget* w) {
    QString d = QString("%1 '%2' \"%3\"")
                    .arg(w->metaObject()->className(), w->objectName(), w->windowTitle());
    if (ModalScript::IsMessage(w)) d += ": " + ModalScript::MessageText(w);
    return d;
}

}  // namespace

ModalScript::ModalScript(int boundMs) : m_boundMs(boundMs) {}

ModalScript::~ModalScript() { stop(); }

ModalScript& ModalScript::window(const QString& objectName, Act act) {
    // The name is captured by value because the match runs long after this call has returned.
    return step(
        objectName, [objectName](QWidget* w) { return w->objectName() == objectName; },
        std::move(act));
}

ModalScript& ModalScript::message(const QString& contains) {
    return step(
        contains.isEmpty() ? QString("a message") : "a message with \"" + contains + "\"",
        [contains](QWidget* w) {
            return IsMessage(w) && (contains.isEmpty() || MessageText(w).contains(contains));
        },
        [this](QWidget* w) {
            // The text is read before the window is dismissed, while its contents are still there.
            m_messages << MessageText(w);
            Dismiss(w);
        });
}

ModalScript& ModalScript::step(const QString& what, Match match, Act act) {
    m_steps.push_back({what, std::move(match), std::move(act)});
    return *this;
}

void ModalScript::start() {
    m_running = true;
    m_waitStart = Now();
    arm();
}

void ModalScript::stop() {
    m_running = false;
    // Only the first open step is named, and only if nothing else went wrong, since an earlier
    // problem usually explains it.
    if (m_next < m_steps.size() && m_problems.isEmpty())
        m_problems << "never reached: " + m_steps[m_next].what;
}

bool ModalScript::IsMessage(QWidget* w) {
    return qobject_cast<QMessageBox*>(w) || w->objectName() == "frmErrMsg";
}

QString ModalScript::MessageText(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
    if (w->objectName() == "frmErrMsg")
        if (auto* memo = w->findChild<QPlainTextEdit*>("mmoErrorMessage"))
            return memo->toPlainText();
    return {};
}

void ModalScript::Dismiss(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        box->done(QMessageBox::Ok);
    } else if (auto* ok = w->findChild<QPushButton*>("Button1");
               ok && w->objectName() == "frmErrMsg") {
        ok->click();
    } else if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
    } else {
        w->close();
    }
}

void ModalScript::arm() {
    if (m_running) QTimer::singleShot(2, this, &ModalScript::tick);
}

ModalScript::Seen* ModalScript::find(QWidget* w) {
    for (Seen& s : m_seen)
        if (s.widget == w) return &s;
    return nullptr;
}

void ModalScript::tick() {
    if (!m_running) return;
    // Re-arming comes before any action: act() may open another modal window and block in its
    // loop, and without a pending shot no tick would run there.
    arm();
    const qint64 now = Now();
    m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                                [](const Seen& s) { return s.widget.isNull(); }),
                 m_seen.end());
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible()) {
        const int level = QThread::currentThread()->loopLevel();
        Seen* seen = find(w);
        // A window seen before is acted on only from its own modal loop, not from a
        // nested loop that is still ending after its window closed.
        if (seen && seen->loopLevel != level) return;
        if (!seen) {
            m_seen.push_back({w, level, false});
            seen = &m_seen.back();
        }
        if (m_next < m_steps.size() && m_steps[m_next].match(w)) {
            // The step is copied and m_next advanced before acting, because a nested tick during
            // act() must already see the next step. For the same reason the window is marked as
            // handled first.
            const Step s = m_steps[m_next++];
            seen->handled = true;
            m_waitStart = now;
            s.act(w);
            return;
        }
        // A window that a step has acted on may stay open without complaint, and a later step can
        // still match it, since matching is tried first.
        if (!seen->handled) {
            m_problems << "unexpected window " + Describe(w) +
                              (m_next < m_steps.size()
                                   ? " while waiting for " + m_steps[m_next].what
                                   : QString());
            if (IsMessage(w)) m_messages << MessageText(w);
            seen->handled = true;
            m_waitStart = now;
            Dismiss(w);
            return;
        }
    }
    // The wait is measured from the last progress. It also covers a window still open after the
    // last step; resetting the start allows a full bound before the next report.
    if (now - m_waitStart > m_boundMs && (w || m_next < m_steps.size())) {
        m_problems << (m_next < m_steps.size() ? "timed out waiting for " + m_steps[m_next].what
                                               : QString("still open after the last step")) +
                          (w ? ", active: " + Describe(w) : QString(", no modal window"));
        m_waitStart = now;
        if (w) Dismiss(w);
    }
}

}  // namespace kmqtest
