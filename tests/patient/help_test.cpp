// The task pages of the help: every task has its page in the contents and the index under a
// stable name; the full-text search finds "resume", "connection lost" and "verify code";
// a broker failure leads to the page that explains it; the pages quote the program's own
// message texts; and F1 opens the task's page from the sign-on windows, in the real sign-on
// against the devserver too, where the help must not be blocked by the modal sign-on window.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QtTest>
#include <memory>
#include <set>

#include "app/QELD_uObjects.h"
#include "broker/BrokerUi.h"
#include "broker/Rpcberr.h"
#include "broker/Rpcconf1.h"
#include "broker/Trpcb.h"
#include "patient/HelpViewer.h"
#include "review/QELD_uReviewFlow.h"
#include "review/QELD_uSetters.h"
#include "signon/APi.h"
#include "signon/Loginfrm.h"
#include "signon/SelDiv.h"
#include "signon/Sgnoncnf.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/VCEdit.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SignOnRunner.h"

using namespace qeld;
using kmqtest::ModalDriver;

namespace {

// A page's text as a reader sees it: line breaks as "\n", no-break spaces as spaces.
QString PageText(int page) {
    QFile f(HelpPageUrl(page).mid(3));  // "qrc:/help/..." -> ":/help/..."
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QTextDocumentFragment::fromHtml(QString::fromUtf8(f.readAll())).toPlainText();
    text.replace(QChar(0x2028), '\n').replace(QChar(0x2029), '\n').replace(QChar(0xA0), ' ');
    return text;
}

// A message as the program shows it: "\r" (and "\r\n") are line breaks.
QString Shown(const std::string& message) {
    QString m = QString::fromStdString(message);
    m.replace("\r\n", "\n").replace('\r', '\n');
    return m;
}

std::string WithoutTrailingBreak(std::string s) {
    while (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

int Page(HelpTask t) { return HelpPageOf(t); }

}  // namespace

class HelpTaskTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        kmq::InstallBrokerUi();
        kmq::InstallSignOnWindows();
        InstallFieldHelp();
    }
    void cleanup() {
        if (THelpViewer* v = HelpViewerWindow()) v->hide();
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
    }

    void everyTaskHasItsPageInContentsAndIndex();
    void searchFindsTheTaskPage_data();
    void searchFindsTheTaskPage();
    void failuresLeadToTheirPage_data();
    void failuresLeadToTheirPage();
    void pagesQuoteTheProgramsTexts_data();
    void pagesQuoteTheProgramsTexts();
    void setHelpContextOnWidgetsAndActions();
    void f1OnTheSignOnSubwindows();
    void f1OnTheModalSignOnWindow();
};

void HelpTaskTest::everyTaskHasItsPageInContentsAndIndex() {
    THelpViewer* help = HelpViewerWindow();
    QStringList contents;
    for (int i = 0; i < help->lstContents->count(); ++i)
        contents << help->lstContents->item(i)->text();
    std::set<int> pages;
    std::set<std::string> names;
    for (HelpTask t : AllHelpTasks()) {
        const int page = HelpPageOf(t);
        const std::string name(HelpTaskName(t));
        QVERIFY2(pages.insert(page).second && names.insert(name).second, name.c_str());
        QCOMPARE(HelpTaskNamed(name), std::optional<HelpTask>(t));
        QVERIFY2(HasHelpPage(page), name.c_str());
        const HelpTopic topic = HelpTopicOf(page);
        QVERIFY2(!topic.title.isEmpty() && topic.keywords.size() >= 3, name.c_str());
        QVERIFY2(contents.contains(topic.title), qPrintable(topic.title));
        // "What's this?" of a task is its page's first paragraph.
        QVERIFY2(HelpSummary(page).contains("<b>" + topic.title.toHtmlEscaped() + "</b><br>") &&
                     HelpSummary(page).size() > topic.title.size() + 40,
                 name.c_str());
        // Each index entry of the page leads to it.
        for (const QString& k : topic.keywords) {
            help->edtKeyword->setText(k);
            bool found = false;
            for (int i = 0; i < help->lstKeywords->count(); ++i)
                found = found || help->lstKeywords->item(i)->data(Qt::UserRole).toInt() == page;
            QVERIFY2(found, qPrintable(k));
        }
    }
    QVERIFY(!HelpTaskNamed("no-such-task"));
    // The contents open with the tasks, in the order of AllHelpTasks.
    for (size_t i = 0; i < AllHelpTasks().size(); ++i)
        QCOMPARE(help->lstContents->item(int(i))->data(Qt::UserRole).toInt(),
                 HelpPageOf(AllHelpTasks()[i]));
}

