/*
 * Answers modal windows from a timer that fires inside whatever event loop is running, so blocking
 * code gets its answers while it waits. Each tick looks at the active modal window, offers it to
 * the front step and, if it is fresh, to the standing answers, then runs the chosen act. m_seen
 * holds the windows already answered: note() adds one just before its act, and eventFilter() drops
 * it when it hides, which makes it fresh again.
 */
#include "tests/support/ModalDriver.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace kmqtest {
namespace {

constexpr int kPollMs = 3;

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

// The text is added only when it differs from the title, since TextOf falls back to the title:
// QMessageBox 'ask' "Save": Keep changes?
QString Describe(QWidget* w) {
    QString d = QString("%1 '%2' \"%3\"")
                    .arg(w->metaObject()->className(), w->objectName(), w->windowTitle());
    const QString text = ModalDriver::TextOf(w);
    if (text != w->windowTitle()) d += ": " + text;
    return d;
}

}  // namespace

ModalDriver::ModalDriver(int limitMs) : m_limitMs(limitMs), m_lastActivity(Now()) { arm(); }

ModalDriver::~ModalDriver() {
    stop();
    for (const Seen& s : m_seen)
        if (s.widget) s.widget->removeEventFilter(this);
}

ModalDriver& ModalDriver::add(Step s) {
    if (m_steps.empty()) m_lastActivity = Now();  // the time limit runs from the first step
    m_steps.push_back(std::move(s));
    return *this;
}

ModalDriver& ModalDriver::window(const QString& objectName, Act act) {
    // The name is captured by value because the match runs later, from tick().
    return step(
        objectName, [objectName](QWidget* w) { return w->objectName() == objectName; },
        std::move(act));
}

ModalDriver& ModalDriver::windowOfClass(const char* className, Act act) {
    // Copies the name, so the caller's pointer need not outlive this call.
    const QByteArray name(className);
    return step(
        QString("a window of class %1").arg(className),
        [name](QWidget* w) { return w->inherits(name.constData()); }, std::move(act));
}

ModalDriver& ModalDriver::message(const QString& contains) {
    return step(
        contains.isEmpty() ? QString("a message") : "a message with \"" + contains + "\"",
        [contains](QWidget* w) {
            return IsMessage(w) && (contains.isEmpty() || MessageText(w).contains(contains));
        },
        &ModalDriver::Dismiss);
}

ModalDriver& ModalDriver::next(Act act) {
    // This match accepts any window, so the step must be fresh-only; otherwise it could take the
    // window just answered again on the next tick.
    return add({"the next modal window", [](QWidget*) { return true; }, std::move(act), true});
}

ModalDriver& ModalDriver::accept() {
    return next([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
        else
            w->close();
    });
}

ModalDriver& ModalDriver::reject() {
    return next([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    });
}

ModalDriver& ModalDriver::step(const QString& what, Match match, Act act) {
    return add({what, std::move(match), std::move(act), false});
}

ModalDriver& ModalDriver::always(const QString& what, Match match, Act act) {
    m_standing.push_back({what, std::move(match), std::move(act), true});
    return *this;
}

void ModalDriver::stop() {
    // Only the first call counts. Clearing m_running makes a tick still pending return at once and
    // keeps arm() from starting another.
    if (!m_running) return;
    m_running = false;
    if (!m_steps.empty() && m_problems.isEmpty())
        m_problems << "never reached: " + m_steps.front().what;
}

bool ModalDriver::IsMessage(QWidget* w) {
    return qobject_cast<QMessageBox*>(w) || w->objectName() == "frmErrMsg";
}

QString ModalDriver::MessageText(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
    if (w->objectName() == "frmErrMsg")
        if (auto* memo = w->findChild<QPlainTextEdit*>("mmoErrorMessage"))
            return memo->toPlainText();
    return {};
}

