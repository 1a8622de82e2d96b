#include "broker/Trpcb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <map>

#include "broker/Hash.h"
#include "broker/Kmqut1.h"
#include "broker/WSockc.h"
#include "broker/WireCodec.h"
#include "signon/RpcSLogin.h"

namespace kmq {
namespace {

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::toupper(x) < std::toupper(y); });
    }
};

using ConnectionList = std::multimap<std::string, TRPCBroker*, CaseLess>;
std::unique_ptr<ConnectionList> g_connections;  // exists while it has entries

// The cipher rows are a shared secret with the server; a site may replace the built-in ones
// with the file named by "CipherFile". Read once per process, before the first connect.
void EnsureCipherRows() {
    static bool loaded = false;
    static std::string failure;
    static int failureCode = 0;
    if (!loaded) {
        loaded = true;
        const std::string path = ReadRegString(RegRoot::LocalMachine, kBrokerKey, "CipherFile");
        if (!path.empty()) {
            std::string why;
            if (auto rows = LoadCipherFile(path, &why)) {
                SetCipherRows(*rows);
            } else {
                failure = "CipherFile " + path + ": " + why;
                failureCode = why.rfind("cannot read", 0) == 0 ? 20102 : 10022;
            }
        }
    }
    if (!failure.empty()) RaiseBrokerError(failure, failureCode);
}

}  // namespace

int BrokerConnectionCount() { return g_connections ? int(g_connections->size()) : 0; }

