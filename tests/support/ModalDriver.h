#pragma once
// Answers the modal windows that a blocking call (exec, a sign-on, a handler waiting in a
// dialog) opens, one after the other.
//
// Steps are answered in order: each waits for the next modal window its match accepts and
// acts on it (types, clicks, closes). Standing answers (always) take every window they match
// that the next step does not, as often as one comes. A window that nothing expects is
// recorded as a problem and dismissed. A step that waits longer than the time limit is
// recorded as a problem ("timed out ... waiting for <step>"), the active window is dismissed
// and the remaining steps are dropped, so a faulty flow ends instead of hanging. Check
// problems() (and done()) afterwards.
//
// A window is fresh from being shown until it is answered; once hidden it is fresh again the
// next time it shows (the shared dialogs are shown again and again). A step that names its
// window (window, message, step) may answer the same window again (a sign-on window that
// stays for another try), but only from that window's own modal loop, never from a nested
// loop that is still ending after its own window closed. next/accept/reject take fresh
// windows only.
//
// Acts run from a single-shot timer that is armed again before acting, so an act that opens
// another modal window (a nested loop) is answered from inside that loop.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

namespace kmqtest {

class ModalDriver : public QObject {
    Q_OBJECT
public:
    using Match = std::function<bool(QWidget*)>;
    using Act = std::function<void(QWidget*)>;

    static constexpr int kDefaultLimitMs = 30000;

    // Watches from construction on.
    explicit ModalDriver(int limitMs = kDefaultLimitMs);
    ~ModalDriver() override;

    // ---- steps, answered in order ----
    // The window with this object name.
    ModalDriver& window(const QString& objectName, Act act);
    // A window of this class (or one derived from it), by its Qt class name.
    ModalDriver& windowOfClass(const char* className, Act act);
    // A message window (QMessageBox, or the broker's error window frmErrMsg), closed with OK.
    // With `contains`, only a message holding that text.
    ModalDriver& message(const QString& contains = QString());
    // Whatever fresh modal window comes next.
    ModalDriver& next(Act act);
    // The next fresh modal window closed with its way out: accept (OK), or reject (as the
    // close box does).
    ModalDriver& accept();
    ModalDriver& reject();
    // A step with its own match; `what` names it in problems.
    ModalDriver& step(const QString& what, Match match, Act act);

    // ---- standing answers ----
    // Every fresh window `match` accepts that the next step does not, each time it comes.
    ModalDriver& always(const QString& what, Match match, Act act);

    // Stops watching; a step not reached by then is recorded as a problem (unless a problem
    // is already recorded). The destructor stops.
    void stop();

    // Every step answered (or dropped after a time-out, which is a problem).
    bool done() const { return m_steps.empty(); }
    // The shown text (TextOf) and object name of every window answered fresh, in order.
    const QStringList& texts() const { return m_texts; }
    const QStringList& objectNames() const { return m_names; }
    // The text (MessageText) of every message window seen, in order.
    const QStringList& messages() const { return m_messages; }
    const QStringList& problems() const { return m_problems; }
    // The problems joined with "; ", for a failure text.
    QString report() const { return m_problems.join("; "); }

    // The shown text of a modal window: a message window's text, else the text of its label
    // sTextMessage or StaticText1 (the application's message and question dialogs), else its
    // title.
    static QString TextOf(QWidget* w);
    static bool IsMessage(QWidget* w);
    // The text of a message window (QMessageBox text or the error memo), "" otherwise.
    static QString MessageText(QWidget* w);
    // Closes a message window with OK, another dialog with reject(), another window with
    // close().
    static void Dismiss(QWidget* w);

protected:
    // For standing answers of a derived driver that find something wrong.
    void addProblem(const QString& problem) { m_problems << problem; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step {
        QString what;
        Match match;
        Act act;
        bool freshOnly;  // next/accept/reject: a window not answered since it was shown
    };
    struct Seen {
        QPointer<QWidget> widget;
        int loopLevel;
    };

    ModalDriver& add(Step s);
    void arm();
    void tick();
    void note(QWidget* w);
    const Seen* find(QWidget* w) const;

    std::deque<Step> m_steps;
    std::vector<Step> m_standing;
    std::vector<Seen> m_seen;  // windows answered since they were last shown
    QStringList m_texts, m_names, m_messages, m_problems;
    bool m_running = true;
    int m_limitMs;
    qint64 m_lastActivity = 0;
};

}  // namespace kmqtest