QString ModalDriver::TextOf(QWidget* w) {
    // The labels are tried before the message check, so a window holding one of them yields the
    // label's text even when IsMessage accepts it.
    for (const char* name : {"sTextMessage", "StaticText1"})
        if (auto* l = w->findChild<QLabel*>(name)) return l->text();
    if (IsMessage(w)) return MessageText(w);
    return w->windowTitle();
}

void ModalDriver::Dismiss(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        // Ends the box directly, so it needs no OK button to click.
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

void ModalDriver::arm() {
    // With this as context, a pending shot is dropped when the driver is destroyed.
    if (m_running) QTimer::singleShot(kPollMs, this, &ModalDriver::tick);
}

const ModalDriver::Seen* ModalDriver::find(QWidget* w) const {
    for (const Seen& s : m_seen)
        if (s.widget == w) return &s;
    return nullptr;
}

// Records a window answered fresh; it stays answered until it hides.
void ModalDriver::note(QWidget* w) {
    // The level identifies the loop that answered the window. If it was 2 and a nested loop runs
    // at 3, a step naming this window again waits until the level is back at 2.
    m_seen.push_back({w, QThread::currentThread()->loopLevel()});
    w->installEventFilter(this);
    // Texts are recorded before the act, which may change or close the window.
    m_texts << TextOf(w);
    m_names << w->objectName();
    if (IsMessage(w)) m_messages << MessageText(w);
}

void ModalDriver::tick() {
    if (!m_running) return;
    arm();  // before acting: an act may open a modal loop of its own
    const qint64 now = Now();
    m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                                [](const Seen& s) { return s.widget.isNull(); }),
                 m_seen.end());
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible()) {
        // Points into m_seen, so it must not be used after note(), which may reallocate the
        // vector.
        const Seen* seen = find(w);
        const bool fresh = !seen;
        // An answered window is answered again only from its own modal loop, and only by a
        // step that names it.
        const bool ownLoop = seen && seen->loopLevel == QThread::currentThread()->loopLevel();
        Act act;
        // The front step goes before the standing answers. It leaves the queue before its act
        // runs, so a tick in a nested loop already sees the following step.
        if (!m_steps.empty() && (fresh || (ownLoop && !m_steps.front().freshOnly)) &&
            m_steps.front().match(w)) {
            act = std::move(m_steps.front().act);
            m_steps.pop_front();
        } else if (fresh) {
            for (const Step& s : m_standing)
                if (s.match(w)) {
                    // Copied rather than moved, because a standing answer is used again.
                    act = s.act;
                    break;
                }
            if (!act) {
                // The queue stays as it is, so the awaited step can still be answered once this
                // window is gone.
                m_problems << "unexpected window " + Describe(w) +
                                  (m_steps.empty() ? QString()
                                                   : " while waiting for " + m_steps.front().what);
                act = &ModalDriver::Dismiss;
            }
        }
        if (act) {
            if (fresh) note(w);
            m_lastActivity = now;
            act(w);  // last: the act may hide the window, which changes m_seen
            return;
        }
    }
    // Idle time matters only while a step waits or a window is open. With the default limit and
    // the last answer at 1000 ms, this trips at the first idle tick after 31000 ms.
    if (now - m_lastActivity > m_limitMs && (!m_steps.empty() || (w && w->isVisible()))) {
        m_problems << (m_steps.empty() ? QString("still open after the last step")
                                       : QString("timed out after %1 ms waiting for %2")
                                             .arg(m_limitMs)
                                             .arg(m_steps.front().what)) +
                          (w ? ", active: " + Describe(w) : QString(", no modal window"));
        m_steps.clear();
        // A window that survives the dismissal gets another full limit before it is reported
        // again.
        m_lastActivity = now;
        if (w) Dismiss(w);
    }
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                                    [watched](const Seen& s) { return s.widget == watched; }),
                     m_seen.end());
        // note() installs the filter anew when the window is next answered.
        watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kmqtest
