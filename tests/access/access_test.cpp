// Accessibility of every window, headless: each page of each window is walked with the
// accessible interfaces a screen reader uses and with the Tab key. A control without a
// name, one named only by its group box, a question text that is not the label of its box,
// and a Tab order that jumps out of reading order or lands on a disabled control all fail.
// Also: Tab after an answer reaches the box the answer enabled, the focus stays put while
// the user chooses, the navy bands keep their contrast, and the desktop's palette and font
// reach the windows.

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldWiring.h"
#include "broker/AddServer.h"
#include "broker/Rpcconf1.h"
#include "broker/fDebugInfo.h"
#include "broker/fRPCBErrMsg.h"
#include "patient/HelpViewer.h"
#include "patient/QELD_uFrmPtMain.h"
#include "patient/ReviewPrint.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "signon/Loginfrm.h"
#include "signon/SelDiv.h"
#include "signon/VCEdit.h"
#include "signon/fConfirmMapping.h"
#include "signon/fESSOConf.h"
#include "signon/fSgnonDlg.h"
#include "signon/frmSignonMessage.h"
#include "tests/access/AccessAudit.h"
#include "tests/access/WindowSets.h"

using namespace qeld;
using namespace accesstest;

namespace {

const QRegularExpression kAnswerBox(QStringLiteral("^cbx(Pre|Post)\\d+$|^cbxAnnual\\d[a-z]$"));

QString Plain(QString s) {
    s.remove(QLatin1Char('&'));
    return s.simplified();
}

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

    TQELD_frmPtMain* pt = nullptr;
    QStringList m_problems;

    void Audit(QWidget* window, const QString& where) {
        m_problems << NameProblems(window, where) << TabProblems(window, where);
    }
    void ShowOnly(QWidget* window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window && w->isVisible()) w->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    QList<QComboBox*> AnswerBoxes(QWidget* window) {
        QList<QComboBox*> out;
        for (QComboBox* b : window->findChildren<QComboBox*>())
            if (kAnswerBox.match(b->objectName()).hasMatch()) out << b;
        return out;
    }

private slots:
    void initTestCase();
    void init() { m_problems.clear(); }
    void cleanupTestCase();
    void patientWindowPages();
    void prePostPages();
    void annualPages();
    void dialogsAndHelp();
    void signOnAndBrokerWindows();
    void questionTextsLabelTheirBoxes();
    void signatureEntriesAreNamed();
    void tabReachesTheBoxAnAnswerEnabled();
    void helpForEveryContext();
    void bandsKeepTheirContrast();
    void whatsThisIsAPushButtonEverywhere();
    void answeredBoxesKeepTheirQuestions();
    void wheelChangesAnAnswerOnlyWithFocus();
    void trainingDateShowsFourDigitYears();
    void disabledQuestionsStayReadable();
    void desktopPaletteAndFontReachTheWindows();
};

void AccessTest::initTestCase() {
    QAccessible::setActive(true);
    CreateSharedDialogs();
    pt = OpenProgramWindows(nullptr);
    // The walks look at the interview windows' pages before showing them.
    QELD_frmAnnual->EnsurePagesBuilt();
    QELD_frmPrePost->EnsurePagesBuilt();
}

void AccessTest::cleanupTestCase() {
    delete QELD_frmAboutDlg;
    QELD_frmAboutDlg = nullptr;
    delete pt;
}

void AccessTest::patientWindowPages() {
    ShowOnly(pt);
    for (int page = 0; page < 7; ++page) {
        pt->ShowPage(page);
        // The wizard buttons take part where they would be enabled.
        pt->btnBack->setEnabled(page > 0);
        pt->btnNext->setEnabled(page > 0 && page < 6);
        pt->btnCancel->setEnabled(page > 0);
        if (page == 6) pt->memoReview->setPlainText(QStringLiteral("PATIENT:  SMITH,JOHN ALBERT"));
        Audit(pt, QStringLiteral("patient window page %1").arg(page));
    }
    pt->btnAgree->show();
    pt->ShowPage(1);
    Audit(pt, QStringLiteral("patient window, sensitive record"));
    pt->btnAgree->hide();
    pt->ShowPage(0);
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join('\n')));
}

