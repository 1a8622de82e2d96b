#pragma once
// Helpers of the review window tests: answering the shared message and question dialogs
// while a handler waits in them, choosing answers with the keyboard, walking the wizards,
// and (for the end-to-end tests) a signed-on broker against a real devserver and a look
// into its SQLite file.

#include <QComboBox>
#include <QObject>
#include <QStringList>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ModalDriver.h"
#include "tests/support/SignOnRunner.h"

struct sqlite3;

namespace kmq {
class TRPCBroker;
}
namespace kmqtest {
class DevServer;
}

namespace qeld {
class TQELD_frmAnnual;
class TQELD_frmPrePost;
}  // namespace qeld

namespace reviewtest {

// The shared dialogs answered as they come up, through the modal driver's standing answers:
// the message dialog with OK, the question dialog with the next reply queued (No when none
// is left, which counts as a problem; Enter presses Return in the dialog, which answers with
// its default button). Any other modal window is dismissed and counts as a problem. texts()
// holds every dialog text in order, "\r" shown as "\n".
class Dialogs : public kmqtest::ModalDriver {
public:
    enum Reply { Yes, No, Enter };
    explicit Dialogs(std::deque<Reply> replies = {});

    void QueueReply(Reply r) { m_replies.push_back(r); }
    // Per question: No was its default button.
    const QList<bool>& noDefaults() const { return m_noDefaults; }

private:
    void Answer(QWidget* question);
    std::deque<Reply> m_replies;
    QList<bool> m_noDefaults;
};

// A dialog text as the message dialog shows it ("\r" is a line break).
QString Shown(const std::string& text);

// Chooses item `index` of a box with the arrow keys, as a coordinator would. A disabled
// box takes no keys; answers whether the box then shows that item.
bool Choose(QComboBox* box, int index);

// Creates the shared dialogs and the three review windows when missing, with the interview
// windows' pages built (as on their first showing).
void CreateWindows();

// Answers every Pre/Post box with `code` and steps to the completion page.
void WalkPrePost(qeld::TQELD_frmPrePost& w, int code);

// ---- end to end ----

// A devserver of its own, a broker signed on silently (the sign-on runner) with the codes and the
// application context, set as the process broker, the user loaded with "QELD TQELDUSER" "SIGNON",
// and patient `dfn` loaded with "QELD PTINFO CORE".
class SignedOn {
public:
    explicit SignedOn(const std::string& codes = "DEMO1234;DEMO1234!",
                      const std::string& dfn = "1");
    ~SignedOn();
    kmqtest::DevServer& server() { return m_run->server(); }
    kmq::TRPCBroker& broker() { return m_run->broker(); }

private:
    std::unique_ptr<kmqtest::SignOnRunner> m_run;
};

// A connection to the devserver's database file.
class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    // Runs statements; false (with the message in error) when SQLite refuses them.
    bool Exec(const std::string& sql);
    // The first column of every row, as text.
    std::vector<std::string> Column(const std::string& sql);
    std::string Value(const std::string& sql);
    std::string error;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace reviewtest
