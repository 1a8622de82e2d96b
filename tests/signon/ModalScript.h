#pragma once
// Drives the modal windows that a blocking call (exec, SetConnected) opens one after the
// other. Each step waits until the active modal window is one its match accepts, then acts
// on it (types, clicks). Steps run in order; every message shown on the way is logged.
//
// A window that appears when no step expects it is logged as unexpected and closed; a
// step that waits longer than the bound is logged as a timeout and the active window is
// closed, so a faulty flow ends instead of hanging. Check problems() afterwards.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace kmqtest {

class ModalScript : public QObject {
    Q_OBJECT
public:
    using Match = std::function<bool(QWidget*)>;
    using Act = std::function<void(QWidget*)>;

    explicit ModalScript(int boundMs = 20000);
    ~ModalScript() override;

    // A step for the window with this object name.
    ModalScript& window(const QString& objectName, Act act);
    // A step for a message (QMessageBox, or the "Error Encountered" window): its text goes
    // to messages() and OK closes it. With `contains`, only a message holding that text.
    ModalScript& message(const QString& contains = QString());
    ModalScript& step(const QString& what, Match match, Act act);

    void start();
    void stop();

    bool finished() const { return m_next >= m_steps.size(); }
    const QStringList& messages() const { return m_messages; }
    const QStringList& problems() const { return m_problems; }

    // The text of a message window (QMessageBox text or the error memo), "" otherwise.
    static QString MessageText(QWidget* w);
    static bool IsMessage(QWidget* w);
    // Closes a message window with OK, another dialog with reject().
    static void Dismiss(QWidget* w);

private:
    struct Step {
        QString what;
        Match match;
        Act act;
    };
    struct Seen {
        QPointer<QWidget> widget;
        int loopLevel;
        bool handled;
    };

    void arm();
    void tick();
    Seen* find(QWidget* w);

    std::vector<Step> m_steps;
    size_t m_next = 0;
    std::vector<Seen> m_seen;
    QStringList m_messages;
    QStringList m_problems;
    bool m_running = false;
    int m_boundMs;
    qint64 m_waitStart = 0;
};

}  // namespace kmqtest
