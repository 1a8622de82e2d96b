// The application sign-on against the real devserver: start-up with "/server= /port= /av="
// signs on without any window, the command line decides about server selection, and each
// failure shows its one message.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/QELD_uAPI.h"
#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uObjects_signon.h"
#include "app/QeldWiring.h"
#include "broker/BrokerUi.h"
#include "broker/Kmqut1.h"
#include "broker/Rpcberr.h"
#include "broker/Rpcconf1.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls.h"
#include "patient/QELD_uFrmPtMain.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "signon/RpcSLogin.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Ports.h"

using namespace qeld;

namespace {

using kmqtest::UnusedPort;

// The names are read into a vector first, so the deletions do not run against a list still being
// enumerated. Both scopes must be emptied, because server selection reads both.
void ClearServerList() {
    for (kmq::RegRoot root : {kmq::RegRoot::LocalMachine, kmq::RegRoot::CurrentUser}) {
        std::vector<std::string> names;
        kmq::ReadRegValueNames(root, kmq::kServersKey, names);
        for (const std::string& n : names) kmq::DeleteRegValue(root, kmq::kServersKey, n);
    }
}

// Expected messages go through DisplayText so that they can be compared with the QString texts the
// driver reads from the windows.
QString Shown(const std::string& text) { return DisplayText(text); }

std::vector<std::string> Args(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// The devserver must be told this test's own name and version, since it does not accept the test
// executable's by default; versionNotAllowed relies on exactly that.
std::string AllowedVersion() { return ClientVersionText(); }

}  // namespace

// One devserver serves nearly all tests; versionNotAllowed starts a second of its own. Each test
// makes its own broker, user and driver, so what tests can hand on to each other is process-wide
// state such as the registry's server list and DebugFlag, which init resets.
class TestSignOn : public QObject {
    Q_OBJECT
private slots:
    // Runs before the first data function, which matters because the rows of failures and
    // everyWayInOpensTheSameWindows build their arguments from m_port.
    void initTestCase() {
        kmq::InstallBrokerUi();
        m_dev = std::make_unique<kmqtest::DevServer>(
            std::vector<std::string>{"--allow-version", AllowedVersion()});
        m_port = QString::number(m_dev->port());
    }
    void cleanupTestCase() { m_dev.reset(); }
    void init() {
        ClearServerList();
        DebugFlag = false;
    }
    // A test's broker is a local variable and is already destroyed at this point, so a count above
    // zero means that a connection outlived its broker.
    void cleanup() {
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(kmq::BrokerConnectionCount(), 0);
    }

