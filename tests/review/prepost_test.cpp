// The Pre/Post wizard as a window: its pages, the answer chain, Next and Back, the review
// choice, the Enter keys, reset on Cancel and close, and the signature entry's guards.
// No server: signing paths that reach the server are in review_e2e_test.

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "broker/Trpcb.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"
#include "review/QELD_uWizardParts.h"
#include "tests/review/ReviewTestSupport.h"

using namespace qeld;
using reviewtest::Choose;
using reviewtest::Dialogs;
using reviewtest::Shown;

class PrePostWindow : public QObject {
    Q_OBJECT

    TQELD_frmPrePost* w = nullptr;
    int m_patientShown = 0;
    int m_patientReset = 0;

    // Focus is checked as the window's focus widget: the offscreen platform does not always
    // give the activation back after a dialog or a hide.
    QComboBox* Box(const std::string& name) { return w->findChild<QComboBox*>(ToQ(name)); }
    QWidget* Widget(const QString& name) { return w->findChild<QWidget*>(name); }
    // Leaves the interview by Cancel, Alt+C, Escape on the window or the close box.
    // A mnemonic clicks its button a moment later; `left` tells when the way out was taken.
    void SendWayOut(const QString& way, const std::function<bool()>& left) {
        if (way == "Cancel") QTest::mouseClick(w->btnCancelMain, Qt::LeftButton);
        if (way == "Alt+C") {
            // A mnemonic reaches the active window only.
            QApplication::setActiveWindow(w);
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTest::keyClick(w->focusWidget(), Qt::Key_C, Qt::AltModifier);
            QTRY_VERIFY(left());
        }
        if (way == "Escape") QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        if (way == "close box") w->close();
    }
    int Page() const { return w->pageControlMain->currentIndex(); }
    void Open() {
        w->OpenNewReview();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

private slots:
    void initTestCase() {
        reviewtest::CreateWindows();
        w = QELD_frmPrePost;
        PatientWindowLinks().prepareForReset = [this] { ++m_patientReset; };
        PatientWindowLinks().showPatientSelection = [this] { ++m_patientShown; };
    }

    void init() { Open(); }

    void cleanup() {
        if (w->isVisible()) ResetReviewForms();
        QVERIFY(!QApplication::activeModalWidget());
    }

    void windowAndInitialState() {
        QCOMPARE(w->windowTitle(),
                 QString("TELO Pre/Post Patient Review - Living Skills, page 1 of 6"));
        QCOMPARE(w->size(), QSize(720, 565));
        QCOMPARE(w->pageControlMain->count(), 6);
        QCOMPARE(Page(), 0);
        QVERIFY(!w->btnNextMain->isEnabled());
        QVERIFY(!w->btnBack->isEnabled());
        QCOMPARE(w->btnBack->text(), QString("< &Back"));
        QCOMPARE(w->btnNextMain->toolTip(), QString("Select to go forward."));
        QCOMPARE(w->btnCancelMain->text(), QString("&Cancel"));
        QCOMPARE(w->stBarBottom->objectName(), QString("stBarBottom"));
        QCOMPARE(w->findChild<QLabel*>("stBarBottomPanel2")->text(), QString("Morva User:  "));
        QCOMPARE(w->findChild<QLabel*>("stBarBottomPanel1")->width(), 200);
        const char* titles[] = {"Living Skills Section",
                                "Orientation and Mobility Section",
                                "Visual Skills Section",
                                "Manual Skills Section",
                                "Pre/Post Patient Review Completion Screen",
                                "Electronic Signature Screen"};
        for (int p = 0; p < 6; ++p)
            QCOMPARE(w->findChild<QLabel*>(QString("sTextTitle%1").arg(p))->text(),
                     QString(titles[p]));
        QCOMPARE(w->findChild<QLabel*>("lblCbxPost13")->text(),
                 QString("8. Since your blind rehabilitation experience how independently can you "
                         "perform home maintenance (such as changing a light bulb, paint "
                         "something):  Are you able to perform home maintenance with?"));
        QCOMPARE(Box("cbxPre1")->toolTip(), QString(kPrePost1Hint));
        QCOMPARE(Box("cbxPre1")->count(), 4);
        QCOMPARE(Box("cbxPre1")->itemText(0), QString("0--No Response."));
        QCOMPARE(w->cbxPrePostReview->currentIndex(), 0);
        QCOMPARE(w->edtEnterES->echoMode(), QLineEdit::Password);
        QCOMPARE(w->edtEnterES->property("helpContext").toInt(), 1508);
        QCOMPARE(Box("cbxPost7")->property("helpContext").toInt(), 1507);
        QCOMPARE(w->pageControlMain->property("helpContext").toInt(), 1511);
        QCOMPARE(w->findChild<QToolButton*>("btnWhatsThis")->property("tag").toInt(), 5099);
        // As built: only the first box of page 0 and the first question text of every page
        // are on; the continue texts are off.
        for (const std::string& name : PrePostBoxOrder()) {
            QCOMPARE(Box(name)->isEnabled(), name == "cbxPre1");
            QCOMPARE(Box(name)->currentIndex(), -1);
            const bool firstText =
                name == "cbxPre1" || name == "cbxPre4" || name == "cbxPre7" || name == "cbxPre10";
            QCOMPARE(Widget(ToQ(QuestionTextName(name)))->isEnabled(), firstText);
        }
        for (int p = 0; p < 4; ++p) QVERIFY(!Widget(ToQ(PrePostContinueTextName(p)))->isEnabled());
        QVERIFY(Widget("lblReadingNote")->isEnabled());
    }

    void answerChainEnablesInOrder() {
        // Answering out of order is impossible: a disabled box takes no keys.
        QVERIFY(!Choose(Box("cbxPost1"), 2));
        const std::vector<std::string>& order = PrePostBoxOrder();
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            QVERIFY2(Choose(Box(order[i]), int(i % 4)), order[i].c_str());
            const QComboBox* following = Box(order[i + 1]);
            QVERIFY2(following->isEnabled(), order[i + 1].c_str());
            QVERIFY(Widget(ToQ(QuestionTextName(order[i + 1])))->isEnabled());
            const int page = PrePostTasks()[i / 2].page;
            const bool lastOfPage = PrePostTasks()[(i + 1) / 2].page != page;
            if (lastOfPage) {
                QVERIFY(w->btnNextMain->isEnabled());
                QVERIFY(Widget(ToQ(PrePostContinueTextName(page)))->isEnabled());
                QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
                QCOMPARE(Page(), page + 1);
            }
        }
        QVERIFY(!w->edtEnterES->isEnabled());
        QVERIFY(Choose(Box("cbxPost13"), 3));
        QVERIFY(w->edtEnterES->isEnabled());
        QVERIFY(w->btnNextMain->isEnabled());
        QVERIFY(Widget("lblContinuePage3")->isEnabled());
    }

