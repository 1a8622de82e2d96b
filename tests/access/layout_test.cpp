// The layout audit: every window and every page of every wizard at its default size, once
// with the default font and once with the desktop font 1.5 times larger, checked as a person
// sees it (LayoutAudit.h): texts fit, lists show their rows, siblings do not overlap,
// nothing leaves its parent outside a scroll area, the window stays on the screen. The
// shared dialogs and the message windows are also shown with the long texts they are given
// in practice, and must show all of it. Exceptions are named below, with their reasons.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <memory>

#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uSplash.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldWiring.h"
#include "broker/AddServer.h"
#include "broker/Rpcberr.h"
#include "broker/Rpcconf1.h"
#include "broker/Trpcb.h"
#include "broker/fDebugInfo.h"
#include "broker/fRPCBErrMsg.h"
#include "controls/LXCtrls.h"
#include "patient/HelpViewer.h"
#include "patient/PrePostChart.h"
#include "patient/QELD_uFrmPtMain.h"
#include "patient/ReviewPrint.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"
#include "signon/Loginfrm.h"
#include "signon/RpcSLogin.h"
#include "signon/SelDiv.h"
#include "signon/VCEdit.h"
#include "signon/fConfirmMapping.h"
#include "signon/fESSOConf.h"
#include "signon/fSgnonDlg.h"
#include "signon/frmSignonMessage.h"
#include "tests/access/LayoutAudit.h"
#include "tests/access/WindowSets.h"
#include "tests/support/ModalDriver.h"

using namespace qeld;
using layouttest::Audit;
using layouttest::Exception;

namespace {

// The rules that cannot hold, each for its reason.
QList<Exception> Exceptions() {
    return {
        {QStringLiteral("overlap"), QStringLiteral("TQELD_frmAboutDlg"),
         QStringLiteral("lblProductNameShadow"),
         QStringLiteral("the product name is drawn twice, the shadow one pixel right and down")},
        {QStringLiteral("overlap"), QStringLiteral("TfrmSignon"),
         QStringLiteral("cbxChangeVerifyCode"),
         QStringLiteral("the sign-on window's size grip lies in its corner over the empty end of "
                        "the check box's row, not over its text")},
        {QStringLiteral("text"), QStringLiteral("patient window page 0"),
         QStringLiteral("lstCombo"),
         QStringLiteral("the patient box is 217 by 195 pixels with the date at tab position 20: "
                        "the date of a row is cut at the right edge; the item tip shows the row "
                        "whole under the mouse and the row's accessible name holds all of it")},
    };
}

// A stored Pre/Post review as the viewer shows it: the header and the block.
QString PrePostReviewText() {
    AnswerSnapshot snapshot;
    const auto& order = PrePostBoxOrder();
    const auto& items = ScaleItems(Scale::PrePostAssistance);
    for (size_t i = 0; i < order.size(); ++i) {
        BoxState box;
        box.index = int(1 + i % 3);
        box.text = items[size_t(box.index)];
        box.enabled = true;
        snapshot.boxes[order[i]] = box;
    }
    const auto block =
        ComposePrePostText(snapshot, {"DEMO,USER", "MORVA DEMO CLINIC", "3/14/2024 10:30:00 AM"});
    TQELD_Patient patient(nullptr);
    patient.FullName = "SMITH,JOHN ALBERT";
    patient.SSN = "666-01-1234";
    QStringList lines;
    for (const std::string& l :
         ComposeReviewText(patient, "R", [&](const std::string&) { return block; }))
        lines << QString::fromStdString(l);
    return lines.join('\n');
}

// The texts the message windows are given in practice.
std::string SignOnFailure() {
    return SignOnErrorText("127.0.0.1", 9200,
                           kmq::BrokerErrorMessage("connect", "WSAECONNREFUSED"));
}

QStringList SignonMessageLines() {
    QStringList out;
    for (int i = 1; i <= 14; ++i)
        out << QStringLiteral("Line %1 of the message the server shows after signing on.").arg(i);
    out << QStringLiteral("Last line: the help desk is at extension 5555.");
    return out;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
public:
    explicit LayoutTest(double scale) : m_scale(scale) {}

private:
    double m_scale;
    QFont m_fontBefore;
    TQELD_frmPtMain* pt = nullptr;
    std::unique_ptr<Audit> m_audit;
    QSet<int> m_used;

    QString Where(const QString& what) const {
        return QStringLiteral("%1 (font x%2)").arg(what).arg(m_scale);
    }
    void ShowOnly(QWidget* window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window && w->isVisible()) w->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
    }
    void Check(QWidget* window, const QString& what) {
        QApplication::processEvents();
        m_audit->Check(window, Where(what));
    }
    void Verify() {
        const QStringList problems = m_audit->Problems();
        for (const QString& p : problems) qWarning("%s", qPrintable(p));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems, the first: %2")
                                                    .arg(problems.size())
                                                    .arg(problems.value(0))));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_audit = std::make_unique<Audit>(Exceptions()); }
    void cleanup() {
        for (int i = 0; i < Exceptions().size(); ++i)
            if (m_audit->Used(i)) m_used.insert(i);
    }
    void patientWindowPages();
    void prePostPages();
    void annualPages();
    void dialogsAndHelp();
    void signOnAndBrokerWindows();
    void messagesShowAllTheirText();
    void exceptionsAreUsed();
    void wrappedTextsMeasureAsPlainLabels();
};