void AccessTest::prePostPages() {
    TQELD_frmPrePost* w = QELD_frmPrePost;
    ShowOnly(w);
    for (int page = 0; page < w->pageControlMain->count(); ++page) {
        w->pageControlMain->setCurrentIndex(page);
        w->btnBack->setEnabled(page > 0);
        w->btnNextMain->setEnabled(true);
        if (page == 5) w->edtEnterES->setEnabled(true);
        Audit(w, QStringLiteral("Pre/Post page %1").arg(page));
    }
    w->hide();
    ResetReviewForms();
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join('\n')));
}

void AccessTest::annualPages() {
    TQELD_frmAnnual* w = QELD_frmAnnual;
    ShowOnly(w);
    accesstest::ForEachAnnualPage(w, [&](int main, int p) {
        w->btnAnnualBack->setEnabled(p > 0 || main == 6);
        w->btnAnnualNext->setEnabled(main < 6);
        Audit(w, QStringLiteral("Annual section %1 page %2").arg(main + 1).arg(p));
    });
    w->hide();
    ResetReviewForms();
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join('\n')));
}

void AccessTest::dialogsAndHelp() {
    QELD_frmOkMsgDlg->SetMessage("Please complete all questions\rbefore continuing.");
    QELD_frmYesNoDlg->SetMessage("Continue with the next section?");
    QList<QWidget*> windows{QELD_frmOkMsgDlg, QELD_frmYesNoDlg, QELD_frmAboutDlg, QELD_MsgTxFer,
                            HelpViewerWindow()};
    for (QWidget* w : windows) {
        ShowOnly(w);
        Audit(w, QString::fromLatin1(w->metaObject()->className()));
        w->hide();
    }
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join('\n')));
}

void AccessTest::signOnAndBrokerWindows() {
    // The sign-on dialog itself calls the server when shown; it is walked by the sign-on
    // tests. The other windows of the sign-on and the broker:
    kmq::TVCEdit changer;
    const auto windows = accesstest::SignOnAndBrokerWindows(changer);
    for (const auto& w : windows) {
        ShowOnly(w.get());
        Audit(w.get(), QString::fromLatin1(w->metaObject()->className()));
        w->hide();
    }
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join('\n')));
}

void AccessTest::questionTextsLabelTheirBoxes() {
    int boxes = 0;
    for (QWidget* window :
         {static_cast<QWidget*>(QELD_frmPrePost), static_cast<QWidget*>(QELD_frmAnnual)}) {
        QList<QLabel*> labels = window->findChildren<QLabel*>();
        for (QComboBox* box : AnswerBoxes(window)) {
            ++boxes;
            QLabel* question = nullptr;
            for (QLabel* l : labels)
                if (l->buddy() == box) question = l;
            const QByteArray name = box->objectName().toLatin1();
            QVERIFY2(question, name.constData());
            // The box is announced by its question (the screening box also by its group's
            // question), and its description gives the scale.
            QVERIFY2(AccessibleName(box).contains(Plain(question->text())), name.constData());
            const QString description = AccessibleDescription(box);
            QVERIFY2(
                description.contains(Plain(box->itemText(box->count() - 1).replace("--", " "))),
                qPrintable(name + ": " + description));
        }
    }
    QCOMPARE(boxes, 26 + 16 + 25 + 15 + 15 + 20 + 2);
    // The screening box is asked by its group's caption.
    auto* screening = QELD_frmAnnual->findChild<QComboBox*>(QStringLiteral("cbxAnnual1a"));
    QVERIFY(AccessibleName(screening).startsWith(QStringLiteral("Is there a medical condition")));
    // Date and description have their texts as labels too.
    for (const char* name : {"memoAnnual1a", "DateTimePickerAnnual"}) {
        QWidget* w = QELD_frmAnnual->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(w && !AccessibleName(w).isEmpty(), name);
    }
}

void AccessTest::signatureEntriesAreNamed() {
    for (QWidget* window :
         {static_cast<QWidget*>(QELD_frmPrePost), static_cast<QWidget*>(QELD_frmAnnual)}) {
        auto* entry = window->findChild<QLineEdit*>(QStringLiteral("edtEnterES"));
        QVERIFY(entry);
        QCOMPARE(AccessibleName(entry), QStringLiteral("Electronic Signature"));
        QVERIFY(!AccessibleDescription(entry).isEmpty());
    }
}

