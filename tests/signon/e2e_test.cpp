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
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Ports.h"
#include "tests/support/SignOnRunner.h"

using namespace kmq;
using kmqtest::ModalDriver;
using kmqtest::SignOnRunner;
using kmqtest::Type;

namespace {

// Codes of the devserver's seeded users, and the new verify code the story chooses.
struct Codes {
    // Both are kept as a user would type them, so tests that sign on silently must join them into
    // one "access;verify" text themselves.
    QString access, verify;
};
const Codes kDemo{"DEMO1234", "DEMO1234!"};
const Codes kDemoTypedLower{"demo1234", "DEMO1234!"};  // the access code as typed
// A known access code with a wrong verify code. twoWrongPairsThenCancel expects the same
// kWrongPair text for this pair and for kNobody, so the answer does not tell which code was at
// fault.
const Codes kWrongVerify{"DEMO1234", "WRONG1!"};
const Codes kNobody{"NOBODY12", "NOBODY12!"};
const Codes kDisabled{"DISABLED1", "DISABLED1!"};
const Codes kExpired{"EXPIRED1", "EXPIRED1!"};
const Codes kTwoDivisions{"MULTI123", "MULTI123!"};
const QString kFreshVerify = "Fresh123!";
// The form Silently takes: access code, semicolon, verify code. It must follow kFreshVerify:
// "Fresh123!" typed in the change window becomes "FRESH123!" here.
const std::string kFreshAsStored = "EXPIRED1;FRESH123!";  // upper-cased as sent

// What the server shows and answers.
const struct {
    QString server = "MORVA DEMO SERVER", volume = "DEMO", uci = "MRV";
    QString introStart = "MORVA DEMONSTRATION SERVER", introCodes = "DEMO1234 / DEMO1234!";
    QString introLink = "href=\"https://www.example.org/morva-demo\"";
    QString helpFile = "tirlo.hlp";
    // The text starts with a line break because the About box is compared untrimmed, unlike the
    // error boxes of the refused sign-ons.
    QString aboutCaption = "About RPCBroker", aboutText = "\nRPCBroker Version is KMQ*1.1*31";
    std::string userName = "DEMO,USER", division = "600";
    // 60 * 450 gives 27000 ms, 45 % of the 60000 ms timeout, so two intervals (54000 ms) still fit
    // inside it. Change it together with the "--broker-timeout" argument in initTestCase.
    int keepAliveMs = 60 * 450;  // the broker timeout of 60 s the server is started with
    std::string context = "QELD PATIENT REVIEW";
} kServer;

// The box texts here carry no outer line breaks, because the steps that read the refusals trim
// what they read.
const QString kWrongPair = "Not a valid ACCESS CODE/VERIFY CODE pair.";
const QString kDisabledText = "Your access has been disabled. Contact your system manager.";
const QString kMustChange = "You must change your VERIFY CODE at this time.";
const QString kChanged = "Your VERIFY CODE has been changed";
// The first line of a refused change. serverRefusesTheChange builds the whole message as this
// text, the reason and one more line break.
const QString kNotChanged = "Your VERIFY code was not changed.\n";
// Serves twice: as the reason when a new code breaks the rule, and as the last paragraph of the
// Help text.
const QString kRule =
    "Enter 8 to 20 characters: at least one letter, one digit and one punctuation character "
    "(such as ! # $ % * . @), no spaces and no \"^\".";
const QString kNotCompleted = "Sign-on was not completed.";
// The leading line break is part of the check: used with endsWith, it requires this sentence to be
// a line of its own at the end of the outcome. kDivisionFailed works the same way.
const QString kCancelled = "\nUser Cancelled Login Process";
const QString kNoDivision = "A Division was not selected!";
const QString kDivisionFailed = "\nFailed to select Division";

// A failed QVERIFY returns from this helper only: the test is marked failed, but the caller goes
// on to its next line. Callers run it first after the script, so that a script problem is reported
// before the checks that depend on it.
void VerifyClean(const ModalDriver& s) {
    QVERIFY2(s.problems().isEmpty(), qPrintable(s.report()));
    QVERIFY(s.done());
}

// Returns an act instead of performing it, so it can be handed to a script step or called at once
// inside another act, as in SignOnWith(kNobody)(w).
ModalDriver::Act SignOnWith(const Codes& c, bool changeVerify = false) {
    return kmqtest::TypeCodes(c.access, c.verify, changeVerify);
}

// The field is looked up by object name and used without a null check, so call this only for a
// window already matched as "frmErrMsg". The text comes back untrimmed.
QString ErrorBoxText(QWidget* w) {
    return w->findChild<QPlainTextEdit*>("mmoErrorMessage")->toPlainText();
}

}  // namespace