void LayoutTest::initTestCase() {
    m_fontBefore = QApplication::font();
    if (m_scale != 1.0) {
        QFont big = m_fontBefore;
        big.setPointSizeF(m_fontBefore.pointSizeF() * m_scale);
        QApplication::setFont(big);
    }
    CreateSharedDialogs();
    pt = OpenProgramWindows(nullptr);
    // The audits look at the interview windows' pages before showing them.
    QELD_frmAnnual->EnsurePagesBuilt();
    QELD_frmPrePost->EnsurePagesBuilt();
}

void LayoutTest::cleanupTestCase() {
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    delete QELD_frmAboutDlg;
    QELD_frmAboutDlg = nullptr;
    delete QELD_frmPrePost;
    QELD_frmPrePost = nullptr;
    delete QELD_frmAnnual;
    QELD_frmAnnual = nullptr;
    delete QELD_MsgTxFer;
    QELD_MsgTxFer = nullptr;
    delete pt;
    pt = nullptr;
    delete QELD_frmOkMsgDlg;
    QELD_frmOkMsgDlg = nullptr;
    delete QELD_frmYesNoDlg;
    QELD_frmYesNoDlg = nullptr;
    QApplication::setFont(m_fontBefore);
}

void LayoutTest::patientWindowPages() {
    ShowOnly(pt);
    // The patient list with matches, as the server gives them (DFN, name, date of birth).
    kmq::TLXListBox* list = pt->cboPatient->List();
    for (const char* row : {"1^ABBOTT,WILLIAM HENRY^02/11/1938", "2^ADAMS,HELEN LOUISE^07/30/1945",
                            "23^SMALLWOOD,GRACE ELIZABETH^09/09/1940",
                            "24^SMITH,JOHN ALBERT^09/09/1940", "25^SMITH,JOHN ALBERT^03/03/1951"})
        list->Add(QString::fromLatin1(row));
    // The review list and the section list with rows as the window fills them.
    const QStringList reviews[] = {
        {"20250320091500", "1", "03/20/2025 09:15", "Complete", "Annual"},
        {"20240314103000", "2", "03/14/2024 10:30", "Incomplete", "Pre/Post"}};
    for (const QStringList& r : reviews) new QTreeWidgetItem(pt->lvOutcome, r);
    const QStringList sections[] = {{"1", "1", "Other Health Problems", "Complete"},
                                    {"2", "2", "Living Skills", "Incomplete"},
                                    {"6", "6", "Blind Rehabilitation Experience", "Incomplete"}};
    for (const QStringList& s : sections) new QTreeWidgetItem(pt->lvSections, s);
    for (int page = 0; page < 7; ++page) {
        pt->ShowPage(page);
        pt->btnBack->setEnabled(page > 0);
        pt->btnNext->setEnabled(page > 0 && page < 6);
        pt->btnCancel->setEnabled(page > 0);
        if (page == 6) {
            // The window keeps its place and size when a review with its chart is shown.
            const QRect before = pt->frameGeometry();
            pt->memoReview->setPlainText(PrePostReviewText());
            QApplication::processEvents();
            QCOMPARE(pt->frameGeometry(), before);
            // All 13 tasks in the table, none hidden behind a scroll bar of its own.
            auto* table = pt->findChild<QTableWidget*>(QStringLiteral("tblPrePost"));
            QVERIFY(table && table->isVisible());
            QCOMPARE(table->rowCount(), kPrePostTaskCount);
            QCOMPARE(table->verticalScrollBar()->maximum(), 0);
            QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
            // Each button and menu of the page has its own mnemonic.
            QStringList keys;
            for (QAbstractButton* b : pt->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->text().contains('&'))
                    keys << b->text().mid(b->text().indexOf('&') + 1, 1).toUpper();
            for (QAction* a : pt->menuBar()->actions())
                keys << a->text().mid(a->text().indexOf('&') + 1, 1).toUpper();
            QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
            Check(pt, QStringLiteral("patient window page 6, a Pre/Post review"));
            pt->memoReview->setPlainText(
                QStringLiteral("PATIENT:  SMITH,JOHN ALBERT\nSSN:  "
                               "666-01-1234\n\nOther Health Problems"));
        }
        Check(pt, QStringLiteral("patient window page %1").arg(page));
    }
    pt->btnAgree->show();
    pt->ShowPage(1);
    Check(pt, QStringLiteral("patient window, sensitive record"));
    pt->btnAgree->hide();
    pt->ShowPage(0);
    pt->lvOutcome->clear();
    pt->lvSections->clear();
    Verify();
}