void AccessTest::tabReachesTheBoxAnAnswerEnabled() {
    // Pre/Post: each answer opens the next question, and Tab goes there.
    TQELD_frmPrePost* pp = QELD_frmPrePost;
    ShowOnly(pp);
    pp->OpenNewReview();
    QApplication::setActiveWindow(pp);
    QVERIFY(QTest::qWaitForWindowActive(pp));
    QComboBox* box = pp->findChild<QComboBox*>(QStringLiteral("cbxPre1"));
    box->setFocus(Qt::TabFocusReason);
    const QStringList order = {"cbxPre1", "cbxPost1", "cbxPre2", "cbxPost2", "cbxPre3", "cbxPost3"};
    for (int i = 0; i < order.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QCOMPARE(focus->objectName(), order[i]);
        QTest::keyClick(focus, Qt::Key_Down);
        QTest::keyClick(focus, Qt::Key_Down);
        // Choosing does not move the focus.
        QCOMPARE(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // After the page's last answer, Tab reaches Next, which that answer enabled.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pp->btnNextMain));
    pp->hide();
    ResetReviewForms();

    // Annual: a frequency of "1--N/A" on the internet task clears the task and enables
    // Next; Tab from the box reaches Next, passing the disabled questions.
    TQELD_frmAnnual* an = QELD_frmAnnual;
    ShowOnly(an);
    an->OpenAtSection(2, false);
    an->PCSection[1]->setCurrentIndex(3);
    QApplication::setActiveWindow(an);
    QVERIFY(QTest::qWaitForWindowActive(an));
    QComboBox* freq = an->findChild<QComboBox*>(QStringLiteral("cbxAnnual2p"));
    freq->setFocus(Qt::TabFocusReason);
    QTest::keyClick(freq, Qt::Key_Down);  // 0--No Response: IMPORTANCE opens
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(freq));
    QTest::keyClick(freq, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cbxAnnual2q"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(freq));
    QTest::keyClick(freq, Qt::Key_Down);  // 1--N/A
    QCOMPARE(freq->currentIndex(), 1);
    QTest::keyClick(freq, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(an->btnAnnualNext));
    an->hide();
    ResetReviewForms();
}

void AccessTest::helpForEveryContext() {
    // Every control of every window that carries a help context: its page exists with a
    // topic and index entries, and its "What's this?" text is that page's summary.
    QList<QWidget*> windows{
        pt, QELD_frmPrePost, QELD_frmAnnual, QELD_frmOkMsgDlg, QELD_frmYesNoDlg, QELD_frmAboutDlg};
    QSet<int> contexts;
    for (QWidget* window : windows) {
        window->show();  // polished, so every control has had its "What's this?" text set
        QList<QWidget*> all = window->findChildren<QWidget*>();
        all << window;
        for (QWidget* w : all) {
            const int n = w->property("helpContext").toInt();
            if (n <= 0) continue;
            w->ensurePolished();
            contexts << n;
            const QByteArray where = w->objectName().toLatin1() + " " + QByteArray::number(n);
            QVERIFY2(HasHelpPage(n), where.constData());
            const HelpTopic topic = HelpTopicOf(n);
            QVERIFY2(!topic.title.isEmpty() && !topic.keywords.isEmpty(), where.constData());
            QVERIFY2(!w->whatsThis().isEmpty(), where.constData());
        }
        window->hide();
    }
    QVERIFY2(contexts.size() >= 20, qPrintable(QString::number(contexts.size())));
    // Every page is in the table of contents, and every page tells its keys or its controls.
    const std::vector<HelpTopic> topics = HelpTopics();
    QFile contents(HelpPageUrl(0).mid(3));  // "qrc:/help/..." -> ":/help/..."
    QVERIFY(contents.open(QIODevice::ReadOnly));
    const QString toc = QString::fromUtf8(contents.readAll());
    for (const HelpTopic& t : topics) {
        if (t.context == 0) continue;
        QVERIFY2(toc.contains(QStringLiteral("href=\"%1.html\"").arg(t.context)),
                 qPrintable(t.title));
    }
    for (int n : contexts) {
        QFile page(HelpPageUrl(n).mid(3));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY2(html.contains(QStringLiteral("<h3>Keys</h3>")) ||
                     html.contains(QStringLiteral("<h3>On this screen</h3>")) ||
                     html.contains("<b>"),
                 qPrintable(QString::number(n)));
    }
    // The keyboard page is found by the full-text search for a word only its body holds.
    const std::vector<int> found = SearchHelp(QStringLiteral("lands hidden"));
    QVERIFY(std::find(found.begin(), found.end(), 9000) != found.end());
}

void AccessTest::bandsKeepTheirContrast() {
    int bands = 0;
    for (QWidget* window : {static_cast<QWidget*>(pt), static_cast<QWidget*>(QELD_frmPrePost),
                            static_cast<QWidget*>(QELD_frmAnnual)})
        for (const char* name : {"pnlLeft", "pnlTop"}) {
            auto* band = window->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(band, name);
            ++bands;
            const double ratio = ContrastRatio(band->palette().color(QPalette::Window),
                                               band->palette().color(QPalette::WindowText));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 %2: %3")
                                                  .arg(window->objectName(), QLatin1String(name))
                                                  .arg(ratio)));
            // The labels on the band are drawn in its text colour.
            for (QLabel* l : band->findChildren<QLabel*>())
                QVERIFY2(ContrastRatio(band->palette().color(QPalette::Window),
                                       l->palette().color(QPalette::WindowText)) >= 4.5,
                         qPrintable(l->objectName()));
        }
    QCOMPARE(bands, 6);
}

