// Single sign-on end to end: the broker's dialog path against the devserver and its
// authentication proxy over real sockets (a Unix socket for the local proxy, loopback TCP
// for the others), with a proxy of the test's own that takes the request and does not
// answer. The waiting window ticks fast here through the test seam.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "broker/BrokerUi.h"
#include "broker/Kmqut1.h"
#include "broker/Trpcb.h"
#include "signon/APi.h"
#include "signon/Loginfrm.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/fConfirmMapping.h"
#include "signon/fESSOConf.h"
#include "signon/fRPCBTimer.h"
#include "signon/frmSignonMessage.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Ports.h"
#include "tests/support/SignOnRunner.h"

using namespace kmq;
using kmqtest::DevServer;
using kmqtest::SignOnRunner;
using kmqtest::Type;

namespace {

const QString kMapped =
    "Your NT account has been mapped to your Morva account - you will not be prompted for "
    "Morva signon information for this system in the future";

// A proxy that takes one request and answers only when told to (or never).
class SilentProxy {
public:
    SilentProxy() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SilentProxy() {
        answer("");
        {
            std::lock_guard l(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    std::string name() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string request() {
        std::lock_guard l(m_mutex);
        return m_request;
    }
    // Sends this reply (nothing when empty) and closes the connection.
    void answer(const std::string& reply) {
        {
            std::lock_guard l(m_mutex);
            m_reply = reply;
            m_answer = true;
        }
        m_cv.notify_all();
    }
    bool closedByCaller() {
        std::lock_guard l(m_mutex);
        return m_callerGone;
    }

private:
    void run() {
        int fd = -1;
        while (fd < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) fd = ::accept(m_listen, nullptr, nullptr);
            std::lock_guard l(m_mutex);
            if (m_stop) break;
        }
        if (fd < 0) return;
        std::string got;
        char buf[256];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    std::lock_guard l(m_mutex);
                    m_callerGone = true;
                } else {
                    got.append(buf, size_t(n));
                    std::lock_guard l(m_mutex);
                    m_request = got.substr(0, got.find('\n'));
                }
            }
            std::lock_guard l(m_mutex);
            if (m_answer || m_stop || m_callerGone) break;
        }
        std::unique_lock l(m_mutex);
        m_cv.wait(l, [this] { return m_answer || m_stop; });
        const std::string reply = m_reply;
        l.unlock();
        if (!reply.empty()) ::send(fd, (reply + "\n").data(), reply.size() + 1, MSG_NOSIGNAL);
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_request, m_reply;
    bool m_answer = false, m_stop = false, m_callerGone = false;
};

// Answers the modal windows of a sign-on the way the test says, through the modal driver's
// standing answers: each window once each time it shows. Every message is kept (messages())
// and closed; a window that no answer expects is one of problems() (and closed).
class Watcher : public kmqtest::ModalDriver {
public:
    std::function<void(TfrmSignon*)> onSignon;  // default: Cancel
    bool essoYes = true;
    bool mappingYes = true;
    bool cancelTimer = false;

    QStringList order;  // object names of the windows in order, but messages and waiting windows
    QStringList timerServers;  // "AP Server ..." of each waiting window
    int lastTimerSeconds = -1;
    bool lastTimerGaveUp = false;
    QString essoMorva, essoNt, mappingNt, messageWindowFirstLine;