void HelpTaskTest::searchFindsTheTaskPage_data() {
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("page");
    QTest::newRow("resume") << "resume" << Page(HelpTask::AnnualReview);
    QTest::newRow("connection lost") << "connection lost" << Page(HelpTask::ConnectionLost);
    QTest::newRow("verify code") << "verify code" << Page(HelpTask::VerifyCode);
    QTest::newRow("upper case") << "CONNECTION LOST" << Page(HelpTask::ConnectionLost);
}

void HelpTaskTest::searchFindsTheTaskPage() {
    QFETCH(QString, words);
    QFETCH(int, page);
    ShowHelpSearch();
    THelpViewer* help = HelpViewerWindow();
    QCOMPARE(help->tabHelp->currentIndex(), int(THelpViewer::tabSearch));
    help->edtSearch->clear();
    QTest::keyClicks(help->edtSearch, words);
    QTest::mouseClick(help->btnSearch, Qt::LeftButton);
    QListWidgetItem* hit = nullptr;
    for (int i = 0; i < help->lstSearchResults->count(); ++i)
        if (help->lstSearchResults->item(i)->data(Qt::UserRole).toInt() == page)
            hit = help->lstSearchResults->item(i);
    QVERIFY2(hit, qPrintable(words));
    QCOMPARE(hit->text(), HelpTopicOf(page).title);
    // The task page is the one whose title holds the words, where one does.
    help->lstSearchResults->setCurrentItem(hit);
    QTest::keyClick(help->lstSearchResults, Qt::Key_Return);
    QCOMPARE(help->ShownContext(), page);
    QVERIFY(help->browserHelp->toPlainText().contains(words, Qt::CaseInsensitive));
}

void HelpTaskTest::failuresLeadToTheirPage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("page");
    const int lost = Page(HelpTask::ConnectionLost);
    const int messages = Page(HelpTask::Messages);
    QTest::newRow("server closed") << 10054 << "connection lost" << lost;
    QTest::newRow("lost, any code") << 0 << "connection lost" << lost;
    QTest::newRow("time limit") << 10004 << "recv" << lost;
    QTest::newRow("refused") << 10061 << "connect" << lost;
    QTest::newRow("no call-back") << 10060 << "accept" << lost;
    QTest::newRow("unreachable") << 10065 << "connect" << lost;
    QTest::newRow("network down") << 10050 << "send" << lost;
    QTest::newRow("name unknown") << 11001 << "gethostbyname" << lost;
    QTest::newRow("sign-on") << 20004 << "SignOn" << Page(HelpTask::SigningOn);
    QTest::newRow("server error") << 20002 << "Invalid patient number." << messages;
    QTest::newRow("not registered") << 20201 << "Error Returned" << messages;
    QTest::newRow("garbled reply") << 10040 << "recv" << messages;
    QTest::newRow("cipher file") << 20102 << "CipherFile /x: cannot read" << messages;
    QTest::newRow("unknown code") << 12345 << "x" << messages;
}

void HelpTaskTest::failuresLeadToTheirPage() {
    QFETCH(int, code);
    QFETCH(QString, action);
    QFETCH(int, page);
    QCOMPARE(HelpPageOfError(code, action.toStdString()), page);
    // A connection failure's page explains the reason the message gives.
    if (page == Page(HelpTask::ConnectionLost) && code != 0)
        QVERIFY2(PageText(page).contains(QString::fromStdString(kmq::ErrorMnemonic(code))),
                 kmq::ErrorMnemonic(code).c_str());
}

