// The Annual wizard as a window: its pages and texts, every dependency-rule family on real
// boxes, Next and Back as tabled, the review choices, reset on Cancel, resuming at a
// section, and the description check before signing. No server: storing is in
// review_e2e_test.

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <memory>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "broker/Trpcb.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewFlow.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"
#include "review/QELD_uWizardParts.h"
#include "tests/review/ReviewTestSupport.h"

using namespace qeld;
using reviewtest::Choose;
using reviewtest::Dialogs;
using reviewtest::Shown;

// The tests mostly share one wizard, fetched in initTestCase, and cleanup empties it when a test
// leaves it open. Answers go in through Choose, which refuses a box that is switched off, so
// giving an answer also proves that the box could take one. Tests about building the pages make
// windows of their own, because the shared ones are built already.
class AnnualWindow : public QObject {
    Q_OBJECT

    TQELD_frmAnnual* w = nullptr;

    QComboBox* Box(const QString& name) { return w->findChild<QComboBox*>(name); }
    QWidget* Widget(const QString& name) { return w->findChild<QWidget*>(name); }
    int Main() const { return w->pageControlMain->currentIndex(); }
    // Sections count from 1 and the arrays from 0, so section 3 is PCSection[2]. The main page
    // control follows the same shift: section 3 is main page 2, and page 6 is the signature.
    int SectionPage(int section) const { return w->PCSection[section - 1]->currentIndex(); }
    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // Answers the task on the current page without a skip and goes on with Next.
    bool AnswerTask(const AnnualTask& t) {
        // Codes that keep all five boxes in play: 2 in the second and third box leaves the fourth
        // switched on. A 1 in the second or a 3 in the third would switch it off, and Choose would
        // then fail there. The boxes are answered in order because the earlier answers switch on
        // the later boxes.
        const int codes[] = {3, 2, 2, 1, 3};
        for (int item = 1; item <= 5; ++item)
            if (!Choose(Box(ToQ(AnnualTaskBox(t, item))), codes[item - 1])) return false;
        return w->btnAnnualNext->isEnabled();
    }

    // "name" on/off, "name@3" selection, "Next" on/off, "memo" empty.
    void Check(const QStringList& checks) {
        for (const QString& c : checks) {
            // "cbxAnnual2i@1 off" splits into the name cbxAnnual2i, the expected index 1 and the
            // state off. An index of -1 means that nothing is chosen. State and index are tested
            // separately, so a check may give just one of them.
            const QStringList parts = c.split(' ');
            const QString name = parts[0].section('@', 0, 0);
            QWidget* target = name == "Next" ? w->btnAnnualNext : Widget(name);
            QVERIFY2(target, qPrintable(c));
            if (parts.size() > 1 && (parts[1] == "on" || parts[1] == "off")) {
                const bool on = parts[1] == "on";
                QVERIFY2(target->isEnabled() == on, qPrintable(c));
                // A question's text has to be switched on and off together with its control, so
                // one check covers both. Next has no question text and is left out.
                if (name.startsWith("cbx") || name.startsWith("memo") || name.startsWith("Date"))
                    QVERIFY2(Widget(ToQ(QuestionTextName(FromQ(name))))->isEnabled() == on,
                             qPrintable(c + " (question text)"));
            }
            if (parts[0].contains('@'))
                QVERIFY2(qobject_cast<QComboBox*>(target)->currentIndex() ==
                             parts[0].section('@', 1).toInt(),
                         qPrintable(c));
            if (parts.size() > 1 && parts[1] == "empty")
                QVERIFY2(qobject_cast<QPlainTextEdit*>(target)->toPlainText().isEmpty(),
                         qPrintable(c));
        }
    }

private slots:
    void initTestCase() {
        reviewtest::CreateWindows();
        w = QELD_frmAnnual;
        // Starts with default links, so closing or resetting the wizard calls nothing that belongs
        // to a patient window.
        PatientWindowLinks() = PatientWindowLink{};
    }