void LayoutTest::prePostPages() {
    TQELD_frmPrePost* w = QELD_frmPrePost;
    ShowOnly(w);
    for (int page = 0; page < w->pageControlMain->count(); ++page) {
        w->pageControlMain->setCurrentIndex(page);
        Check(w, QStringLiteral("Pre/Post page %1").arg(page));
    }
    // Answered: the boxes show their longest answers.
    for (QComboBox* box : w->findChildren<QComboBox*>()) {
        box->setEnabled(true);
        box->setCurrentIndex(box->count() - 1);
    }
    for (int page = 0; page < w->pageControlMain->count(); ++page) {
        w->pageControlMain->setCurrentIndex(page);
        Check(w, QStringLiteral("Pre/Post page %1 answered").arg(page));
    }
    w->hide();
    ResetReviewForms();
    Verify();
}

void LayoutTest::annualPages() {
    TQELD_frmAnnual* w = QELD_frmAnnual;
    ShowOnly(w);
    accesstest::ForEachAnnualPage(w, [&](int main, int p) {
        Check(w, QStringLiteral("Annual section %1 page %2").arg(main + 1).arg(p));
    });
    // Widened, the answer boxes stay beside their questions.
    w->resize(1600, w->height());
    for (int main = 0; main < 6; ++main) {
        w->pageControlMain->setCurrentIndex(main);
        w->PCSection[main]->setCurrentIndex(0);
        QApplication::processEvents();
        for (QLabel* question : w->PCSection[main]->currentWidget()->findChildren<QLabel*>()) {
            auto* box = qobject_cast<QComboBox*>(question->buddy());
            if (!box) continue;
            const int gap = box->mapTo(w, QPoint(0, 0)).x() -
                            question->mapTo(w, QPoint(question->width(), 0)).x();
            const int text = question->fontMetrics().horizontalAdvance(question->text());
            // Boxes may line up in a column beside the longest question of their group, but
            // the questions keep a readable width however wide the window is.
            const int readable = question->fontMetrics().averageCharWidth() * 100;
            QVERIFY2(gap >= 0 && gap <= 24 && question->width() <= std::max(text + 24, readable),
                     qPrintable(Where(box->objectName()) +
                                QStringLiteral(": %1 px from its question, the question %2 px "
                                               "wide for a text of %3 px")
                                    .arg(gap)
                                    .arg(question->width())
                                    .arg(text)));
        }
    }
    w->hide();
    ResetReviewForms();
    Verify();
}