void HelpTaskTest::pagesQuoteTheProgramsTexts_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("text");
    const int messages = Page(HelpTask::Messages);
    auto row = [](const char* name, int page, const std::string& text) {
        QTest::newRow(name) << page << Shown(text);
    };
    // Placeholders stand where a message names the server, the port or a reason.
    QString signOn = Shown(SignOnErrorText("...", 9999, "..."));
    signOn.replace("Listener Port: 9999", "Listener Port: ...");
    QTest::newRow("sign-on not complete") << messages << signOn;
    row("server selection cancelled", messages, kSelectionCancelledText);
    row("no context", messages, kNoContextText);
    row("no broker", messages, kNoBrokerText);
    row("incompatible version", messages, IncompatibleVersionText("..."));
    row("expired verify code", messages, "You must change your VERIFY CODE at this time.");
    row("no division chosen", messages, "A Division was not selected!");
    row("broker information", messages, "A problem was encountered getting Broker information.  ");
    row("single sign-on", messages, kmq::EssoFailureText({}));
    row("no patient", messages, "A patient has not been selected.\rNo Patient Selected");
    row("incomplete page", messages, kIncompletePageMessage);
    row("discard question", messages, kDiscardQuestion);
    row("empty signature", messages, kEnterSignatureText);
    row("signature incorrect", messages, kSignatureIncorrectText);
    row("signature not found", messages, kSignatureNotFoundText);
    row("not created", messages, WithoutTrailingBreak(kNotCreatedText));
    row("not saved", messages, WithoutTrailingBreak(kNotSavedText));
    row("not completed", messages, kNotCompletedText);
    row("completed", messages, kCompletedText);
    row("description characters", messages, *DescriptionProblem(QString(QChar(0x263A))));
    row("description line", messages, *DescriptionProblem(QString(1000, 'x')));
    row("description size", messages,
        *DescriptionProblem(
            QString(200 * 990, 'x').replace(QRegularExpression("(.{900})"), "\\1\n")));
    row("signature, Pre/Post page", Page(HelpTask::PrePostReview), kSignatureIncorrectText);
    row("completed, Pre/Post page", Page(HelpTask::PrePostReview), kCompletedText);

    QString call = Shown(DataErrorText("...", 9999, "...", kmq::BrokerErrorMessage("...", "...")));
    call.replace("Listener port: 9999", "Listener port: ...");
    QTest::newRow("call failed") << Page(HelpTask::ConnectionLost) << call;

    const int verify = Page(HelpTask::VerifyCode);
    int mismatches = 0;
    row("same code", verify, kmq::CheckNewVerifyCode("A1!", "A1!", "A1!", mismatches).reason);
    row("mismatch, try again", verify,
        kmq::CheckNewVerifyCode("A1!", "B2@", "C3#", mismatches).reason);
    mismatches = 3;
    row("mismatch", verify, kmq::CheckNewVerifyCode("A1!", "B2@", "C3#", mismatches).reason);
    row("not changed", verify, WithoutTrailingBreak(kmq::NotChangedMessage("")));
    row("changed", verify, "Your VERIFY CODE has been changed");
    row("verify help", verify, kmq::VerifyHelpText(true, {}));
    row("division help", Page(HelpTask::ChoosingDivision), kmq::kSelectDivisionHelp);
    row("continue question", Page(HelpTask::AnnualReview),
        "1. OTHER HEALTH PROBLEMS is complete.\rWould you like to continue with the next section");
}

void HelpTaskTest::pagesQuoteTheProgramsTexts() {
    QFETCH(int, page);
    QFETCH(QString, text);
    QVERIFY(!text.trimmed().isEmpty());
    QVERIFY2(PageText(page).contains(text), qPrintable(QString::number(page) + ": " + text));
}

void HelpTaskTest::setHelpContextOnWidgetsAndActions() {
    // The one SetHelpContext gives a widget or a menu action the property the field help
    // reads (spelled "helpContext" by every window library) and the page's "What's this?"
    // text; a second call replaces both; the controls inside a widget find its number.
    QWidget window;
    auto* box = new QComboBox(&window);
    auto* action = new QAction(QStringLiteral("E&xit"), &window);
    const auto whatsThisOf = [](QObject* o) {
        if (auto* a = qobject_cast<QAction*>(o)) return a->whatsThis();
        return static_cast<QWidget*>(o)->whatsThis();
    };
    struct Case {
        QObject* control;
        int first, second;
    };
    for (const Case& c : {Case{&window, 1510, 1512}, Case{action, 1505, 92}}) {
        SetHelpContext(c.control, c.first);
        QCOMPARE(c.control->property("helpContext").toInt(), c.first);
        QCOMPARE(whatsThisOf(c.control), HelpSummary(c.first));
        SetHelpContext(c.control, c.second);
        QCOMPARE(c.control->property("helpContext").toInt(), c.second);
        QCOMPARE(whatsThisOf(c.control), HelpSummary(c.second));
    }
    QCOMPARE(HelpContextOf(box), 1512);
    QCOMPARE(HelpPageFor(box), 1512);
    // A context without a page: the property all the same, and a text that says so.
    SetHelpContext(box, 4);
    QCOMPARE(HelpContextOf(box), 4);
    QVERIFY(whatsThisOf(box).contains("No help is available"));
    SetHelpContext(nullptr, 1510);  // ignored
}