void AccessTest::desktopPaletteAndFontReachTheWindows() {
    // A high-contrast desktop: white on black with yellow selection.
    const QPalette before = QApplication::palette();
    const QFont fontBefore = QApplication::font();
    QPalette high;
    high.setColor(QPalette::Window, Qt::black);
    high.setColor(QPalette::WindowText, Qt::white);
    high.setColor(QPalette::Base, Qt::black);
    high.setColor(QPalette::Text, Qt::white);
    high.setColor(QPalette::Button, Qt::black);
    high.setColor(QPalette::ButtonText, Qt::white);
    high.setColor(QPalette::Highlight, Qt::yellow);
    high.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(high);
    QFont big = fontBefore;
    big.setPointSizeF(fontBefore.pointSizeF() * 2);
    QApplication::setFont(big);
    QCoreApplication::sendPostedEvents();

    auto* question = QELD_frmPrePost->findChild<QLabel*>(QStringLiteral("lblcbxPre1"));
    if (!question)
        for (QLabel* l : QELD_frmPrePost->findChildren<QLabel*>())
            if (l->buddy() && l->buddy()->objectName() == QStringLiteral("cbxPre1")) question = l;
    QVERIFY(question);
    QCOMPARE(question->palette().color(question->foregroundRole()), QColor(Qt::white));
    QCOMPARE(question->font().pointSizeF(), big.pointSizeF());
    QCOMPARE(pt->memoReview->palette().color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(pt->memoReview->font().pointSizeF(), big.pointSizeF());
    auto* box = QELD_frmAnnual->findChild<QComboBox*>(QStringLiteral("cbxAnnual2a"));
    QCOMPARE(box->font().pointSizeF(), big.pointSizeF());
    // The bands stay navy with white text, so they keep their contrast.
    auto* band = QELD_frmAnnual->findChild<QWidget*>(QStringLiteral("pnlTop"));
    QVERIFY(ContrastRatio(band->palette().color(QPalette::Window),
                          band->palette().color(QPalette::WindowText)) >= 4.5);

    QApplication::setPalette(before);
    QApplication::setFont(fontBefore);
}

void AccessTest::whatsThisIsAPushButtonEverywhere() {
    int buttons = 0;
    for (QWidget* window : {static_cast<QWidget*>(pt), static_cast<QWidget*>(QELD_frmPrePost),
                            static_cast<QWidget*>(QELD_frmAnnual)}) {
        auto* b = window->findChild<QToolButton*>(QStringLiteral("btnWhatsThis"));
        QVERIFY2(b, qPrintable(window->objectName()));
        ++buttons;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
        QVERIFY(iface);
        QVERIFY2(iface->role() == QAccessible::PushButton,
                 qPrintable(window->objectName() + QStringLiteral(": role %1").arg(iface->role())));
        QVERIFY(!iface->state().checkable);
        QCOMPARE(AccessibleName(b), QStringLiteral("What's this? help"));
    }
    QCOMPARE(buttons, 3);
}

void AccessTest::answeredBoxesKeepTheirQuestions() {
    // The six boxes of the first Pre/Post page, all given the same answer, and an Annual box.
    QList<QComboBox*> boxes;
    for (const char* name : {"cbxPre1", "cbxPost1", "cbxPre2", "cbxPost2", "cbxPre3", "cbxPost3"})
        boxes << QELD_frmPrePost->findChild<QComboBox*>(QLatin1String(name));
    boxes << QELD_frmAnnual->findChild<QComboBox*>(QStringLiteral("cbxAnnual2b"));
    QSet<QString> names;
    for (QComboBox* box : boxes) {
        QVERIFY(box);
        const QByteArray what = box->objectName().toLatin1();
        box->setEnabled(true);
        box->setCurrentIndex(0);  // "0--No Response."
        QLabel* question = nullptr;
        for (QLabel* l : box->window()->findChildren<QLabel*>())
            if (l->buddy() == box) question = l;
        QVERIFY2(question, what.constData());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(AccessibleName(box), Plain(question->text()));
        QCOMPARE(iface->text(QAccessible::Value), box->currentText());
        QVERIFY2(AccessibleDescription(box).startsWith(QStringLiteral("Answer scale:")),
                 what.constData());
        // Its list is there for the reader to walk.
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), static_cast<QObject*>(box->view()));
        names << AccessibleName(box);
    }
    QCOMPARE(names.size(), boxes.size());
    ResetReviewForms();
}

