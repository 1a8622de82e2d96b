/*
 * Tries the authentication proxies in turn until one answers with a code of 0 or more, then signs
 * on to the Morva server with the token in that reply. SingleSignOnAttempt makes a TAPi per server
 * and passes it to TryProxy, which leaves the proxy call to a detached worker while the main
 * thread runs an event loop. The threads keep their state in ProxyTry under its mutex and wake the
 * main thread with a byte in a pipe. The reply is text in pieces parted by ^, and its first piece
 * decides what happens next.
 */
#include "signon/APi.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "broker/Kmqut1.h"
#include "broker/MFunStr.h"
#include "broker/RpcNet.h"
#include "broker/Trpcb.h"
#include "signon/Loginfrm.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/fConfirmMapping.h"
#include "signon/fESSOConf.h"
#include "signon/fRPCBTimer.h"

namespace kmq {
namespace {

constexpr const char* kAuthProxyKey = "Software\\Morva\\AuthProxy";

std::atomic<int> g_liveApis{0};
std::atomic<int> g_createdApis{0};
std::atomic<long long> g_tickMs{1000};

// Counts the proxy workers of the process. Never destroyed: a worker may end while the
// program's static objects are going away.
struct WorkerCount {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
};
WorkerCount& Workers() {
    static WorkerCount* w = new WorkerCount;
    return *w;
}

// Before the program's statics go, give workers that were told to stop a moment to end.
struct DrainAtExit {
    ~DrainAtExit() { WaitForProxyWorkers(std::chrono::milliseconds(2000)); }
} g_drainAtExit;

// Adds O_NONBLOCK to the flags already set. On the wake pipe this lets the reader drain until
// read() fails instead of hanging, and lets a writer facing a full pipe return at once.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What the three threads of one proxy try share. Every field below the mutex is read and
// written only with it held.
struct ProxyTry {
    // The reply starts out as the time-out text, so a try that ends without word from the worker
    // needs no case of its own. If pipe2 fails, nothing has been opened yet.
    explicit ProxyTry(std::shared_ptr<TAPi> a, std::string timeoutReply)
        : api(std::move(a)), reply(std::move(timeoutReply)) {
        if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        SetNonBlocking(wake[0]);
        SetNonBlocking(wake[1]);
    }
    ~ProxyTry() {
        ::close(wake[0]);
        ::close(wake[1]);
    }
    ProxyTry(const ProxyTry&) = delete;
    ProxyTry& operator=(const ProxyTry&) = delete;

    // Any thread: has the main thread look at the state again.
    void Wake() {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &c, 1);  // full pipe: already awake
    }

    const std::shared_ptr<TAPi> api;
    int wake[2] = {-1, -1};

