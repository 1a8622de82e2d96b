// Codes and signatures stay secret. The program's argument memory (the process list) and its
// environment lose the codes as soon as they are read; a whole signed review with the call
// trace on leaves no access code, verify code or electronic signature in standard error,
// the trace, a message shown or a window; the devserver keeps only salted hashes in its
// database and none of the secrets in its log.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <iostream>
#include <set>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_signon.h"
#include "app/QeldWiring.h"
#include "broker/Hash.h"
#include "broker/Trpcb.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "tests/devserver/RawClient.h"
#include "tests/reliability/FaultSupport.h"
#include "tests/review/ReviewTestSupport.h"

using namespace qeld;
using kmqtest::DbRows;
using kmqtest::DevServer;

namespace {

const char kAccess[] = "DEMO1234";
const char kVerify[] = "DEMO1234!";
const char kSignature[] = "DEMOSIG1";
const char kWrongSignature[] = "WRONGSIG9";
// A verify code changed during the test, and the expired one it replaces.
const char kExpiredAccess[] = "EXPIRED1";
const char kExpiredVerify[] = "EXPIRED1!";
const char kNewVerify[] = "Fresh#Code9";

const std::vector<std::string>& Secrets() {
    static const std::vector<std::string> s = {
        kAccess, kVerify, kSignature, kWrongSignature, kExpiredAccess, kExpiredVerify, kNewVerify};
    return s;
}

// The secrets found in a text, for a readable failure.
QStringList Found(const std::string& text) {
    QStringList out;
    for (const std::string& s : Secrets())
        if (text.find(s) != std::string::npos) out << QString::fromStdString(s);
    return out;
}

std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Standard error of this process into a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(std::string path) : m_path(std::move(path)) {
        std::cerr.flush();
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { stop(); }
    std::string stop() {
        if (m_saved >= 0) {
            std::cerr.flush();
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        return ReadFile(QString::fromStdString(m_path));
    }

private:
    std::string m_path;
    int m_saved = -1;
};

// Every text a window of the application shows or holds.
std::string WindowTexts() {
    std::string all;
    for (QWidget* w : QApplication::allWidgets()) {
        QString t;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            t = e->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            t = l->text();
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            t = p->toPlainText();
        else if (auto* x = qobject_cast<QTextEdit*>(w))
            t = x->toPlainText();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) t += c->itemText(i) + "\n";
        all += t.toStdString() + "\n";
    }
    return all;
}

}  // namespace

class SecretsKept : public QObject {
    Q_OBJECT

private slots:
    // The real program, started as a site would start it: the process list and the
    // environment no longer hold the codes once it has signed on.
    void codesLeaveTheProcessList_data() {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("/av= on the command line") << false;
        QTest::newRow("KMQ_AV in the environment") << true;
    }
    void codesLeaveTheProcessList() {
        QFETCH(bool, fromEnvironment);
        DevServer server;
        const std::string codes = std::string(kAccess) + ";" + kVerify;
        QStringList args = {"/server=127.0.0.1", "/port=" + QString::number(server.port())};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (fromEnvironment)
            env.insert("KMQ_AV", QString::fromStdString(codes));
        else
            args << QString::fromStdString("/av=" + codes);
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(KMQ_PATIENT_REVIEW, args);
        QVERIFY(client.waitForStarted());
        QVERIFY2(kmqtest::WaitForLog(server, "user 101 signed on"), server.stderrText().c_str());
        const QString proc = "/proc/" + QString::number(client.processId());
        const std::string cmdline = ReadFile(proc + "/cmdline");
        const std::string environ = ReadFile(proc + "/environ");
        QVERIFY(cmdline.find("/server=127.0.0.1") != std::string::npos);
        if (!fromEnvironment)
            QVERIFY2(cmdline.find("/av=") != std::string::npos, "the argument's name stays");
        QCOMPARE(Found(cmdline), QStringList());
        QCOMPARE(Found(environ), QStringList());
        client.terminate();
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }

