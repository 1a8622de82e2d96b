// A whole Pre/Post review and a whole Annual review, from patient selection to the stored
// and completed record, with the keyboard alone against a real devserver: every step is a
// key sent to the control that has the focus (Tab, arrows, Enter, Alt with a mnemonic), and
// every dialog is answered with a key. The stored blocks are read back from the devserver's
// database.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <deque>

#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldWiring.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls.h"
#include "patient/QELD_uFrmPtMain.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "tests/review/ReviewTestSupport.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"

using namespace qeld;
using reviewtest::Db;
using reviewtest::SignedOn;

namespace {

// Answers each modal dialog as it comes up with a key: Enter (OK, or the default Yes) or,
// for a queued No, Alt+N. texts() holds the texts. A dialog counts as answered until it
// hides: a mnemonic clicks its button a moment later (an animated click), and the dialog is
// not answered twice meanwhile.
class KeyAnswers : public kmqtest::ModalDriver {
public:
    KeyAnswers() {
        always(
            "any dialog", [](QWidget*) { return true; },
            [this](QWidget* w) {
                bool reply = true;
                if (qobject_cast<TQELD_frmYesNoDlg*>(w) && !yes.empty()) {
                    reply = yes.front();
                    yes.pop_front();
                }
                // A mnemonic reaches the active window only: offscreen, the test makes the
                // dialog active as a window manager would.
                QApplication::setActiveWindow(w);
                QWidget* to = w->focusWidget() ? w->focusWidget() : w;
                if (reply)
                    QTest::keyClick(to, Qt::Key_Return);
                else
                    QTest::keyClick(to, Qt::Key_N, Qt::AltModifier);
            });
    }
    std::deque<bool> yes;  // replies to questions, in order; Yes when none is queued
};

QWidget* Focus() { return QApplication::focusWidget(); }

// ---- the walks' answers ----

// Patients looked up by name, and their numbers in the seeded database.
struct Patient {
    QString lookUp;
    std::string dfn;
};
const Patient kPrePostPatient{"WALKER,JOAN", "36"};
const Patient kAnnualPatient{"ABBOTT,WILLIAM", "1"};
const QString kTwoReviewsPatient = "SMITH,JOHN";    // an Annual and an older Pre/Post review
const Patient kResumedPatient{"SMITH,MARY", "30"};  // an Annual review stored through section 2
const QString kSignature = "DEMOSIG1";

// Pre/Post: each Pre box item 1, each Post box item 3.
constexpr int kPreItem = 1, kPostItem = 3;
// A task of Annual sections 2 to 5, item by item: FREQUENCY, IMPORTANCE "1--N--not
// important." (so item 4 is not asked), INDEPENDENCE and SATISFACTION; or "not applicable"
// where that skips the task.
const std::vector<std::pair<int, int>> kTaskItems = {{1, 5}, {2, 1}, {3, 3}, {5, 4}};
constexpr int kNotApplicable = 1;
// Annual section 1: no other condition; every medication task not applicable.
const std::pair<const char*, int> kNoOtherCondition = {"cbxAnnual1a", 1};
const char* const kMedicationFrequencies[] = {"cbxAnnual1b", "cbxAnnual1g", "cbxAnnual1l"};
// Annual section 6: no prior training, so neither date nor type is asked.
const std::pair<const char*, int> kNoPriorTraining = {"cbxAnnual6a", 3};

// What is stored and shown.
constexpr size_t kPrePostLines = 54;
const std::vector<std::pair<size_t, QString>> kPrePostStored = {
    {10, "1. Pre: 1--a great deal of assistance."},
    {53, "8. Post: 3--no assistance, or independently."}};
const std::vector<std::pair<size_t, QString>> kNoTrainingStored = {
    {7, "1. Prior NX blind rehab. training:3--None"}, {8, "2. Date: not required"}};
const QString kNewerReviewKind = "Annual";  // listed first
const QString kOlderReviewListed = "03/14/2024@10:30";
const QString kOlderReviewText = "3/14/2024 10:30:00 AM";
const QString kNextSectionQuestion = "continue with the next section";

}  // namespace