    void presetCodesSignOnWithoutAnyWindow();
    void demoGoesToTheDefaultServerWithoutSelection();
    void singleKnownServerIsTakenAtOnce();
    void debugOnStillSelectsAndTurnsDebugModeOn();
    void alreadyConnectedSucceedsAtOnce();
    void failures_data();
    void failures();
    void cancelledSelection();
    void versionNotAllowed();
    void userWithoutBroker();
    void everyWayInOpensTheSameWindows_data();
    void everyWayInOpensTheSameWindows();

private:
    std::unique_ptr<kmqtest::DevServer> m_dev;
    QString m_port;
};

void TestSignOn::presetCodesSignOnWithoutAnyWindow() {
    kmq::TRPCBroker broker;
    TQELD_User user(&broker);
    const QString helpDir = QString::fromStdString(kmqtest::TempDir()) + "/help";
    kmqtest::ModalDriver driver;  // nothing expected: any window is a problem
    // The codes travel as one argument, access code and verify code parted by a semicolon. The
    // help directory is given with a trailing slash, and the path expected below has just one
    // slash before the file name.
    QVERIFY(ConnectAndSignOn(user, kAppContext,
                             Args({"/server=127.0.0.1", "/port=" + m_port, "/av=DEMO1234;DEMO1234!",
                                   "/helpdir=" + helpDir + "/"})));
    QVERIFY2(driver.texts().isEmpty(), qPrintable(driver.texts().join("; ")));
    QVERIFY(broker.Connected());
    QCOMPARE(broker.Server(), std::string("127.0.0.1"));
    QCOMPARE(broker.ListenerPort, m_dev->port());
    QCOMPARE(user.UserName, std::string("DEMO,USER"));
    QCOMPARE(user.Division, std::string("MORVA DEMO CLINIC"));
    QVERIFY(!user.DemoMode);
    QVERIFY(broker.ClearParameters() && broker.ClearResults());
    // The sign-on's copies of the codes are gone once it is over, and no core file could
    // show the ones the broker keeps for signing on again after a lost connection.
    QCOMPARE(broker.LogIn().AccessCode, std::string());
    QCOMPARE(broker.LogIn().VerifyCode, std::string());
    // The value 0 means that the process is not dumpable. It is a property of the whole process,
    // not of this broker.
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    QCOMPARE(ApplicationHelpFile(), (helpDir + "/app_signon_test.hlp").toStdString());
    // The "/helpdir=" directory prevails over the executable's own path.
    QCOMPARE(ProgramHelpFile(), ApplicationHelpFile());
    // Signed on with the application's context: its calls now go through.
    QCOMPARE(CallServerValue(broker, "QELD TQELDUSER", {"ELECSIG", "", "DEMOSIG1"}),
             std::string("1^Electronic Signature Verified."));
}

void TestSignOn::demoGoesToTheDefaultServerWithoutSelection() {
    // Two known servers would open "Connect To"; the demonstration mode skips it and keeps
    // the default host name.
    kmq::WriteRegString(kmq::RegRoot::LocalMachine, kmq::kServersKey, "elsewhere,1", "");
    kmq::WriteRegString(kmq::RegRoot::LocalMachine, kmq::kServersKey, "nowhere,2", "");
    kmq::TRPCBroker broker;
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    // The switches are deliberately written in different ways: "/DEMO" is found in the middle of
    // an argument, the port is introduced by a dash, and "av=" has no sign in front at all.
    QVERIFY(ConnectAndSignOn(user, kAppContext,
                             Args({"xx/DEMOxx", "-p=" + m_port, "av=DEMO1234;DEMO1234!"})));
    QVERIFY2(driver.texts().isEmpty(), qPrintable(driver.texts().join("; ")));
    QVERIFY(user.DemoMode);
    // Only the host name is the default. The port still comes from the command line, otherwise the
    // sign-on would not reach the devserver.
    QCOMPARE(broker.Server(), std::string(kmq::kDefaultServer));
    QCOMPARE(user.UserName, std::string("DEMO,USER"));
    // Without "/helpdir=" the help directory is the executable's "Help" folder.
    QCOMPARE(QString::fromStdString(ApplicationHelpFile()),
             QCoreApplication::applicationDirPath() + "/Help/app_signon_test.hlp");
    // The test before this one named a help directory on its command line; that choice must not
    // carry over to a later sign-on in the same process.
    QVERIFY(!ProgramHelpDirectory().fromCommandLine);
}

void TestSignOn::singleKnownServerIsTakenAtOnce() {
    kmq::WriteRegString(kmq::RegRoot::CurrentUser, kmq::kServersKey,
                        "127.0.0.1," + m_port.toStdString(), "");
    kmq::TRPCBroker broker;
    // No command line is given here, so the codes are set on the broker directly and the server
    // comes from the only entry in the list.
    broker.PresetAVCodes = "DEMO1234;DEMO1234!";
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    QVERIFY(ConnectAndSignOn(user, kAppContext, {}));
    QVERIFY2(driver.texts().isEmpty(), qPrintable(driver.texts().join("; ")));
    QCOMPARE(broker.Server(), std::string("127.0.0.1"));
    QCOMPARE(broker.ListenerPort, m_dev->port());
}

void TestSignOn::debugOnStillSelectsAndTurnsDebugModeOn() {
    kmq::WriteRegString(kmq::RegRoot::LocalMachine, kmq::kServersKey,
                        "127.0.0.1," + m_port.toStdString(), "");
    kmq::TRPCBroker broker;
    broker.PresetAVCodes = "DEMO1234;DEMO1234!";
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    driver.accept();  // the broker's debug window names the call-back address
    std::stringstream captured;
    // The debug output goes to std::cerr, so it is caught by exchanging the stream's buffer. The
    // old buffer must be back before the first QVERIFY: a failing check returns at once and would
    // leave std::cerr pointing at a destroyed local.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    const bool ok = ConnectAndSignOn(user, kAppContext, Args({"/debug=on"}));
    std::cerr.rdbuf(old);
    QVERIFY(ok);
    QVERIFY(driver.problems().isEmpty());
    // The list must match exactly: the debug window is the only one, and neither a server
    // selection nor an error message came up beside it.
    QCOMPARE(driver.objectNames(), QStringList{"frmDebugInfo"});
    QVERIFY(broker.DebugMode);
    QCOMPARE(broker.ListenerPort, m_dev->port());  // chosen from the server list
    QVERIFY(DebugFlag);
    // With debug mode on, both the name of the remote call and the user data it brought back must
    // appear in the output.
    QVERIFY(captured.str().find("QELD GUI PARAMETER") != std::string::npos);
    QVERIFY(captured.str().find("DEMO,USER") != std::string::npos);
    DebugFlag = false;
}

void TestSignOn::alreadyConnectedSucceedsAtOnce() {
    kmq::TRPCBroker broker;
    TQELD_User user(&broker);
    broker.Socket = 12345;  // a connection handed over: nothing more to do
    kmqtest::ModalDriver driver;
    // Nothing is expected to listen on port 1, so the sign-on could only succeed here by returning
    // before it uses the arguments. The default listener port and the empty user name confirm
    // that.
    QVERIFY(ConnectAndSignOn(user, kAppContext, Args({"/server=127.0.0.1", "/port=1"})));
    QVERIFY(driver.texts().isEmpty());
    QCOMPARE(broker.ListenerPort, kDefaultListenerPort);  // command line not applied
    QVERIFY(user.UserName.empty());
    // The socket number is made up, so it is taken back before the broker is destroyed and could
    // treat it as a real connection.
    broker.Socket = 0;
}

void TestSignOn::failures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("socket");
    QTest::addColumn<QString>("expected");
    // Fetched once, because the same port has to appear in the arguments and in the expected
    // message.
    const int unused = UnusedPort();
    // A socket of -1 counts as having no broker and gives the same message as a user created
    // without one.
    QTest::newRow("no broker") << QStringList{} << -1 << Shown(kNoBrokerText);
    QTest::newRow("connection refused")
        << QStringList{"/s=127.0.0.1", "/p=" + QString::number(unused), "/av=DEMO1234;DEMO1234!"}
        << 0
        << Shown(SignOnErrorText("127.0.0.1", unused,
                                 kmq::BrokerErrorMessage("connect", "WSAECONNREFUSED")));
    QTest::newRow("codes not accepted")
        << QStringList{"/server=127.0.0.1", "/port=" + m_port, "/av=DEMO1234;WRONG"} << 0
        << Shown(SignOnErrorText("127.0.0.1", m_dev->port(),
                                 kmq::BrokerErrorMessage("SignOn", "Sign-on was not completed.")));
    // These codes are accepted by the server, but the user lacks the application's context. The
    // failure therefore comes one stage later than in the row above and has its own message.
    QTest::newRow("no context option")
        << QStringList{"/server=127.0.0.1", "/port=" + m_port, "/av=NOOPT123;NOOPT123!"} << 0
        << Shown(kNoContextText);
}

