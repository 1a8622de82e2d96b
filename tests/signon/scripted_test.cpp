// The sign-on dialog against a peer whose answers each test sets and which keeps every
// request: how often the codes travel, which reply the greeting comes from, the waiting
// single sign-on token, and failures of the dialog's own calls.

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <mutex>

#include "broker/BrokerUi.h"
#include "broker/Hash.h"
#include "broker/Trpcb.h"
#include "broker/WireCodec.h"
#include "signon/Loginfrm.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/VCEdit.h"
#include "signon/frmSignonMessage.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SignOnRunner.h"

using namespace kmq;
using kmqtest::ModalDriver;
using kmqtest::PeerAction;
using kmqtest::ScriptedPeer;
using kmqtest::Type;

namespace {

// Answers by procedure name and keeps every request.
class Server {
public:
    // The default replies carry a plain sign-on through to the end: the codes are accepted for
    // user 77 and the sixth line, 0, means no greeting. A test replaces only the entries it is
    // about.
    Server() {
        replies = {
            {"ZPS SIGNON SETUP", kmq::EncodeReply("SRV\r\nVOL\r\nUCI\r\n9200\r\n0\r\n0")},
            {"ZPS INTRO MSG", kmq::EncodeReply("Welcome to the test server.")},
            {"ZPS AV CODE", kmq::EncodeReply("77\r\n0\r\n0\r\n\r\n0\r\n0")},
            {"ZPS DIVISION GET", kmq::EncodeReply("0")},
            {"ZPS GET USER INFO",
             kmq::EncodeReply("77\r\nUSER,SEVEN\r\nT\r\n500\r\n5\r\n6\r\n7\r\n8")},
            {"KMQ GET BROKER INFO", kmq::EncodeReply("60")},
            {"ZPS CVC", kmq::EncodeReply("0")},
        };
    }
    // Set entries before Connect starts the peer. The script reads this map under the lock, but
    // the tests write to it without one.
    std::map<std::string, std::string> replies;  // reply bytes

    // Returns copies in order of arrival, so a test can examine them after the lock is released.
    std::vector<ServerRequest> seen(const std::string& proc) {
        std::lock_guard lock(m_mu);
        std::vector<ServerRequest> out;
        for (const auto& r : m_seen)
            if (r.procedure == proc) out.push_back(r);
        return out;
    }
    // The returned function holds a pointer to this object, so the Server must outlive the peer
    // that uses it. A request is stored before its reply is looked up, so procedures without a
    // reply are recorded too; they get a default PeerAction.
    ScriptedPeer::Script script() {
        return [this](const ServerRequest& r) {
            std::lock_guard lock(m_mu);
            m_seen.push_back(r);
            auto it = replies.find(r.procedure);
            return it == replies.end() ? PeerAction{} : PeerAction{it->second};
        };
    }

private:
    // Guards m_seen, which the peer's script fills and the test reads through seen().
    std::mutex m_mu;
    std::vector<ServerRequest> m_seen;
};

// The problems are checked first because their report tells what went wrong. A failing check
// returns from this helper only, so the calling test still runs its own comparisons.
void VerifyClean(const ModalDriver& s) {
    QVERIFY2(s.problems().isEmpty(), qPrintable(s.report()));
    QVERIFY(s.done());
}

ModalDriver::Act SignOnWith(QString access, QString verify, bool changeVerify = false) {
    return kmqtest::TypeCodes(access, verify, changeVerify);
}

// The code is captured by value, since the step runs later, when the parameter is gone. Both
// fields get the same text, so the confirmation matches. The cast is valid only for a step tied to
// frmVCEdit.
ModalDriver::Act ChangeTo(QString code) {
    return [=](QWidget* w) {
        Type(w, "edtNewVC", code);
        Type(w, "edtConfirmVC", code);
        static_cast<TfrmVCEdit*>(w)->btnOK->click();
    };
}

// Text that cannot be deciphered becomes a readable marker, so the comparison fails with a clear
// value instead of an exception.
std::string Plain(const std::string& cipher) {
    return Decrypt(cipher).value_or("(not enciphered)");
}

}  // namespace

// Each test sets its replies and queues its window steps first, then calls Connect, which returns
// once the dialogs have been worked through. Only then are the kept requests examined.
class SignonScriptedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> m_server;
    // Declared after m_server and so destroyed before it, because the peer's script points into
    // the server.
    std::unique_ptr<ScriptedPeer> m_peer;

    // Starts a new peer, aims the broker at its port and returns the outcome text; an empty text
    // means the sign-on succeeded.
    std::string Connect(TRPCBroker& b) {
        m_peer = std::make_unique<ScriptedPeer>(m_server->script());
        kmqtest::Aim(b, m_peer->port());
        return kmqtest::Connect(b);
    }