class KeyboardReview : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedOn> m_signed;
    TQELD_frmPtMain* pt = nullptr;

    // Sends a key to whatever has the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* to = Focus();
        QVERIFY2(to, "nothing has the focus");
        QTest::keyClick(to, key, mods);
    }
    void Type(const QString& text) {
        QWidget* to = Focus();
        QVERIFY(to);
        QTest::keyClicks(to, text);
    }
    // Presses Tab until the control named `name` has the focus.
    void TabTo(QWidget* window, const QString& name) {
        for (int i = 0; i < 60 && (!Focus() || Focus()->objectName() != name); ++i)
            Key(Qt::Key_Tab);
        QVERIFY2(Focus() && Focus()->objectName() == name,
                 qPrintable(name + " not reached by Tab; focus on " +
                            (Focus() ? Focus()->objectName() : QString("nothing"))));
        QVERIFY(Focus()->window() == window);
    }
    // Tab to an answer box and choose item `index` with the arrow keys (from no answer,
    // Down goes to item 0).
    void Answer(QWidget* window, const char* box, int index) {
        TabTo(window, QLatin1String(box));
        auto* combo = qobject_cast<QComboBox*>(Focus());
        QVERIFY(combo);
        for (int i = combo->currentIndex(); i < index; ++i) Key(Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), index);
        QCOMPARE(Focus(), static_cast<QWidget*>(combo));  // choosing never moves the focus
    }
    void WaitActive(QWidget* window) {
        QTRY_VERIFY(window->isVisible());
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // Patient selection to a new review of the chosen kind (0 Pre/Post, 1 Annual).
    void NewReviewFor(const QString& name, int kind) {
        WaitActive(pt);
        QCOMPARE(pt->CurrentPage(), int(pgSelect));
        TabTo(pt, QStringLiteral("cboPatientEdit"));
        Type(name);
        Key(Qt::Key_Return);
        QTRY_COMPARE(pt->CurrentPage(), int(pgConfirm));
        Key(Qt::Key_N, Qt::AltModifier);
        if (pt->CurrentPage() == int(pgAction)) {
            TabTo(pt, QStringLiteral("cbxAction"));
            QCOMPARE(pt->cbxAction->currentIndex(), 0);
            Key(Qt::Key_Return);
        }
        QTRY_COMPARE(pt->CurrentPage(), int(pgNewReview));
        TabTo(pt, QStringLiteral("cbxNewReview"));
        if (kind == 1) Key(Qt::Key_Down);
        QCOMPARE(pt->cbxNewReview->currentIndex(), kind);
        Key(Qt::Key_Return);
    }
    void Sign(QWidget* window) {
        TabTo(window, QStringLiteral("edtEnterES"));
        Type(kSignature);
        Key(Qt::Key_Return);
    }
    // Next in the Annual window by Tab and Space: after the answer that completes a page,
    // Tab goes to Next.
    void AnnualNext(TQELD_frmAnnual* an) {
        TabTo(an, QStringLiteral("btnAnnualNext"));
        Key(Qt::Key_Space);
    }
    // Answers every task of an Annual section 2 to 5 as kTaskItems says; Tab passes the
    // switched-off item 4.
    void AnswerAnnualTasks(TQELD_frmAnnual* an, int section) {
        QTRY_COMPARE(an->pageControlMain->currentIndex(), section - 1);
        for (const AnnualTask* t : AnnualTasksOf(section)) {
            if (t->notApplicableSkips) {
                Answer(an, AnnualTaskBox(*t, 1).c_str(), kNotApplicable);
            } else {
                for (const auto& [item, index] : kTaskItems)
                    Answer(an, AnnualTaskBox(*t, item).c_str(), index);
                QVERIFY(an->btnAnnualNext->isEnabled());
            }
            AnnualNext(an);
        }
    }
    // From the section's finish page to its signature, signed.
    void FinishAndSign(TQELD_frmAnnual* an, int section) {
        QTRY_COMPARE(an->PCSection[section - 1]->currentIndex(),
                     FindAnnualSection(section)->finishPage());
        TabTo(an, QStringLiteral("cbxAnnualReview%1").arg(section));
        Key(Qt::Key_Return);
        QTRY_COMPARE(an->pageControlMain->currentIndex(), kAnnualSignaturePage);
        Sign(an);
    }
    // Patient selection to the patient's review list (page 4), the newest review selected.
    void ReviewListFor(const QString& name) {
        WaitActive(pt);
        QCOMPARE(pt->CurrentPage(), int(pgSelect));
        TabTo(pt, QStringLiteral("cboPatientEdit"));
        Type(name);
        Key(Qt::Key_Return);
        QTRY_COMPARE(pt->CurrentPage(), int(pgConfirm));
        Key(Qt::Key_N, Qt::AltModifier);
        QTRY_COMPARE(pt->CurrentPage(), int(pgAction));
        TabTo(pt, QStringLiteral("cbxAction"));
        Key(Qt::Key_Down);
        QCOMPARE(pt->cbxAction->currentIndex(), 1);
        Key(Qt::Key_Return);
        QTRY_COMPARE(pt->CurrentPage(), int(pgReviews));
        TabTo(pt, QStringLiteral("lvOutcome"));
    }

private slots:
    void initTestCase() {
        CreateSharedDialogs();
        m_signed = std::make_unique<SignedOn>();
        pt = new TQELD_frmPtMain(&m_signed->broker());
        ConnectReviewWindows(*pt);
        pt->show();
        QVERIFY(QTest::qWaitForWindowExposed(pt));
        // The patient entry is named so the walk can find it.
        QVERIFY(pt->cboPatient->Edit());
        pt->cboPatient->Edit()->setObjectName(QStringLiteral("cboPatientEdit"));
    }
    void cleanupTestCase() {
        delete pt;
        m_signed.reset();
    }

    void wholePrePostReview() {
        Db db(m_signed->server().dbPath());
        const std::string completed =
            "SELECT count(*) FROM reviews WHERE dfn = " + kPrePostPatient.dfn +
            " AND type = 'R' AND status = 'C'";
        const std::string before = db.Value(completed);
        NewReviewFor(kPrePostPatient.lookUp, 0);
        TQELD_frmPrePost* pp = QELD_frmPrePost;
        WaitActive(pp);
        KeyAnswers answers;
        for (int page = 0; page < 4; ++page) {
            QCOMPARE(pp->pageControlMain->currentIndex(), page);
            const std::vector<std::string> boxes = PrePostPageBoxes(page);
            for (const std::string& box : boxes)
                Answer(pp, box.c_str(), box.rfind("cbxPre", 0) == 0 ? kPreItem : kPostItem);
            // Enter in the page's last box, once answered, acts as Next.
            Key(Qt::Key_Return);
            QTRY_COMPARE(pp->pageControlMain->currentIndex(), page + 1);
        }
        TabTo(pp, QStringLiteral("cbxPrePostReview"));
        Key(Qt::Key_Return);  // "Go forward to the electronic signature page ..."
        QTRY_COMPARE(pp->pageControlMain->currentIndex(), 5);
        Sign(pp);
        QTRY_VERIFY(!pp->isVisible());
        QTRY_VERIFY(pt->isVisible());
        QVERIFY2(!answers.texts().join('\n').contains("rror"),
                 qPrintable(answers.texts().join('\n')));

        QCOMPARE(std::stoi(db.Value(completed)), std::stoi(before) + 1);
        const std::string ien =
            db.Value("SELECT ien FROM reviews WHERE dfn = " + kPrePostPatient.dfn +
                     " AND type = 'R' ORDER BY ien DESC LIMIT 1");
        const std::vector<std::string> lines =
            db.Column("SELECT text FROM section_lines WHERE ien = " + ien +
                      " AND section = 1 ORDER BY line_no");
        QCOMPARE(lines.size(), kPrePostLines);
        for (const auto& [index, line] : kPrePostStored)
            QCOMPARE(QString::fromStdString(lines[index]), line);
    }

    void wholeAnnualReview() {
        Db db(m_signed->server().dbPath());
        NewReviewFor(kAnnualPatient.lookUp, 1);
        TQELD_frmAnnual* an = QELD_frmAnnual;
        WaitActive(an);
        KeyAnswers answers;  // each "go on with the next section?" is answered Yes with Enter
        auto finishAndSign = [&](int section) {
            FinishAndSign(an, section);
            if (section == 6) return;
            // The question dialog has closed: the desktop gives the window back its focus
            // (offscreen, the test does what the window manager would), and the focus is on
            // the next section's title.
            QTRY_COMPARE(an->pageControlMain->currentIndex(), section);
            WaitActive(an);
            QVERIFY(Focus());
            QCOMPARE(Focus()->objectName(), QStringLiteral("sTextSection%1Page0").arg(section + 1));
        };

        // Section 1: no other condition; every medication task not applicable.
        QCOMPARE(an->pageControlMain->currentIndex(), 0);
        Answer(an, kNoOtherCondition.first, kNoOtherCondition.second);
        for (const char* freq : kMedicationFrequencies) {
            Answer(an, freq, kNotApplicable);
            AnnualNext(an);
        }
        finishAndSign(1);
        for (int section = 2; section <= 5; ++section) {
            AnswerAnnualTasks(an, section);
            finishAndSign(section);
        }
        // Section 6: no prior training, so neither date nor type is asked.
        QTRY_COMPARE(an->pageControlMain->currentIndex(), 5);
        Answer(an, kNoPriorTraining.first, kNoPriorTraining.second);
        AnnualNext(an);
        finishAndSign(6);
        QTRY_VERIFY(!an->isVisible());
        QTRY_VERIFY(pt->isVisible());
        QVERIFY2(!answers.texts().join('\n').contains("rror"),
                 qPrintable(answers.texts().join('\n')));

        const std::string ien =
            db.Value("SELECT ien FROM reviews WHERE dfn = " + kAnnualPatient.dfn +
                     " AND type = 'A' ORDER BY ien DESC LIMIT 1");
        QCOMPARE(db.Value("SELECT status FROM reviews WHERE ien = " + ien), std::string("C"));
        QCOMPARE(db.Value("SELECT count(DISTINCT section) FROM section_lines WHERE ien = " + ien),
                 std::string("6"));
        const std::vector<std::string> six =
            db.Column("SELECT text FROM section_lines WHERE ien = " + ien +
                      " AND section = 6 ORDER BY line_no");
        QVERIFY(six.size() >= 10);
        for (const auto& [index, line] : kNoTrainingStored)
            QCOMPARE(QString::fromStdString(six[index]), line);
    }

    // SMITH,JOHN ALBERT's older review (the Pre/Post of 03/14/2024, below the newer Annual
    // one) opened with Down and Enter, and read back.
    void openAnOlderReview() {
        ReviewListFor(kTwoReviewsPatient);
        QTreeWidget* lv = pt->lvOutcome;
        QCOMPARE(lv->topLevelItemCount(), 2);
        QCOMPARE(lv->topLevelItem(0)->text(4), kNewerReviewKind);
        QVERIFY(lv->topLevelItem(0)->isSelected());
        Key(Qt::Key_Down);
        QVERIFY(lv->topLevelItem(1)->isSelected());
        QCOMPARE(lv->topLevelItem(1)->text(2), kOlderReviewListed);
        Key(Qt::Key_Return);
        QTRY_COMPARE(pt->CurrentPage(), int(pgText));
        QCOMPARE(CurrentOutcome->ReviewType, std::string("R"));
        QVERIFY(pt->memoReview->toPlainText().contains(kOlderReviewText));
        // Back to the list, then Cancel (Alt+C) back to patient selection.
        Key(Qt::Key_B, Qt::AltModifier);
        QTRY_COMPARE(pt->CurrentPage(), int(pgReviews));
        Key(Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(pt->CurrentPage(), int(pgSelect));
    }

    // SMITH,MARY ELLEN's Annual review, stored through section 2, resumed at section 3 with
    // End and Enter in the section list; section 3 is recorded and signed, and the question
    // to go on is answered No, which leads back to patient selection.
    void resumeAnnualAtALaterSection() {
        Db db(m_signed->server().dbPath());
        const std::string ien = db.Value(
            "SELECT ien FROM reviews WHERE dfn = " + kResumedPatient.dfn + " AND type = 'A'");
        QCOMPARE(db.Value("SELECT count(DISTINCT section) FROM section_lines WHERE ien = " + ien),
                 std::string("2"));
        ReviewListFor(kResumedPatient.lookUp);
        Key(Qt::Key_Return);
        QTRY_COMPARE(pt->CurrentPage(), int(pgSections));
        TabTo(pt, QStringLiteral("lvSections"));
        QTreeWidget* sections = pt->lvSections;
        QCOMPARE(sections->topLevelItemCount(), 3);
        QVERIFY(sections->topLevelItem(0)->isSelected());
        Key(Qt::Key_End);
        QVERIFY(sections->topLevelItem(2)->isSelected());
        QCOMPARE(sections->topLevelItem(2)->text(3), QStringLiteral("Incomplete"));
        Key(Qt::Key_Return);

        TQELD_frmAnnual* an = QELD_frmAnnual;
        WaitActive(an);
        QCOMPARE(an->pageControlMain->currentIndex(), 2);
        QCOMPARE(CurrentOutcome->SectionNumber, std::string("3"));
        KeyAnswers answers;
        answers.yes.push_back(false);  // no next section now
        AnswerAnnualTasks(an, 3);
        FinishAndSign(an, 3);
        QTRY_VERIFY(!an->isVisible());
        QTRY_VERIFY(pt->isVisible());
        QTRY_COMPARE(pt->CurrentPage(), int(pgSelect));
        QVERIFY2(!answers.texts().join('\n').contains("rror"),
                 qPrintable(answers.texts().join('\n')));
        QVERIFY(answers.texts().join('\n').contains(kNextSectionQuestion));

        QCOMPARE(db.Value("SELECT count(DISTINCT section) FROM section_lines WHERE ien = " + ien),
                 std::string("3"));
        QCOMPARE(db.Value("SELECT status FROM reviews WHERE ien = " + ien), std::string("I"));
        QVERIFY(db.Value("SELECT count(*) FROM section_lines WHERE ien = " + ien +
                         " AND section = 3") != "0");
    }
};

QTEST_MAIN(KeyboardReview)
#include "keyboard_e2e_test.moc"