void TestSignOn::failures() {
    QFETCH(QStringList, args);
    QFETCH(int, socket);
    QFETCH(QString, expected);
    kmq::TRPCBroker broker;
    broker.Socket = socket;
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    driver.accept();
    QVERIFY(!ConnectAndSignOn(user, kAppContext, Args(args)));
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    // Comparing whole lists checks the number of windows as well as the text: a second message
    // after the first would fail the test.
    QCOMPARE(driver.texts(), QStringList{expected});
    QCOMPARE(driver.objectNames(), QStringList{"QELD_frmOkMsgDlg"});
    QVERIFY(user.UserName.empty());
    // Needed for the row that sets the socket to -1, so that the broker is not destroyed with a
    // number that belongs to no connection.
    broker.Socket = 0;
}

void TestSignOn::cancelledSelection() {
    kmq::WriteRegString(kmq::RegRoot::LocalMachine, kmq::kServersKey, "127.0.0.1,1", "");
    kmq::WriteRegString(kmq::RegRoot::CurrentUser, kmq::kServersKey, "127.0.0.2,2", "");
    kmq::TRPCBroker broker;
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    // Two windows are expected in turn: the selection, which is cancelled, and then the message
    // about it, which is accepted.
    driver
        .next([](QWidget* w) {
            QCOMPARE(w->windowTitle(), QString("Connect To"));
            QCOMPARE(w->findChild<QComboBox*>("cboServer")->count(), 2);
            w->findChild<QPushButton*>("btnCancel")->click();
        })
        .accept();
    // "/debug=" does not name a server, so the selection still runs.
    QVERIFY(!ConnectAndSignOn(user, kAppContext, Args({"/debug=off", "/helpdir=/tmp"})));
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    // Index 1 is the second window, the message. QList's value() returns an empty text if that
    // window never came, so the test fails with a comparison instead of an assertion.
    QCOMPARE(driver.texts().value(1), Shown(kSelectionCancelledText));
    QVERIFY(!broker.Connected());
}