    void wipeKeepsEveryOtherArgument() {
        char a0[] = "patient-review", a1[] = "/server=host", a2[] = "/AV=AB12;CD34!",
             a3[] = "-av=X;Y", a4[] = "/port=9200";
        char* argv[] = {a0, a1, a2, a3, a4, nullptr};
        WipeCodeArguments(5, argv);
        QCOMPARE(QByteArray(a1, sizeof a1), QByteArray("/server=host", sizeof a1));
        QCOMPARE(QByteArray(a2, sizeof a2), QByteArray("/AV=\0\0\0\0\0\0\0\0\0\0", sizeof a2));
        QCOMPARE(QByteArray(a3, sizeof a3), QByteArray("-av=\0\0\0", sizeof a3));
        QCOMPARE(QByteArray(a4, sizeof a4), QByteArray("/port=9200", sizeof a4));
    }

    // A whole Pre/Post review signed with the call trace on, every output captured.
    void signedReviewWithTheTraceOnShowsNoSecret() {
        // This program's name is the client version the server checks.
        DevServer server({"--allow-version", ClientVersionText()});
        reviewtest::CreateWindows();
        TQELD_frmPrePost* pp = QELD_frmPrePost;
        kmq::TRPCBroker broker;
        SetProcessObjects(&broker);
        delete CurrentPatient;
        CurrentPatient = new TQELD_Patient(&broker);

        StderrCapture capture(kmqtest::UniqueTempPath("stderr", "txt"));
        // Qt's own messages too (the test library would take them otherwise).
        static std::string qtMessages;
        qtMessages.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
                qtMessages += m.toStdString() + "\n";
            });
        reviewtest::Dialogs dialogs;
        const std::vector<std::string> args = {
            "/server=127.0.0.1", "/port=" + std::to_string(server.port()),
            std::string("/av=") + kAccess + ";" + kVerify, "/debug"};
        const bool signedOn = ConnectAndSignOn(*CurrentUser, kAppContext, args);
        const bool traced = DebugFlag;
        // The patient: looked up by the last four digits, confirmed, loaded.
        const std::vector<std::string> found = GetPatientsByLast5("1234");
        std::vector<std::string> confirmation;
        GetPatientConfirmation(broker, "1", confirmation);
        CurrentPatient->DFN = "1";
        const bool loaded = LoadPatientCore(broker, *CurrentPatient);
        // The review, answered and signed: first with a wrong signature, then the right one.
        pp->OpenNewReview();
        for (int page = 0; page < 4; ++page) {
            for (const std::string& name : PrePostPageBoxes(page))
                reviewtest::Choose(pp->findChild<QComboBox*>(ToQ(name)), 1);
            QTest::mouseClick(pp->btnNextMain, Qt::LeftButton);
        }
        QTest::mouseClick(pp->btnNextMain, Qt::LeftButton);
        const int signaturePage = pp->pageControlMain->currentIndex();
        for (const char* signature : {kWrongSignature, kSignature}) {
            pp->edtEnterES->clear();
            QTest::keyClicks(pp->edtEnterES, signature);
            QTest::keyClick(pp->edtEnterES, Qt::Key_Return);
        }
        const std::string windows = WindowTexts();
        const std::string results = [&] {
            std::string r = broker.LastError + "\n";
            for (const std::string& l : broker.Results) r += l + "\n";
            for (const std::string& l : ReplyList) r += l + "\n";
            return r;
        }();
        DebugFlag = false;
        broker.SetConnected(false);
        const std::string err = capture.stop();
        qInstallMessageHandler(previous);
        SetProcessBroker(nullptr);

        // It all happened, traced.
        QVERIFY(signedOn);
        QVERIFY(traced);
        QVERIFY(!found.empty());
        QVERIFY(!confirmation.empty());
        QVERIFY(loaded);
        QCOMPARE(signaturePage, 5);
        QCOMPARE(dialogs.texts(),
                 (QStringList{"The Electronic Signature is incorrect",
                              "The Patient Review has been updated to complete."}));
        QVERIFY(dialogs.problems().isEmpty());
        QVERIFY(!pp->isVisible());
        QCOMPARE(DbRows(server.dbPath(), "SELECT status FROM reviews WHERE dfn = 1"),
                 std::vector<kmqtest::Row>{{"C"}});
        QVERIFY2(err.find("QELD TQELDUSER") != std::string::npos, "no trace was written");
        QVERIFY2(err.find("literal\tELECSIG") != std::string::npos,
                 "the signature check was not traced");
        QVERIFY2(err.find("literal\t****") != std::string::npos, "the signature was not masked");
        QVERIFY(err.find("QELD OUTCOME SECTION TEXT") != std::string::npos);
        // None of it shows a secret.
        QCOMPARE(Found(err), QStringList());
        QCOMPARE(Found(qtMessages), QStringList());
        QCOMPARE(Found(dialogs.texts().join("\n").toStdString()), QStringList());
        QCOMPARE(Found(windows), QStringList());
        QCOMPARE(Found(results), QStringList());

        // The server side of the same run, and a verify code changed on it.
        {
            kmqtest::RawClient c(server.port());
            const auto r = c.signOn(kExpiredAccess, kExpiredVerify);
            QCOMPARE(r.size() >= 3 ? r[2] : std::string(), std::string("1"));
            const std::string change = kmq::Encrypt(kExpiredVerify) + "^" +
                                       kmq::Encrypt(kNewVerify) + "^" + kmq::Encrypt(kNewVerify);
            QCOMPARE(c.lines("ZPS CVC", {kmqtest::Lit(change)}), std::vector<std::string>{"0"});
        }
        kmqtest::RawClient again(server.port());
        QVERIFY(again.signOn(kExpiredAccess, kNewVerify).at(0) != "0");
        again.goodbye();
        QVERIFY(kmqtest::WaitForLog(server, "changed the verify code"));
        QCOMPARE(Found(server.stderrText()), QStringList());
        checkDatabase(server.dbPath());
    }

