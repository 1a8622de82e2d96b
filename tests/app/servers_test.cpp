// The server list in the registry (both scopes, default entry), SelectServer with one and
// with several known servers, "Connect To" and "Add Server", and the name resolver.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "broker/AddServer.h"
#include "broker/Kmqut1.h"
#include "broker/RpcNet.h"
#include "broker/Rpcconf1.h"
#include "broker/Trpcb.h"
#include "tests/support/ModalDriver.h"

using namespace kmq;

namespace {

// Each server is stored as the name of a registry value, in the form "host,port", so reading the
// value names gives the whole list.
std::vector<std::string> Names(RegRoot root) {
    std::vector<std::string> names;
    ReadRegValueNames(root, kServersKey, names);
    return names;
}

// Names returns a finished copy, so deleting values inside the loop does not disturb the
// enumeration.
void Clear() {
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser})
        for (const std::string& n : Names(root)) DeleteRegValue(root, kServersKey, n);
}

// The data part stays empty because the entry is carried by the value's name alone.
void Add(RegRoot root, const std::string& entry) { WriteRegString(root, kServersKey, entry, ""); }

using Strings = std::vector<std::string>;

}  // namespace

// Qt Test runs init and cleanup around each test function and each data row. Every one therefore
// starts with an empty server list in both scopes, and a modal window or look-up left behind is
// reported against the test that left it.
class TestServers : public QObject {
    Q_OBJECT
private slots:
    void init() { Clear(); }
    void cleanup() {
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!ResolveInProgress());
    }

    void emptyListGetsTheDefaultEntry();
    void bothScopesListedOnce();
    void singleServerIsChosenWithoutWindow();
    void windowOffersEntriesAndOkHandsBackTheChoice();
    void cancelHandsBackNothing();
    void newServerIsStoredForTheUserAndSelected();
    void helpFileIsTheBrokersWhileTheWindowIsUp();
    void dottedNumbers_data();
    void dottedNumbers();
    void resolve_data();
    void resolve();
    void secondLookupIsRefusedWhileOneRuns();
    void abortEndsTheWait();
};

void TestServers::emptyListGetsTheDefaultEntry() {
    QCOMPARE(KnownServers(), Strings{"localhost,9200"});
    QVERIFY(Names(RegRoot::LocalMachine).empty());  // listed, not written
    QVERIFY(Names(RegRoot::CurrentUser).empty());
    // Neither string is empty or a possible answer, so the comparisons below prove that
    // SelectServer wrote both. With the registry still empty, it takes the default entry apart at
    // the comma.
    std::string server = "untouched", port = "untouched";
    QCOMPARE(SelectServer(server, port), kServerChosen);
    QCOMPARE(server, std::string("localhost"));
    QCOMPARE(port, std::string("9200"));
}

void TestServers::bothScopesListedOnce() {
    Add(RegRoot::LocalMachine, "alpha,9200");
    Add(RegRoot::LocalMachine, "beta.example.org,9300");
    // Duplicates are found without regard to case. The machine's entries come before the user's,
    // so the spelling "alpha,9200" is the one that stays.
    Add(RegRoot::CurrentUser, "ALPHA,9200");  // the same entry in other letters
    Add(RegRoot::CurrentUser, "10.0.0.7,9400");
    QCOMPARE(KnownServers(), (Strings{"alpha,9200", "beta.example.org,9300", "10.0.0.7,9400"}));
    QCOMPARE(Names(RegRoot::LocalMachine).size(), size_t(2));  // no default written
}

void TestServers::singleServerIsChosenWithoutWindow() {
    Add(RegRoot::CurrentUser, "morva.example.org,9311");
    kmqtest::ModalDriver driver;  // no window expected
    std::string server, port;
    QCOMPARE(SelectServer(server, port), kServerChosen);
    QVERIFY(driver.texts().isEmpty());
    QCOMPARE(server, std::string("morva.example.org"));
    QCOMPARE(port, std::string("9311"));

    // The strings still hold the host and port of the first half. The empty port below therefore
    // shows that an entry without a comma overwrites the old port and does not leave "9311"
    // standing.
    Clear();
    Add(RegRoot::LocalMachine, "nocomma");  // no port: the caller reads it as 9200
    QCOMPARE(SelectServer(server, port), kServerChosen);
    QCOMPARE(server, std::string("nocomma"));
    QCOMPARE(port, std::string());
}