    void nextRefusesAnIncompletePage() {
        Dialogs dialogs;
        QVERIFY(Choose(Box("cbxPre1"), 1));
        QVERIFY(Choose(Box("cbxPost1"), 1));
        w->btnNextMainClick();
        QCOMPARE(dialogs.texts(),
                 QStringList{Shown("Please complete all questions\rbefore continuing.")});
        QCOMPARE(Page(), 0);
    }

    void forwardAndBackSteps() {
        reviewtest::WalkPrePost(*w, 2);
        QCOMPARE(Page(), 4);
        QVERIFY(w->btnNextMain->isEnabled());
        QVERIFY(w->btnBack->isEnabled());
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);  // position 0: sign
        QCOMPARE(Page(), 5);
        QVERIFY(!w->btnNextMain->isEnabled());
        QCOMPARE(w->focusWidget(), Widget("sTextTitle5"));
        // Back from the signature page: the completion page with Next enabled.
        QTest::mouseClick(w->btnBack, Qt::LeftButton);
        QCOMPARE(Page(), 4);
        QVERIFY(w->btnNextMain->isEnabled());
        for (int p = 3; p >= 0; --p) {
            QTest::mouseClick(w->btnBack, Qt::LeftButton);
            QCOMPARE(Page(), p);
            QVERIFY(w->btnNextMain->isEnabled());
            QCOMPARE(w->btnBack->isEnabled(), p > 0);
        }
        // Forward again: every page was completed, so Next stays on, one page per click.
        for (int p = 1; p <= 4; ++p) {
            QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
            QCOMPARE(Page(), p);
            QVERIFY(w->btnNextMain->isEnabled());
        }
    }

    void nextSetByTheFollowingPage() {
        for (const std::string& name : PrePostPageBoxes(0)) QVERIFY(Choose(Box(name), 1));
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QCOMPARE(Page(), 1);
        QVERIFY2(!w->btnNextMain->isEnabled(), "page 1 unanswered");
        QVERIFY(w->btnBack->isEnabled());
        QVERIFY(Choose(Box("cbxPre4"), 0));
        QTest::mouseClick(w->btnBack, Qt::LeftButton);
        QCOMPARE(Page(), 0);
        QVERIFY(!w->btnBack->isEnabled());
        QVERIFY(w->btnNextMain->isEnabled());
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QVERIFY2(!w->btnNextMain->isEnabled(), "cbxPost6 still unanswered");
        QCOMPARE(Box("cbxPre4")->currentIndex(), 0);
    }

    void enterInTheLastBoxOfAPage() {
        for (const char* name : {"cbxPre1", "cbxPost1", "cbxPre2", "cbxPost2", "cbxPre3"})
            QVERIFY(Choose(Box(name), 3));
        // No answer yet: Enter does nothing.
        QTest::keyClick(Box("cbxPost3"), Qt::Key_Return);
        QCOMPARE(Page(), 0);
        QVERIFY(Choose(Box("cbxPost3"), 0));
        QTest::keyClick(Box("cbxPost3"), Qt::Key_Return);
        QCOMPARE(Page(), 1);
        QVERIFY(w->btnBack->isEnabled());
        // Enter in another box does not step.
        QVERIFY(Choose(Box("cbxPre4"), 1));
        QTest::keyClick(Box("cbxPre4"), Qt::Key_Return);
        QCOMPARE(Page(), 1);
    }

    void reviewChoice_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("back");
        QTest::newRow("sign by Next") << false << 0 << 5 << false << true;
        QTest::newRow("sign by Enter") << true << 0 << 5 << false << true;
        QTest::newRow("restart by Next") << false << 1 << 0 << true << false;
        QTest::newRow("restart by Enter") << true << 1 << 0 << true << false;
    }
    void reviewChoice() {
        QFETCH(bool, byEnter);
        QFETCH(int, choice);
        reviewtest::WalkPrePost(*w, 1);
        QVERIFY(Choose(w->cbxPrePostReview, choice));
        if (byEnter)
            QTest::keyClick(w->cbxPrePostReview, Qt::Key_Return);
        else
            QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QTEST(Page(), "page");
        QTEST(w->btnNextMain->isEnabled(), "next");
        QTEST(w->btnBack->isEnabled(), "back");
        if (choice == 1) {
            // Walking forward again needs no re-answering.
            for (int p = 1; p <= 4; ++p) QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
            QCOMPARE(Page(), 4);
        }
    }

    void changedEarlierAnswerKeepsTheLaterOnes() {
        for (const std::string& name : PrePostPageBoxes(0)) QVERIFY(Choose(Box(name), 3));
        QVERIFY(Choose(Box("cbxPre1"), 1));
        for (const std::string& name : PrePostPageBoxes(0)) QVERIFY(Box(name)->isEnabled());
        QVERIFY(w->btnNextMain->isEnabled());
        const std::vector<std::string> text =
            ComposePrePostText(wizard::Snapshot(w), BlockHeader{"U", "D", "S"});
        QCOMPARE(text[10], std::string("1. Pre: 1--a great deal of assistance."));
        QCOMPARE(text[11], std::string("2. Post: 3--no assistance, or independently."));
        QCOMPARE(text[20], std::string("TASK:  Generally avoided obstacles while walking"));
        QCOMPARE(text[21], std::string("1. Pre: -1--Not Required"));
    }

    void cancelAndCloseEmptyTheWizard_data() {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelAndCloseEmptyTheWizard() {
        QFETCH(bool, byClose);
        reviewtest::WalkPrePost(*w, 2);
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QTest::keyClicks(w->edtEnterES, "SECRET");
        const int shown = m_patientShown, reset = m_patientReset;
        Dialogs dialogs({Dialogs::Yes});
        if (byClose)
            w->close();
        else
            QTest::mouseClick(w->btnCancelMain, Qt::LeftButton);
        QCOMPARE(dialogs.texts(), QStringList{Shown(kDiscardQuestion)});
        QVERIFY(!w->isVisible());
        QCOMPARE(m_patientReset, reset + 1);
        QCOMPARE(m_patientShown, shown + 1);
        QCOMPARE(Page(), 0);
        QVERIFY(w->edtEnterES->text().isEmpty());
        for (const std::string& name : PrePostBoxOrder()) {
            QCOMPARE(Box(name)->currentIndex(), -1);
            const bool first =
                name == "cbxPre1" || name == "cbxPre4" || name == "cbxPre7" || name == "cbxPre10";
            QCOMPARE(Box(name)->isEnabled(), first);
        }
        QCOMPARE(w->cbxPrePostReview->currentIndex(), 0);
        QVERIFY(w->cbxPrePostReview->isEnabled());
        // A new review opens on the empty first page.
        Open();
        QCOMPARE(Page(), 0);
        QVERIFY(!w->btnNextMain->isEnabled());
        QVERIFY(!w->btnBack->isEnabled());
        QCOMPARE(w->focusWidget(), Widget("sTextTitle0"));
    }

    // Every way out of an interview with answers asks first; only Yes drops them, and it does
    // what Cancel did before (the patient window's reset and return, an empty wizard).
    void discardQuestionGuardsUnsignedAnswers_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("dropped");
        for (const char* way : {"Cancel", "Alt+C", "Escape", "close box"}) {
            QTest::addRow("%s, No", way) << way << int(Dialogs::No) << false;
            QTest::addRow("%s, Enter (No is the default)", way)
                << way << int(Dialogs::Enter) << false;
            QTest::addRow("%s, Yes", way) << way << int(Dialogs::Yes) << true;
        }
    }
    void discardQuestionGuardsUnsignedAnswers() {
        QFETCH(QString, way);
        QFETCH(int, reply);
        QFETCH(bool, dropped);
        QVERIFY(Choose(Box("cbxPre1"), 2));
        QVERIFY(Choose(Box("cbxPost1"), 1));
        const int shown = m_patientShown, reset = m_patientReset;
        Dialogs dialogs({Dialogs::Reply(reply)});
        SendWayOut(way, [&] { return !dialogs.texts().isEmpty(); });
        QVERIFY2(dialogs.problems().isEmpty(), qPrintable(dialogs.problems().join("; ")));
        QCOMPARE(dialogs.texts(), QStringList{Shown(kDiscardQuestion)});
        QCOMPARE(dialogs.noDefaults(), QList<bool>{true});
        // The shared question dialog keeps Yes as the default for the other questions.
        QVERIFY(QELD_frmYesNoDlg->btnYes->isDefault());
        QCOMPARE(w->isVisible(), !dropped);
        QCOMPARE(m_patientReset, reset + (dropped ? 1 : 0));
        QCOMPARE(m_patientShown, shown + (dropped ? 1 : 0));
        QCOMPARE(Box("cbxPre1")->currentIndex(), dropped ? -1 : 2);
        QCOMPARE(Box("cbxPost1")->currentIndex(), dropped ? -1 : 1);
        if (!dropped) QCOMPARE(Page(), 0);
    }

    // Nothing answered, nothing to lose: every way out leaves at once, without a question.
    void noQuestionWithoutAnswers_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"Cancel", "Alt+C", "Escape", "close box"})
            QTest::newRow(way) << way;
    }
    void noQuestionWithoutAnswers() {
        QFETCH(QString, way);
        const int reset = m_patientReset;
        Dialogs dialogs;
        SendWayOut(way, [&] { return !w->isVisible(); });
        QVERIFY(dialogs.texts().isEmpty());
        QVERIFY(!w->isVisible());
        QCOMPARE(m_patientReset, reset + 1);
    }

    // The completion page shows the composer's own lines, and only those, read-only; they
    // follow a changed answer when the page is shown again.
    void completionPageShowsTheTextToBeStored() {
        reviewtest::WalkPrePost(*w, 2);
        QCOMPARE(Page(), kPrePostCompletionPage);
        QPlainTextEdit* box = w->memoStoredText;
        QVERIFY(box->isVisible());
        QVERIFY(box->isReadOnly());
        QVERIFY(box->y() < w->cbxPrePostReview->y());
        QStringList want;
        for (const std::string& line :
             ComposePrePostText(wizard::Snapshot(w), CurrentBlockHeader()))
            want << ToQ(line);
        QStringList shown = box->toPlainText().split('\n');
        QCOMPARE(shown.size(), 54);
        // The completion stamp is taken anew at signing; its date is today's.
        QVERIFY(shown[3].startsWith("Completed:  " + ToQ(RegionalShortDate(QDate::currentDate()))));
        shown[3] = want[3];
        QCOMPARE(shown, want);
        QCOMPARE(shown[10], QString("1. Pre: 2--a little assistance."));
        // A screen reader reads the box as one text.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::EditableText);
        QVERIFY(a->state().readOnly);
        QCOMPARE(a->text(QAccessible::Name), QString("Text to be stored"));
        QVERIFY(a->textInterface());
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()),
                 box->toPlainText());
        // Back to page 0, a changed answer, and forward again: the text follows.
        QVERIFY(Choose(w->cbxPrePostReview, kChoiceRestart));
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QCOMPARE(Page(), 0);
        QVERIFY(Choose(Box("cbxPre1"), 3));
        for (int p = 0; p < 4; ++p) QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QCOMPARE(Page(), kPrePostCompletionPage);
        QCOMPARE(box->toPlainText().split('\n')[10],
                 QString("1. Pre: 3--no assistance, or independently."));
    }

    // Each page shows its place, the title follows, and a screen reader hears of it.
    void progressLineFollowsThePage() {
        auto* line = w->findChild<QLabel*>("lblProgress");
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->text(), QString("Living Skills, page 1 of 6"));
        QCOMPARE(Widget("sTextTitle0")->accessibleDescription(), line->text());
        reviewtest::WalkPrePost(*w, 1);
        QStringList seen;
        for (int step = 0; step < 3; ++step) {
            seen << line->text();
            QTest::mouseClick(step < 1 ? w->btnNextMain : w->btnBack, Qt::LeftButton);
        }
        seen << line->text();
        QCOMPARE(seen, (QStringList{"Completion, page 5 of 6", "Electronic Signature, page 6 of 6",
                                    "Completion, page 5 of 6", "Manual Skills, page 4 of 6"}));
        QCOMPARE(w->windowTitle(),
                 QString("TELO Pre/Post Patient Review - Manual Skills, page 4 of 6"));
        // A screen reader finds the place in the progress line's name and in the page title
        // the focus goes to; the title of the page left keeps its own.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(line);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), QString("Manual Skills, page 4 of 6"));
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(Widget("sTextTitle3"));
        QCOMPARE(title->text(QAccessible::Description), QString("Manual Skills, page 4 of 6"));
        QCOMPARE(Widget("sTextTitle5")->accessibleDescription(),
                 QString("Electronic Signature, page 6 of 6"));
        // Above the page, clear of it.
        QVERIFY(line->mapTo(w, QPoint(0, line->height())).y() <=
                w->pageControlMain->mapTo(w, QPoint(0, 0)).y());
    }

    void emptySignatureAsksAndMakesNoCall() {
        // A broker aimed at a port where nothing listens: any call would fail with a message.
        kmq::TRPCBroker broker;
        broker.SetServer("127.0.0.1");
        broker.ListenerPort = 1;
        SetProcessBroker(&broker);
        Dialogs dialogs;
        reviewtest::WalkPrePost(*w, 1);
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QTest::keyClick(w->edtEnterES, Qt::Key_Return);
        SetProcessBroker(nullptr);
        QCOMPARE(dialogs.texts(),
                 QStringList{Shown("Please enter your Electronic Signature\rto continue?")});
        QCOMPARE(Page(), 5);
        QCOMPARE(w->focusWidget(), w->edtEnterES);
        QVERIFY(w->isVisible());
    }

    void enterWhileTheMessageShowsDoesNotSign() {
        reviewtest::WalkPrePost(*w, 1);
        QTest::mouseClick(w->btnNextMain, Qt::LeftButton);
        QELD_frmOkMsgDlg->SetMessage("still showing");
        QELD_frmOkMsgDlg->show();
        QTest::keyClick(w->edtEnterES, Qt::Key_Return);
        // Had it signed, the empty signature would have asked for one in the same dialog.
        QCOMPARE(QELD_frmOkMsgDlg->sTextMessage->text(), QString("still showing"));
        QELD_frmOkMsgDlg->hide();
        Dialogs dialogs;
        QTest::keyClick(w->edtEnterES, Qt::Key_Return);
        QCOMPARE(dialogs.texts().size(), 1);
    }
};

QTEST_MAIN(PrePostWindow)
#include "prepost_test.moc"
