// The sign-on windows against the real devserver over loopback: the dialog path from typed
// codes to a signed-on broker, wrong and refused codes, the expired verify code changed in
// the change window, the change window's server answers and Help, and the division window.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "broker/BrokerUi.h"
#include "broker/Trpcb.h"
#include "signon/Loginfrm.h"
#include "signon/SelDiv.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/VCEdit.h"
#include "signon/frmSignonMessage.h"
#include "tests/signon/SignonFixture.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"

using namespace kmq;
using kmqtest::Aim;
using kmqtest::Connect;
using kmqtest::ModalDriver;
using kmqtest::Type;

namespace {

const QString kWrongPair = "Not a valid ACCESS CODE/VERIFY CODE pair.";
const QString kRule =
    "Enter 8 to 20 characters: at least one letter, one digit and one punctuation character "
    "(such as ! # $ % * . @), no spaces and no \"^\".";

void VerifyClean(const ModalDriver& s) {
    QVERIFY2(s.problems().isEmpty(), qPrintable(s.problems().join("; ")));
    QVERIFY(s.done());
}

// Types the codes into the sign-on dialog and presses OK.
ModalDriver::Act SignOnWith(QString access, QString verify, bool changeVerify = false) {
    return [=](QWidget* w) {
        auto* d = static_cast<TfrmSignon*>(w);
        Type(d, "accessCode", access);
        Type(d, "verifyCode", verify);
        d->cbxChangeVerifyCode->setChecked(changeVerify);
        d->btnOk->click();
    };
}

ModalDriver::Act CloseGreeting(QStringList* lines = nullptr) {
    return [=](QWidget* w) {
        auto* m = static_cast<TfrmSignonMsg*>(w);
        if (lines) *lines = m->mmoMsg->Text().split('\n');
        m->BitBtn1->click();
    };
}

QString ErrorBoxText(QWidget* w) {
    return w->findChild<QPlainTextEdit*>("mmoErrorMessage")->toPlainText();
}

}  // namespace

class SignonE2eTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kmqtest::DevServer> m_server;  // shared; tests that change data start their own