    void cleanup() {
        // A test that failed midway, or simply ended on an open page, leaves the wizard visible.
        // Resetting it here keeps its answers out of the next row; the checks after it make sure
        // that the window is hidden and no dialog is still waiting.
        if (w->isVisible()) ResetReviewForms();
        QVERIFY(!w->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Has to stay the first test. It looks at the controls as built, and a reset does not bring
    // back all of that state, as the end of cancelEmptiesTheWizard shows. Qt Test runs the slots
    // in the order they are declared.
    void windowAndInitialState() {
        QCOMPARE(w->windowTitle(), QString("TELO Annual Patient Review - Section 1 of 6: Other "
                                           "Health Problems, page 1 of 5"));
        QCOMPARE(w->size(), QSize(720, 565));
        QCOMPARE(w->minimumSize(), QSize(300, 300));
        // Six sections and the signature page, which they share.
        QCOMPARE(w->pageControlMain->count(), 7);
        // Pages per section, the finish page included: section 1 has question pages 0 to 2 and
        // finish page 3. The title's "page 1 of 5" is one higher than the 4 here because it counts
        // the signature page too.
        const int pages[] = {4, 6, 4, 4, 5, 2};
        for (int n = 1; n <= 6; ++n) {
            QCOMPARE(w->PCSection[n - 1]->objectName(), QString("PCSection%1").arg(n));
            QCOMPARE(w->PCSection[n - 1]->count(), pages[n - 1]);
            QCOMPARE(w->cbxAnnualReview[n - 1]->objectName(), QString("cbxAnnualReview%1").arg(n));
            QCOMPARE(w->cbxAnnualReview[n - 1]->property("helpContext").toInt(), 1518);
        }
        QCOMPARE(w->findChild<QLabel*>("sTextSection3Page0")->text(),
                 QString("Orientation & Mobility Screen"));
        QCOMPARE(w->findChild<QLabel*>("sTextSection2Page4")->text(),
                 QString("Living Skills (continued) Screen"));
        QCOMPARE(w->findChild<QLabel*>("sTextSection5Page4")->text(),
                 QString("Manual Skills Completion Screen"));
        QCOMPARE(
            w->findChild<QLabel*>("grpTask4kCaption")->text(),
            QString("TASK:  Read mail (such as letters or bills):  Respond to questions below."));
        QCOMPARE(w->findChild<QLabel*>("grpScreeningCaption")->text(),
                 QString("Is there a medical condition that occupies the Veteran's attention "
                         "more than blindness?  Respond Below."));
        QCOMPARE(w->findChild<QLabel*>("lblCbxAnnual2b")->text(),
                 QString("2.  IMPORTANCE:  Do you feel communicating in writing is important?"));
        QCOMPARE(w->findChild<QLabel*>("lblCbxAnnual6a")->text(),
                 QString("1. Prior NX blind rehabilitation training?"));
        QCOMPARE(w->findChild<QLabel*>("sTextSignatureTitle")->text(),
                 QString("Electronic Signature Screen"));
        QCOMPARE(w->findChild<QLabel*>("lblSignatureLabel")->text(),
                 QString("Enter Electronic Signature:"));
        QCOMPARE(w->edtEnterES->echoMode(), QLineEdit::Password);
        QCOMPARE(Box("cbxAnnual2d")->count(), 3);
        QCOMPARE(Box("cbxAnnual6b")->itemText(5), QString("5--None"));
        QCOMPARE(w->pageControlMain->property("helpContext").toInt(), 1519);
        QCOMPARE(w->PCSection[0]->property("helpContext").toInt(), 1511);
        QCOMPARE(w->btnAnnualNext->property("helpContext").toInt(), 1502);
        QVERIFY(!w->btnAnnualNext->isEnabled());
        // As built: the first box of every task and its text, but on section 1's first page
        // only the screening box; in section 6 only cbxAnnual6a.
        for (const std::string& name : AnnualBoxOrder()) {
            int item = 0;
            const AnnualTask* t = AnnualTaskOfBox(name, &item);
            // A box outside the tasks gives a null task, so the two opening boxes are named
            // outright. For example, cbxAnnual1g is item 1 on page 1 of section 1 and starts on,
            // while cbxAnnual1b is item 1 on page 0 and waits for the screening answer.
            const bool on = name == "cbxAnnual1a" || name == "cbxAnnual6a" ||
                            (t && item == 1 && !(t->section == 1 && t->page == 0));
            QVERIFY2(Box(ToQ(name))->isEnabled() == on, name.c_str());
            QVERIFY2(Widget(ToQ(QuestionTextName(name)))->isEnabled() == on, name.c_str());
            QCOMPARE(Box(ToQ(name))->currentIndex(), -1);
        }
        QVERIFY(!w->memoAnnual1a->isEnabled());
        QVERIFY(!w->DateTimePickerAnnual->isEnabled());
    }

    void dependencyRules_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("steps");  // "box=code", "memo:text", "check ..."
        // Code 1 is the N/A answer of this task: the four boxes after it stay empty and off, and
        // the page counts as complete.
        QTest::newRow("oral N/A skips the rest")
            << 1 << 0
            << QStringList{"cbxAnnual1a=1", "cbxAnnual1b=1",
                           "check cbxAnnual1c@-1 off|cbxAnnual1d@-1 off|cbxAnnual1e@-1 off|"
                           "cbxAnnual1f@-1 off|Next on"};
        // Going from 3 back to 1 wipes 1c to 1f, not just switches them off. Choosing 3 again
        // brings back 1c alone, empty, so the chain of questions starts over and Next goes off.
        // Choose steps through the codes in between, so the rules also run for 2 on the way.
        QTest::newRow("oral N/A clears answers, another frequency asks again")
            << 1 << 0
            << QStringList{"cbxAnnual1a=1",
                           "cbxAnnual1b=3",
                           "cbxAnnual1c=2",
                           "cbxAnnual1d=1",
                           "check cbxAnnual1e on|cbxAnnual1f on|Next off",
                           "cbxAnnual1e=1",
                           "cbxAnnual1f=3",
                           "check Next on",
                           "cbxAnnual1b=1",
                           "check cbxAnnual1c@-1 off|cbxAnnual1f@-1 off|Next on",
                           "cbxAnnual1b=3",
                           "check cbxAnnual1c@-1 on|cbxAnnual1d off|cbxAnnual1f off|Next off"};
        QTest::newRow("internet N/A skips the rest")
            << 2 << 3
            << QStringList{"cbxAnnual2p=1",
                           "check cbxAnnual2q off|cbxAnnual2r off|cbxAnnual2t off|Next on"};
        // The same code 1 that ends the oral and internet tasks has no such effect here: 2b comes
        // on and the page still needs its answers. With 1 in 2b the visual ability box 2d stays
        // off, and 2e completes the page.
        QTest::newRow("writing N/A is an ordinary answer")
            << 2 << 0 << QStringList{"cbxAnnual2a=1",
                                     "check cbxAnnual2b on|cbxAnnual2c off|Next off",
                                     "cbxAnnual2b=1",
                                     "cbxAnnual2c=3",
                                     "check cbxAnnual2d off|cbxAnnual2e on",
                                     "cbxAnnual2e=4",
                                     "check Next on"};
        // Unlike an N/A, this rule keeps the answer. 2i holds 1 while 2g is 1, and shows the same
        // 1 when 2g returns to 2. A 3 in 2h then switches it off by the other route, again without
        // clearing it.
        QTest::newRow("visual ability switched off keeps its answer")
            << 2 << 1
            << QStringList{"cbxAnnual2f=3",
                           "cbxAnnual2g=2",
                           "cbxAnnual2h=2",
                           "check cbxAnnual2i on|cbxAnnual2j on",
                           "cbxAnnual2i=1",
                           "cbxAnnual2g=1",
                           "check cbxAnnual2i@1 off|cbxAnnual2j on",
                           "cbxAnnual2g=2",
                           "check cbxAnnual2i@1 on",
                           "cbxAnnual2h=3",
                           "check cbxAnnual2i@1 off"};
        // With 1 in 3c both following boxes come on, but 3d is not needed for Next: answering 3e
        // is enough, even though 3d is still on and empty.
        QTest::newRow("visual ability with a great deal of assistance")
            << 3 << 0
            << QStringList{"cbxAnnual3a=2", "cbxAnnual3b=2",
                           "cbxAnnual3c=1", "check cbxAnnual3d on|cbxAnnual3e on|Next off",
                           "cbxAnnual3e=0", "check cbxAnnual3d on|Next on"};
        // Item 0 is a real answer, unlike -1: choosing it in 1k completes the page and turns Next
        // on.
        QTest::newRow("injectable visual ability leaves satisfaction on")
            << 1 << 1 << QStringList{"cbxAnnual1g=2",
                                     "cbxAnnual1h=2",
                                     "cbxAnnual1i=2",
                                     "cbxAnnual1j=1",
                                     "check cbxAnnual1k on|Next off",
                                     "cbxAnnual1k=0",
                                     "check Next on"};
        // 2 is yes and 1 is no. Going back to no empties the description as well as switching it
        // off, so no text stays behind for a condition that was denied; the task below, opened by
        // the first answer, stays on.
        QTest::newRow("screening yes asks for the description, no empties it")
            << 1 << 0
            << QStringList{"cbxAnnual1a=2", "check cbxAnnual1b on|memoAnnual1a on",
                           "memo:heart condition", "cbxAnnual1a=1",
                           "check memoAnnual1a off|memoAnnual1a empty|cbxAnnual1b on"};
        // With 1 the page waits for the type in 6b. Both 3 and 2 close the date and the type and
        // complete the page at once, and 6b keeps its 2 while it is off.
        QTest::newRow("prior training NX asks date and type")
            << 6 << 0
            << QStringList{
                   "cbxAnnual6a=1", "check DateTimePickerAnnual on|cbxAnnual6b on|Next off",
                   "cbxAnnual6b=2", "check Next on",
                   "cbxAnnual6a=3", "check DateTimePickerAnnual off|cbxAnnual6b@2 off|Next on",
                   "cbxAnnual6a=2", "check cbxAnnual6b off|Next on"};
    }
    void dependencyRules() {
        QFETCH(int, section);
        QFETCH(int, page);
        QFETCH(QStringList, steps);
        w->OpenAtSection(section, false);
        // Turns the section's page control directly, so a row can test a later page without
        // answering the ones before it.
        w->PCSection[section - 1]->setCurrentIndex(page);
        for (const QString& step : steps) {
            if (step.startsWith("check ")) {
                Check(step.mid(6).split('|'));
                // A failed check inside Check returns from Check alone. Without this line the row
                // would go on with its later steps; with it the row stops and names the step that
                // failed.
                if (QTest::currentTestFailed()) QFAIL(qPrintable("at " + step));
            } else if (step.startsWith("memo:")) {
                w->memoAnnual1a->setFocus();
                QTest::keyClicks(w->memoAnnual1a, step.mid(5));
                QCOMPARE(w->memoAnnual1a->toPlainText(), step.mid(5));
            } else {
                // "cbxAnnual1b=3" gives the box cbxAnnual1b and the item index 3.
                const QString box = step.section('=', 0, 0);
                QVERIFY2(Choose(Box(box), step.section('=', 1).toInt()), qPrintable(step));
            }
        }
    }

    // The last pair goes back to 3b and moves it from 2 to 1, after 3d has been answered with 2.
    // 3d is now off but still holds its 2, and the composed text has to carry it.
    void switchedOffVisualAbilityIsStoredWithItsAnswer() {
        w->OpenAtSection(3, false);
        for (const auto& [box, code] : std::vector<std::pair<const char*, int>>{{"cbxAnnual3a", 4},
                                                                                {"cbxAnnual3b", 2},
                                                                                {"cbxAnnual3c", 1},
                                                                                {"cbxAnnual3d", 2},
                                                                                {"cbxAnnual3e", 3},
                                                                                {"cbxAnnual3b", 1}})
            QVERIFY2(Choose(Box(box), code), box);
        QVERIFY(!Box("cbxAnnual3d")->isEnabled());
        const std::vector<std::string> text =
            ComposeAnnualSectionText(3, wizard::Snapshot(w), BlockHeader{"U", "D", "S"});
        QCOMPARE(text[9], std::string("2. 1--N--not important."));
        QCOMPARE(text[11], std::string("4. 2--O--is due to factors other than visual ability."));
        QCOMPARE(text[15], std::string("1. -1--Not Required"));
    }

    void sectionOneForwardAndBack() {
        w->OpenAtSection(1, false);
        QCOMPARE(Main(), 0);
        QCOMPARE(w->focusWidget(), Widget("sTextSection1Page0"));
        QVERIFY(!w->btnAnnualBack->isEnabled());
        // The shortest way through page 0: no to the screening, so no description, and N/A for the
        // oral task, so one answer completes it.
        QVERIFY(Choose(Box("cbxAnnual1a"), 1));
        QVERIFY(Choose(Box("cbxAnnual1b"), 1));
        Click(w->btnAnnualNext);
        QCOMPARE(SectionPage(1), 1);
        QVERIFY(w->btnAnnualBack->isEnabled());
        QVERIFY(!w->btnAnnualNext->isEnabled());
        // On a question page the focus goes to the task's caption; on the first and the finish
        // page it goes to the screen's title.
        QCOMPARE(w->focusWidget(), Widget("grpTask1g"));
        QVERIFY(AnswerTask(*AnnualTaskOnPage(1, 1)));
        Click(w->btnAnnualNext);
        QCOMPARE(SectionPage(1), 2);
        QVERIFY(Choose(Box("cbxAnnual1l"), 1));
        Click(w->btnAnnualNext);
        QCOMPARE(SectionPage(1), 3);
        // The finish page needs no answer: its choice box already stands on item 0, which means
        // sign, so Next is on when the page opens.
        QVERIFY(w->btnAnnualNext->isEnabled());
        QCOMPARE(w->focusWidget(), Widget("sTextSection1Page3"));
        // Back through the section: Next on by the section's table, Back off on page 0.
        for (int p = 2; p >= 0; --p) {
            Click(w->btnAnnualBack);
            QCOMPARE(SectionPage(1), p);
            QVERIFY(w->btnAnnualNext->isEnabled());
            QCOMPARE(w->btnAnnualBack->isEnabled(), p > 0);
        }
        // Forward again over completed pages.
        for (int p = 1; p <= 3; ++p) {
            Click(w->btnAnnualNext);
            QCOMPARE(SectionPage(1), p);
            QVERIFY(w->btnAnnualNext->isEnabled());
        }
        // Sign: the signature page; Back returns to the finish page with Next on.
        Click(w->btnAnnualNext);
        QCOMPARE(Main(), kAnnualSignaturePage);
        QVERIFY(!w->btnAnnualNext->isEnabled());
        QVERIFY(w->btnAnnualBack->isEnabled());
        QCOMPARE(w->focusWidget(), Widget("sTextSignatureTitle"));
        Click(w->btnAnnualNext);  // nothing on page 6
        QCOMPARE(Main(), kAnnualSignaturePage);
        // The signature page lies outside the section's own pages, so Back turns the main control
        // to section 1, which still stands on its finish page 3.
        Click(w->btnAnnualBack);
        QCOMPARE(Main(), 0);
        QCOMPARE(SectionPage(1), 3);
        QVERIFY(w->btnAnnualNext->isEnabled());
    }

    void incompletePageKeepsNextOff() {
        w->OpenAtSection(4, false);
        QVERIFY(AnswerTask(*AnnualTaskOnPage(4, 0)));
        Click(w->btnAnnualNext);
        QVERIFY(Choose(Box("cbxAnnual4f"), 2));
        QVERIFY(Choose(Box("cbxAnnual4g"), 1));
        QVERIFY(!w->btnAnnualNext->isEnabled());
        // Next is off, so the click must change nothing: the section has to stay on page 1 with
        // its three missing answers.
        Click(w->btnAnnualNext);
        QCOMPARE(SectionPage(4), 1);
        // Back and forward again: the unfinished page keeps Next off.
        Click(w->btnAnnualBack);
        QVERIFY(w->btnAnnualNext->isEnabled());
        Click(w->btnAnnualNext);
        QCOMPARE(SectionPage(4), 1);
        QVERIFY(!w->btnAnnualNext->isEnabled());
    }

    void reviewChoice_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<int>("choice");
        QTest::newRow("restart by Next") << false << 1;
        QTest::newRow("restart by Enter") << true << 1;
        QTest::newRow("sign by Next") << false << 0;
        QTest::newRow("sign by Enter") << true << 0;
    }
    void reviewChoice() {
        QFETCH(bool, byEnter);
        QFETCH(int, choice);
        w->OpenAtSection(6, false);
        // A 3 needs neither date nor type, so this single answer completes the page and Next leads
        // to the finish page.
        QVERIFY(Choose(Box("cbxAnnual6a"), 3));
        Click(w->btnAnnualNext);
        QCOMPARE(SectionPage(6), 1);
        // Item 1 starts the section again, item 0 goes on to the signature. Return pressed in the
        // box has to do the same as Next, hence the two ways for each choice.
        QVERIFY(Choose(w->cbxAnnualReview[5], choice));
        if (byEnter)
            QTest::keyClick(w->cbxAnnualReview[5], Qt::Key_Return);
        else
            Click(w->btnAnnualNext);
        if (choice == 1) {
            QCOMPARE(Main(), 5);
            QCOMPARE(SectionPage(6), 0);
            QVERIFY(!w->btnAnnualBack->isEnabled());
            // Next is on straight away because restarting keeps the answers: 6a still holds its 3.
            QVERIFY(w->btnAnnualNext->isEnabled());
        } else {
            QCOMPARE(Main(), kAnnualSignaturePage);
            QVERIFY(!w->btnAnnualNext->isEnabled());
            QVERIFY(w->btnAnnualBack->isEnabled());
        }
    }

