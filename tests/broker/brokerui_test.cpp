// The broker's two windows: "Error Encountered" and "RPCBroker Debug Info".

#include "broker/BrokerUi.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "broker/UiHooks.h"
#include "broker/fDebugInfo.h"
#include "broker/fRPCBErrMsg.h"

using namespace kmq;

class BrokerUiTest : public QObject {
    Q_OBJECT

    // Runs `check` on the modal window once it is up, then presses its button.
    template <class Check>
    void whenModal(const char* buttonName, Check check) {
        QTimer::singleShot(0, this, [=] {
            QWidget* w = QApplication::activeModalWidget();
            QVERIFY(w);
            check(w);
            auto* button = w->findChild<QPushButton*>(buttonName);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        });
    }

private slots:
    void cleanup() {
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
    }

    void errorTextGoesBelowAnEmptyFirstLine() {
        QString caption, text;
        bool onTop = false;
        whenModal("Button1", [&](QWidget* w) {
            caption = w->windowTitle();
            onTop = w->windowFlags() & Qt::WindowStaysOnTopHint;
            text = w->findChild<QPlainTextEdit*>("mmoErrorMessage")->toPlainText();
        });
        ShowErrorText("Error encountered.\r\nFunction was: recv\r\nError was: WSAEINTR");
        QCOMPARE(caption, QString("Error Encountered"));
        QVERIFY(onTop);
        QCOMPARE(text, QString("\nError encountered.\nFunction was: recv\nError was: WSAEINTR"));
    }

    void debugInfoShowsAddressAndPort() {
        QString caption, label, ok;
        whenModal("btnOK", [&](QWidget* w) {
            caption = w->windowTitle();
            label = w->findChild<QLabel*>("lblDebugInfo")->text();
            ok = w->findChild<QPushButton*>("btnOK")->text();
        });
        InstallBrokerUi();
        Ui().showDebugInfo("Start M job D EN^KMQTCP\r\nAddr = 127.0.0.1\r\nPort = 4000");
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
        Ui().busyCursor(false);
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(BrokerUiTest)
#include "brokerui_test.moc"