private slots:
    void initTestCase() {
        InstallBrokerUi();
        InstallSignOnWindows();
        m_server = std::make_unique<kmqtest::DevServer>(
            std::vector<std::string>{"--broker-timeout", "60"});
    }
    void cleanupTestCase() { m_server.reset(); }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
        QCOMPARE(BrokerConnectionCount(), 0);
        SignOnGlobals().SignOnBroker = nullptr;
    }

    void dialogSignsOnAndGreets() {
        const QVariant helpBefore = qApp->property("helpFile");
        QStringList greeting;
        QString aboutCaption, aboutText;
        bool propertiesEnabled = true;
        ModalDriver script;
        script
            .window("frmSignon",
                    [&](QWidget* w) {
                        auto* d = static_cast<TfrmSignon*>(w);
                        QCOMPARE(d->lblServer->text(), QString("MORVA DEMO SERVER"));
                        QCOMPARE(d->lblVolume->text(), QString("DEMO"));
                        QCOMPARE(d->lblUCI->text(), QString("MRV"));
                        QCOMPARE(d->lblPort->text(), QString::number(m_server->port()));
                        // The server's introduction replaced the placeholder, link marked.
                        QVERIFY(d->introText->Text().startsWith("MORVA DEMONSTRATION SERVER"));
                        QVERIFY(d->introText->Text().contains("DEMO1234 / DEMO1234!"));
                        QVERIFY(d->introText->toHtml().contains(
                            "href=\"https://www.example.org/morva-demo\""));
                        QVERIFY(qApp->property("helpFile").toString().endsWith("tirlo.hlp"));
                        // The window menu: Properties waits for its window; About shows the
                        // broker's version.
                        QAction* props = d->windowMenu->findChild<QAction*>("actProperties");
                        QAction* about = d->windowMenu->findChild<QAction*>("actAbout");
                        QVERIFY(props && about);
                        QCOMPARE(props->text(), QString("&Properties..."));
                        QCOMPARE(about->text(), QString("&About RPCBroker"));
                        QCOMPARE(d->btnWindowMenu->menu(), d->windowMenu);
                        propertiesEnabled = props->isEnabled();
                        props->trigger();  // nothing to open: no window, no harm
                        about->trigger();
                    })
            .step(
                "About RPCBroker", [](QWidget* w) { return w->objectName() == "frmErrMsg"; },
                [&](QWidget* w) {
                    aboutCaption = w->windowTitle();
                    aboutText = ErrorBoxText(w);
                    ModalDriver::Dismiss(w);
                })
            .window("frmSignon", SignOnWith("demo1234", "DEMO1234!"))
            .window("frmSignonMsg", CloseGreeting(&greeting));
        TRPCBroker b;
        Aim(b, m_server->port());
        const std::string outcome = Connect(b);
        script.stop();
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(outcome), QString());
        QVERIFY(b.Connected());
        QVERIFY(!propertiesEnabled);
        QCOMPARE(aboutCaption, QString("About RPCBroker"));
        QCOMPARE(aboutText, QString("\nRPCBroker Version is KMQ*1.1*31"));
        // The greeting: the two lines after line 6 of the ZPS AV CODE reply.
        QCOMPARE(greeting.size(), 2);
        QVERIFY(greeting[0].startsWith("Good ") && greeting[0].endsWith(" DEMO,USER"));
        QCOMPARE(b.User().Name, std::string("DEMO,USER"));
        QCOMPARE(b.User().Division, std::string("600"));
        QCOMPARE(b.KeepAliveTimer->interval(), 60 * 450);
        QCOMPARE(qApp->property("helpFile"), helpBefore);
        QVERIFY(b.CreateContext("QELD PATIENT REVIEW"));
    }

    // The window that was active before the sign-on windows showed is active again after.
    void foregroundGoesBackToTheRememberedWindow() {
        QWidget main;
        main.setObjectName("programWindow");
        main.setWindowTitle("program");
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QWidget other;  // shown during the sign-on, the last window to become active
        ModalDriver script;
        script.window("frmSignon", SignOnWith("demo1234", "DEMO1234!"))
            .window("frmSignonMsg", [&](QWidget* w) {
                other.show();
                other.activateWindow();
                CloseGreeting()(w);
            });
        TRPCBroker b;
        Aim(b, m_server->port());
        const std::string outcome = Connect(b);
        script.stop();
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(outcome), QString());
        QTRY_COMPARE(QApplication::activeWindow(), &main);
        other.hide();
        main.hide();
        b.SetConnected(false);
    }

    void twoWrongPairsThenCancel() {
        QStringList errors;
        auto emptyAndFocused = [](QWidget* w) {
            auto* d = static_cast<TfrmSignon*>(w);
            QVERIFY(d->accessCode->text().isEmpty());
            QVERIFY(d->verifyCode->text().isEmpty());
            QCOMPARE(d->focusWidget(), d->accessCode);
        };
        auto errorBox = [&](QWidget* w) { return w->objectName() == "frmErrMsg"; };
        auto keep = [&](QWidget* w) {
            errors << ErrorBoxText(w).trimmed();
            ModalDriver::Dismiss(w);
        };
        ModalDriver script;
        script.window("frmSignon", SignOnWith("DEMO1234", "WRONG1!"))
            .step("the first error", errorBox, keep)
            .window("frmSignon",
                    [&](QWidget* w) {
                        emptyAndFocused(w);
                        SignOnWith("NOBODY12", "NOBODY12!")(w);
                    })
            .step("the second error", errorBox, keep)
            .window("frmSignon", [&](QWidget* w) {
                emptyAndFocused(w);
                static_cast<TfrmSignon*>(w)->btnCancel->click();
            });
        TRPCBroker b;
        Aim(b, m_server->port());
        const QString outcome = QString::fromStdString(Connect(b));
        script.stop();
        VerifyClean(script);
        QCOMPARE(errors, (QStringList{kWrongPair, kWrongPair}));
        QVERIFY(!b.Connected());
        QVERIFY2(outcome.startsWith("Error encountered.") &&
                     outcome.contains("Sign-on was not completed."),
                 qPrintable(outcome));
        QVERIFY2(outcome.endsWith("\nUser Cancelled Login Process"), qPrintable(outcome));
    }

    void refusedUserEndsTheDialog() {
        QString shown;
        ModalDriver script;
        script.window("frmSignon", SignOnWith("DISABLED1", "DISABLED1!"))
            .step(
                "the refusal", [](QWidget* w) { return w->objectName() == "frmErrMsg"; },
                [&](QWidget* w) {
                    shown = ErrorBoxText(w).trimmed();
                    ModalDriver::Dismiss(w);
                });
        TRPCBroker b;
        Aim(b, m_server->port());
        const QString outcome = QString::fromStdString(Connect(b));
        script.stop();
        VerifyClean(script);
        QCOMPARE(shown, QString("Your access has been disabled. Contact your system manager."));
        QVERIFY(!b.Connected());
        QVERIFY(outcome.contains("Sign-on was not completed."));
        QVERIFY2(!outcome.contains("User Cancelled"), qPrintable(outcome));
    }

    // The expired code is changed in the window and the sign-on completes on that, without
    // sending the codes again (a second ZPS AV CODE would be answered with an error box,
    // which the script does not expect).
    void expiredVerifyCodeIsChanged() {
        kmqtest::DevServer server;
        QMessageBox::Icon warningIcon = QMessageBox::NoIcon;
        ModalDriver script;
        script.window("frmSignon", SignOnWith("EXPIRED1", "EXPIRED1!"))
            .step(
                "the warning", [](QWidget* w) { return qobject_cast<QMessageBox*>(w); },
                [&](QWidget* w) {
                    auto* box = static_cast<QMessageBox*>(w);
                    QCOMPARE(box->text(),
                             QString("You must change your VERIFY CODE at this time."));
                    warningIcon = box->icon();
                    ModalDriver::Dismiss(w);
                })
            .window("frmVCEdit",
                    [](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        QCOMPARE(f->edtOldVC->text(), QString("EXPIRED1!"));
                        QVERIFY(!f->edtOldVC->isEnabled());
                        Type(f, "edtNewVC", "Fresh123!");
                        Type(f, "edtConfirmVC", "Fresh123!");
                        f->btnOK->click();
                    })
            .message("Your VERIFY CODE has been changed");
        TRPCBroker b;
        Aim(b, server.port());
        const QString outcome = QString::fromStdString(Connect(b));
        script.stop();
        VerifyClean(script);
        QCOMPARE(outcome, QString());
        QCOMPARE(warningIcon, QMessageBox::Warning);
        QVERIFY(b.Connected());
        QCOMPARE(b.User().Name, std::string("EXPIRED,VERIFY"));
        b.SetConnected(false);

        // The server keeps the new code, upper-cased as sent; the old one is gone.
        TRPCBroker again;
        Aim(again, server.port());
        again.PresetAVCodes = "EXPIRED1;FRESH123!";
        QCOMPARE(QString::fromStdString(Connect(again)), QString());
        again.SetConnected(false);
        TRPCBroker old;
        Aim(old, server.port());
        old.PresetAVCodes = "EXPIRED1;EXPIRED1!";
        QVERIFY(QString::fromStdString(Connect(old)).endsWith("Invalid Access/Verify Codes"));
    }

    void expiredCodeNotChangedFailsTheSignOn() {
        ModalDriver script;
        script.window("frmSignon", SignOnWith("EXPIRED1", "EXPIRED1!"))
            .message("You must change your VERIFY CODE at this time.")
            .window("frmVCEdit",
                    [](QWidget* w) { static_cast<TfrmVCEdit*>(w)->btnCancel->click(); });
        TRPCBroker b;
        Aim(b, m_server->port());
        const QString outcome = QString::fromStdString(Connect(b));
        script.stop();
        VerifyClean(script);
        QVERIFY(!b.Connected());
        QVERIFY(outcome.contains("Sign-on was not completed."));
    }

    // "Change Verify Code" ticked: the change window comes after OK; cancelling it leaves the
    // sign-on as it was, and the greeting follows.
    void changeVerifyCodeOnRequest() {
        ModalDriver script;
        script.window("frmSignon", SignOnWith("DEMO1234", "DEMO1234!", true))
            .window("frmVCEdit",
                    [](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        QCOMPARE(f->edtOldVC->text(), QString("DEMO1234!"));
                        f->btnCancel->click();
                    })
            .window("frmSignonMsg", CloseGreeting());
        TRPCBroker b;
        Aim(b, m_server->port());
        const QString outcome = QString::fromStdString(Connect(b));
        script.stop();
        VerifyClean(script);
        QCOMPARE(outcome, QString());
        QVERIFY(b.Connected());
    }

    // The server's refusals of a change, each shown with its reason; the window stays for
    // another try with the new and confirmation fields emptied.
    void serverRefusesTheChange_data() {
        QTest::addColumn<bool>("oldKnown");
        QTest::addColumn<QString>("oldCode");
        QTest::addColumn<QString>("newCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("rule not met") << true << "DEMO1234!"
                                      << "short" << kRule;
        QTest::newRow("same once upper-cased")
            << true << "DEMO1234!"
            << "demo1234!"
            << "The new VERIFY CODE must differ from the current one.";
        QTest::newRow("wrong old code") << false << "NOTMINE1!"
                                        << "Other123!"
                                        << "The current VERIFY CODE is not correct.";
    }
    void serverRefusesTheChange() {
        QFETCH(bool, oldKnown);
        QFETCH(QString, oldCode);
        QFETCH(QString, newCode);
        QFETCH(QString, reason);
        TRPCBroker b;
        Aim(b, m_server->port());
        b.PresetAVCodes = "DEMO1234;DEMO1234!";
        QCOMPARE(QString::fromStdString(Connect(b)), QString());
        ModalDriver script;
        script
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        QCOMPARE(f->edtOldVC->isEnabled(), !oldKnown);
                        if (!oldKnown) Type(f, "edtOldVC", oldCode);
                        Type(f, "edtNewVC", newCode);
                        Type(f, "edtConfirmVC", newCode);
                        f->btnOK->click();
                    })
            .message("Your VERIFY code was not changed.\n" + reason + "\n")
            .window("frmVCEdit", [](QWidget* w) {
                auto* f = static_cast<TfrmVCEdit*>(w);
                QVERIFY(f->edtNewVC->text().isEmpty());
                QVERIFY(f->edtConfirmVC->text().isEmpty());
                QCOMPARE(f->focusWidget(), f->edtNewVC);
                f->btnCancel->click();
            });
        TVCEdit change;
        change.RPCBroker = &b;
        const bool changed =
            oldKnown ? change.ChangeVerifyCode(oldCode.toStdString()) : change.ChangeVerifyCode();
        script.stop();
        VerifyClean(script);
        QVERIFY(!changed);
        b.SetConnected(false);
        // The code is unchanged on the server.
        TRPCBroker check;
        Aim(check, m_server->port());
        check.PresetAVCodes = "DEMO1234;DEMO1234!";
        QCOMPARE(QString::fromStdString(Connect(check)), QString());
        check.SetConnected(false);
    }

    // The first Help press asks the server; later presses show the same text without a
    // call: the broker is then pointed at a port nobody listens on, so a call would fail
    // with an error box instead of the text.
    void helpAsksTheServerOnce_data() {
        QTest::addColumn<bool>("oldKnown");
        QTest::addColumn<QString>("text");
        const QString base = "Enter a new verify code and then confirm it.\n\n" + kRule;
        QTest::newRow("old code known") << true << base;
        QTest::newRow("old code to type")
            << false << "Enter your current verify code first.\n" + base;
    }
    void helpAsksTheServerOnce() {
        QFETCH(bool, oldKnown);
        QFETCH(QString, text);
        TRPCBroker b;
        Aim(b, m_server->port());
        b.PresetAVCodes = "DEMO1234;DEMO1234!";
        QCOMPARE(QString::fromStdString(Connect(b)), QString());
        ModalDriver script;
        script
            .window("frmVCEdit", [](QWidget* w) { static_cast<TfrmVCEdit*>(w)->btnHelp->click(); })
            .message(text)
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        b.SetConnected(false);
                        b.ListenerPort = kmqtest::UnusedPort();
                        static_cast<TfrmVCEdit*>(w)->btnHelp->click();
                    })
            .message(text)
            .window("frmVCEdit",
                    [](QWidget* w) { static_cast<TfrmVCEdit*>(w)->btnCancel->click(); });
        TVCEdit change;
        change.RPCBroker = &b;
        oldKnown ? change.ChangeVerifyCode("DEMO1234!") : change.ChangeVerifyCode();
        script.stop();
        VerifyClean(script);
        QCOMPARE(script.messages(), (QStringList{text, text}));
        QCOMPARE(QString::fromStdString(change.HelpText).replace('\r', '\n'), text);
    }

    // The division window over the server's two divisions, and what is sent back.
    void divisionChoice_data() {
        QTest::addColumn<QString>("pick");  // "default", "north", "none"
        QTest::addColumn<QString>("division");
        QTest::newRow("the default, SOUTH") << "default"
                                            << "400";
        QTest::newRow("NORTH by double-click") << "north"
                                               << "500";
        QTest::newRow("nothing selected, then Cancel") << "none"
                                                       << "";
    }
    void divisionChoice() {
        QFETCH(QString, pick);
        QFETCH(QString, division);
        ModalDriver script;
        script.window("frmSignon", SignOnWith("MULTI123", "MULTI123!"))
            .window("frmSignonMsg", CloseGreeting())
            .window("SelDivForm", [&](QWidget* w) {
                auto* f = static_cast<TSelDivForm*>(w);
                QCOMPARE(f->windowTitle(), QString("Select Division"));
                QCOMPARE(f->DivListBox->count(), 2);
                QCOMPARE(f->DivListBox->item(0)->text(), QString("(400) SOUTH"));
                QCOMPARE(f->DivListBox->item(1)->text(), QString("(500) NORTH"));
                QCOMPARE(f->DivListBox->currentRow(), 0);
                QVERIFY(f->DivListBox->item(0)->isSelected());
                if (pick == "default") {
                    f->btnOK->click();
                } else if (pick == "north") {
                    QListWidget* list = f->DivListBox;
                    const QRect r = list->visualItemRect(list->item(1));
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
                } else {
                    f->DivListBox->clearSelection();
                    f->btnOK->click();
                }
            });
        if (pick == "none") {
            script.message("A Division was not selected!").window("SelDivForm", [](QWidget* w) {
                static_cast<TSelDivForm*>(w)->btnCancel->click();
            });
        }
        TRPCBroker b;
        Aim(b, m_server->port());
        const QString outcome = QString::fromStdString(Connect(b));
        script.stop();
        VerifyClean(script);
        if (division.isEmpty()) {
            QVERIFY(!b.Connected());
            QVERIFY2(outcome.endsWith("\nFailed to select Division"), qPrintable(outcome));
            return;
        }
        QCOMPARE(outcome, QString());
        QCOMPARE(QString::fromStdString(b.User().Division), division);
        // The server took the identifier: its user information names that division now.
        b.SetRemoteProcedure("ZPS GET USER INFO");
        b.Call();
        QVERIFY(b.Results.size() >= 4);
        QCOMPARE(QString::fromStdString(b.Results[3]), division);
    }
};

QTEST_MAIN(SignonE2eTest)
#include "e2e_test.moc"