    void cancelEmptiesTheWizard() {
        int shown = 0, reset = 0;
        PatientWindowLinks().prepareForReset = [&] { ++reset; };
        PatientWindowLinks().showPatientSelection = [&] { ++shown; };
        w->OpenAtSection(1, false);
        QVERIFY(Choose(Box("cbxAnnual1a"), 2));
        QTest::keyClicks(w->memoAnnual1a, "asthma");
        QVERIFY(Choose(Box("cbxAnnual1b"), 4));
        QVERIFY(Choose(Box("cbxAnnual1c"), 2));
        // Section 6 is answered while section 1 is in front, and the choice box of section 3 is
        // changed too, so the reset is tested beyond the section on screen.
        w->PCSection[5]->setCurrentIndex(0);
        QVERIFY(Choose(Box("cbxAnnual6a"), 1));
        QVERIFY(Choose(w->cbxAnnualReview[2], 1));
        w->edtEnterES->setText("SECRET");
        {
            // Has to exist before the click. Cancel opens the question and waits in it, so the
            // click returns only after the queued Yes has been given.
            Dialogs dialogs({Dialogs::Yes});
            Click(w->btnAnnualCancel);
            QCOMPARE(dialogs.texts(), QStringList{Shown(kDiscardQuestion)});
        }
        // The two callbacks refer to counters on this test's stack and must not be called after
        // it; the links are emptied before the checks below can end the test early.
        PatientWindowLinks() = PatientWindowLink{};
        QVERIFY(!w->isVisible());
        QCOMPARE(reset, 1);
        QCOMPARE(shown, 1);
        QCOMPARE(Main(), 0);
        for (int n = 1; n <= 6; ++n) {
            QCOMPARE(SectionPage(n), 0);
            QCOMPARE(w->cbxAnnualReview[n - 1]->currentIndex(), 0);
            QVERIFY(w->cbxAnnualReview[n - 1]->isEnabled());
        }
        QVERIFY(w->edtEnterES->text().isEmpty());
        QVERIFY(w->memoAnnual1a->toPlainText().isEmpty());
        // The boxes on after a reset come from a list of their own, which need not match the state
        // as built that windowAndInitialState checks.
        const std::vector<std::string>& on = AnnualResetEnabledBoxes();
        for (const std::string& name : AnnualBoxOrder()) {
            QCOMPARE(Box(ToQ(name))->currentIndex(), -1);
            QVERIFY2(
                Box(ToQ(name))->isEnabled() == (std::find(on.begin(), on.end(), name) != on.end()),
                name.c_str());
        }
        // Question texts, the date picker and the description keep their state.
        QVERIFY(Widget("lblCbxAnnual1d")->isEnabled());
        QVERIFY(w->DateTimePickerAnnual->isEnabled());
        QVERIFY(w->memoAnnual1a->isEnabled());
    }