private slots:
    // The window hooks are installed once for the whole run, before the first broker connects.
    void initTestCase() {
        InstallBrokerUi();
        InstallSignOnWindows();
    }
    // Runs before each test function and each data row, so changed replies and kept requests do
    // not carry over.
    void init() { m_server = std::make_unique<Server>(); }
    // A window still visible here fails the test that left it open. The sign-on globals outlive a
    // single test, so the broker pointer and the token are reset, or the next test could send a
    // token it did not set.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
        m_peer.reset();
        SignOnGlobals().SignOnBroker = nullptr;
        SignOnGlobals().MappingToken.clear();
    }

    void expiredCodeTravelsOnceAndTheChangeIsEnciphered() {
        // The third line, 1, marks the code as expired. The reply also carries one greeting line,
        // but no step is queued for a greeting window, so showing it would be reported as a
        // problem.
        m_server->replies["ZPS AV CODE"] =
            EncodeReply("0\r\n0\r\n1\r\nChange it.\r\n0\r\n1\r\nNOT SHOWN");
        ModalDriver script;
        script.window("frmSignon", SignOnWith("abc", "old1!"))
            .message("You must change your VERIFY CODE at this time.")
            .window("frmVCEdit", ChangeTo("new2@x"))
            .message("Your VERIFY CODE has been changed");
        TRPCBroker b;
        const std::string outcome = Connect(b);
        script.stop();
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(outcome), QString());
        const auto av = m_server->seen("ZPS AV CODE");
        // The count is checked before the element is used, as a failed comparison leaves the test.
        // One request means that the dialog does not send the codes again after the change.
        QCOMPARE(av.size(), size_t(1));
        // Access and verify code travel as one enciphered parameter, joined by ';' and
        // upper-cased: "abc" and "old1!" become "ABC;OLD1!".
        QCOMPARE(Plain(av[0].params.at(0).value), std::string("ABC;OLD1!"));
        const auto cvc = m_server->seen("ZPS CVC");
        QCOMPARE(cvc.size(), size_t(1));
        // Latin-1 maps each byte to one character and back, so the cipher parts reach Decrypt
        // unchanged after the split.
        const QStringList parts = QString::fromLatin1(cvc[0].params.at(0).value.c_str()).split('^');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(Plain(parts[0].toLatin1().toStdString()), std::string("OLD1!"));
        QCOMPARE(Plain(parts[1].toLatin1().toStdString()), std::string("NEW2@X"));
        QCOMPARE(Plain(parts[2].toLatin1().toStdString()), std::string("NEW2@X"));
    }

    // The greeting is read from the ZPS AV CODE reply, also when the verify-code change
    // made another call in between.
    void greetingComesFromTheCodeReply_data() {
        QTest::addColumn<QString>("avReply");
        QTest::addColumn<bool>("changeVerify");
        QTest::addColumn<QString>("cvcReply");
        QTest::addColumn<QStringList>("greeting");  // empty: no window
        // Shaped like a valid greeting, with 1 in the sixth line and a text in the seventh, so
        // reading the wrong reply would show "FROM CVC" and fail the row.
        const QString cvcWithLines = "0\r\n\r\n\r\n\r\n\r\n1\r\nFROM CVC";
        QTest::newRow("line 6 is 0")
            << "77\r\n0\r\n0\r\n\r\n0\r\n0\r\nSTRAY" << false << "" << QStringList{};
        QTest::newRow("five lines") << "77\r\n0\r\n0\r\n\r\n0" << false << "" << QStringList{};
        QTest::newRow("two lines") << "77\r\n0\r\n0\r\n\r\n0\r\n2\r\nHello\r\nLast time" << false
                                   << "" << QStringList{"Hello", "Last time"};
        QTest::newRow("after a change") << "77\r\n0\r\n0\r\n\r\n0\r\n1\r\nFROM AV CODE" << true
                                        << cvcWithLines << QStringList{"FROM AV CODE"};
        QTest::newRow("none after a change")
            << "77\r\n0\r\n0\r\n\r\n0\r\n0" << true << cvcWithLines << QStringList{};
    }
    void greetingComesFromTheCodeReply() {
        QFETCH(QString, avReply);
        QFETCH(bool, changeVerify);
        QFETCH(QString, cvcReply);
        QFETCH(QStringList, greeting);
        m_server->replies["ZPS AV CODE"] = EncodeReply(avReply.toStdString());
        if (changeVerify) m_server->replies["ZPS CVC"] = EncodeReply(cvcReply.toStdString());
        // Filled by the greeting step through a reference. It stays empty when no window appears,
        // which is what the rows without a greeting expect.
        QStringList shown;
        ModalDriver script;
        script.window("frmSignon", SignOnWith("A", "B", changeVerify));
        if (changeVerify)
            script.window("frmVCEdit", ChangeTo("C1!C1!C1!"))
                .message("Your VERIFY CODE has been changed");
        // The step is queued only for rows that expect a greeting; in the others the window would
        // be unexpected.
        if (!greeting.isEmpty())
            script.window("frmSignonMsg", [&](QWidget* w) {
                auto* m = static_cast<TfrmSignonMsg*>(w);
                shown = m->mmoMsg->Text().split('\n');
                m->BitBtn1->click();
            });
        TRPCBroker b;
        const std::string outcome = Connect(b);
        script.stop();
        VerifyClean(script);  // an unexpected greeting window would be listed here
        QCOMPARE(QString::fromStdString(outcome), QString());
        QCOMPARE(shown, greeting);
        // No mapping token is waiting in these rows, so the token call must not be made at all.
        QCOMPARE(m_server->seen("ZPES TOKEN").size(), size_t(0));
    }

    // A waiting single sign-on token is sent once after the codes were accepted.
    void mappingTokenSentAfterTheCodes_data() {
        // The first line "1" means mapped. Otherwise the second line is added as the reason, and
        // an empty reply leaves nothing after the dash.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("mapped") << "1"
                                << "Your NT account has been mapped to your Morva account - you "
                                   "will not be prompted for Morva signon information for this "
                                   "system in the future";
        QTest::newRow("refused") << "0\r\nNo such account"
                                 << "Could not map NT account to Morva account - No such account";
        QTest::newRow("empty reply") << ""
                                     << "Could not map NT account to Morva account - ";
    }
    void mappingTokenSentAfterTheCodes() {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        m_server->replies["ZPES TOKEN"] = EncodeReply(reply.toStdString());
        // With one greeting line in the reply, the queued steps also fix the order: the mapping
        // message first, then the greeting.
        m_server->replies["ZPS AV CODE"] = EncodeReply("77\r\n0\r\n0\r\n\r\n0\r\n1\r\nHi");
        SignOnGlobals().MappingToken = "TOKEN-42";
        ModalDriver script;
        script.window("frmSignon", SignOnWith("A", "B"))
            .message(message)
            .window("frmSignonMsg",
                    [](QWidget* w) { static_cast<TfrmSignonMsg*>(w)->BitBtn1->click(); });
        TRPCBroker b;
        const std::string outcome = Connect(b);
        script.stop();
        VerifyClean(script);
        // The sign-on succeeds in all three rows, so a refused mapping does not undo it.
        QCOMPARE(QString::fromStdString(outcome), QString());
        const auto sent = m_server->seen("ZPES TOKEN");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].params.at(0).value, std::string("TOKEN-42"));
        // The token is cleared after its one use, also when the server refused it, so a later
        // sign-on does not send it again.
        QCOMPARE(SignOnGlobals().MappingToken, std::string());
    }

    // A failing introduction call is shown and leaves the placeholder; signing on works.
    void introductionFailureIsShown() {
        m_server->replies["ZPS INTRO MSG"] = EncodeServerError("Intro is broken.");
        QString shown, introAfter;
        ModalDriver script;
        script
            .step(
                "the error", [](QWidget* w) { return w->objectName() == "frmErrMsg"; },
                [&](QWidget* w) {
                    // The text must be read before Dismiss closes the window.
                    shown = w->findChild<QPlainTextEdit*>("mmoErrorMessage")->toPlainText();
                    ModalDriver::Dismiss(w);
                })
            .window("frmSignon", [&](QWidget* w) {
                // Read before the codes are entered, because pressing OK ends the dialog.
                // SignOnWith only builds the step, so it is called here at once with the same
                // window.
                introAfter = static_cast<TfrmSignon*>(w)->introText->Text();
                SignOnWith("A", "B")(w);
            });
        TRPCBroker b;
        const std::string outcome = Connect(b);
        script.stop();
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(outcome), QString());
        QCOMPARE(shown.trimmed(), QString("Error encountered.\nFunction was: Intro is broken.\n"
                                          "Error was: M Error - Use ^ZVER"));
        // The full stop matters: the default server text starts with "Welcome to", so only the
        // placeholder passes.
        QVERIFY(introAfter.startsWith("Welcome."));
    }

    // An error in the OK steps counts as Cancel, also when a quiet broker does not raise it.
    void callErrorInOkIsCancel_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("semRaise") << false;
        QTest::newRow("semQuiet") << true;
    }
    void callErrorInOkIsCancel() {
        QFETCH(bool, quiet);
        m_server->replies["ZPS AV CODE"] = EncodeServerError("The codes could not be read.");
        ModalDriver script;
        script.window("frmSignon", SignOnWith("A", "B"));
        TRPCBroker b;
        // A raising broker delivers the error as the outcome of Connect; a quiet one keeps it in
        // LastError, which is why the text is taken from there below.
        b.ShowErrorMsgs = quiet ? semQuiet : semRaise;
        std::string outcome = Connect(b);
        if (quiet) outcome = b.LastError;
        script.stop();
        VerifyClean(script);
        QVERIFY(!b.Connected());
        // The user information call belongs to a completed sign-on, so its absence shows that the
        // process stopped at the failed codes.
        QCOMPARE(m_server->seen("ZPS GET USER INFO").size(), size_t(0));
        // Only the end is compared: the cancel text must be the last line, whatever stands before
        // it.
        QVERIFY2(QString::fromStdString(outcome).endsWith("\nUser Cancelled Login Process"),
                 outcome.c_str());
    }
};

// Supplies main with the application object and runs the private slots as tests. The class is
// declared in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(SignonScriptedTest)
#include "scripted_test.moc"
