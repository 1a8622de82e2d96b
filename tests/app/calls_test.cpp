// The call routines over loopback: what the server receives for CallServer's texts and
// list, where the reply goes, the failure dialog and its "-1^" line, CallServerArgs and the
// call trace. The scripted peer shows exactly what arrived; the devserver is the real
// server for the failure and trace paths.

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>
#include <iostream>
#include <mutex>
#include <sstream>

#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uOkMsgDlg.h"
#include "broker/BrokerUi.h"
#include "broker/Trpcb.h"
#include "broker/WireCodec.h"
#include "patient/HelpTasks.h"
#include "patient/HelpViewer.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SignOnRunner.h"

using namespace qeld;
using kmqtest::PeerAction;
using kmqtest::ScriptedPeer;

namespace {

// A peer that records every application call and answers it with a fixed reply.
struct RecordingPeer {
    // The handler captures this, so the object has to stay where it was built; the mutex member
    // already rules out copying and moving.
    explicit RecordingPeer(std::string reply = "ok")
        : peer([this, reply](const kmq::ServerRequest& r) {
              // rfind with position 0 is a starts-with test. A request that is not a call, or
              // whose procedure does not begin with QELD, gets a default action and is not
              // recorded, so the tests can count application calls alone.
              if (r.type != kmq::ServerRequest::Call || r.procedure.rfind("QELD", 0) != 0)
                  return PeerAction{};
              std::lock_guard lock(mutex);
              calls.push_back(r);
              return ScriptedPeer::Reply(reply);
          }) {}

    // Returns a copy made under the lock, so a test can look through it while the handler may
    // still be adding calls.
    std::vector<kmq::ServerRequest> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

    // Declaration order matters: the mutex and the list are built before the peer whose handler
    // uses them, and destroyed after it.
    std::mutex mutex;
    std::vector<kmq::ServerRequest> calls;
    ScriptedPeer peer;
};

// Points a broker at a loopback port. It has to run before the first call, since the tests here
// open no connection themselves.
void Aim(kmq::TRPCBroker& b, int port) {
    b.SetServer("127.0.0.1");
    b.ListenerPort = port;
    b.SetTesselLogIn(false);
}

// Flattens the received parameters into one comparable string. A text "77" gives "literal:77";
// list entries follow their parameter's value as " (subscript)=value", and parameters are joined
// with " | ".
QString Params(const kmq::ServerRequest& r) {
    QStringList out;
    for (const kmq::DecodedParam& p : r.params) {
        QString s = QString(kmq::ParamTypeName(p.kind)) + ":" + QString::fromStdString(p.value);
        for (const auto& [sub, value] : p.list)
            s +=
                QString(" (%1)=%2").arg(QString::fromStdString(sub), QString::fromStdString(value));
        out << s;
    }
    return out.join(" | ");
}

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one, and
// once per row where a slot has a _data partner.
class TestCalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kmq::InstallBrokerUi(); }
    // Tracing is switched off before each test, so one that stopped early with the flag set cannot
    // affect the next.
    void init() { DebugFlag = false; }
    // Brokers have to be gone by now: they are locals of the test functions, so their destructors
    // have run before the connection count is compared with zero.
    void cleanup() {
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(kmq::BrokerConnectionCount(), 0);
    }

    void parameterKinds_data();
    void parameterKinds();
    void replyGoesToTheResultListOrResults();
    void valueIsFirstLineOrEmpty();
    void failureShowsDataErrorThenErrorLine_data();
    void failureShowsDataErrorThenErrorLine();
    void failureShowsAdviceAndHelpBeneath_data();
    void failureShowsAdviceAndHelpBeneath();
    void devServerRefusalIsShownAndAnsweredFalse();
    void callServerArgsAgainstDevServer();
    void traceGoesToStandardErrorWithoutSignature();
};

void TestCalls::parameterKinds_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("withList");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("received");
    // The first two rows mark the boundary: "@" alone stays a literal, while "@XYZ" becomes a
    // reference and loses its sign.
    QTest::newRow("lone @ is a literal")
        << QStringList{"@"} << false << QStringList{} << "literal:@";
    QTest::newRow("@name is a reference")
        << QStringList{"@XYZ"} << false << QStringList{} << "reference:XYZ";
    QTest::newRow("single empty text") << QStringList{""} << false << QStringList{} << "literal:";
    QTest::newRow("two texts then the list")
        << QStringList{"SELECT", "77"} << true << QStringList{"line one", "line two"}
        << "literal:SELECT | literal:77 | list:.x (0)=line one (1)=line two";
    // An empty list still arrives as a parameter, "list:.x" with no entries, which differs from
    // passing no list at all.
    QTest::newRow("empty list is still a list")
        << QStringList{"A"} << true << QStringList{} << "literal:A | list:.x";
}