void AccessTest::wheelChangesAnAnswerOnlyWithFocus() {
    TQELD_frmPrePost* pp = QELD_frmPrePost;
    ShowOnly(pp);
    pp->OpenNewReview();
    QApplication::setActiveWindow(pp);
    QVERIFY(QTest::qWaitForWindowActive(pp));
    QComboBox* box = pp->findChild<QComboBox*>(QStringLiteral("cbxPre1"));
    box->setCurrentIndex(1);
    auto wheel = [box] {
        const QPoint at = box->rect().center();
        QWheelEvent e(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &e);
    };
    pp->btnCancelMain->setFocus();
    QTRY_VERIFY(pp->btnCancelMain->hasFocus());
    wheel();  // scrolling the page over the box
    QCOMPARE(box->currentIndex(), 1);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    wheel();
    QCOMPARE(box->currentIndex(), 2);
    pp->hide();
    ResetReviewForms();
}

void AccessTest::trainingDateShowsFourDigitYears() {
    QDateEdit* date = QELD_frmAnnual->DateTimePickerAnnual;
    for (const QDate& d : {QDate(1999, 12, 25), QDate(2012, 1, 9)}) {
        date->setDate(d);
        QCOMPARE(date->text(), d.toString(QStringLiteral("MM/dd/yyyy")));
    }
    ResetReviewForms();
}

void AccessTest::disabledQuestionsStayReadable() {
    ResetReviewForms();
    int disabled = 0;
    for (QWidget* window :
         {static_cast<QWidget*>(QELD_frmPrePost), static_cast<QWidget*>(QELD_frmAnnual)})
        for (QLabel* l : window->findChildren<QLabel*>()) {
            if (!l->buddy() || !kAnswerBox.match(l->buddy()->objectName()).hasMatch()) continue;
            if (l->isEnabled()) continue;
            ++disabled;
            const QPalette& p = l->palette();
            const double ratio = ContrastRatio(p.color(QPalette::Disabled, QPalette::WindowText),
                                               p.color(QPalette::Disabled, QPalette::Window));
            QVERIFY2(ratio >= 4.5, qPrintable(l->objectName() + QStringLiteral(": %1").arg(ratio)));
            // Still shown as disabled: not in the enabled colour.
            QVERIFY(p.color(QPalette::Disabled, QPalette::WindowText) !=
                    p.color(QPalette::Active, QPalette::WindowText));
        }
    QVERIFY2(disabled > 50, qPrintable(QString::number(disabled)));
}

QTEST_MAIN(AccessTest)
#include "access_test.moc"
