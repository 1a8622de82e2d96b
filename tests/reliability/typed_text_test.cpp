// Text a person types travels as a literal whatever its first character: the signature,
// the patient look-up texts and the mail recipient set by hand reach the server as typed,
// never as a name the server would evaluate. Each call site is driven against a peer that
// records the parameters' kinds; the signature also against the devserver.

#include <QApplication>
#include <QTest>
#include <mutex>

#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "broker/BrokerUi.h"
#include "broker/Kmqut1.h"
#include "broker/Trpcb.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uSetters.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SignOnRunner.h"

using namespace qeld;
using kmqtest::PeerAction;
using kmqtest::ScriptedPeer;

namespace {

// Plays the server: requests that StandardReply knows get its answer, other requests are logged as
// "procedure kind:value | kind:value" and answered with one fixed success reply. peer is declared
// last, so it is built after the mutex and list its callback uses, and destroyed before them.
struct Recorder {
    Recorder()
        : peer([this](const kmq::ServerRequest& r) {
              PeerAction a;
              if (ScriptedPeer::StandardReply(r, a)) return a;
              // Calls() takes the same mutex, so a test copies a complete list even when the peer
              // answers on another thread.
              std::lock_guard lock(mutex);
              QStringList kinds;
              for (const kmq::DecodedParam& p : r.params)
                  kinds << QString(kmq::ParamTypeName(p.kind)) + ":" +
                               QString::fromStdString(p.value);
              calls << QString::fromStdString(r.procedure) + " " + kinds.join(" | ");
              return ScriptedPeer::Reply("1^Electronic Signature Verified.");
          }) {}
    QStringList Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    QStringList calls;
    ScriptedPeer peer;
};

}  // namespace

class TestTypedText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kmq::InstallBrokerUi(); }
    // Runs after a failed check too, so the process broker does not keep pointing at a broker from
    // the finished test's stack.
    void cleanup() { SetProcessBroker(nullptr); }

    void callSitesSendTheTypedTextAsALiteral_data() {
        QTest::addColumn<int>("site");
        QTest::addColumn<QString>("sent");
        QTest::newRow("signature")
            << 0 << "QELD TQELDUSER literal:ELECSIG | literal: | literal:@SIG";
        QTest::newRow("name look-up") << 1 << "QELD GET PTALL literal:@SMI | literal:1";
        QTest::newRow("last-5 look-up") << 2 << "QELD GET PTLAST5 literal:@1234";
        // The call site is given "@123-45-6789": the dashes are expected to go, the leading "@" to
        // stay.
        QTest::newRow("full SSN look-up") << 3 << "QELD FULLSSN literal:@123456789";
        // The hex escape ends at the S, which is no hex digit, so the text is character 1 followed
        // by SMI. The row shares site 1 with the name look-up; its row name tells the test which
        // text to pass.
        QTest::newRow("control 1 look-up") << 1 << "QELD GET PTALL literal:\x01SMI | literal:1";
    }
    void callSitesSendTheTypedTextAsALiteral() {
        QFETCH(int, site);
        QFETCH(QString, sent);
        Recorder rec;
        kmq::TRPCBroker b;
        b.SetServer("127.0.0.1");
        b.ListenerPort = rec.peer.port();
        b.SetTesselLogIn(false);
        SetProcessBroker(&b);
        b.SetConnected(true);
        QVERIFY(b.Connected());
        const bool control = QString(QTest::currentDataTag()).startsWith("control");
        switch (site) {
            case 0:
                // The recorder's fixed reply begins with "1^", so the check passes; what the row
                // really tests is the logged line.
                QVERIFY(CheckElectronicSignature("@SIG"));
                break;
            case 1:
                GetPatientPage(control ? "\x01SMI" : "@SMI", 1);
                break;
            case 2:
                GetPatientsByLast5("@1234");
                break;
            case 3:
                GetPatientsByFullSSN("@123-45-6789");
                break;
        }
        // Comparing the whole list also catches a call site that sends a second request.
        QCOMPARE(rec.Calls(), QStringList{sent});
    }

    void recipientSetByHandIsALiteral() {
        Recorder rec;
        kmq::TRPCBroker b;
        b.SetServer("127.0.0.1");
        b.ListenerPort = rec.peer.port();
        b.SetTesselLogIn(false);
        SetProcessBroker(&b);
        b.SetConnected(true);
        TQELD_Outcome review(&b);
        review.TextLines = {"line"};
        // review is a local, so the global pointer has to be put back before the test ends. No
        // check stands between the two assignments, so no early return can skip that or the
        // removal of the registry value.
        TQELD_Outcome* saved = CurrentOutcome;
        CurrentOutcome = &review;
        kmq::WriteRegString(kmq::RegRoot::LocalMachine, kRecipientKey, kRecipientValue, "@G.TEAM");
        SendCompletedReviewMessage();
        kmq::DeleteRegValue(kmq::RegRoot::LocalMachine, kRecipientKey, kRecipientValue);
        CurrentOutcome = saved;
        // Sending makes other calls as well; the filter keeps the lines that name SENDTO, and
        // exactly one recipient must be left.
        const QStringList sendTo = rec.Calls().filter("SENDTO");
        QCOMPARE(sendTo.size(), 1);
        QVERIFY2(sendTo[0].endsWith(" literal:SENDTO | literal:@G.TEAM"), qPrintable(sendTo[0]));
    }

    // The devserver reads a reference as the name it holds: "@DEMOSIG1" sent as a
    // reference would pass for the signature DEMOSIG1.
    void signatureWithALeadingAtIsNotTheSignatureAfterIt() {
        kmqtest::SignOnRunner run;
        kmq::TRPCBroker& b = run.broker();
        b.SetTesselLogIn(false);
        QCOMPARE(run.Silently(), std::string());
        QVERIFY(b.CreateContext(kAppContext));
        // The "@" must make the signature wrong. The second call, with the bare code, shows that
        // DEMOSIG1 itself is accepted, so the refusal comes from the "@" and not from a bad test
        // signature.
        QCOMPARE(CallServerValue(b, "QELD TQELDUSER", {"ELECSIG", "", TypedText{"@DEMOSIG1"}}),
                 std::string("0^Electronic Signature Incorrect."));
        QCOMPARE(CallServerValue(b, "QELD TQELDUSER", {"ELECSIG", "", TypedText{"DEMOSIG1"}}),
                 std::string("1^Electronic Signature Verified."));
    }
};

QTEST_MAIN(TestTypedText)
#include "typed_text_test.moc"
