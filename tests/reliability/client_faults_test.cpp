// The client against a devserver that misbehaves on purpose (--fault), through each fault
// during the sign-on, a patient look-up in the patient window and the store of a signed
// Pre/Post block: the message shown, the state kept (the chosen patient and page; the
// answers, the signature page and the typed signature), the server's data (no half block,
// no second record), and the same action succeeding once the fault is over.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_signon.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QeldWiring.h"
#include "broker/Rpcberr.h"
#include "broker/Trpcb.h"
#include "broker/WSockc.h"
#include "controls/LXCtrls.h"
#include "patient/QELD_uFrmPtMain.h"
#include "patient/QELD_uPtSelect.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"
#include "tests/reliability/FaultSupport.h"
#include "tests/review/ReviewTestSupport.h"

using namespace qeld;
using kmqtest::DbValue;
using kmqtest::DevServer;
using reviewtest::Shown;

namespace {

const char kDelayMs[] = "3500";  // a slow reply: well past the 1.5 s limit of these tests

QString Framed(const std::string& action, const std::string& mnemonic) {
    return QString::fromStdString(kmq::BrokerErrorMessage(action, mnemonic));
}
const QString kSignOnFailed = Framed("SignOn", "Sign-on was not completed.");
const QString kNoCallBack = Framed("accept", "WSAETIMEDOUT");
const QString kTimedOut = Framed("recv", "WSAEINTR");
const QString kLost = Framed("connection lost", "WSAECONNRESET");
const QString kRefused = kmqtest::kInjectedErrorSegment;
const QString kServerError = Framed(kmqtest::kInjectedServerError, "M Error - Use ^ZVER");

std::vector<std::string> CommandLine(int port) {
    return {"/server=127.0.0.1", "/port=" + std::to_string(port), "/av=DEMO1234;DEMO1234!"};
}

std::unique_ptr<DevServer> Start(const QString& fault) {
    // This program's name is the client version the server checks.
    return std::make_unique<DevServer>(
        std::vector<std::string>{"--fault", fault.toStdString(), "--fault-delay", kDelayMs,
                                 "--allow-version", ClientVersionText()});
}

// The call faults, each on the procedure a row names.
void AddCallFaultRows(const QString& procedure) {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("ranOnServer");
    struct Row {
        const char* name;
        QString error;
        bool ranOnServer;  // the procedure ran before the fault
    };
    const Row rows[] = {
        {"garbage", kTimedOut, false},
        {"error-segment", kRefused, false},
        {"server-error", kServerError, false},
        {"slow", kTimedOut, true},
        {"cut-reply", kLost, true},
        {"drop-after-commit", kLost, true},
    };
    for (const Row& r : rows) {
        QTest::newRow(r.name) << QString(r.name) + ":" + procedure << r.error << r.ranOnServer;
    }
}

}  // namespace

class ClientFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<kmq::TRPCBroker> m_broker;

    // A broker of its own against the server, signed on by the application's sign-on.
    bool SignOn() {
        m_broker = std::make_unique<kmq::TRPCBroker>();
        SetProcessObjects(m_broker.get());
        return ConnectAndSignOn(*CurrentUser, kAppContext, CommandLine(m_server->port()));
    }

    QString DataError(const std::string& procedure, const QString& message) {
        return Shown(
            DataErrorText("127.0.0.1", m_server->port(), procedure, message.toStdString()));
    }

    // After a slow reply, the next exchange waits for it: the server sends it first.
    void AwaitLateReply(const QString& fault) {
        if (fault.startsWith("slow")) QVERIFY(kmqtest::WaitForLog(*m_server, "late reply sent"));
    }