void LayoutTest::dialogsAndHelp() {
    QELD_frmOkMsgDlg->SetMessage("Please complete all questions\rbefore continuing.");
    QELD_frmYesNoDlg->SetMessage("Continue with the next section?");
    TQELD_frmSplash splash;
    splash.SetMessage("Connecting to Morva....");
    QList<QWidget*> windows{QELD_frmOkMsgDlg, QELD_frmYesNoDlg,   QELD_frmAboutDlg,
                            QELD_MsgTxFer,    HelpViewerWindow(), &splash};
    for (QWidget* w : windows) {
        ShowOnly(w);
        Check(w, QString::fromLatin1(w->metaObject()->className()));
        w->hide();
    }
    Verify();
}

void LayoutTest::signOnAndBrokerWindows() {
    kmq::TVCEdit changer;
    const auto windows = accesstest::SignOnAndBrokerWindows(changer);
    for (const auto& w : windows) {
        ShowOnly(w.get());
        Check(w.get(), QString::fromLatin1(w->metaObject()->className()));
        w->hide();
    }
    // The sign-on dialog asks its broker for the introduction when shown; this broker is
    // not connected, so the failure is reported (and answered here) and the placeholder
    // stays; the server's introduction text is then put in as the window would show it.
    {
        kmq::TRPCBroker broker;
        kmq::SignOnGlobals().SignOnBroker = &broker;
        kmqtest::ModalDriver driver;
        driver.accept();
        kmq::TfrmSignon dialog;
        ShowOnly(&dialog);
        QTRY_VERIFY(driver.done());
        std::vector<std::string> intro;
        for (const QString& l : SignonMessageLines()) intro.push_back(l.toStdString());
        dialog.introText->SetLines(intro);
        ShowOnly(&dialog);
        Check(&dialog, QStringLiteral("TfrmSignon"));
        dialog.hide();
        kmq::SignOnGlobals().SignOnBroker = nullptr;
    }
    Verify();
}

void LayoutTest::messagesShowAllTheirText() {
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // The message dialog and the question dialog: the whole text in the label, the label
    // whole in the window.
    struct LabelCase {
        const char* what;
        QWidget* dialog;
        std::function<void()> fill;
        QSize given;
    };
    const std::string failure = SignOnFailure();
    const LabelCase labels[] = {
        {"the sign-on failure", QELD_frmOkMsgDlg, [&] { QELD_frmOkMsgDlg->SetMessage(failure); },
         QSize(334, 175)},
        {"a short message", QELD_frmOkMsgDlg, [] { QELD_frmOkMsgDlg->SetMessage("Done."); },
         QSize(334, 175)},
        {"a question of many lines", QELD_frmYesNoDlg,
         [&] { QELD_frmYesNoDlg->SetMessage(failure + "\r\rTry again?"); }, QSize(346, 175)},
    };
    for (const LabelCase& c : labels) {
        c.fill();
        ShowOnly(c.dialog);
        auto* text = c.dialog->findChild<QLabel*>(c.dialog == QELD_frmOkMsgDlg ? "sTextMessage"
                                                                               : "StaticText1");
        QVERIFY(text);
        const QByteArray what = Where(QString::fromLatin1(c.what)).toLatin1();
        QVERIFY2(layouttest::TextProblems(text).isEmpty(),
                 qPrintable(what + ": " + layouttest::TextProblems(text).join("; ")));
        const QRect shown(text->mapTo(c.dialog, QPoint(0, 0)), text->size());
        QVERIFY2(c.dialog->rect().contains(shown), what.constData());
        QVERIFY2(c.dialog->width() >= c.given.width() && c.dialog->height() >= c.given.height(),
                 what.constData());
        QVERIFY2(screen.contains(c.dialog->frameGeometry()), what.constData());
        Check(c.dialog, QString::fromLatin1(c.what));
        c.dialog->hide();
    }
    // The sign-on failure is ten lines; the reason is the last.
    QVERIFY(QString::fromStdString(failure).split('\r').size() >= 10);

    // "Error Encountered" and the sign-on message: no scrolling needed for what fits.
    const QString refused =
        QString::fromStdString(kmq::BrokerErrorMessage("connect", "WSAECONNREFUSED"));
    const QString unknown =
        QString::fromStdString(kmq::BrokerErrorMessage("gethostbyname", "WSAHOST_NOT_FOUND"));
    for (const QString& message : {refused, unknown}) {
        kmq::TfrmErrMsg dlg;
        dlg.SetText(message.toStdString());
        ShowOnly(&dlg);
        QPlainTextEdit* memo = dlg.mmoErrorMessage;
        QVERIFY2(memo->verticalScrollBar()->maximum() == 0,
                 qPrintable(
                     Where(message) +
                     QStringLiteral(": scrolls by %1").arg(memo->verticalScrollBar()->maximum())));
        QVERIFY(memo->horizontalScrollBar()->maximum() == 0);
        QVERIFY(screen.contains(dlg.frameGeometry()));
        Check(&dlg, QStringLiteral("Error Encountered"));
    }
    {
        kmq::TfrmSignonMsg msg;
        std::vector<std::string> lines;
        for (const QString& l : SignonMessageLines()) lines.push_back(l.toStdString());
        msg.mmoMsg->SetLines(lines);
        ShowOnly(&msg);
        QTextBrowser* box = msg.mmoMsg;
        QVERIFY2(
            box->verticalScrollBar()->maximum() == 0,
            qPrintable(Where("sign-on message") +
                       QStringLiteral(": scrolls by %1").arg(box->verticalScrollBar()->maximum())));
        QVERIFY(screen.contains(msg.frameGeometry()));
        Check(&msg, QStringLiteral("sign-on message"));
    }
    // Far more text than the screen holds: the window stays on the screen and scrolls.
    {
        std::string huge;
        for (int i = 0; i < 200; ++i) huge += "Line " + std::to_string(i) + " of a long text\r";
        QELD_frmOkMsgDlg->SetMessage(huge);
        ShowOnly(QELD_frmOkMsgDlg);
        QVERIFY(screen.contains(QELD_frmOkMsgDlg->frameGeometry()));
        QELD_frmOkMsgDlg->hide();
        kmq::TfrmErrMsg dlg;
        dlg.SetText(huge);
        ShowOnly(&dlg);
        QVERIFY(screen.contains(dlg.frameGeometry()));
        QVERIFY(dlg.mmoErrorMessage->verticalScrollBar()->maximum() > 0);
    }
    Verify();
}

