#pragma once
// Answers the modal windows a blocking call opens, one after the other: each queued answer
// waits for the next modal window that has not been answered yet, records its message
// text and acts on it. A window nobody expected is recorded and closed, and a wait that
// runs past the bound closes whatever is modal, so a faulty flow ends instead of hanging.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace apptest {

class ModalDriver : public QObject {
    Q_OBJECT
public:
    using Act = std::function<void(QWidget*)>;

    explicit ModalDriver(int boundMs = 30000);

    // Queue an answer for the next modal window.
    ModalDriver& then(Act act);
    // The next modal window is closed with its default way out (OK / accept).
    ModalDriver& accept();
    // The next modal window is closed without OK (reject, as the close box does).
    ModalDriver& reject();

    // Texts of the windows seen, in order: a message dialog's text with line breaks.
    const QStringList& texts() const { return m_texts; }
    const QStringList& problems() const { return m_problems; }
    QStringList objectNames() const { return m_names; }
    bool done() const { return m_acts.empty(); }

    // The shown text of a modal window: sTextMessage / StaticText1, else its title.
    static QString TextOf(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();

    std::deque<Act> m_acts;
    QList<QPointer<QWidget>> m_answered;
    QStringList m_texts;
    QStringList m_names;
    QStringList m_problems;
    QTimer m_timer;
    int m_boundMs;
    int m_waitedMs = 0;
};

}  // namespace apptest