    std::mutex m;
    std::condition_variable cv;
    std::string reply;            // the shared reply, preset to the time-out reply
    bool workerRunning = false;   // the worker thread has not finished its call
    bool windowUp = false;        // "Timer Form" is shown
    bool showRequested = false;   // waiting thread: show the window
    bool windowDone = false;      // main thread: the window has closed (or was not needed)
    bool closeRequested = false;  // worker: close the window, the reply is in
    bool waiterEnded = false;     // the waiting thread is ending
    bool givenUp = false;         // the worker's reply no longer counts
};

void StartWorker(std::shared_ptr<ProxyTry> t) {
    {
        std::lock_guard l(Workers().m);
        ++Workers().running;
    }
    std::thread([t = std::move(t)]() mutable {
        std::string r;
        try {
            // An exception leaving a thread function would end the process. Failures become a
            // reply with code -1 instead, for example "-1^no route", which ReplyCode reads as a
            // failed try.
            r = t->api->RequestToken();
        } catch (const std::exception& e) {
            r = std::string("-1^") + e.what();
        } catch (...) {
            r = "-1^Unknown failure of the authentication proxy";
        }
        bool wake = false;
        {
            // One hold of the lock covers finishing, delivering the reply and asking for the
            // close. closeRequested is needed only while the window is up, because showWindow
            // checks workerRunning itself before it opens one.
            std::lock_guard l(t->m);
            t->workerRunning = false;
            if (!t->givenUp) t->reply = r;
            if (t->windowUp) wake = t->closeRequested = true;
        }
        if (wake) t->Wake();
        // Lets go of the try before the count drops, so that a count of zero also means no worker
        // still holds a TAPi.
        t.reset();  // the TAPi goes with the last holder
        std::lock_guard l(Workers().m);
        --Workers().running;
        Workers().cv.notify_all();
    }).detach();
}

// One proxy try on the main thread: starts the waiting thread and the worker and handles
// window events until the waiting thread ends; then the shared reply.
std::string TryProxy(const std::shared_ptr<TAPi>& api, bool quiet) {
    auto t = std::make_shared<ProxyTry>(api, ProxyTimeoutReply(api->APServer()));
    // Widgets need a QApplication; with a plain QCoreApplication, or none, the try goes on without
    // a window.
    const bool windowed = !quiet && qobject_cast<QApplication*>(QCoreApplication::instance());
    t->workerRunning = true;  // before either thread exists

    std::thread waiter([t, windowed] {
        std::unique_lock l(t->m);
        // Without a window the waiting thread ends at once, so TryProxy does not wait for the
        // worker: unless the reply is already in, the preset time-out reply is what comes back.
        if (windowed) {
            t->showRequested = true;
            l.unlock();
            t->Wake();
            l.lock();
            t->cv.wait(l, [&] { return t->windowDone; });
        }
        t->waiterEnded = true;
        l.unlock();
        t->Wake();
    });
    StartWorker(t);

    if (QCoreApplication::instance()) {
        QEventLoop loop;
        TfrmTimer* window = nullptr;
        bool windowShown = false;
        auto showWindow = [&] {
            TfrmTimer f(api->APServer(), ModalOwner());
            CentreOnScreen(f);
            {
                std::lock_guard l(t->m);
                // workerRunning is tested and windowUp set under the same hold of the lock. Either
                // the worker finished first and no window opens, or it finds windowUp and asks for
                // the close. With two separate holds a reply could fall between them unnoticed.
                if (!t->workerRunning) {
                    // The reply came before the window: nothing to wait for.
                    t->windowDone = true;
                    t->cv.notify_all();
                    return;
                }
                t->windowUp = true;
            }
            window = &f;
            BringAppToFront();
            f.exec();
            window = nullptr;
            std::lock_guard l(t->m);
            t->windowUp = false;
            // Giving up counts only while the worker is still busy; a reply that arrived just
            // before the window closed is kept.
            if (f.GaveUp() && t->workerRunning) t->givenUp = true;
            t->windowDone = true;
            t->cv.notify_all();
        };
        QSocketNotifier notifier(t->wake[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
            char buf[64];
            // Emptied before the state is read: a Wake() that comes after the draining makes the
            // notifier fire again, so no change is missed. Several wake-ups may collapse into one,
            // which is why the bytes carry no meaning.
            while (::read(t->wake[0], buf, sizeof buf) > 0) {
            }
            bool close = false, show = false, ended = false;
            {
                std::lock_guard l(t->m);
                // closeRequested is consumed here, while showRequested stays set for the rest of
                // the try; windowShown keeps a later wake-up from opening a second window.
                close = std::exchange(t->closeRequested, false);
                show = t->showRequested && !windowShown;
                ended = t->waiterEnded;
            }
            if (close && window) window->WorkerFinished();
            if (show) {
                // From a timer, so that the window's modal loop does not run inside this
                // notifier's activation.
                windowShown = true;
                QTimer::singleShot(0, &loop, showWindow);
            }
            if (ended) loop.quit();
        });
        loop.exec();
        // An application that quits ends every loop; the waiting thread must still end.
        std::lock_guard l(t->m);
        t->windowDone = true;
        t->cv.notify_all();
    }
    waiter.join();

    std::string reply;
    bool stillRunning = false;
    {
        std::lock_guard l(t->m);
        // Ending the try and copying the reply happen under one lock, so a worker finishing now
        // can no longer change what is returned.
        t->givenUp = true;
        reply = t->reply;
        stillRunning = t->workerRunning;
    }
    if (stillRunning) api->Abandon();
    return reply;
}

// Piece 1 of a proxy reply as a number; a reply that is no number counts as a failure.
int ReplyCode(const std::string& reply) {
    // For example "0^x^T^A" gives 0 and "-1^text" gives -1, while "" and "1a" both become -1. The
    // bounds keep the conversion to int from overflowing where long is wider.
    const std::string code = Piece(reply, "^", 1);
    char* end = nullptr;
    const long v = std::strtol(code.c_str(), &end, 10);
    if (code.empty() || *end != '\0' || v < -1000000 || v > 1000000) return -1;
    return int(v);
}

class SingleSignOnQt : public SingleSignOn {
public:
    bool Attempt(TRPCBroker& broker, const std::vector<std::string>& proxyServers,
                 std::vector<std::string>& errors) override {
        return SingleSignOnAttempt(broker, proxyServers, errors);
    }