void TestCalls::parameterKinds() {
    QFETCH(QStringList, texts);
    QFETCH(bool, withList);
    QFETCH(QStringList, list);
    QFETCH(QString, received);
    // Declared outside the inner block so that the peer outlives the broker. The broker is
    // destroyed before the recorded calls are read.
    RecordingPeer rec;
    {
        kmq::TRPCBroker b;
        Aim(b, rec.peer.port());
        std::vector<CallText> t;
        std::vector<std::string> l;
        for (const QString& s : texts) t.push_back(s.toStdString());
        for (const QString& s : list) l.push_back(s.toStdString());
        // A null pointer means no list parameter, while a pointer to an empty vector sends an
        // empty one. The withList column keeps these two cases apart.
        QVERIFY(CallServer(b, "QELD TQELDPATIENT", t, withList ? &l : nullptr));
        QCOMPARE(b.Results, std::vector<std::string>{"ok"});
    }
    const auto calls = rec.Calls();
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].procedure, std::string("QELD TQELDPATIENT"));
    QCOMPARE(Params(calls[0]), received);
}

// Covers both destinations of a reply. Both start with old contents, so a write to the wrong one,
// or an append instead of a replacement, shows up in the comparison.
void TestCalls::replyGoesToTheResultListOrResults() {
    RecordingPeer rec("one\r\ntwo");
    kmq::TRPCBroker b;
    Aim(b, rec.peer.port());
    b.Results = {"untouched"};
    // With clearing off, the seeded line can stay in Results, which lets the check below show that
    // a call with its own result list left Results alone.
    b.SetClearResults(false);
    ReplyList = {"stale"};
    QVERIFY(CallServer(b, "QELD GET PTALL", {"AA", "1"}, nullptr, &ReplyList));
    // The reply "one\r\ntwo" is split at the line break into two entries, and "stale" is gone.
    QCOMPARE(ReplyList, (std::vector<std::string>{"one", "two"}));
    QCOMPARE(b.Results, std::vector<std::string>{"untouched"});
    b.SetClearResults(true);
    QVERIFY(CallServer(b, "QELD GET PTALL", {"AA", "1"}));
    QCOMPARE(b.Results, (std::vector<std::string>{"one", "two"}));
}

// An empty reply has no first line and must give an empty string; "first\r\nsecond" must give
// "first" only.
void TestCalls::valueIsFirstLineOrEmpty() {
    {
        RecordingPeer rec("");
        kmq::TRPCBroker b;
        Aim(b, rec.peer.port());
        QCOMPARE(CallServerValue(b, "QELD GUI PARAMETER", {"GETPAR"}), std::string());
    }
    RecordingPeer rec("first\r\nsecond");
    kmq::TRPCBroker b;
    Aim(b, rec.peer.port());
    QCOMPARE(CallServerValue(b, "QELD GUI PARAMETER", {"GETPAR"}), std::string("first"));
}

void TestCalls::failureShowsDataErrorThenErrorLine_data() {
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<bool>("withResultList");
    // The second row shows that a result list does not redirect the error line: it still goes to
    // Results.
    QTest::newRow("OK, into Results") << true << false;
    QTest::newRow("OK, with a result list") << true << true;
    QTest::newRow("closed without OK") << false << false;
}

void TestCalls::failureShowsDataErrorThenErrorLine() {
    QFETCH(bool, pressOk);
    QFETCH(bool, withResultList);
    ScriptedPeer peer([](const kmq::ServerRequest& r) {
        // The reply carries data and an error text together, so the test can tell whether partial
        // data leaks through when the call fails.
        if (r.procedure == "QELD GET PTALL")
            return PeerAction{kmq::EncodeReply("partial reply", "Patient file locked")};
        return PeerAction{};
    });
    kmq::TRPCBroker b;
    Aim(b, peer.port());
    std::vector<std::string> list = {"stale"};
    // The answer is queued before the call, because CallServer does not return until the failure
    // dialog has been closed.
    kmqtest::ModalDriver driver;
    if (pressOk)
        driver.accept();
    else
        driver.reject();
    const bool ok =
        CallServer(b, "QELD GET PTALL", {"AA"}, nullptr, withResultList ? &list : nullptr);
    QVERIFY(!ok);
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QCOMPARE(driver.texts().size(), 1);
    QCOMPARE(driver.texts()[0], QString("Error encountered retrieving Morva data.\nServer: "
                                        "127.0.0.1\nListener port: %1\nRemote procedure: QELD GET "
                                        "PTALL\nError is: \nPatient file locked")
                                    .arg(peer.port()));
    // Neither the old entry nor "partial reply" may remain after a failure.
    if (withResultList) QVERIFY(list.empty());
    // The way the dialog is closed decides what the caller finds: OK leaves one "-1^" line holding
    // the error text, and closing without OK leaves Results empty.
    if (pressOk)
        QCOMPARE(b.Results, std::vector<std::string>{"-1^Patient file locked"});
    else
        QVERIFY(b.Results.empty());
}

