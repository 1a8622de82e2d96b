/*
 * Drives the review windows with real keys and clicks and gives end-to-end tests a live session.
 * Dialogs answers the two shared dialogs from a queue, while Choose and WalkPrePost answer boxes
 * and turn pages. SignedOn puts its broker, user and patient into process-wide objects, so it has
 * to outlive the calls made through them. Db looks at the stored rows through its own SQLite
 * connection.
 */
#include "tests/review/ReviewTestSupport.h"

#include <sqlite3.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <stdexcept>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldWiring.h"
#include "broker/Trpcb.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"
#include "tests/support/SignOnRunner.h"

namespace reviewtest {

using namespace qeld;

Dialogs::Dialogs(std::deque<Reply> replies) : m_replies(std::move(replies)) {
    always(
        "the message dialog", [](QWidget* w) { return w == QELD_frmOkMsgDlg; },
        [](QWidget*) { QELD_frmOkMsgDlg->btnOK->click(); });
    always(
        "the question dialog", [](QWidget* w) { return w == QELD_frmYesNoDlg; },
        [this](QWidget* w) { Answer(w); });
}

void Dialogs::Answer(QWidget*) {
    TQELD_frmYesNoDlg* q = QELD_frmYesNoDlg;
    // Noted before the queue is looked at, so a question without a reply has its entry too.
    m_noDefaults << (q->btnNo->isDefault() && !q->btnYes->isDefault());
    if (m_replies.empty()) {
        addProblem("question without a reply: " + q->StaticText1->text());
        q->btnNo->click();
        return;
    }
    const Reply r = m_replies.front();
    m_replies.pop_front();
    if (r == Enter) {
        QWidget* focus = q->focusWidget();
        QTest::keyClick(focus ? focus : q, Qt::Key_Return);
    } else {
        (r == Yes ? q->btnYes : q->btnNo)->click();
    }
}

QString Shown(const std::string& text) { return DisplayText(text); }

bool Choose(QComboBox* box, int index) {
    if (!box || !box->isEnabled()) return false;
    box->setFocus();
    // A box with nothing chosen is at -1, so index 3 takes four Down presses, passing 0, 1 and 2.
    // The guard ends the loop after 20 presses when the box does not reach the item.
    for (int guard = 0; box->currentIndex() != index && guard < 20; ++guard)
        QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == index;
}

void CreateWindows() {
    CreateSharedDialogs();
    CreateReviewWindows();
    // The tests look at the pages' controls before the windows are first shown.
    QELD_frmAnnual->EnsurePagesBuilt();
    QELD_frmPrePost->EnsurePagesBuilt();
}

void WalkPrePost(TQELD_frmPrePost& w, int code) {
    for (int page = 0; page < 4; ++page) {
        for (const std::string& name : PrePostPageBoxes(page))
            if (!Choose(w.findChild<QComboBox*>(ToQ(name)), code))
                throw std::runtime_error("cannot answer " + name);
        QTest::mouseClick(w.btnNextMain, Qt::LeftButton);
        if (w.pageControlMain->currentIndex() != page + 1)
            throw std::runtime_error("Next did not leave page " + std::to_string(page));
    }
}

// ---- end to end ----

SignedOn::SignedOn(const std::string& codes, const std::string& dfn)
    : m_run(std::make_unique<kmqtest::SignOnRunner>()) {
    kmq::TRPCBroker& b = m_run->broker();
    const std::string outcome = m_run->Silently(codes);
    if (!outcome.empty()) throw std::runtime_error("sign-on failed: " + outcome);
    if (!b.CreateContext(kAppContext)) throw std::runtime_error("context refused");
    SetProcessObjects(&b);
    std::vector<std::string> reply;
    CallServer(b, "QELD TQELDUSER", {"SIGNON", ""}, nullptr, &reply);
    // A short reply leaves the old value in place: the name needs two lines, the division six.
    if (reply.size() > 1) CurrentUser->UserName = reply[1];
    if (reply.size() > 5) CurrentUser->Division = reply[5];
    // The patient is replaced, not refilled, so nothing of an earlier one remains; deleting a null
    // pointer does nothing.
    delete CurrentPatient;
    CurrentPatient = new TQELD_Patient(&b);
    CurrentPatient->DFN = dfn;
    LoadPatientCore(b, *CurrentPatient);
}

SignedOn::~SignedOn() {
    // The process broker is cleared while the runner that supplies it still exists.
    SetProcessBroker(nullptr);
    m_run.reset();
}

Db::Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // Waits up to ten seconds for a lock held by the devserver instead of failing at once.
    sqlite3_busy_timeout(m_db, 10000);
}

Db::~Db() { sqlite3_close(m_db); }

bool Db::Exec(const std::string& sql) {
    char* message = nullptr;
    const bool ok = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    // SQLite leaves message null on success, which empties error; sqlite3_free accepts null.
    error = message ? message : "";
    sqlite3_free(message);
    return ok;
}

std::vector<std::string> Db::Column(const std::string& sql) {
    std::vector<std::string> out;
    // A failing query does not throw to the caller: the reason goes into error. Success does not
    // clear error, so an earlier text can still be there.
    try {
        for (kmqtest::Row& row : kmqtest::ReadRows(m_db, sql)) out.push_back(std::move(row.at(0)));
    } catch (const std::exception&) {
        error = sqlite3_errmsg(m_db);
    }
    return out;
}

std::string Db::Value(const std::string& sql) {
    const std::vector<std::string> rows = Column(sql);
    // No row and an empty first value look the same to the caller.
    return rows.empty() ? std::string() : rows.front();
}

}  // namespace reviewtest
