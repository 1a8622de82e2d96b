#pragma once
// Single sign-on through the authentication proxy: the client's handle on one proxy
// (TAPi), the attempt over the proxy servers that ZPS SIGNON SETUP names, and the sign-on
// with the token the proxy issued.
//
// Threads of one proxy try: the main (GUI) thread runs the attempt and waits, handling
// window events, until the waiting thread has ended; the waiting thread only has the main
// thread show "Timer Form" and ends when it closes; the worker thread makes the proxy call
// and hands its reply back through the try's shared reply, which the main thread reads
// only after the waiting thread has ended. A worker still running when the wait was given
// up is told to stop, keeps its TAPi alive until it ends, and its late reply is discarded.
// All the state the threads share sits behind one mutex per try.

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "signon/RpcSLogin.h"
#include "signon/zpesap_TLB.h"

namespace kmq {

class TRPCBroker;

class EAuthProxyException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One proxy server. Made and configured on the main thread; then used by one worker.
class TAPi {
public:
    TAPi();
    ~TAPi();
    TAPi(const TAPi&) = delete;
    TAPi& operator=(const TAPi&) = delete;

    std::string MorvaServer;  // address of the Morva server
    int Port = 0;             // its listener port
    AuthProxyConfig Config;   // where the local proxy is, the default remote port

    const std::string& APServer() const { return m_apServer; }
    void SetAPServer(const std::string& name);  // disconnects first
    bool Connected() const { return m_connected; }
    // Connecting with an empty proxy server name raises "TAPI.SetConnected - internal
    // error - APServer is blank"; disconnecting drops the proxy object.
    void SetConnected(bool value);
    // The proxy object, created when not connected. EAuthProxyException "Could not launch
    // or connect to AuthProxy on Server <name>" when it cannot be created.
    AuthProxy& GetInterface();
    // MorvaServer + "," + Port to the proxy; the reply text. Any failure is raised again as
    // std::runtime_error with the same message.
    std::string RequestToken();

    // Any thread: ends a proxy call in progress (and any later one) at once.
    void Abandon();

    // Live TAPi objects in the process, and all ever made (for tests).
    static int LiveCount();
    static int CreatedCount();

private:
    std::string m_apServer;
    bool m_connected = false;
    std::unique_ptr<AuthProxy> m_interface;
    int m_cancel[2] = {-1, -1};  // a pipe: written once by Abandon
};

// The attempt, on the main thread: tries the proxy servers in order and signs on with the
// token. Error texts of failed tries are added to errors (emptied when a proxy answers).
// Returns success. With the broker's ShowErrorMsgs at semQuiet nothing is shown and the
// attempt does not wait for a proxy.
bool SingleSignOnAttempt(TRPCBroker& broker, const std::vector<std::string>& proxyServers,
                         std::vector<std::string>& errors);

// "ZPES SIGNON SETUP" with the token, then "ZPES GET SIGNON DETAILS"; raises
// EAuthProxyException with the reason when the server refuses.
bool SignOnWithToken(TRPCBroker& broker, const std::string& token);

// "Unable to Login via ESSO  " followed by each text and four spaces.
std::string EssoFailureText(const std::vector<std::string>& errors);

// The reply a try takes when the proxy did not answer in time.
std::string ProxyTimeoutReply(const std::string& proxyServer);

// Reads the proxy configuration: machine scope "Software\Morva\AuthProxy", values
// "LocalSocket" and "Port" (the defaults of AuthProxyConfig when missing).
AuthProxyConfig ReadAuthProxyConfig();

// Registers the single sign-on with the sign-on sequence (SetSingleSignOn). Call after
// the QApplication exists.
void InstallSingleSignOn();

// Proxy workers still running in the process.
int RunningProxyWorkers();
// Waits until no proxy worker runs or the bound passes; true when none runs.
bool WaitForProxyWorkers(std::chrono::milliseconds bound);

// The waiting window ticks once a second and gives up at 10. Tests may shorten the tick
// here; the program never changes it.
void SetProxyWaitTickForTesting(std::chrono::milliseconds tick);
std::chrono::milliseconds ProxyWaitTick();

}  // namespace kmq