// Beneath the failure text, in the same window: the sentence for the failure's code and a
// Help button that opens the help; the next plain message of the shared dialog has neither.
void TestCalls::failureShowsAdviceAndHelpBeneath_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<int>("page");
    // Both connection failures share one help page, while an error reported by the server leads to
    // the page for messages.
    const int lost = HelpPageOf(HelpTask::ConnectionLost);
    QTest::newRow("refused port")
        << "refused"
        << "The server could not be reached. Your answers are kept; press OK and try again."
        << lost;
    QTest::newRow("connection lost during the call")
        << "lost"
        << "The connection to the server was lost. Your answers are kept; press OK and try again."
        << lost;
    QTest::newRow("server error text")
        << "server"
        << "The server reported an error of its own. Your answers are kept; press OK, and if it "
           "happens again tell your administrator the text above."
        << HelpPageOf(HelpTask::Messages);
}

void TestCalls::failureShowsAdviceAndHelpBeneath() {
    QFETCH(QString, failure);
    QFETCH(QString, advice);
    QFETCH(int, page);
    ScriptedPeer peer([failure](const kmq::ServerRequest& r) {
        if (r.procedure != "QELD GET PTALL") return PeerAction{};
        if (failure == "lost") return PeerAction{"", 0, true};
        return PeerAction{kmq::EncodeReply("", "Patient file locked")};
    });
    kmq::TRPCBroker b;
    // For the refused row the broker is pointed at port 1 instead of the peer's port, so the
    // scripted handler plays no part.
    Aim(b, failure == "refused" ? 1 : peer.port());
    // The shared dialog is created for this row and deleted at its end, with the global set back
    // to null, so the next row starts with a new one.
    QELD_frmOkMsgDlg = new TQELD_frmOkMsgDlg;
    QString shownAdvice, accessible;
    bool helpShown = false, helpOpened = false, belowText = false;
    {
        kmqtest::ModalDriver driver;
        // The lambda mostly notes what it sees and leaves the comparing until after the call: a
        // failing QVERIFY in here would return from the lambda alone, not from the test.
        driver.next([&](QWidget* w) {
            auto* dlg = qobject_cast<TQELD_frmOkMsgDlg*>(w);
            QVERIFY(dlg);
            // A hidden label yields an empty string, so advice that is set but not visible fails
            // the comparison.
            shownAdvice = dlg->lblAdvice->isVisible() ? dlg->lblAdvice->text() : QString();
            accessible = dlg->sTextMessage->accessibleDescription();
            helpShown = dlg->btnHelp->isVisible() && dlg->btnHelp->text() == "&Help";
            // The advice has to start at or below the bottom of the scroll area and end no lower
            // than the top of the OK button.
            belowText = dlg->lblAdvice->y() >= dlg->scrollMessage->geometry().bottom() &&
                        dlg->lblAdvice->geometry().bottom() <= dlg->btnOK->y();
            QTest::mouseClick(dlg->btnHelp, Qt::LeftButton);
            helpOpened =
                HelpViewerWindow()->isVisible() && HelpViewerWindow()->ShownContext() == page;
            // The help window is hidden again before OK ends the dialog, so it cannot still be
            // visible when the next row checks that Help opened it.
            HelpViewerWindow()->hide();
            dlg->btnOK->click();
        });
        QVERIFY(!CallServer(b, "QELD GET PTALL", {"AA"}, nullptr, &ReplyList));
        QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
        QVERIFY2(driver.texts().value(0).startsWith("Error encountered retrieving Morva data."),
                 qPrintable(driver.texts().value(0)));
        QCOMPARE(shownAdvice, advice);
        QCOMPARE(accessible, advice);
        QVERIFY(helpShown);
        QVERIFY(belowText);
        QVERIFY(helpOpened);
    }
    // A later plain message in the same dialog has no advice and no Help button.
    kmqtest::ModalDriver plain;
    bool clean = false;
    plain.next([&](QWidget*) {
        clean =
            !QELD_frmOkMsgDlg->lblAdvice->isVisible() && !QELD_frmOkMsgDlg->btnHelp->isVisible();
        QELD_frmOkMsgDlg->btnOK->click();
    });
    ShowOkMessage("Please complete all questions\rbefore continuing.");
    QVERIFY(clean);
    delete QELD_frmOkMsgDlg;
    QELD_frmOkMsgDlg = nullptr;
}