void TestSignOn::versionNotAllowed() {
    // A devserver that knows only the program's own versions, not this test's.
    kmqtest::DevServer plain;
    kmq::TRPCBroker broker;
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    driver.accept();
    QVERIFY(!ConnectAndSignOn(user, kAppContext,
                              Args({"/server=127.0.0.1", "/port=" + QString::number(plain.port()),
                                    "/av=DEMO1234;DEMO1234!"})));
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QCOMPARE(driver.texts(), QStringList{Shown(IncompatibleVersionText(ClientVersionText()))});
    // Checks the start of the message independently of IncompatibleVersionText, which built the
    // expected text above and could otherwise hide an error common to both.
    QVERIFY(driver.texts()[0].startsWith("You are using APP_SIGNON_TEST:"));
}

void TestSignOn::userWithoutBroker() {
    // With a null broker the sign-on must stop at its message before it uses the pointer.
    TQELD_User user(nullptr);
    kmqtest::ModalDriver driver;
    driver.accept();
    QVERIFY(!ConnectAndSignOn(user, kAppContext, {}));
    QCOMPARE(driver.texts(), QStringList{Shown(kNoBrokerText)});
}

void TestSignOn::everyWayInOpensTheSameWindows_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("armed");    // WarmWhileSigningOn before the sign-on
    QTest::addColumn<bool>("signsOn");  // ConnectAndSignOn succeeds
    QTest::addColumn<bool>("warmed");   // the warming ran while the codes were checked
    // The arguments of a successful sign-on, shared by the last three rows. The last row appends
    // to a copy, because the stream operator changes the list it is applied to.
    const QStringList good = {"/server=127.0.0.1", "/port=" + m_port, "/av=DEMO1234;DEMO1234!"};
    QTest::newRow("codes not accepted: warmed, nothing built")
        << QStringList{"/server=127.0.0.1", "/port=" + m_port, "/av=DEMO1234;WRONG"} << true
        << false << true;
    // Being armed is not enough: the warming belongs to the check of the codes, and a refused
    // connection never gets that far.
    QTest::newRow("connection refused: nothing warmed, nothing built")
        << QStringList{"/server=127.0.0.1", "/port=" + QString::number(UnusedPort()),
                       "/av=DEMO1234;DEMO1234!"}
        << true << false << false;
    QTest::newRow("silent preset codes, warmed while the codes are checked")
        << good << true << true << true;
    QTest::newRow("silent preset codes, not armed") << good << false << true << false;
    QTest::newRow("warmed, help directory named")
        << (QStringList(good) << "/helpdir=" + QString::fromStdString(kmqtest::TempDir()) + "/")
        << true << true << true;
}