TRPCBroker::TRPCBroker(QObject* owner) : QObject(owner) {
    m_clearParameters =
        ReadRegStringDefault(RegRoot::LocalMachine, kBrokerKey, "ClearParameters", "1") == "1";
    m_clearResults =
        ReadRegStringDefault(RegRoot::LocalMachine, kBrokerKey, "ClearResults", "1") == "1";
    DebugMode = false;
    m_server = ReadRegStringDefault(RegRoot::LocalMachine, kBrokerKey, "Server", kDefaultServer)
                   .substr(0, 255);
    KeepAliveTimer = new QTimer(this);
    ListenerPort = std::atoi(
        ReadRegStringDefault(RegRoot::LocalMachine, kBrokerKey, "ListenerPort", "9200").c_str());
    m_callTimeLimit = 30;
    KeepAliveTimer->stop();
    KeepAliveTimer->setInterval(81000);
    connect(KeepAliveTimer, &QTimer::timeout, this, &TRPCBroker::KeepAliveDue);
    m_logIn = std::make_unique<TMorvaLogin>();
    m_tesselLogIn = true;
    m_user = std::make_unique<TMorvaUser>();
    ShowErrorMsgs = semRaise;
    Param.OwnerName = [this] { return objectName().toStdString(); };
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

TRPCBroker::~TRPCBroker() {
    try {
        SetConnected(false);
    } catch (...) {
        // A destructor reports nothing; the connection is gone either way.
    }
    m_logIn->ForgetCodes();
}

void TRPCBroker::SetClearParameters(bool value) {
    if (value) Param.ClearAll();
    m_clearParameters = value;
}

void TRPCBroker::SetClearResults(bool value) {
    if (value) Results.clear();
    m_clearResults = value;
}

void TRPCBroker::SetRemoteProcedure(const std::string& name) {
    const size_t n = std::min<size_t>(name.size(), 100);
    if (n == m_remoteProcedure.size() && name.compare(0, n, m_remoteProcedure) == 0) return;
    m_remoteProcedure.assign(name, 0, n);
}

void TRPCBroker::SetRpcVersion(const std::string& version) { m_rpcVersion.assign(version, 0, 255); }

void TRPCBroker::SetServer(const std::string& server) {
    const std::string value = server.substr(0, 255);
    if (value != m_server && m_connected) SetConnected(false);
    m_server = value;
}

void TRPCBroker::SetCallTimeLimit(int seconds) {
    if (seconds != m_callTimeLimit) m_callTimeLimit = std::max(30, seconds);
}

void TRPCBroker::SetUser(const TMorvaUser& user) { *m_user = user; }

std::string TRPCBroker::ConnectionKey() const {
    return m_server + ":" + std::to_string(ListenerPort);
}

void TRPCBroker::StartClientAgent() {
    const std::string dir = ReadRegString(RegRoot::LocalMachine, kBrokerKey, "BrokerDr");
    const QString program = dir.empty()
                                ? QDir::current().filePath("Tirlo.Exe")
                                : QDir(QString::fromLatin1(dir.c_str())).filePath("Tirlo.Exe");
    // The agent is optional: a missing or failing one does not stop the connect.
    if (QFileInfo(program).isExecutable()) QProcess::startDetached(program, {});
}

void TRPCBroker::StoreConnection() {
    if (!g_connections) {
        try {
            g_connections = std::make_unique<ConnectionList>();
        } catch (const std::bad_alloc&) {
            RaiseBrokerError("store connection", kErrConnectionList);
        }
    }
    g_connections->emplace(ConnectionKey(), this);
    m_stored = true;
}

bool TRPCBroker::RemoveConnection() {
    if (!g_connections || !m_stored) return false;
    m_stored = false;
    for (auto it = g_connections->begin(); it != g_connections->end(); ++it) {
        if (it->second == this) {
            g_connections->erase(it);
            break;
        }
    }
    const bool another = g_connections->count(ConnectionKey()) > 0;
    if (g_connections->empty()) g_connections.reset();
    return another;
}

void TRPCBroker::ReportFailure(const EBrokerError& e) {
    LastError = e.what();
    if (!m_logIn->ErrorText.empty()) LastError += "\n" + m_logIn->ErrorText;
    if (OnCallFailure) {
        OnCallFailure(*this);
    } else if (ShowErrorMsgs == semRaise) {
        throw e;
    }
}

void TRPCBroker::DisconnectAfterFailedConnect(bool openedHere) {
    // Leave nothing behind: no list entry, no running timer, no open socket of ours.
    const bool shared = RemoveConnection();
    KeepAliveTimer->stop();
    if (openedHere && !shared && Socket > 0) CloseConnection(Socket);
    Socket = 0;
    m_connected = false;
    Connecting = false;
}

void TRPCBroker::SetConnected(bool value) {
    LastError.clear();
    m_logIn->ErrorText.clear();
    if (value == m_connected) return;
    if (value) {
        if (Connecting) return;
        Connecting = true;
        const bool openedHere = Socket == 0;
        try {
            if (!openedHere) {
                StoreConnection();
                KeepAliveTimer->start();
            } else {
                EnsureCipherRows();
                StartClientAgent();
                Socket = OpenConnection(DebugMode, m_server, ListenerPort, m_callTimeLimit).socket;
                SignOn(*this);
                KeepAliveTimer->start();
                StoreConnection();
                CreateContext("");
                // A connection opened again, after one was lost, gets the application's
                // context back: without it every application call would now be refused.
                if (!m_context.empty()) CreateContext(m_context);
            }
            m_connected = true;
            Connecting = false;
        } catch (const EBrokerError& e) {
            DisconnectAfterFailedConnect(openedHere);
            ReportFailure(e);
        } catch (...) {
            DisconnectAfterFailedConnect(openedHere);
            throw;
        }
        return;
    }
    m_connected = false;
    KeepAliveTimer->stop();
    if (!RemoveConnection()) {
        CloseConnection(Socket);
        Socket = 0;
    }
}

std::string TRPCBroker::CallRaw() {
    Reply reply;
    return std::string(CallReply(reply));
}

std::string_view TRPCBroker::CallReply(Reply& reply, LineAssigner* lines) {
    LastError.clear();
    SetConnected(true);
    if (!m_connected && !Connecting) {
        // The connect failed quietly (semQuiet or OnCallFailure) and was reported already.
        if (m_clearParameters) Param.ClearAll();
        return {};
    }
    // The keep-alive timer keeps running: this call counts as the connection's sign of life
    // (see KeepAliveDue), so that no call re-arms the timer.
    m_calledSinceTick = true;
    struct InCall {
        bool& flag;
        explicit InCall(bool& f) : flag(f) { flag = true; }
        ~InCall() { flag = false; }
    } inCall(m_inCall);
    std::string_view text;
    std::unique_ptr<EBrokerError> failure;
    try {
        reply = RunCall(Socket, m_remoteProcedure, m_rpcVersion, m_callTimeLimit, Param, lines);
        text = reply.text();
        if (!reply.segment1.empty())
            failure = std::make_unique<EBrokerError>(reply.segment1, "Error Returned", 0, "");
    } catch (const EBrokerError& x) {
        failure = std::make_unique<EBrokerError>(x);
        text = {};
        if ((x.Code >= kWsaENETDOWN && x.Code <= kWsaESHUTDOWN) || x.Action == "connection lost")
            SetConnected(false);
    } catch (...) {
        if (m_clearParameters) Param.ClearAll();
        throw;
    }
    if (m_clearParameters) Param.ClearAll();
    if (failure) ReportFailure(*failure);
    return text;
}

void TRPCBroker::KeepAliveDue() {
    // A call since the last timeout showed the server this workstation is alive; so the
    // server hears from it at least once in two intervals, and the interval is chosen well
    // inside its time-out. No keep-alive is sent from inside a call.
    if (m_calledSinceTick || m_inCall) {
        m_calledSinceTick = false;
        return;
    }
    KeepAliveTick();
    m_calledSinceTick = false;  // the keep-alive itself is no call of the application
}

void TRPCBroker::CallToList(std::vector<std::string>& lines) {
    Reply reply;
    LineAssigner assigner(lines);
    std::string_view text;
    try {
        text = CallReply(reply, &assigner);
    } catch (...) {
        lines.clear();
        throw;
    }
    if (!assigner.finished()) {
        // Not streamed: a failed call (no text) or a text read whole.
        AssignLines(text, lines);
    }
    RecycleReply(Socket, std::move(reply));
}

void TRPCBroker::Call() {
    // Results is empty while the call runs, as before; the strings it held take the new
    // lines, so that a reply like the last one is read without an allocation per line.
    std::vector<std::string> lines;
    if (m_clearResults) lines.swap(Results);
    CallToList(lines);
    if (Results.empty()) {
        Results.swap(lines);
    } else {
        Results.insert(Results.end(), std::make_move_iterator(lines.begin()),
                       std::make_move_iterator(lines.end()));
    }
}

bool TRPCBroker::CreateContext(const std::string& name) {
    SetConnected(true);
    bool result = false;
    auto temp = std::make_unique<TRPCBroker>(this);
    temp->Socket = Socket;
    temp->ShowErrorMsgs = ShowErrorMsgs;
    temp->SetServer(m_server);
    temp->ListenerPort = ListenerPort;
    temp->DebugMode = DebugMode;
    temp->SetRemoteProcedure("KMQ CREATE CONTEXT");
    temp->Param[0].Kind = literal;
    temp->Param[0].Value = Encrypt(name);
    try {
        result = temp->CallToString() == "1";
    } catch (const EBrokerError& e) {
        if (!temp->LastError.empty()) LastError = temp->LastError;
        if (std::string(e.what()).find("does not have access to option") == std::string::npos)
            throw;
        result = false;
    }
    if (!temp->LastError.empty()) LastError = temp->LastError;
    if (result && !name.empty()) m_context = name;
    return result;
}

void TRPCBroker::KeepAliveTick() {
    const bool savedClear = m_clearParameters;
    TParams savedParams;
    savedParams.Assign(Param);
    const std::string savedProc = m_remoteProcedure;
    const std::string savedVersion = m_rpcVersion;
    auto restore = [&] {
        SetClearParameters(savedClear);
        Param.Assign(savedParams);
        m_remoteProcedure = savedProc;
        m_rpcVersion = savedVersion;
    };
    m_remoteProcedure = "KMQ IM HERE";
    SetClearParameters(true);
    m_rpcVersion = "1.106";
    try {
        CallToString();
    } catch (const EBrokerError& e) {
        restore();
        if (OnKeepAliveError) {
            OnKeepAliveError(*this, e.what());
            return;
        }
        throw;
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

}  // namespace kmq