void TestCalls::devServerRefusalIsShownAndAnsweredFalse() {
    kmqtest::SignOnRunner run;
    kmq::TRPCBroker& b = run.broker();
    // Signed on, but without the application's context the server refuses QELD calls.
    QCOMPARE(run.Silently(), std::string());
    QVERIFY(b.Connected());
    kmqtest::ModalDriver driver;
    driver.accept();
    QVERIFY(!CallServer(b, "QELD GUI PARAMETER", {"GETPAR", "SYS", "QELD GUI VERSION", "X"}));
    QVERIFY(driver.problems().isEmpty());
    QCOMPARE(b.Results.size(), size_t(1));
    QVERIFY(b.Results[0].rfind("-1^", 0) == 0);
    // Skips the three characters of "-1^" and keeps the server's own text, which is then expected
    // in the dialog.
    const QString message = QString::fromStdString(b.Results[0].substr(3));
    QVERIFY(!message.isEmpty());
    // "\r\n" is replaced before a lone "\r"; the other way round, one break would become two. The
    // message is inserted last, so a percent sign in it is not taken for a placeholder.
    QCOMPARE(driver.texts().value(0),
             QString("Error encountered retrieving Morva data.\nServer: 127.0.0.1\nListener port: "
                     "%1\nRemote procedure: QELD GUI PARAMETER\nError is: \n%2")
                 .arg(run.port())
                 .arg(QString(message).replace("\r\n", "\n").replace('\r', '\n')));
    // The connection is still usable afterwards.
    QVERIFY(b.CreateContext(kAppContext));
    QVERIFY(CallServer(b, "QELD GUI PARAMETER", {"GETPAR", "SYS", "QELD GUI VERSION", "X"}));
    // The version text "X" is answered with "N", an ordinary reply and not an error; the next test
    // gets "Y" for a matching one.
    QCOMPARE(b.Results, std::vector<std::string>{"N"});
}

void TestCalls::callServerArgsAgainstDevServer() {
    kmqtest::SignOnRunner run;
    kmq::TRPCBroker& b = run.broker();
    // CallServerArgs takes no broker argument, so the process-wide one is set first. It is reset
    // at the end, before the runner that owns the broker is destroyed.
    SetProcessBroker(&b);
    QCOMPARE(run.Silently(), std::string());
    QVERIFY(b.CreateContext(kAppContext));
    CallServerArgs("QELD GUI PARAMETER",
                   {"GETPAR", "SYS", "QELD GUI VERSION", "patient-review:1.0.0"});
    QCOMPARE(b.Results, std::vector<std::string>{"Y"});
    // A null override cursor means that the call has undone its own cursor change.
    QVERIFY(!QGuiApplication::overrideCursor());

    // A broker failure is not caught here, and the cursor still comes back.
    bool raised = false;
    try {
        CallServerArgs("QELD NO SUCH PROCEDURE", {"X"});
    } catch (const kmq::EBrokerError&) {
        raised = true;
    }
    QVERIFY(raised);
    QVERIFY(!QGuiApplication::overrideCursor());
    SetProcessBroker(nullptr);
}

void TestCalls::traceGoesToStandardErrorWithoutSignature() {
    kmqtest::SignOnRunner run;
    kmq::TRPCBroker& b = run.broker();
    SetProcessBroker(&b);
    QCOMPARE(run.Silently(), std::string());
    QVERIFY(b.CreateContext(kAppContext));

    std::stringstream captured;
    // Swaps the buffer behind std::cerr to capture the trace. It has to be put back before the
    // stringstream is destroyed, which is why the checks wait until after the restore: a failing
    // one would return early.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    DebugFlag = true;
    // The same request goes through both routines, so the trace should hold the same listing
    // twice.
    CallServerArgs("QELD TQELDUSER", {"ELECSIG", "", "DEMOSIG1"});
    const std::string value = CallServerValue(b, "QELD TQELDUSER", {"ELECSIG", "", "DEMOSIG1"});
    DebugFlag = false;
    CallServerArgs("QELD TQELDUSER", {"SIGNON", ""});  // not traced
    std::cerr.rdbuf(old);
    SetProcessBroker(nullptr);

    QCOMPARE(value, std::string("1^Electronic Signature Verified."));
    const std::string trace = captured.str();
    // Both heading lines are 73 characters wide: "Params " is 7 plus 66 dashes, "Results " is 8
    // plus 65. The empty second text still gets its own line, and the signature appears as four
    // asterisks although it has eight characters.
    const std::string oneListing = "QELD TQELDUSER\n \nParams " + std::string(66, '-') +
                                   "\nliteral\tELECSIG\nliteral\t\nliteral\t****\n \nResults " +
                                   std::string(65, '-') + "\n1^Electronic Signature Verified.\n";
    QCOMPARE(trace, oneListing + oneListing);
    QVERIFY(trace.find("DEMOSIG1") == std::string::npos);
}

QTEST_MAIN(TestCalls)
#include "calls_test.moc"