private slots:
    void initTestCase() {
        kmq::SetTimeLimitUnit(std::chrono::milliseconds(50));  // the 30-second floor: 1.5 s
        reviewtest::CreateWindows();
    }
    void cleanupTestCase() { kmq::SetTimeLimitUnit(std::chrono::milliseconds(1000)); }

    void cleanup() {
        if (QELD_frmPrePost->isVisible() || QELD_frmAnnual->isVisible()) ResetReviewForms();
        QVERIFY(!QApplication::activeModalWidget());
        SetProcessBroker(nullptr);
        delete CurrentPatient;
        CurrentPatient = nullptr;
        m_broker.reset();
        m_server.reset();
        QCOMPARE(kmq::BrokerConnectionCount(), 0);
    }

    // ---- sign-on ----

    void duringSignOn_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("handshake-lost") << "handshake-lost" << kSignOnFailed;
        QTest::newRow("no-callback") << "no-callback" << kNoCallBack;
        QTest::newRow("callback-stranger") << "callback-stranger" << kNoCallBack;
        for (const char* f :
             {"garbage", "error-segment", "server-error", "slow", "cut-reply", "drop-after-commit"})
            QTest::newRow(f) << QString(f) + ":ZPS AV CODE" << kSignOnFailed;
    }
    void duringSignOn() {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        m_server = Start(fault);
        reviewtest::Dialogs dialogs;
        QVERIFY(!SignOn());
        QCOMPARE(dialogs.texts(), QStringList{Shown(SignOnErrorText("127.0.0.1", m_server->port(),
                                                                    error.toStdString()))});
        QVERIFY(!m_broker->Connected());
        QCOMPARE(m_broker->Socket, 0);
        // Once the server is back to normal, signing on again works.
        AwaitLateReply(fault);
        QVERIFY(SignOn());
        QVERIFY(dialogs.problems().isEmpty());
        QCOMPARE(dialogs.texts().size(), 1);
        QCOMPARE(CurrentUser->UserName, std::string("DEMO,USER"));
    }

    // ---- a patient look-up ----

    void duringPatientLookup_data() { AddCallFaultRows("QELD TQELDPATIENT"); }
    void duringPatientLookup() {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        m_server = Start(fault);
        QVERIFY(SignOn());
        auto window = std::make_unique<TQELD_frmPtMain>(m_broker.get());
        window->show();
        QCOMPARE(window->cboPatient->List()->ShortListCount(), 40);

        auto choose = [&](const QString& dfn) {
            kmq::TLXListBox* list = window->cboPatient->List();
            for (int i = 0; i < list->ShortListCount(); ++i)
                if (list->Strings(i).section('^', 0, 0) == dfn) window->cboPatient->SetItemIndex(i);
            QCOMPARE(window->cboPatient->SelectedID().toString(), dfn);
            QTest::keyClick(window->cboPatient->Edit(), Qt::Key_Return);
        };
        // A slow server is still busy with the confirmation when the patient's data is
        // asked for: that call runs out of time too.
        const bool slow = fault.startsWith("slow");
        {
            reviewtest::Dialogs dialogs;
            choose("29");
            // The confirmation failed and says why; the patient's data came after it.
            QStringList expected = {DataError("QELD TQELDPATIENT", error)};
            if (slow) expected << DataError("QELD PTINFO CORE", error);
            QCOMPARE(dialogs.texts(), expected);
            QVERIFY(dialogs.problems().isEmpty());
        }
        QVERIFY2(m_broker->Connected(), "a lost connection was opened again by the next call");
        QCOMPARE(window->CurrentPage(), int(pgConfirm));
        QCOMPARE(CurrentPatient->DFN, std::string("29"));
        QCOMPARE(CurrentPatient->FullName, std::string(slow ? "" : "SMITH,JOHN ALBERT"));
        QCOMPARE(window->framPtSelect->sTextAPatient->text(), QString());
        // Back and the same choice again: confirmed this time.
        AwaitLateReply(fault);
        reviewtest::Dialogs dialogs;
        QTest::mouseClick(window->btnBack, Qt::LeftButton);
        choose("29");
        QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join("|")));
        QCOMPARE(window->CurrentPage(), int(pgConfirm));
        QVERIFY(window->framPtSelect->sTextAPatient->text().contains("SMITH,JOHN ALBERT"));
        QVERIFY(window->btnNext->isEnabled());
    }

    // ---- the store of a signed block ----

    void duringSectionStore_data() { AddCallFaultRows("QELD OUTCOME SECTION TEXT"); }
    void duringSectionStore() {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, ranOnServer);
        m_server = Start(fault);
        QVERIFY(SignOn());
        CurrentPatient = new TQELD_Patient(m_broker.get());
        CurrentPatient->DFN = "1";
        QVERIFY(LoadPatientCore(*m_broker, *CurrentPatient));
        const std::string db = m_server->dbPath();
        const std::string reviewsBefore = DbValue(db, "SELECT count(*) FROM reviews");

        TQELD_frmPrePost* pp = QELD_frmPrePost;
        pp->OpenNewReview();
        for (int page = 0; page < 4; ++page) {
            for (const std::string& name : PrePostPageBoxes(page))
                QVERIFY2(reviewtest::Choose(pp->findChild<QComboBox*>(ToQ(name)),
                                            name.rfind("cbxPre", 0) == 0 ? 1 : 2),
                         name.c_str());
            QTest::mouseClick(pp->btnNextMain, Qt::LeftButton);
        }
        QTest::mouseClick(pp->btnNextMain, Qt::LeftButton);
        QCOMPARE(pp->pageControlMain->currentIndex(), 5);
        auto sign = [&] {
            pp->edtEnterES->clear();
            QTest::keyClicks(pp->edtEnterES, "DEMOSIG1");
            QTest::keyClick(pp->edtEnterES, Qt::Key_Return);
        };
        {
            reviewtest::Dialogs dialogs;
            sign();
            QCOMPARE(dialogs.texts(), (QStringList{DataError("QELD OUTCOME SECTION TEXT", error),
                                                   Shown(kNotSavedText)}));
            QVERIFY(dialogs.problems().isEmpty());
        }
        // Everything stays for signing again: the window, its page, the answers, the signature.
        QVERIFY(pp->isVisible());
        QCOMPARE(pp->pageControlMain->currentIndex(), 5);
        QCOMPARE(pp->edtEnterES->text(), QString("DEMOSIG1"));
        for (const std::string& name : PrePostBoxOrder())
            QCOMPARE(pp->findChild<QComboBox*>(ToQ(name))->currentIndex(),
                     name.rfind("cbxPre", 0) == 0 ? 1 : 2);
        // One record; its block is there whole when the store ran, else not at all.
        QCOMPARE(std::stoi(DbValue(db, "SELECT count(*) FROM reviews")),
                 std::stoi(reviewsBefore) + 1);
        const std::string ien = DbValue(db, "SELECT max(ien) FROM reviews");
        const char kLines[] = "SELECT count(*) FROM section_lines WHERE ien = ?1";
        const char kBlocks[] = "SELECT count(*) FROM review_sections WHERE ien = ?1";
        QCOMPARE(DbValue(db, kLines, {ien}), std::string(ranOnServer ? "54" : "0"));
        QCOMPARE(DbValue(db, kBlocks, {ien}), std::string(ranOnServer ? "1" : "0"));
        QCOMPARE(DbValue(db, "SELECT status FROM reviews WHERE ien = ?1", {ien}), std::string("I"));

        // Signing again stores into the same record and completes it.
        AwaitLateReply(fault);
        reviewtest::Dialogs dialogs;
        sign();
        QCOMPARE(dialogs.texts(), QStringList{Shown(kCompletedText)});
        QVERIFY(!pp->isVisible());
        QCOMPARE(std::stoi(DbValue(db, "SELECT count(*) FROM reviews")),
                 std::stoi(reviewsBefore) + 1);
        QCOMPARE(DbValue(db, kLines, {ien}), std::string("54"));
        QCOMPARE(DbValue(db, kBlocks, {ien}), std::string("1"));
        QCOMPARE(DbValue(db, "SELECT status FROM reviews WHERE ien = ?1", {ien}), std::string("C"));
        QCOMPARE(DbValue(db, "SELECT count(*) FROM mail_outbox"), std::string("1"));
    }
};

QTEST_MAIN(ClientFaults)
#include "client_faults_test.moc"