    Watcher() {
        On<TfrmTimer>([this](TfrmTimer* t) {
            timerServers << t->lblAPServer->text();
            connect(t, &QDialog::finished, this, [this, t] {
                lastTimerSeconds = t->Seconds();
                lastTimerGaveUp = t->GaveUp();
            });
            if (cancelTimer) t->btnCancel->click();
        });
        On<TfrmESSOConf>([this](TfrmESSOConf* e) {
            order << e->objectName();
            essoMorva = e->lblMorvaName->text();
            essoNt = e->lblNTName->text();
            (essoYes ? e->btnYes : e->btnCancel)->click();
        });
        On<TfrmConfirmMapping>([this](TfrmConfirmMapping* m) {
            order << m->objectName();
            mappingNt = m->lblNTName->text();
            (mappingYes ? m->btnYes : m->btnNo)->click();
        });
        On<TfrmSignon>([this](TfrmSignon* d) {
            order << d->objectName();
            if (onSignon)
                onSignon(d);
            else
                d->btnCancel->click();
        });
        On<TfrmSignonMsg>([this](TfrmSignonMsg* g) {
            order << g->objectName();
            messageWindowFirstLine = g->mmoMsg->Text().section('\n', 0, 0);
            g->BitBtn1->click();
        });
        always("a message", &ModalDriver::IsMessage, &ModalDriver::Dismiss);
    }

private:
    template <class W, class F>
    void On(F act) {
        always(
            W::staticMetaObject.className(), [](QWidget* w) { return qobject_cast<W*>(w); },
            [act](QWidget* w) { act(static_cast<W*>(w)); });
    }
};

std::function<void(TfrmSignon*)> SignOnWithDemoCodes() {
    return [](TfrmSignon* d) {
        Type(d, "accessCode", "DEMO1234");
        Type(d, "verifyCode", "DEMO1234!");
        d->btnOk->click();
    };
}

// A folder for proxy sockets that only this user may write.
std::string PrivateFolder() {
    const std::string dir = kmqtest::UniqueTempPath("proxy");
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void UseLocalProxy(const std::string& socketPath) {
    WriteRegString(RegRoot::LocalMachine, "Software\\Morva\\AuthProxy", "LocalSocket", socketPath);
}

int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

int ProxyTcpPort(const DevServer& s) {
    std::smatch m;
    const std::string err = s.stderrText();
    static const std::regex re("authentication proxy listening on 127\\.0\\.0\\.1:(\\d+)");
    return std::regex_search(err, m, re) ? std::stoi(m[1]) : 0;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class SsoE2eTest : public QObject {
    Q_OBJECT

    std::string m_me;
    std::string m_host;

private slots:
    void initTestCase() {
        InstallBrokerUi();
        InstallSignOnWindows();
        InstallSingleSignOn();
        SetProxyWaitTickForTesting(std::chrono::milliseconds(20));
        m_me = WorkstationUserName();
        m_host = ComputerName();
        QVERIFY(!m_me.empty());
        QVERIFY(!m_host.empty());
        if (NamedLikeThisComputer("127.0.0.1:1", m_host))
            QSKIP("this computer's name makes a loopback address look local");
    }

    void init() {
        SignOnGlobals().MappingToken.clear();
        DeleteRegValue(RegRoot::LocalMachine, "Software\\Morva\\AuthProxy", "LocalSocket");
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
        QCOMPARE(BrokerConnectionCount(), 0);
        SignOnGlobals().SignOnBroker = nullptr;
        // Every proxy worker ends, and its TAPi with it, even one that was given up on.
        QVERIFY(WaitForProxyWorkers(std::chrono::seconds(30)));
        QTRY_COMPARE(TAPi::LiveCount(), 0);
    }

    // Line 6 "-1" without a proxy line: no proxy is asked, nothing is shown, and the
    // user signs on with codes.
    void noProxyLineGoesToTheDialog() {
        DevServer server({"--sso"});
        const int created = TAPi::CreatedCount();
        Watcher w;
        w.onSignon = SignOnWithDemoCodes();
        SignOnRunner run(server.port());
        TRPCBroker& b = run.broker();
        const std::string outcome = run.Through(w);
        QCOMPARE(Q(outcome), QString());
        QCOMPARE(w.order, (QStringList{"frmSignon", "frmSignonMsg"}));
        QVERIFY(w.messages().isEmpty());
        QVERIFY(w.timerServers.isEmpty());
        QCOMPARE(TAPi::CreatedCount(), created);
        b.SetConnected(false);
    }

    // The first proxy takes the request and never answers; the waiting window counts and
    // gives up, and the second proxy (the local one) signs the user on. The first's
    // time-out is not shown; the given-up worker ends on its own.
    void firstProxyTimesOutSecondSignsOn_data() {
        QTest::addColumn<bool>("local");
        QTest::newRow("second: the local proxy (Unix socket)") << true;
        QTest::newRow("second: a proxy over TCP") << false;
    }
    void firstProxyTimesOutSecondSignsOn() {
        QFETCH(bool, local);
        SilentProxy silent;
        const std::string socket = PrivateFolder() + "/authproxy.sock";
        std::vector<std::string> args = {"--sso-proxy", silent.name(), "--sso-link", m_me + "=101"};
        if (local) {
            args.insert(args.end(), {"--proxy-socket", socket});
        } else {
            args.insert(args.end(), {"--proxy-port", "0"});
        }
        DevServer server(args);
        if (local) UseLocalProxy(socket);
        if (!local) QVERIFY(ProxyTcpPort(server) > 0);
        Watcher w;
        SignOnRunner run(server.port());
        TRPCBroker& b = run.broker();
        const std::string outcome = run.Through(w);
        QCOMPARE(Q(outcome), QString());
        QVERIFY(b.Connected());
        QCOMPARE(Q(b.User().Name), QString("DEMO,USER"));
        QVERIFY2(w.problems().isEmpty(), qPrintable(w.report()));
        QVERIFY2(w.messages().isEmpty(), qPrintable(w.messages().join("; ")));
        QCOMPARE(w.order, (QStringList{"frmESSOConf", "frmSignonMsg"}));
        QCOMPARE(w.timerServers.value(0), Q("AP Server " + silent.name()));
        QCOMPARE(w.essoMorva, QString("DEMO,USER"));
        QCOMPARE(w.essoNt, Q(m_me));
        QCOMPARE(w.messageWindowFirstLine, QString("MORVA DEMONSTRATION SERVER"));
        // The proxy got "address,port" of the Morva server.
        QCOMPARE(Q(silent.request()), Q("127.0.0.1," + std::to_string(server.port())));
        // The given-up worker is told to stop and closes its connection.
        QTRY_VERIFY(silent.closedByCaller());
        b.SetConnected(false);
        QCOMPARE(Count(server.stderrText(), "signed on by single sign-on"), 1);
    }

    // Nothing blocks the window while a proxy hangs: the waiting window counts on to its
    // limit, and a reply sent after the wait was given up changes nothing.
    void hungProxyIsGivenUpAtTheLimit() {
        SilentProxy silent;
        DevServer server({"--sso-proxy", silent.name()});
        Watcher w;
        SignOnRunner run(server.port());
        const std::string outcome = run.Through(w);
        QVERIFY(Q(outcome).contains("User Cancelled Login Process"));
        QVERIFY(w.lastTimerGaveUp);
        QVERIFY2(w.lastTimerSeconds >= TfrmTimer::kLimitSeconds - 1,
                 qPrintable(QString::number(w.lastTimerSeconds)));
        QCOMPARE(w.messages(), (QStringList{Q("Unable to Login via ESSO  " +
                                              ProxyTimeoutReply(silent.name()) + "    ")}));
        QCOMPARE(w.order, (QStringList{"frmSignon"}));
        // Too late: a mapping reply now changes nothing.
        silent.answer("1^^LATETOKEN^someone");
        QVERIFY(WaitForProxyWorkers(std::chrono::seconds(30)));
        QVERIFY(SignOnGlobals().MappingToken.empty());
    }

    // Code 1: "Confirm Mapping". "&YES" keeps the token, the code sign-on sends it once
    // with ZPES TOKEN and reports the link, and the next sign-on needs no codes. "&NO"
    // sends nothing.
    void unlinkedAccount_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("&YES") << true;
        QTest::newRow("&NO") << false;
    }
    void unlinkedAccount() {
        QFETCH(bool, yes);
        const std::string socket = PrivateFolder() + "/authproxy.sock";
        DevServer server({"--proxy-socket", socket});
        UseLocalProxy(socket);
        Watcher w;
        w.mappingYes = yes;
        w.onSignon = SignOnWithDemoCodes();
        SignOnRunner run(server.port());
        TRPCBroker& b = run.broker();
        const std::string outcome = run.Through(w);
        QCOMPARE(Q(outcome), QString());
        QVERIFY2(w.problems().isEmpty(), qPrintable(w.report()));
        QCOMPARE(w.mappingNt, Q(m_me));
        QCOMPARE(w.order, (QStringList{"frmConfirmMapping", "frmSignon", "frmSignonMsg"}));
        QCOMPARE(w.messages(), yes ? QStringList{kMapped} : QStringList{});
        QVERIFY(SignOnGlobals().MappingToken.empty());
        b.SetConnected(false);
        const std::string mapped = "workstation account " + m_me + " mapped to user 101";
        QCOMPARE(Count(server.stderrText(), mapped), yes ? 1 : 0);

        // The next sign-on: linked now, so no codes; else "Confirm Mapping" again.
        Watcher next;
        next.mappingYes = false;
        SignOnRunner run2(server.port());
        TRPCBroker& b2 = run2.broker();
        const std::string outcome2 = run2.Through(next);
        if (yes) {
            QCOMPARE(Q(outcome2), QString());
            QCOMPARE(next.order, (QStringList{"frmESSOConf", "frmSignonMsg"}));
            QCOMPARE(Q(b2.User().Name), QString("DEMO,USER"));
        } else {
            QVERIFY(Q(outcome2).contains("User Cancelled Login Process"));
            QCOMPARE(next.order, (QStringList{"frmConfirmMapping", "frmSignon"}));
        }
        b2.SetConnected(false);
        QCOMPARE(Count(server.stderrText(), mapped), yes ? 1 : 0);
    }

    // "&Cancel" in "ESSO Login Confirmation" leaves the user at the sign-on dialog.
    void cancelledConfirmationShowsTheDialog() {
        const std::string socket = PrivateFolder() + "/authproxy.sock";
        DevServer server({"--proxy-socket", socket, "--sso-link", m_me + "=101"});
        UseLocalProxy(socket);
        Watcher w;
        w.essoYes = false;
        SignOnRunner run(server.port());
        const std::string outcome = run.Through(w);
        QVERIFY(Q(outcome).contains("User Cancelled Login Process"));
        QCOMPARE(w.order, (QStringList{"frmESSOConf", "frmSignon"}));
        QVERIFY(w.messages().isEmpty());
    }

    // semQuiet: no waiting window, no mapping confirmation, no error box; the sign-on
    // dialog comes at once.
    void quietShowsNothing() {
        SilentProxy silent;
        const std::string socket = PrivateFolder() + "/authproxy.sock";
        DevServer server({"--proxy-socket", socket, "--sso-proxy", silent.name()});
        UseLocalProxy(socket);
        Watcher w;
        SignOnRunner run(server.port());
        TRPCBroker& b = run.broker();
        b.ShowErrorMsgs = semQuiet;
        const std::string outcome = run.Through(w);
        QVERIFY(Q(outcome).contains("User Cancelled Login Process"));
        QCOMPARE(w.order, (QStringList{"frmSignon"}));
        QVERIFY(w.timerServers.isEmpty());
        QVERIFY(w.messages().isEmpty());
        QVERIFY(SignOnGlobals().MappingToken.empty());
    }

    // Every failure shows its text and leaves the user at the sign-on dialog.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("token of another server's proxy") << "foreign";
        QTest::newRow("token expired") << "expired";
        QTest::newRow("environment failed") << "environment";
        QTest::newRow("token call raised") << "raised";
        QTest::newRow("proxy cannot be reached") << "unreachable";
        QTest::newRow("local socket others could have placed") << "unsafe-folder";
        QTest::newRow("wait cancelled") << "cancelled";
    }
    void failures() {
        QFETCH(QString, kind);
        const std::string safeSocket = PrivateFolder() + "/authproxy.sock";
        const std::string link = m_me + "=101";
        std::unique_ptr<DevServer> other;
        std::unique_ptr<SilentProxy> silent;
        std::vector<std::string> args;
        std::string socket = safeSocket;
        bool prefixOnly = false;
        auto expectedFor = [&](int port) -> std::string {
            const std::string at = "Morva server 127.0.0.1 at port " + std::to_string(port);
            if (kind == "foreign" || kind == "expired")
                return "Error Encountered during ESSO Signon: Signon Setup via Proxy failed - "
                       "token not accepted";
            if (kind == "environment")
                return "Error Encountered during ESSO Signon: Signon Setup via Proxy to system "
                       "127.0.0.1 failed - Your access has been disabled. Contact your system "
                       "manager. - Error establishing environment";
            if (kind == "raised")
                return "Error Encountered during ESSO Signon: Error authenticating with token "
                       "to " +
                       at + " - ";
            if (kind == "cancelled")
                return "Unable to Login via ESSO  " + ProxyTimeoutReply(silent->name()) + "    ";
            const std::string proxy = kind == "unreachable" ? args[1] : m_host;
            return "Unable to Login via ESSO  -1^Could not launch or connect to AuthProxy on "
                   "Server " +
                   proxy + "    ";
        };
        if (kind == "foreign") {
            // The proxy of another server issues the token; this server never saw it.
            other = std::make_unique<DevServer>(
                std::vector<std::string>{"--proxy-socket", safeSocket, "--sso-link", link});
            args = {"--sso-proxy", m_host};
        } else if (kind == "expired") {
            args = {"--proxy-socket", safeSocket, "--sso-link", link, "--sso-token-ttl", "0"};
        } else if (kind == "environment") {
            args = {"--proxy-socket", safeSocket, "--sso-link", m_me + "=105"};  // disabled
        } else if (kind == "raised") {
            args = {"--proxy-socket", safeSocket,
                    "--sso-link",     link,
                    "--fault",        "error-segment:ZPES SIGNON SETUP"};
            prefixOnly = true;
        } else if (kind == "unreachable") {
            args = {"--sso-proxy", "127.0.0.1:" + std::to_string(kmqtest::UnusedPort())};
        } else if (kind == "unsafe-folder") {
            const std::string open = kmqtest::UniqueTempPath("open");
            ::mkdir(open.c_str(), 0700);
            ::chmod(open.c_str(), 0777);
            socket = open + "/authproxy.sock";
            args = {"--proxy-socket", socket, "--sso-link", link};
        } else if (kind == "cancelled") {
            silent = std::make_unique<SilentProxy>();
            args = {"--sso-proxy", silent->name()};
        }
        DevServer server(args);
        UseLocalProxy(socket);
        Watcher w;
        w.cancelTimer = kind == "cancelled";
        SignOnRunner run(server.port());
        TRPCBroker& b = run.broker();
        const std::string outcome = run.Through(w);
        QVERIFY(Q(outcome).contains("User Cancelled Login Process"));
        QVERIFY2(w.problems().isEmpty(), qPrintable(w.report()));
        QCOMPARE(w.order.value(w.order.size() - 1), QString("frmSignon"));
        QCOMPARE(w.messages().size(), 1);
        const QString expected = Q(expectedFor(server.port()));
        if (prefixOnly) {
            QVERIFY2(w.messages()[0].startsWith(expected), qPrintable(w.messages()[0]));
            QVERIFY2(w.messages()[0].contains("Injected fault"), qPrintable(w.messages()[0]));
        } else {
            QCOMPARE(w.messages()[0], expected);
        }
        if (kind == "cancelled") QVERIFY(w.lastTimerGaveUp);
        QVERIFY(!b.Connected());
    }
};

QTEST_MAIN(SsoE2eTest)
#include "sso_e2e_test.moc"