void TestServers::windowOffersEntriesAndOkHandsBackTheChoice() {
    Add(RegRoot::LocalMachine, "127.0.0.1,9200");
    Add(RegRoot::LocalMachine, "localhost,9301");
    kmqtest::ModalDriver driver;
    QString firstAddress, firstPort, secondAddress, secondPort;
    // SelectServer does not return while its window is open, so the step has to be queued before
    // the call and runs from inside it. It writes to the locals by reference, and they are
    // compared once the window is gone.
    driver.next([&](QWidget* w) {
        auto* cbo = w->findChild<QComboBox*>("cboServer");
        QCOMPARE(cbo->count(), 2);
        QCOMPARE(cbo->currentIndex(), 0);
        firstAddress = w->findChild<QLabel*>("Panel4")->text();
        firstPort = w->findChild<QLabel*>("pnlPort")->text();
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // test emits it by hand before reading the labels again.
        cbo->setCurrentIndex(1);
        emit cbo->activated(1);  // as a click on the line
        secondAddress = w->findChild<QLabel*>("Panel4")->text();
        secondPort = w->findChild<QLabel*>("pnlPort")->text();
        QVERIFY(w->testAttribute(Qt::WA_WState_Visible));
        w->findChild<QPushButton*>("btnOk")->click();
    });
    std::string server, port;
    QCOMPARE(SelectServer(server, port), kServerChosen);
    // A QCOMPARE that fails inside the step leaves only the lambda, not this function. The
    // driver's problems are therefore checked before the values the step collected.
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QCOMPARE(firstAddress, QString("127.0.0.1"));  // dotted: shown as it is
    QCOMPARE(firstPort, QString("9200"));
    QCOMPARE(secondAddress, QString("127.0.0.1"));  // localhost, resolved
    QCOMPARE(secondPort, QString("9301"));
    QCOMPARE(server, std::string("localhost"));
    QCOMPARE(port, std::string("9301"));
}

void TestServers::cancelHandsBackNothing() {
    // Two entries are needed: with a single one SelectServer would choose it without opening a
    // window to cancel.
    Add(RegRoot::LocalMachine, "127.0.0.1,9200");
    Add(RegRoot::CurrentUser, "127.0.0.2,9300");
    const struct {
        const char* how;
        std::function<void(QWidget*)> act;
    } ways[] = {
        {"Cancel", [](QWidget* w) { w->findChild<QPushButton*>("btnCancel")->click(); }},
        {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
    };
    // Each way gets its own driver, so one round's problems cannot be taken for the other's. The
    // caller's strings must come back unchanged, not emptied.
    for (const auto& way : ways) {
        kmqtest::ModalDriver driver;
        driver.next(way.act);
        std::string server = "kept", port = "kept";
        QCOMPARE(SelectServer(server, port), kServerCancelled);
        QVERIFY2(driver.problems().isEmpty(), way.how);
        QCOMPARE(server, std::string("kept"));
        QCOMPARE(port, std::string("kept"));
    }
}

void TestServers::newServerIsStoredForTheUserAndSelected() {
    Add(RegRoot::LocalMachine, "127.0.0.1,9200");
    Add(RegRoot::LocalMachine, "127.0.0.2,9201");
    kmqtest::ModalDriver driver;
    QString shownPort, shownAddress, selected;
    // The steps run in the order queued, and the first two wait for a window by its name. The
    // click on "New" brings up the second window while "Connect To" is still waiting for its
    // answer.
    driver.window("rpcConfig", [](QWidget* w) { w->findChild<QPushButton*>("New")->click(); })
        .window("frmAddServer",
                [](QWidget* add) {
                    QCOMPARE(add->windowTitle(), QString("Add Server"));
                    QTest::keyClicks(add->findChild<QLineEdit*>("edtAddress"), "myhost");
                    QTest::keyClicks(add->findChild<QLineEdit*>("edtPortNumber"), "9300");
                    add->findChild<QPushButton*>("bbtnOK")->click();
                })
        // After "Add Server" closes, "Connect To" is the modal window again, with the new
        // server listed.
        .step(
            "Connect To with three servers",
            [](QWidget* w) {
                // The type alone would also match "Connect To" as it was first opened with two
                // entries. The count of three tells that the new server has been taken into the
                // list.
                auto* c = qobject_cast<TrpcConfig*>(w);
                return c && c->cboServer->count() >= 3;
            },
            [&](QWidget* w) {
                // The cast needs no check, since the condition above has already established the
                // type.
                auto* c = static_cast<TrpcConfig*>(w);
                selected = c->cboServer->currentText();
                shownPort = c->pnlPort->text();
                shownAddress = c->Panel4->text();
                c->btnOk->click();
            });
    std::string server, port;
    QCOMPARE(SelectServer(server, port), kServerChosen);
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.report()));
    QVERIFY(driver.done());
    QCOMPARE(selected, QString("myhost,9300"));
    QCOMPARE(shownPort, QString("9300"));
    // What "myhost" resolves to depends on the machine running the test, so only the presence of
    // some text is checked.
    QVERIFY(!shownAddress.isEmpty());
    QCOMPARE(server, std::string("myhost"));
    QCOMPARE(port, std::string("9300"));
    // The new entry goes to the user's scope alone, and the machine's list keeps its two entries.
    // As the user's entries are listed after the machine's, it also comes last in KnownServers.
    QCOMPARE(Names(RegRoot::CurrentUser), Strings{"myhost,9300"});
    QCOMPARE(Names(RegRoot::LocalMachine).size(), size_t(2));
    QCOMPARE(KnownServers().back(), std::string("myhost,9300"));
}

