// The broker's two windows: "Error Encountered" and "RPCBroker Debug Info".

#include "broker/BrokerUi.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "broker/UiHooks.h"
#include "broker/fDebugInfo.h"
#include "broker/fRPCBErrMsg.h"
#include "tests/support/ModalDriver.h"

using namespace kmq;
using kmqtest::ModalDriver;

// Each test drives a real modal window from inside the call that opens it. WhenModal must queue
// its step on the ModalDriver first, because the opening call returns only once the window is
// closed; the step copies what it needs into the test's locals and then clicks the button.
// VerifyClean next checks that every queued step ran without problems, and only then are the
// copied values compared. The busy cursor test needs no driver and works on the application's
// override cursor alone.
class BrokerUiTest : public QObject {
    Q_OBJECT

    // The next modal window: `check` runs on it, then its button is pressed.
    template <class Check>
    static void WhenModal(ModalDriver& driver, const char* buttonName, Check check) {
        // The outer capture copies `check`, but the tests' own lambdas hold references to their
        // locals, so those locals must live until the window has closed.
        driver.next([=](QWidget* w) {
            check(w);
            auto* button = w->findChild<QPushButton*>(buttonName);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        });
    }
    static void VerifyClean(const ModalDriver& driver) {
        QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.report()));
        QVERIFY(driver.done());
    }

private slots:
    void cleanup() {
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
    }

    void errorTextGoesBelowAnEmptyFirstLine() {
        QString caption, text;
        bool onTop = false;
        ModalDriver driver;
        WhenModal(driver, "Button1", [&](QWidget* w) {
            caption = w->windowTitle();
            onTop = w->windowFlags() & Qt::WindowStaysOnTopHint;
            text = w->findChild<QPlainTextEdit*>("mmoErrorMessage")->toPlainText();
        });
        ShowErrorText("Error encountered.\r\nFunction was: recv\r\nError was: WSAEINTR");
        VerifyClean(driver);
        QCOMPARE(caption, QString("Error Encountered"));
        QVERIFY(onTop);
        QCOMPARE(text, QString("\nError encountered.\nFunction was: recv\nError was: WSAEINTR"));
    }

    void debugInfoShowsAddressAndPort() {
        QString caption, label, ok;
        ModalDriver driver;
        WhenModal(driver, "btnOK", [&](QWidget* w) {
            caption = w->windowTitle();
            label = w->findChild<QLabel*>("lblDebugInfo")->text();
            ok = w->findChild<QPushButton*>("btnOK")->text();
        });
        InstallBrokerUi();
        Ui().showDebugInfo("Start M job D EN^KMQTCP\r\nAddr = 127.0.0.1\r\nPort = 4000");
        VerifyClean(driver);
        QCOMPARE(caption, QString("RPCBroker Debug Info"));
        QCOMPARE(label, QString("Start M job D EN^KMQTCP\nAddr = 127.0.0.1\nPort = 4000"));
        QCOMPARE(ok, QString("&OK"));
    }

    void busyCursorOnlyOverTheDefaultOne() {
        InstallBrokerUi();
        Ui().busyCursor(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        Ui().busyCursor(true);  // nested: the cursor is not the default one, nothing stacks
        // One reset undoes both busyCursor(true) calls, since the second added nothing. If it had
        // stacked, a wait cursor would be left over here.
        Ui().busyCursor(false);
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(BrokerUiTest)
#include "brokerui_test.moc"