    // Cancel, Escape and the close box ask only when the section in hand holds answers: a
    // section reached after storing the one before asks nothing for the stored answers.
    void discardQuestionOnlyForTheSectionInHand_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("answer");  // box answered, or "memo" for a description
        QTest::addColumn<bool>("asked");
        for (const char* way : {"Cancel", "Escape", "close box"}) {
            QTest::addRow("%s, section 1 screening", way) << way << 1 << "cbxAnnual1a" << true;
            QTest::addRow("%s, section 1 description", way) << way << 1 << "memo" << true;
            QTest::addRow("%s, section 6 answered", way) << way << 6 << "cbxAnnual6a" << true;
            // The one kind of row where an answer exists but nothing is asked: it belongs to
            // section 1, while section 2 is in hand.
            QTest::addRow("%s, section 2 with section 1 left over", way)
                << way << 2 << "cbxAnnual1a" << false;
            QTest::addRow("%s, nothing answered", way) << way << 3 << "" << false;
        }
    }
    void discardQuestionOnlyForTheSectionInHand() {
        QFETCH(QString, way);
        QFETCH(int, section);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        if (answer == "cbxAnnual1a" && section != 1) {
            // As after a stored section 1 and Yes to the next section.
            w->OpenAtSection(1, false);
            QVERIFY(Choose(Box(answer), 1));
            // TurnToSection changes the page and leaves the answer of section 1 in its box, which
            // is the state wanted here. The outcome's section number is then set by hand to match
            // the page.
            w->TurnToSection(section);
            CurrentOutcome->SectionNumber = std::to_string(section);
        } else {
            w->OpenAtSection(section, false);
            if (answer == "memo") {
                // The description normally comes on after a yes at the screening. Switching it on
                // directly makes the typed text the only answer, so the row proves that a
                // description alone is enough to raise the question.
                w->memoAnnual1a->setEnabled(true);
                QTest::keyClicks(w->memoAnnual1a, "asthma");
            } else if (!answer.isEmpty()) {
                QVERIFY(Choose(Box(answer), 1));
            }
        }
        QVERIFY(QTest::qWaitForWindowActive(w));
        // No first: the interview stays as it was.
        if (asked) {
            // Lives only in this block, so its standing answers are gone before the second Dialogs
            // is made for the same window.
            Dialogs no({Dialogs::No});
            if (way == "Cancel") Click(w->btnAnnualCancel);
            if (way == "Escape") QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
            if (way == "close box") w->close();
            QCOMPARE(no.texts(), QStringList{Shown(kDiscardQuestion)});
            // No has to be the default button, so that a stray Return does not throw the interview
            // away.
            QCOMPARE(no.noDefaults(), QList<bool>{true});
            QVERIFY(w->isVisible());
            QCOMPARE(Main(), section - 1);
        }
        // Where nothing should be asked the queued Yes goes unused, and the empty list of texts
        // proves that no question came up.
        Dialogs yes({Dialogs::Yes});
        if (way == "Cancel") Click(w->btnAnnualCancel);
        if (way == "Escape") QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        if (way == "close box") w->close();
        QCOMPARE(yes.texts(), asked ? QStringList{Shown(kDiscardQuestion)} : QStringList{});
        QVERIFY(!w->isVisible());
        // Leaving empties the wizard in both cases: even the section 1 answer that raised no
        // question must be gone.
        QCOMPARE(Box("cbxAnnual1a")->currentIndex(), -1);
        QVERIFY(w->memoAnnual1a->toPlainText().isEmpty());
    }

    // A finish page shows the section's block as the composer makes it, above its choice.
    void finishPageShowsTheTextToBeStored() {
        w->OpenAtSection(4, false);
        // Section 4 has three question pages, 0 to 2; Next on the last one opens the finish page,
        // index 3.
        for (int p = 0; p < 3; ++p) {
            QVERIFY(AnswerTask(*AnnualTaskOnPage(4, p)));
            Click(w->btnAnnualNext);
        }
        QCOMPARE(SectionPage(4), 3);
        QPlainTextEdit* box = w->memoStoredText[3];
        QVERIFY(box->isVisible() && box->isReadOnly());
        // Both positions are mapped into the window, since widgets with different parents cannot
        // be compared by their own coordinates.
        QVERIFY(box->mapTo(w, QPoint()).y() < w->cbxAnnualReview[3]->mapTo(w, QPoint()).y());
        QStringList want;
        for (const std::string& line :
             ComposeAnnualSectionText(4, wizard::Snapshot(w), CurrentBlockHeader()))
            want << ToQ(line);
        QStringList shown = box->toPlainText().split('\n');
        QCOMPARE(shown.size(), 27);
        QVERIFY(shown[3].startsWith("Completed:  "));
        // The page and this test compose the block at different moments, so the times may differ.
        // The line is checked by its opening words and then taken over, which leaves the other 26
        // to be compared exactly.
        shown[3] = want[3];  // the stamp is taken anew at signing
        QCOMPARE(shown, want);
        QCOMPARE(shown[5], QString("Visual Skills"));
        QCOMPARE(shown[8], QString("1. 3--About once a month."));
        QCOMPARE(
            w->windowTitle(),
            QString("TELO Annual Patient Review - Section 4 of 6: Visual Skills, page 4 of 5"));
        // The total of 5 is three question pages, the finish page and the signature page. The
        // signature page therefore reads "page 5 of 5" and still names section 4, although it
        // belongs to no section's page control.
        QCOMPARE(w->findChild<QLabel*>("lblProgress")->text(),
                 QString("Section 4 of 6: Visual Skills, page 4 of 5"));
        QCOMPARE(Widget("sTextSection4Page3")->accessibleDescription(),
                 QString("Section 4 of 6: Visual Skills, page 4 of 5"));
        Click(w->btnAnnualNext);
        QCOMPARE(w->findChild<QLabel*>("lblProgress")->text(),
                 QString("Section 4 of 6: Visual Skills, page 5 of 5"));
        QCOMPARE(Widget("sTextSignatureTitle")->accessibleDescription(),
                 QString("Section 4 of 6: Visual Skills, page 5 of 5"));
    }

    void resumeAtSectionThree() {
        StartNewReview(kReviewAnnual);
        CurrentOutcome->RecordIen = "77";
        // With true the review in hand goes on: its record number 77 has to survive while section
        // number and title move to section 3. With false, further down, a new review takes its
        // place and the number is empty again.
        w->OpenAtSection(3, true);
        QCOMPARE(CurrentOutcome->RecordIen, std::string("77"));
        QCOMPARE(CurrentOutcome->SectionNumber, std::string("3"));
        QCOMPARE(CurrentOutcome->SectionTitle, std::string("3. ORIENTATION AND MOBILITY"));
        QCOMPARE(Main(), 2);
        QCOMPARE(SectionPage(3), 0);
        QVERIFY(!w->btnAnnualBack->isEnabled());
        QVERIFY(!w->btnAnnualNext->isEnabled());
        QCOMPARE(w->focusWidget(), Widget("sTextSection3Page0"));
        QCOMPARE(w->findChild<QLabel*>("lblProgress")->text(),
                 QString("Section 3 of 6: Orientation & Mobility, page 1 of 5"));
        QCOMPARE(w->DateTimePickerAnnual->date(), QDate::currentDate());
        // A new review starts with a review of its own.
        w->OpenAtSection(1, false);
        QVERIFY(CurrentOutcome->RecordIen.empty());
        QCOMPARE(CurrentOutcome->ReviewType, std::string("A"));
    }

    // The broker points at a port where nobody answers, so a server call made before the length
    // check would bring up a different message than the one expected.
    void tooLongDescriptionIsCaughtBeforeSigning() {
        kmq::TRPCBroker broker;  // nothing listens: a call would fail with a message
        broker.SetServer("127.0.0.1");
        broker.ListenerPort = 1;
        SetProcessBroker(&broker);
        w->OpenAtSection(1, false);
        QVERIFY(Choose(Box("cbxAnnual1a"), 2));
        // Eleven characters with the line break, then one unbroken line of 1200.
        // DescriptionProblem must object to it, since its result is dereferenced below.
        const QString description = "first line\n" + QString(1200, 'x');
        w->memoAnnual1a->setPlainText(description);
        QVERIFY(Choose(Box("cbxAnnual1b"), 1));
        // Leaves page 0 and then page 1 with Next, and completes pages 1 and 2 with code 1 in
        // their first box. The two clicks after the loop go to the finish page and on to the
        // signature.
        for (int p = 1; p <= 2; ++p) {
            Click(w->btnAnnualNext);
            QVERIFY(Choose(Box(p == 1 ? "cbxAnnual1g" : "cbxAnnual1l"), 1));
        }
        Click(w->btnAnnualNext);
        Click(w->btnAnnualNext);
        QCOMPARE(Main(), kAnnualSignaturePage);
        QTest::keyClicks(w->edtEnterES, "DEMOSIG1");
        {
            Dialogs dialogs;
            QTest::keyClick(w->edtEnterES, Qt::Key_Return);
            // Expects exactly one dialog with the exact text, so a failure message from a server
            // call after it would fail the test as well.
            QCOMPARE(dialogs.texts(), QStringList{Shown(*DescriptionProblem(description))});
        }
        SetProcessBroker(nullptr);
        // The refusal loses nothing: description, typed signature and page stay as they were, so
        // the text can be shortened and signed again, and no record number has been assigned.
        QCOMPARE(w->memoAnnual1a->toPlainText(), description);
        QCOMPARE(w->edtEnterES->text(), QString("DEMOSIG1"));
        QCOMPARE(Main(), kAnnualSignaturePage);
        QVERIFY(CurrentOutcome->RecordIen.empty());
    }

    void sendingWindowCannotBeClosedByTheCoordinator() {
        TQELD_MsgTxFer& m = SendingWindow();
        QCOMPARE(m.windowTitle(), QString("Sending Message"));
        // 290 by 100 at the least, wider when its text needs it.
        QVERIFY(m.width() >= 290 && m.height() >= 100);
        QCOMPARE(m.Animate1->size(), QSize(272, 60));
        QVERIFY(m.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(m.windowFlags() & Qt::WindowCloseButtonHint));
        // The window must not be modal: it only tells that a message is being sent and waits for
        // no answer, so it may not turn up as the active modal widget either.
        QVERIFY(!m.isModal());
        QVERIFY(!m.AnimationRunning());
        m.ShowSending();
        QVERIFY(m.isVisible());
        QVERIFY(m.AnimationRunning());
        QVERIFY(!QApplication::activeModalWidget());
        // Neither close() nor Escape may hide the window; CloseSending, called by the program,
        // does, and it stops the animation too.
        m.close();
        QTest::keyClick(&m, Qt::Key_Escape);
        QVERIFY(m.isVisible());
        m.CloseSending();
        QVERIFY(!m.isVisible());
        QVERIFY(!m.AnimationRunning());
    }

    // The windows are made at start-up without their pages; whatever first reaches a page
    // control builds them, so that no way into a window finds a control missing.
    void everyWayInBuildsThePagesFirst_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("mainPage");  // the Annual window's page afterwards
        QTest::newRow("shown") << "show" << 0;
        QTest::newRow("a new review") << "open new" << 0;
        QTest::newRow("resumed at section 3") << "resume 3" << 2;
        QTest::newRow("turned to section 4") << "turn 4" << 3;
        // The step asks for the signature page, main page 6. The other rows end on the page of the
        // section they opened, or on 0 where they open none.
        QTest::newRow("a flow step") << "step" << 6;
        QTest::newRow("Next") << "Next" << 0;
        QTest::newRow("Back") << "Back" << 0;
        QTest::newRow("emptied") << "reset" << 0;
        QTest::newRow("signed without a signature") << "sign" << 0;
    }
    void everyWayInBuildsThePagesFirst() {
        QFETCH(QString, way);
        QFETCH(int, mainPage);
        // New windows, because CreateWindows has already built the pages of the shared ones. Until
        // the way in is taken the page controls are empty and no answer box can be found.
        auto annual = std::make_unique<TQELD_frmAnnual>();
        auto prePost = std::make_unique<TQELD_frmPrePost>();
        QVERIFY(!annual->PagesBuilt() && !prePost->PagesBuilt());
        QCOMPARE(annual->pageControlMain->count(), 0);
        QVERIFY(!annual->findChild<QComboBox*>("cbxAnnual3a"));
        QVERIFY(!prePost->findChild<QComboBox*>("cbxPost13"));
        Dialogs dialogs;
        if (way == "show") {
            annual->show();
            prePost->show();
        } else if (way == "open new") {
            annual->OpenAtSection(1, false);
            prePost->OpenNewReview();
        } else if (way == "resume 3") {
            StartNewReview(kReviewAnnual);
            annual->OpenAtSection(3, true);
            // Where the Pre/Post window has no matching call in this test, another way into it is
            // used, here ResetFields and in the next branch PageChanged, so that every row checks
            // both windows.
            prePost->ResetFields();
        } else if (way == "turn 4") {
            annual->TurnToSection(4);
            prePost->PageChanged();
        } else if (way == "step") {
            WizardStep step;
            step.mainPage = kAnnualSignaturePage;
            step.focus = WizardStep::SignatureTitle;
            annual->ApplyStep(step);
            // The same step is used again with just the page changed; its focus on the signature
            // title still applies.
            step.mainPage = kPrePostCompletionPage;
            prePost->ApplyStep(step);
        } else if (way == "Next") {
            // The handlers are called directly, since neither window is shown and a click would
            // depend on the button being there and on.
            annual->btnAnnualNextClick();
            prePost->btnNextMainClick();
        } else if (way == "Back") {
            annual->btnAnnualBackClick();
            prePost->btnBackClick();
        } else if (way == "reset") {
            annual->ResetFields();
            prePost->ResetFields();
        } else if (way == "sign") {
            StartNewReview(kReviewAnnual);
            SaveAnnualSection(*annual, 1);
            BuildPrePostText(*prePost);
            // One message from each window, both with the same text. Nothing was typed as a
            // signature, so the two calls must stop there, but they read the signature field first
            // and so need the pages built.
            QCOMPARE(dialogs.texts(),
                     QStringList(2, Shown("Please enter your Electronic Signature\rto continue?")));
        }
        // A dialog nobody expected, or a question without a reply, would be listed here.
        QVERIFY(dialogs.problems().isEmpty());
        QVERIFY(annual->PagesBuilt() && prePost->PagesBuilt());
        QCOMPARE(annual->pageControlMain->count(), 7);
        QCOMPARE(prePost->pageControlMain->count(), 6);
        QCOMPARE(annual->pageControlMain->currentIndex(), mainPage);
        QVERIFY(annual->findChild<QComboBox*>("cbxAnnual3a"));
        QVERIFY(annual->edtEnterES && annual->memoAnnual1a && annual->DateTimePickerAnnual);
        QVERIFY(prePost->findChild<QComboBox*>("cbxPost13"));
        QVERIFY(prePost->edtEnterES && prePost->cbxPrePostReview && prePost->memoStoredText);
        // Built once: no answer box twice.
        QCOMPARE(annual->findChildren<QComboBox*>("cbxAnnual3a").size(), 1);
        annual->EnsurePagesBuilt();
        QCOMPARE(annual->findChildren<QComboBox*>("cbxAnnual3a").size(), 1);
    }

    // A window whose pages are built before it is shown measures none of them: each
    // scrolling page's body waits beside its scroll area, its controls found by name, until
    // the window is first shown.
    void pagesJoinTheirScrollAreasWhenFirstShown() {
        TQELD_frmAnnual annual;
        TQELD_frmPrePost prePost;
        annual.EnsurePagesBuilt();
        prePost.EnsurePagesBuilt();
        for (QMainWindow* window :
             {static_cast<QMainWindow*>(&annual), static_cast<QMainWindow*>(&prePost)}) {
            const QByteArray name = window->objectName().toLatin1();
            // Every scroll area of the window holds a page: the question pages and the
            // completion pages.
            const QList<QScrollArea*> areas = window->findChildren<QScrollArea*>();
            // 25 is the sum of the section pages, 4+6+4+4+5+2; the signature page has no scroll
            // area. The Pre/Post window has 5 on its 6 pages.
            QCOMPARE(areas.size(), window == &annual ? 25 : 5);
            for (QScrollArea* a : areas) QVERIFY2(!a->widget(), qPrintable(a->objectName()));
            // The bodies are not in their scroll areas yet but must already belong to the window,
            // or findChild would not reach the boxes in them.
            QVERIFY(window->findChild<QComboBox*>(window == &annual ? "cbxAnnual2a" : "cbxPost13"));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // Goes through the list taken before the window was shown: the scroll areas stay the
            // same objects, and showing the window just gives them their bodies.
            for (QScrollArea* a : areas) {
                QVERIFY2(a->widget() && a->widget()->isVisibleTo(a), qPrintable(a->objectName()));
                // The body has to fill the visible width, with one pixel allowed; a narrower one
                // would mean that it was put in without being laid out to the area's size.
                QVERIFY2(a->widget()->width() >= a->viewport()->width() - 1,
                         qPrintable(a->objectName()));
            }
            window->hide();
        }
    }
};

QTEST_MAIN(AnnualWindow)
#include "annual_test.moc"