// However the start goes, no program window and no work object exists until the sign-on has
// succeeded (the warming during the code check builds none); after it the same windows open
// in the same state.
void TestSignOn::everyWayInOpensTheSameWindows() {
    QFETCH(QStringList, args);
    QFETCH(bool, armed);
    QFETCH(bool, signsOn);
    QFETCH(bool, warmed);
    kmq::TRPCBroker broker;
    // Code that takes no broker argument finds it through this registration. The broker is local,
    // so the last line of the test has to withdraw it.
    SetProcessBroker(&broker);
    TQELD_User user(&broker);
    kmqtest::ModalDriver driver;
    // Queued for every row, although only the failing ones show a message. Successful rows leave
    // the step unused, which is why the test asks for problems() and not whether the driver is
    // done.
    driver.accept();
    // Searches all widgets, hidden ones included, and so also finds a window that was built
    // without being stored in its global pointer.
    const auto programWindows = [] {
        QWidgetList found;
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<TQELD_frmPtMain*>(w) || qobject_cast<TQELD_frmAboutDlg*>(w))
                found << w;
        return found;
    };
    // The review windows are compared with what they were before and not with null, so the row
    // does not depend on whether something earlier had already created them.
    const QWidgetList reviewWindowsBefore = {QELD_frmAnnual, QELD_frmPrePost, QELD_MsgTxFer};
    // The counter runs on through the whole process, so only its increase during this sign-on says
    // anything.
    const int warmingsBefore = WarmingsWhileSigningOn();
    QVERIFY(programWindows().isEmpty());
    WarmWhileSigningOn(armed);
    QCOMPARE(ConnectAndSignOn(user, kAppContext, Args(args)), signsOn);
    WarmWhileSigningOn(false);  // a start that never sent the codes is still armed
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QCOMPARE(WarmingsWhileSigningOn() - warmingsBefore, warmed ? 1 : 0);
    QCOMPARE(programWindows(), QWidgetList{});
    QCOMPARE(QELD_frmPtMain, nullptr);
    QCOMPARE(QELD_frmAboutDlg, nullptr);
    QCOMPARE(PatientWindowLinks().window, nullptr);
    QVERIFY(!CurrentPatient && !CurrentOutcome);
    QCOMPARE((QWidgetList{QELD_frmAnnual, QELD_frmPrePost, QELD_MsgTxFer}), reviewWindowsBefore);
    if (signsOn) {
        // The work objects are created before the windows, and both only after a successful
        // sign-on, in line with the checks above that neither exists yet.
        CreateWorkObjects(&broker);
        // The test owns the window from here on; the global pointer compared below refers to the
        // same object without owning it.
        std::unique_ptr<TQELD_frmPtMain> window(OpenProgramWindows(&broker));
        QVERIFY(window);
        QCOMPARE(QELD_frmPtMain, window.get());
        // Joined to the review windows, the about box beside it, on the selection page, and
        // the help file the program's own (the sign-on named another before the window).
        QCOMPARE(PatientWindowLinks().window, window.get());
        QVERIFY(QELD_frmAnnual && QELD_frmPrePost && QELD_MsgTxFer);
        QVERIFY(ReviewWindows().ShowPrePost && ReviewWindows().ShowAnnual);
        QCOMPARE(QELD_frmAboutDlg->parent(), window.get());
        QCOMPARE(ApplicationHelpFile(), ProgramHelpFile());
        {
            // A newly built about box serves as the measure: if the program's one had been made
            // while the sign-on's help file was still set, its label would differ from this one.
            TQELD_frmAboutDlg fresh;
            QCOMPARE(QELD_frmAboutDlg->lblHelpFile->text(), fresh.lblHelpFile->text());
        }
        QCOMPARE(window->CurrentPage(), int(pgSelect));
        // Shown, it lists the patients from the server.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->cboPatient->List()->Count() > 0);
        // Destroying the window also destroys the about box, its child. The global pointer and
        // both sets of links would otherwise still refer to this row's windows, and the next row
        // checks that the pointer and the patient window's link are null.
        window.reset();
        QELD_frmAboutDlg = nullptr;  // went with its parent
        PatientWindowLinks() = PatientWindowLink{};
        ReviewWindows() = ReviewWindowLinks{};
    }
    // The work objects go only after the window that was opened on them. In rows that did not sign
    // on the patient pointer is null, and deleting null does nothing; setting it to null lets the
    // next row's check hold.
    delete CurrentPatient;
    CurrentPatient = nullptr;
    FreeCurrentOutcome();
    SetProcessBroker(nullptr);
}

// The main function made by this macro creates the QApplication that the windows need, then runs
// the private slots of TestSignOn.
QTEST_MAIN(TestSignOn)
#include "signon_test.moc"