    void ShowFailures(TRPCBroker& broker, const std::string& text) override {
        if (broker.ShowErrorMsgs != semQuiet) ShowPlainMessage(text);
    }

    bool ConfirmLogin(TRPCBroker& broker) override {
        std::string nt = WorkstationUserName();
        if (nt.empty()) nt = "No Username found";
        TfrmESSOConf f(broker.User().Name, nt, ModalOwner());
        CentreOnScreen(f);
        BringAppToFront();
        return f.exec() == QDialog::Accepted;
    }
};

}  // namespace

// ---- TAPi ----

TAPi::TAPi() {
    if (::pipe2(m_cancel, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    SetNonBlocking(m_cancel[1]);
    ++g_liveApis;
    ++g_createdApis;
}

TAPi::~TAPi() {
    // The proxy object was given the pipe's read end as cancelFd, so it has to go before the
    // descriptors are closed.
    m_interface.reset();
    ::close(m_cancel[0]);
    ::close(m_cancel[1]);
    --g_liveApis;
}

int TAPi::LiveCount() { return g_liveApis.load(); }
int TAPi::CreatedCount() { return g_createdApis.load(); }

void TAPi::SetAPServer(const std::string& name) {
    SetConnected(false);
    m_apServer = name;
}

void TAPi::SetConnected(bool value) {
    if (!value) {
        m_interface.reset();
        m_connected = false;
        return;
    }
    if (m_connected) return;
    if (m_apServer.empty())
        throw EAuthProxyException("TAPI.SetConnected - internal error - APServer is blank");
    GetInterface();
}

AuthProxy& TAPi::GetInterface() {
    // Created on first use and kept until SetConnected(false). Later changes to Config therefore
    // have no effect until the next connection, and a failed creation leaves m_connected as false,
    // so the next call tries again.
    if (!m_connected || !m_interface) {
        if (m_apServer.empty())
            throw EAuthProxyException("TAPI.SetConnected - internal error - APServer is blank");
        AuthProxyConfig config = Config;
        config.cancelFd = m_cancel[0];
        try {
            m_interface = CreateAuthProxy(m_apServer, config);
        } catch (const std::exception&) {
            throw EAuthProxyException("Could not launch or connect to AuthProxy on Server " +
                                      m_apServer);
        }
        m_connected = true;
    }
    return *m_interface;
}

std::string TAPi::RequestToken() {
    try {
        // With MorvaServer "host" and Port 9200 the proxy is sent "host,9200". Connecting happens
        // here too, on the worker's thread, because SingleSignOnAttempt sets the server name
        // without connecting.
        return GetInterface().RequestToken(MorvaServer + "," + std::to_string(Port));
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

void TAPi::Abandon() {
    const char c = 1;
    // Nothing in this class reads the byte back, so the read end stays readable and a call started
    // later finds the cancellation as well.
    [[maybe_unused]] const ssize_t n = ::write(m_cancel[1], &c, 1);
}

// ---- the attempt ----

std::string ProxyTimeoutReply(const std::string& proxyServer) {
    return "-1^Unable to get response from AuthenicationProxy Server " + proxyServer +
           " before timeout.";
}

std::string EssoFailureText(const std::vector<std::string>& errors) {
    std::string text = "Unable to Login via ESSO  ";
    for (const std::string& e : errors) text += e + "    ";
    return text;
}

AuthProxyConfig ReadAuthProxyConfig() {
    AuthProxyConfig c;
    const std::string socket = ReadRegString(RegRoot::LocalMachine, kAuthProxyKey, "LocalSocket");
    if (!socket.empty()) c.localSocket = socket;
    const auto port = StrictInt(ReadRegString(RegRoot::LocalMachine, kAuthProxyKey, "Port"));
    if (port && *port >= 1 && *port <= 65535) c.defaultPort = *port;
    return c;
}

// Returns true or throws; it has no false result. Acceptance shows as a non-empty third line of
// the first reply. Only a failure of the first call is reworded with server and port; one in the
// second call passes through as it is.
bool SignOnWithToken(TRPCBroker& b, const std::string& token) {
    std::vector<std::string> r;
    try {
        r = CallSignOnProc(b, "ZPES SIGNON SETUP", {token});
    } catch (const std::exception& e) {
        throw EAuthProxyException("Error authenticating with token to Morva server " + b.Server() +
                                  " at port " + std::to_string(b.ListenerPort) + " - " + e.what());
    }
    if (ReplyLine(r, 3).empty())
        throw EAuthProxyException("Signon Setup via Proxy failed - token not accepted");
    r = CallSignOnProc(b, "ZPES GET SIGNON DETAILS");
    const std::string line1 = ReplyLine(r, 1);
    if (!line1.empty() && line1 != "0") return true;
    throw EAuthProxyException("Signon Setup via Proxy to system " + b.Server() + " failed - " +
                              ReplyLine(r, 4) + " - Error establishing environment");
}

bool SingleSignOnAttempt(TRPCBroker& b, const std::vector<std::string>& proxyServers,
                         std::vector<std::string>& errors) {
    const bool quiet = b.ShowErrorMsgs == semQuiet;
    try {
        std::string reply;
        bool answered = false;
        const AuthProxyConfig config = ReadAuthProxyConfig();
        for (const std::string& server : proxyServers) {
            // A failure in setting up or running one try costs that server alone. The outer try
            // takes the rest, such as a refused token, and ends the attempt.
            try {
                auto api = std::make_shared<TAPi>();
                api->SetAPServer(server);
                api->MorvaServer = ResolveAddress(b.Server());
                api->Port = b.ListenerPort;
                api->Config = config;
                reply = TryProxy(api, quiet);
            } catch (const std::exception& e) {
                errors.push_back(e.what());
                continue;
            }
            if (ReplyCode(reply) >= 0) {
                errors.clear();
                answered = true;
                break;
            }
            errors.push_back(reply);
        }
        if (!answered) return false;

        const int code = ReplyCode(reply);
        const std::string token = Piece(reply, "^", 3);
        const std::string account = Piece(reply, "^", 4);
        if (code == 0) return SignOnWithToken(b, token);
        // Code 1 signs nobody on: once the user agrees, the token is stored for TfrmSignon to send
        // after an ordinary sign-on, and the attempt still returns false. Code 1 in quiet mode and
        // codes above 1 also return false, without a message.
        if (code == 1 && !quiet) {
            TfrmConfirmMapping f(account, ModalOwner());
            CentreOnScreen(f);
            BringAppToFront();
            if (f.exec() == QDialog::Accepted) SignOnGlobals().MappingToken = token;
        }
        return false;
    } catch (const std::exception& e) {
        if (!quiet)
            ShowPlainMessage(std::string("Error Encountered during ESSO Signon: ") + e.what());
        return false;
    }
}

// ---- process-wide ----

void InstallSingleSignOn() {
    // Static, because SetSingleSignOn is given its address and the object has to outlive this
    // call.
    static SingleSignOnQt sso;
    SetSingleSignOn(&sso);
}

int RunningProxyWorkers() {
    std::lock_guard l(Workers().m);
    return Workers().running;
}

bool WaitForProxyWorkers(std::chrono::milliseconds bound) {
    std::unique_lock l(Workers().m);
    return Workers().cv.wait_for(l, bound, [] { return Workers().running == 0; });
}

void SetProxyWaitTickForTesting(std::chrono::milliseconds tick) {
    g_tickMs = tick.count() > 0 ? tick.count() : 1000;
}

std::chrono::milliseconds ProxyWaitTick() { return std::chrono::milliseconds(g_tickMs.load()); }

}  // namespace kmq