void TestServers::helpFileIsTheBrokersWhileTheWindowIsUp() {
    // The help file expected below is this directory plus "/tirlo.hlp".
    WriteRegString(RegRoot::LocalMachine, kBrokerKey, "BrokerDr", "/opt/morva");
    qApp->setProperty("helpFile", "/opt/app/patient-review.hlp");
    {
        // The inner block ends the window's life before the last comparison: the constructor swaps
        // the application's help file for the broker's, and the destructor puts the former one
        // back.
        TrpcConfig window;
        QCOMPARE(qApp->property("helpFile").toString(), QString("/opt/morva/tirlo.hlp"));
        QCOMPARE(window.windowTitle(), QString("Connect To"));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
    }
    QCOMPARE(qApp->property("helpFile").toString(), QString("/opt/app/patient-review.hlp"));
    // Clear empties only the server list, so this value under the broker's key has to be removed
    // here.
    DeleteRegValue(RegRoot::LocalMachine, kBrokerKey, "BrokerDr");
}

// The rows show that the function looks only at the characters: digits and dots pass, with no
// check for a well-formed address. So "9200" and the empty text count as dotted, while one letter
// or a trailing blank is enough to refuse.
void TestServers::dottedNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dotted");
    QTest::newRow("address") << "127.0.0.1" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digits") << "9200" << true;
    QTest::newRow("name") << "localhost" << false;
    QTest::newRow("mixed") << "10.0.0.a" << false;
    QTest::newRow("blank") << "10.0.0.1 " << false;
}

void TestServers::dottedNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, dotted);
    QCOMPARE(IsDottedNumber(text.toStdString()), dotted);
}

void TestServers::resolve_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shown");
    QTest::newRow("dotted is not looked up") << "10.1.2.3"
                                             << "10.1.2.3";
    QTest::newRow("empty name") << ""
                                << "";  // dotted by definition
    QTest::newRow("localhost") << "localhost"
                               << "127.0.0.1";
    // The top-level name "invalid" is reserved and never resolves, so this row fails the look-up
    // on any network. The failure comes back as a text to show, not as an exception.
    QTest::newRow("unknown name") << "no-such-host.invalid"
                                  << "Unknown!";
}

void TestServers::resolve() {
    QFETCH(QString, host);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(ResolveAddress(host.toStdString())), shown);
    // Whatever the outcome of the look-up, no override cursor may be left on the application.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestServers::secondLookupIsRefusedWhileOneRuns() {
    std::string nested;
    bool ranInside = false;
    // Posted before the look-up starts, so it runs inside the look-up's wait.
    QTimer::singleShot(0, this, [&] {
        // Noted from inside the callback, so the test can tell that the second call really fell
        // into the first one's wait. It is refused with a text at once, and the outer look-up
        // still gets its address.
        ranInside = ResolveInProgress();
        nested = ResolveAddress("localhost");
    });
    const std::string outer = ResolveAddress("localhost");
    QVERIFY(ranInside);
    QCOMPARE(nested, std::string("Call in Progress"));
    QCOMPARE(outer, std::string("127.0.0.1"));
}

void TestServers::abortEndsTheWait() {
    // The zero timer fires as soon as the look-up's wait handles events. The wait then ends with
    // the text "Abort!" in place of an address.
    QTimer::singleShot(0, this, [] { AbortResolve(); });
    QCOMPARE(ResolveAddress("localhost"), std::string("Abort!"));
    // The next look-up is not disturbed by the dropped one.
    QCOMPARE(ResolveAddress("localhost"), std::string("127.0.0.1"));
}

// The test class is declared in this source file, so its moc output must be included below;
// without it the meta-object that finds the test slots would be missing.
QTEST_MAIN(TestServers)
#include "servers_test.moc"