private:
    // Access codes only as keyed look-up values (the key in its own file), every other code
    // as a hash with its own salt; no secret in any table or in the files' bytes.
    void checkDatabase(const std::string& db) {
        const auto users =
            DbRows(db, "SELECT duz, access_key, verify_hash, esig_hash FROM users ORDER BY duz");
        QVERIFY(users.size() >= 6);
        std::set<std::string> salts;
        for (const auto& u : users) {
            QVERIFY2(u[1].size() == 64 &&
                         u[1].find_first_not_of("0123456789abcdef") == std::string::npos,
                     (u[0] + ": " + u[1]).c_str());
            for (size_t c = 2; c < u.size(); ++c) {
                if (u[c].empty()) continue;  // no signature
                QVERIFY2(u[c].rfind("$y$", 0) == 0, (u[0] + ": " + u[c]).c_str());
                const std::string setting = u[c].substr(0, u[c].rfind('$'));
                QVERIFY2(salts.insert(setting).second, ("salt used twice: " + setting).c_str());
            }
        }
        QCOMPARE(kmqtest::DbValue(db, "SELECT count(*) FROM users WHERE access_hash IS NOT NULL"),
                 std::string("0"));
        QCOMPARE(kmqtest::DbValue(db, "SELECT count(*) FROM meta WHERE key = 'access_setting'"),
                 std::string("0"));
        std::string everything;
        for (const auto& t : DbRows(db, "SELECT name FROM sqlite_master WHERE type = 'table'"))
            for (const auto& row : DbRows(db, "SELECT * FROM \"" + t[0] + "\""))
                for (const std::string& v : row) everything += v + "\n";
        QVERIFY(everything.find("DEMO,USER") != std::string::npos);
        QCOMPARE(Found(everything), QStringList());
        for (const char* suffix : {"", "-wal", ".key"})
            QCOMPARE(Found(ReadFile(QString::fromStdString(db + suffix))), QStringList());
    }
};

QTEST_MAIN(SecretsKept)
#include "secrets_test.moc"