void HelpTaskTest::f1OnTheSignOnSubwindows() {
    // The verify-code change, the division window, Connect To and the sign-on properties name
    // their task; F1 from any of their controls opens its page, and their "What's this?"
    // text is that page's.
    kmq::TVCEdit changer;
    kmq::TfrmVCEdit change(changer);
    kmq::TSelDivForm division({"2", "1^500^NORTH", "2^400^SOUTH^1"}, 2);
    kmq::TrpcConfig connectTo;  // its help context (4) is the broker's, with no page here
    // Its help contexts 2 and 4 are the broker's too; 2 is "Notifications" in this help.
    kmq::TSignonConfiguration config;
    kmq::TfrmSignonConfig properties(config);
    struct Case {
        QWidget* window;
        QWidget* field;
        HelpTask task;
        bool ownWhatsThis;  // the window's own "What's this?" text stays
    };
    for (const Case& c : {Case{&change, change.edtNewVC, HelpTask::VerifyCode, false},
                          Case{&division, division.DivListBox, HelpTask::ChoosingDivision, false},
                          Case{&connectTo, connectTo.cboServer, HelpTask::SigningOn, true},
                          Case{&properties, properties.btnDefaults, HelpTask::SigningOn, true}}) {
        c.window->show();
        QApplication::setActiveWindow(c.window);
        c.field->setFocus();
        QTest::keyClick(c.field, Qt::Key_F1);
        THelpViewer* help = HelpViewerWindow();
        QVERIFY(help->isVisible());
        QCOMPARE(help->ShownContext(), HelpPageOf(c.task));
        if (!c.ownWhatsThis) QCOMPARE(c.window->whatsThis(), HelpSummary(HelpPageOf(c.task)));
        help->hide();
        c.window->hide();
    }
}

void HelpTaskTest::f1OnTheModalSignOnWindow() {
    kmqtest::SignOnRunner run;
    QPointer<THelpViewer> shownOver;
    int shown = 0;
    bool child = false;
    QString pageText;
    ModalDriver script;
    script
        .window("frmSignon",
                [&](QWidget* w) {
                    auto* d = static_cast<kmq::TfrmSignon*>(w);
                    d->accessCode->setFocus();
                    QTest::keyClick(d->accessCode, Qt::Key_F1);
                    THelpViewer* help = HelpViewerWindow();
                    shownOver = help;
                    shown = help->isVisible() ? help->ShownContext() : -1;
                    // Not blocked by the modal sign-on window: the help is its child window.
                    child = help->parentWidget() == d && help->isWindow();
                    pageText = help->browserHelp->toPlainText();
                    help->hide();
                    kmqtest::TypeCodes("DEMO1234", "DEMO1234!")(w);
                })
        .step(
            "greeting", [](QWidget* w) { return w->objectName() == "frmSignonMsg"; },
            [](QWidget* w) { w->close(); });
    const std::string outcome = run.Through(script);
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QCOMPARE(outcome, std::string());
    QCOMPARE(shown, HelpPageOf(HelpTask::SigningOn));
    QVERIFY(child);
    QVERIFY(pageText.contains("MORVA Sign-on"));
    // The sign-on window took the help with it; the next request makes a new one.
    QVERIFY(!shownOver);
    ShowHelpTask(HelpTask::Messages);
    QVERIFY(HelpViewerWindow()->isVisible() && !HelpViewerWindow()->parentWidget());
    QCOMPARE(HelpViewerWindow()->ShownContext(), HelpPageOf(HelpTask::Messages));
    run.broker().SetConnected(false);
}

QTEST_MAIN(HelpTaskTest)
#include "help_test.moc"
