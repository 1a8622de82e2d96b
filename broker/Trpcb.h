#pragma once
// TRPCBroker: the one object through which the program talks to the server. Set
// RemoteProcedure and Param, call, read Results. Connecting (handshake, sign-on, empty
// context) happens on demand; connections are shared between brokers with the same
// Server:ListenerPort key (compared without regard to letter case).
//
// GUI thread only. One exchange at a time in the process.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker/Rpcberr.h"
#include "broker/Trpcb_params.h"
#include "broker/WireCodec.h"

namespace kmq {

class TMorvaLogin;
class TMorvaUser;

enum TShowErrorMsgs { semRaise, semQuiet };

constexpr const char* kBrokerVersion = "KMQ*1.1*31";
constexpr const char* kDefaultServer = "localhost";

class TRPCBroker : public QObject {
    Q_OBJECT
public:
    explicit TRPCBroker(QObject* owner = nullptr);
    ~TRPCBroker() override;

    // ---- published properties ----
    bool ClearParameters() const { return m_clearParameters; }
    void SetClearParameters(bool value);
    bool ClearResults() const { return m_clearResults; }
    void SetClearResults(bool value);
    bool Connected() const { return m_connected; }
    void SetConnected(bool value);
    bool DebugMode = false;
    int ListenerPort = 9200;
    std::vector<std::string> Results;
    void SetResults(const std::vector<std::string>& lines) { Results = lines; }
    const std::string& RemoteProcedure() const { return m_remoteProcedure; }
    void SetRemoteProcedure(const std::string& name);  // cut to 100 characters
    const std::string& RpcVersion() const { return m_rpcVersion; }
    void SetRpcVersion(const std::string& version);  // cut to 255 characters
    const std::string& Server() const { return m_server; }
    void SetServer(const std::string& server);  // cut to 255 characters
    bool TesselLogIn() const { return m_tesselLogIn; }
    void SetTesselLogIn(bool value) { m_tesselLogIn = value; }
    TShowErrorMsgs ShowErrorMsgs = semRaise;
    TMorvaLogin& LogIn() { return *m_logIn; }
    const std::string BrokerVersion = kBrokerVersion;

    // ---- public fields ----
    TParams Param;
    int Socket = 0;
    int CallTimeLimit() const { return m_callTimeLimit; }
    void SetCallTimeLimit(int seconds);  // never below 30
    QTimer* KeepAliveTimer = nullptr;
    bool Connecting = false;
    std::string LastError;
    TMorvaUser& User() { return *m_user; }
    void SetUser(const TMorvaUser& user);
    std::string PresetAVCodes;  // "ACCESS;VERIFY"; at most 255 characters
    std::function<void(TRPCBroker&)> OnCallFailure;
    std::function<void(TRPCBroker&, const std::string&)> OnKeepAliveError;

    // ---- calls ----
    void Call();  // reply lines go into Results
    void CallToList(std::vector<std::string>& lines);
    std::string CallRaw();
    std::string CallToString() { return CallRaw(); }
    bool CreateContext(const std::string& name);

    // The keep-alive call ("KMQ IM HERE"); public for tests.
    void KeepAliveTick();
    // KeepAliveTimer's timeout: KeepAliveTick unless a call ran since the last timeout (the
    // timer is not re-armed per call); public for tests.
    void KeepAliveDue();

    // "Server:ListenerPort", the connection-sharing key.
    std::string ConnectionKey() const;

private:
    // CallRaw's work; the reply text stays in the reply's own buffer, or with lines given
    // goes into them as it arrives.
    std::string_view CallReply(Reply& reply, LineAssigner* lines = nullptr);
    void StartClientAgent();
    void StoreConnection();
    bool RemoveConnection();  // true when another entry with this key remains
    void ReportFailure(const EBrokerError& e);
    void DisconnectAfterFailedConnect(bool openedHere);

    bool m_clearParameters = true;
    bool m_clearResults = true;
    bool m_connected = false;
    bool m_stored = false;
    std::string m_remoteProcedure;
    std::string m_rpcVersion = "0";
    std::string m_server;
    bool m_tesselLogIn = true;
    int m_callTimeLimit = 30;
    std::string m_context;           // the last context granted; created again on a new connection
    bool m_calledSinceTick = false;  // a call ran since the keep-alive timer last fired
    bool m_inCall = false;
    std::unique_ptr<TMorvaLogin> m_logIn;
    std::unique_ptr<TMorvaUser> m_user;
};

// Number of entries in the process-wide connection list (0 when it does not exist).
int BrokerConnectionCount();

}  // namespace kmq