// Each test first writes the windows it expects, in order, into a ModalDriver, then lets
// SignOnRunner::Through sign on against that script. Through returns the failure text, and an
// empty text means signed on. Tests on the shared server must leave the users' codes as they found
// them, or later tests could not sign on.
class SignonE2eTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kmqtest::DevServer> m_server;  // shared; tests that change data start their own

private slots:
    // Runs once before the first test. InstallSignonAppearance is not called here, unlike in the
    // appearance test, and dialogSignsOnAndGreets expects the "Properties" entry to be disabled.
    void initTestCase() {
        InstallBrokerUi();
        InstallSignOnWindows();
        m_server = std::make_unique<kmqtest::DevServer>(
            std::vector<std::string>{"--broker-timeout", "60"});
    }
    // Ends the shared server as soon as the last test has run, rather than when the test object is
    // destroyed.
    void cleanupTestCase() { m_server.reset(); }

    // Runs after every test and every data row, when the test's local runners and windows are
    // already destroyed. What it still finds open was therefore left behind by the sign-on code or
    // a script.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
        // Some tests end while still signed on, so this also checks that a broker gives up its
        // connection when its runner goes.
        QCOMPARE(BrokerConnectionCount(), 0);
        // The global may still point to a broker that lived in the finished test's runner;
        // clearing it keeps the next test from starting with a dangling pointer.
        SignOnGlobals().SignOnBroker = nullptr;
    }

    void dialogSignsOnAndGreets() {
        // The sign-on window sets its own help file while it is open. The value from before is
        // kept to check at the end that it was put back.
        const QVariant helpBefore = qApp->property("helpFile");
        QStringList greeting;
        QString aboutCaption, aboutText;
        // Starts as true, so the later check also fails if the step that reads the real state
        // never ran.
        bool propertiesEnabled = true;
        ModalDriver script;
        script
            .window("frmSignon",
                    [&](QWidget* w) {
                        auto* d = static_cast<TfrmSignon*>(w);
                        QCOMPARE(d->lblServer->text(), kServer.server);
                        QCOMPARE(d->lblVolume->text(), kServer.volume);
                        QCOMPARE(d->lblUCI->text(), kServer.uci);
                        QCOMPARE(d->lblPort->text(), QString::number(m_server->port()));
                        // The server's introduction replaced the placeholder, link marked.
                        QVERIFY(d->introText->Text().startsWith(kServer.introStart));
                        QVERIFY(d->introText->Text().contains(kServer.introCodes));
                        QVERIFY(d->introText->toHtml().contains(kServer.introLink));
                        // Only the end is compared, since the folder in front of the file name
                        // depends on where the test runs.
                        QVERIFY(qApp->property("helpFile").toString().endsWith(kServer.helpFile));
                        // The window menu: Properties waits for its window; About shows the
                        // broker's version.
                        QAction* props = d->windowMenu->findChild<QAction*>("actProperties");
                        QAction* about = d->windowMenu->findChild<QAction*>("actAbout");
                        QVERIFY(props && about);
                        QCOMPARE(props->text(), QString("&Properties..."));
                        QCOMPARE(about->text(), QString("&About RPCBroker"));
                        QCOMPARE(d->btnWindowMenu->menu(), d->windowMenu);
                        // Only recorded here and judged after the run, next to the other results.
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
            .window("frmSignon", SignOnWith(kDemoTypedLower))
            .window("frmSignonMsg", kmqtest::CloseGreeting(&greeting));
        SignOnRunner run(m_server->port());
        const std::string outcome = run.Through(script);
        TRPCBroker& b = run.broker();
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(outcome), QString());
        QVERIFY(b.Connected());
        QVERIFY(!propertiesEnabled);
        QCOMPARE(aboutCaption, kServer.aboutCaption);
        QCOMPARE(aboutText, kServer.aboutText);
        // The greeting: the two lines after line 6 of the ZPS AV CODE reply.
        QCOMPARE(greeting.size(), 2);
        // Only the start and the end of the line are fixed: "Good ", then anything, then a space
        // and "DEMO,USER".
        QVERIFY(greeting[0].startsWith("Good ") &&
                greeting[0].endsWith(" " + QString::fromStdString(kServer.userName)));
        QCOMPARE(b.User().Name, kServer.userName);
        QCOMPARE(b.User().Division, kServer.division);
        QCOMPARE(b.KeepAliveTimer->interval(), kServer.keepAliveMs);
        QCOMPARE(qApp->property("helpFile"), helpBefore);
        // A real call after all windows have closed shows that the connection is still usable, not
        // merely marked as connected.
        QVERIFY(b.CreateContext(kServer.context));
    }

    // The window that was active before the sign-on windows showed is active again after.
    void foregroundGoesBackToTheRememberedWindow() {
        QWidget main;
        main.setObjectName("programWindow");
        main.setWindowTitle("program");
        main.show();
        main.activateWindow();
        // The program window must really be active before the sign-on starts, because that is the
        // window to be remembered. Activation is asynchronous, hence the wait.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QWidget other;  // shown during the sign-on, the last window to become active
        ModalDriver script;
        script.window("frmSignon", SignOnWith(kDemoTypedLower))
            .window("frmSignonMsg", [&](QWidget* w) {
                // Takes the activation away in the middle of the sign-on. Without it the program
                // window could become active again simply as the last one left, and the test would
                // prove nothing.
                other.show();
                other.activateWindow();
                kmqtest::CloseGreeting()(w);
            });
        SignOnRunner run(m_server->port());
        const std::string outcome = run.Through(script);
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(outcome), QString());
        // Retries for a while, since the window system may deliver the activation only after
        // Through has returned.
        QTRY_COMPARE(QApplication::activeWindow(), &main);
        other.hide();
        main.hide();
        run.broker().SetConnected(false);
    }

    void twoWrongPairsThenCancel() {
        QStringList errors;
        // The state the window must return to after a wrong pair. focusWidget() names the field
        // that holds the focus within this window, so the check does not need the window itself to
        // be active.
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
        script.window("frmSignon", SignOnWith(kWrongVerify))
            .step("the first error", errorBox, keep)
            .window("frmSignon",
                    [&](QWidget* w) {
                        // Must come before the next pair is typed, which would fill the fields and
                        // move the focus.
                        emptyAndFocused(w);
                        SignOnWith(kNobody)(w);
                    })
            .step("the second error", errorBox, keep)
            .window("frmSignon", [&](QWidget* w) {
                emptyAndFocused(w);
                static_cast<TfrmSignon*>(w)->btnCancel->click();
            });
        SignOnRunner run(m_server->port());
        const QString outcome = QString::fromStdString(run.Through(script));
        VerifyClean(script);
        QCOMPARE(errors, (QStringList{kWrongPair, kWrongPair}));
        QVERIFY(!run.broker().Connected());
        // Three parts are checked: the heading at the start, the sentence that sign-on was not
        // completed, and, below, the cancellation as the last line.
        QVERIFY2(outcome.startsWith("Error encountered.") && outcome.contains(kNotCompleted),
                 qPrintable(outcome));
        QVERIFY2(outcome.endsWith(kCancelled), qPrintable(outcome));
    }

    // After the refusal the script has no further "frmSignon" step: unlike a wrong pair, a
    // disabled user gets no second try and the dialog ends by itself.
    void refusedUserEndsTheDialog() {
        QString shown;
        ModalDriver script;
        script.window("frmSignon", SignOnWith(kDisabled))
            .step(
                "the refusal", [](QWidget* w) { return w->objectName() == "frmErrMsg"; },
                [&](QWidget* w) {
                    shown = ErrorBoxText(w).trimmed();
                    ModalDriver::Dismiss(w);
                });
        SignOnRunner run(m_server->port());
        const QString outcome = QString::fromStdString(run.Through(script));
        VerifyClean(script);
        QCOMPARE(shown, kDisabledText);
        QVERIFY(!run.broker().Connected());
        QVERIFY(outcome.contains(kNotCompleted));
        // The user pressed nothing to give up, so the outcome must not blame a cancellation.
        QVERIFY2(!outcome.contains("User Cancelled"), qPrintable(outcome));
    }

    // The expired code is changed in the window and the sign-on completes on that, without
    // sending the codes again (a second ZPS AV CODE would be answered with an error box,
    // which the script does not expect).
    void expiredVerifyCodeIsChanged() {
        // Made without a port, the runner gets its own server, and run.port() below leads the
        // later sign-ons to that same one. On the shared server the new code would break
        // expiredCodeNotChangedFailsTheSignOn, which needs the code still expired.
        SignOnRunner run;  // a server of its own: the change stays
        QMessageBox::Icon warningIcon = QMessageBox::NoIcon;
        ModalDriver script;
        script.window("frmSignon", SignOnWith(kExpired))
            .step(
                "the warning", [](QWidget* w) { return qobject_cast<QMessageBox*>(w); },
                [&](QWidget* w) {
                    auto* box = static_cast<QMessageBox*>(w);
                    QCOMPARE(box->text(), kMustChange);
                    // Copied out because the box is gone by the time the script has been checked.
                    warningIcon = box->icon();
                    ModalDriver::Dismiss(w);
                })
            .window("frmVCEdit",
                    [](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        // The code just typed in the sign-on window is carried over and locked, so
                        // the user enters only the new one.
                        QCOMPARE(f->edtOldVC->text(), kExpired.verify);
                        QVERIFY(!f->edtOldVC->isEnabled());
                        Type(f, "edtNewVC", kFreshVerify);
                        Type(f, "edtConfirmVC", kFreshVerify);
                        f->btnOK->click();
                    })
            .message(kChanged);
        const QString outcome = QString::fromStdString(run.Through(script));
        VerifyClean(script);
        QCOMPARE(outcome, QString());
        QCOMPARE(warningIcon, QMessageBox::Warning);
        QVERIFY(run.broker().Connected());
        QCOMPARE(run.broker().User().Name, std::string("EXPIRED,VERIFY"));
        run.broker().SetConnected(false);

        // The server keeps the new code, upper-cased as sent; the old one is gone.
        SignOnRunner again(run.port());
        // An empty outcome means that the new code was accepted. It is sent in upper case,
        // although "Fresh123!" was typed in the change window.
        QCOMPARE(QString::fromStdString(again.Silently(kFreshAsStored)), QString());
        again.broker().SetConnected(false);
        SignOnRunner old(run.port());
        QVERIFY(QString::fromStdString(
                    old.Silently((kExpired.access + ";" + kExpired.verify).toStdString()))
                    .endsWith("Invalid Access/Verify Codes"));
    }

    // Cancelling leaves the code expired on the shared server, so this test does not depend on the
    // order in which the tests run.
    void expiredCodeNotChangedFailsTheSignOn() {
        ModalDriver script;
        script.window("frmSignon", SignOnWith(kExpired))
            .message(kMustChange)
            .window("frmVCEdit",
                    [](QWidget* w) { static_cast<TfrmVCEdit*>(w)->btnCancel->click(); });
        SignOnRunner run(m_server->port());
        const QString outcome = QString::fromStdString(run.Through(script));
        VerifyClean(script);
        QVERIFY(!run.broker().Connected());
        QVERIFY(outcome.contains(kNotCompleted));
    }

    // "Change Verify Code" ticked: the change window comes after OK; cancelling it leaves the
    // sign-on as it was, and the greeting follows.
    void changeVerifyCodeOnRequest() {
        ModalDriver script;
        script.window("frmSignon", SignOnWith(kDemo, true))
            .window("frmVCEdit",
                    [](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        QCOMPARE(f->edtOldVC->text(), kDemo.verify);
                        // Cancelled rather than completed, because the other tests on the shared
                        // server still sign on with this user's code.
                        f->btnCancel->click();
                    })
            .window("frmSignonMsg", kmqtest::CloseGreeting());
        SignOnRunner run(m_server->port());
        const QString outcome = QString::fromStdString(run.Through(script));
        VerifyClean(script);
        QCOMPARE(outcome, QString());
        QVERIFY(run.broker().Connected());
    }

    // The server's refusals of a change, each shown with its reason; the window stays for
    // another try with the new and confirmation fields emptied.
    void serverRefusesTheChange_data() {
        // Tells whether ChangeVerifyCode is given the old code. If not, the old-code field is open
        // and the test types oldCode into it.
        QTest::addColumn<bool>("oldKnown");
        QTest::addColumn<QString>("oldCode");
        QTest::addColumn<QString>("newCode");
        QTest::addColumn<QString>("reason");
        // "short" breaks the rule more than once: it has 5 characters where 8 are needed, and
        // neither a digit nor punctuation.
        QTest::newRow("rule not met") << true << kDemo.verify << "short" << kRule;
        QTest::newRow("same once upper-cased")
            << true << kDemo.verify << kDemo.verify.toLower()
            << "The new VERIFY CODE must differ from the current one.";
        // "Other123!" meets the rule, with 9 characters including letters, digits and punctuation,
        // so only the old code can be the reason for the refusal.
        QTest::newRow("wrong old code") << false << "NOTMINE1!"
                                        << "Other123!"
                                        << "The current VERIFY CODE is not correct.";
    }
    void serverRefusesTheChange() {
        QFETCH(bool, oldKnown);
        QFETCH(QString, oldCode);
        QFETCH(QString, newCode);
        QFETCH(QString, reason);
        SignOnRunner run(m_server->port());
        // The change window needs a signed-on broker. This sign-on shows no windows, so the script
        // below starts directly with "frmVCEdit".
        QCOMPARE(QString::fromStdString(run.Silently()), QString());
        ModalDriver script;
        script
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        QCOMPARE(f->edtOldVC->isEnabled(), !oldKnown);
                        if (!oldKnown) Type(f, "edtOldVC", oldCode);
                        Type(f, "edtNewVC", newCode);
                        // Repeats the new code exactly, so a mismatch between the two fields
                        // cannot be what stops the change.
                        Type(f, "edtConfirmVC", newCode);
                        f->btnOK->click();
                    })
            .message(kNotChanged + reason + "\n")
            .window("frmVCEdit", [](QWidget* w) {
                auto* f = static_cast<TfrmVCEdit*>(w);
                QVERIFY(f->edtNewVC->text().isEmpty());
                QVERIFY(f->edtConfirmVC->text().isEmpty());
                QCOMPARE(f->focusWidget(), f->edtNewVC);
                f->btnCancel->click();
            });
        TVCEdit change;
        change.RPCBroker = &run.broker();
        // The two overloads decide how the window opens: with the old code filled in and locked,
        // or with an empty field for it.
        const bool changed =
            oldKnown ? change.ChangeVerifyCode(oldCode.toStdString()) : change.ChangeVerifyCode();
        // The change window is opened directly, not through SignOnRunner::Through, so the test
        // stops the script itself before checking it.
        script.stop();
        VerifyClean(script);
        QVERIFY(!changed);
        run.broker().SetConnected(false);
        // The code is unchanged on the server.
        SignOnRunner check(m_server->port());
        // Signing on once more with the same codes shows that the refused change left nothing
        // behind on the server.
        QCOMPARE(QString::fromStdString(check.Silently()), QString());
        check.broker().SetConnected(false);
    }

    // The first Help press asks the server; later presses show the same text without a
    // call: the broker is then pointed at a port nobody listens on, so a call would fail
    // with an error box instead of the text.
    void helpAsksTheServerOnce_data() {
        QTest::addColumn<bool>("oldKnown");
        QTest::addColumn<QString>("text");
        const QString base = "Enter a new verify code and then confirm it.\n\n" + kRule;
        QTest::newRow("old code known") << true << base;
        // With the old code still to be typed, one sentence comes in front of the same base text.
        QTest::newRow("old code to type")
            << false << "Enter your current verify code first.\n" + base;
    }
    void helpAsksTheServerOnce() {
        QFETCH(bool, oldKnown);
        QFETCH(QString, text);
        SignOnRunner run(m_server->port());
        TRPCBroker& b = run.broker();
        QCOMPARE(QString::fromStdString(run.Silently()), QString());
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
        // The result is dropped on purpose: the script leaves by Cancel, and only the Help texts
        // matter here.
        oldKnown ? change.ChangeVerifyCode(kDemo.verify.toStdString()) : change.ChangeVerifyCode();
        script.stop();
        VerifyClean(script);
        QCOMPARE(script.messages(), (QStringList{text, text}));
        // HelpText may hold carriage returns as line ends, so they are turned into line feeds
        // before the comparison with the shown text.
        QCOMPARE(QString::fromStdString(change.HelpText).replace('\r', '\n'), text);
    }

    // The division window over the server's two divisions, and what is sent back.
    void divisionChoice_data() {
        // Chooses the branch taken in the division window. The second column is the division
        // expected afterwards, where an empty text means that the sign-on must fail.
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
        script.window("frmSignon", SignOnWith(kTwoDivisions))
            .window("frmSignonMsg", kmqtest::CloseGreeting())
            .window("SelDivForm", [&](QWidget* w) {
                auto* f = static_cast<TSelDivForm*>(w);
                QCOMPARE(f->windowTitle(), QString("Select Division"));
                QCOMPARE(f->DivListBox->count(), 2);
                QCOMPARE(f->DivListBox->item(0)->text(), QString("(400) SOUTH"));
                QCOMPARE(f->DivListBox->item(1)->text(), QString("(500) NORTH"));
                QCOMPARE(f->DivListBox->currentRow(), 0);
                // Checked besides the current row because a list widget keeps the two apart: a row
                // can be current without being selected.
                QVERIFY(f->DivListBox->item(0)->isSelected());
                if (pick == "default") {
                    f->btnOK->click();
                } else if (pick == "north") {
                    QListWidget* list = f->DivListBox;
                    // The rectangle is in viewport coordinates, so the mouse events below go to
                    // the viewport and not to the list itself.
                    const QRect r = list->visualItemRect(list->item(1));
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                    // OK is not pressed in this branch: the double-click alone must accept the row
                    // and close the window.
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
                } else {
                    // Removes the selection but leaves row 0 current, so the window has to go by
                    // the selection to notice that nothing is chosen.
                    f->DivListBox->clearSelection();
                    f->btnOK->click();
                }
            });
        // Only this row needs more steps: OK without a selection brings the message, and the
        // window is then still there to be cancelled. They must be added before Through runs the
        // script.
        if (pick == "none") {
            script.message(kNoDivision).window("SelDivForm", [](QWidget* w) {
                static_cast<TSelDivForm*>(w)->btnCancel->click();
            });
        }
        SignOnRunner run(m_server->port());
        TRPCBroker& b = run.broker();
        const QString outcome = QString::fromStdString(run.Through(script));
        VerifyClean(script);
        // Without a division the broker ends up disconnected although the codes were right and the
        // greeting was shown. The return skips the server call below, which needs a connection.
        if (division.isEmpty()) {
            QVERIFY(!b.Connected());
            QVERIFY2(outcome.endsWith(kDivisionFailed), qPrintable(outcome));
            return;
        }
        QCOMPARE(outcome, QString());
        // This is only the broker's own record of the choice; the call that follows asks the
        // server for its view.
        QCOMPARE(QString::fromStdString(b.User().Division), division);
        // The server took the identifier: its user information names that division now.
        b.SetRemoteProcedure("ZPS GET USER INFO");
        b.Call();
        // Guards the index 3 read on the next line: a shorter reply fails the test here instead of
        // reading past the end.
        QVERIFY(b.Results.size() >= 4);
        QCOMPARE(QString::fromStdString(b.Results[3]), division);
    }
};

// Supplies main() with a QApplication and runs the private slots. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(SignonE2eTest)
#include "e2e_test.moc"