// The patient window's word-wrapped texts keep their heights for widths; each answers as a
// plain label of the same text and font, also after the font changes under it.
void LayoutTest::wrappedTextsMeasureAsPlainLabels() {
    auto sameAsPlain = [](QLabel* l) {
        QLabel plain(l->text());
        plain.setTextFormat(l->textFormat());
        plain.setWordWrap(true);
        plain.setFont(l->font());
        plain.setContentsMargins(l->contentsMargins());
        plain.ensurePolished();
        for (int width : {60, 150, 400, 60})
            if (l->heightForWidth(width) != plain.heightForWidth(width)) return false;
        return true;
    };
    QList<QLabel*> wrapped;
    for (QLabel* l : pt->findChildren<QLabel*>())
        if (l->wordWrap() && !l->text().isEmpty() && l->window() == pt) wrapped << l;
    QVERIFY(wrapped.size() >= 8);
    for (QLabel* l : wrapped) QVERIFY2(sameAsPlain(l), qPrintable(l->text()));
    const QFont before = pt->font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.7);
    pt->setFont(larger);
    for (QLabel* l : wrapped) QVERIFY2(sameAsPlain(l), qPrintable("larger: " + l->text()));
    pt->setFont(before);
    for (QLabel* l : wrapped) QVERIFY2(sameAsPlain(l), qPrintable("back: " + l->text()));
}

void LayoutTest::exceptionsAreUsed() {
    // Run last: every named exception matched a problem in one of the walks.
    const QList<Exception> all = Exceptions();
    for (int i = 0; i < all.size(); ++i)
        QVERIFY2(m_used.contains(i),
                 qPrintable(QStringLiteral("[%1] %2 %3 matched nothing")
                                .arg(all[i].rule, all[i].where, all[i].widget)));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QAccessible::setActive(true);
    int failures = 0;
    for (double scale : {1.0, 1.5}) {
        LayoutTest test(scale);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

#include "layout_test.moc"
