#pragma once
// The authentication proxy as the client reaches it. The proxy issues a single sign-on
// token for the workstation account that calls it; this system only sends it the Morva
// server's "address,port" and reads back its reply text ("code^reason^token^account").
//
// A proxy named like this computer is the local one, reached over the Unix socket that the
// machine's configuration names; any other name is a machine (and optional ":port")
// reached over TCP. The local proxy learns the caller's account from the kernel (peer
// credentials of the socket), so the client never tells it who the user is.
//
// No Qt: the calls are made on a worker thread. Every wait is bounded and also ends when
// the cancel descriptor given at creation becomes readable.

#include <memory>
#include <string>

namespace kmq {

// The proxy's type library identifiers, kept for the record of what this stands in for.
inline constexpr const char* kCLSID_Cozpesap1 = "{D5773FBA-80A1-11D3-B75D-005004E14B12}";
inline constexpr const char* kIID_Izpesap1 = "{D5773FB8-80A1-11D3-B75D-005004E14B12}";

// The proxy's interface (Izpesap1): one call.
class AuthProxy {
public:
    virtual ~AuthProxy() = default;
    // Sends "address,port" and answers the proxy's reply line. Throws std::runtime_error
    // with a reason when the proxy does not answer in time, closes the connection, answers
    // too much, or the call is cancelled.
    virtual std::string RequestToken(const std::string& serverAndPort) = 0;
};

struct AuthProxyConfig {
    std::string localSocket = "/run/morva/authproxy.sock";
    int defaultPort = 9300;  // for a proxy name without ":port"
    int cancelFd = -1;       // readable: give up at once (-1: never)
    int connectTimeoutMs = 10000;
    int replyTimeoutMs = 30000;
};

// The computer's name (host name), as the local-proxy rule compares it.
std::string ComputerName();
// The workstation account of this process (its effective user), empty when the system
// cannot tell it.
std::string WorkstationUserName();

// The local-proxy rule: the computer's name compared, ignoring case, with as many leading
// characters of the proxy name.
bool NamedLikeThisComputer(const std::string& proxyServer, const std::string& computerName);

// Creates the proxy object for a proxy server name: the local proxy, or a machine over the
// network ("host", "host:port", "[v6]:port"). Throws std::runtime_error when it cannot be
// reached. A local socket is used only when its folder can be written by no one but its
// owner, and that owner is root or this user: a socket anyone could have put there could
// hand out another account's token for linking.
std::unique_ptr<AuthProxy> CreateAuthProxy(const std::string& proxyServer,
                                           const AuthProxyConfig& config);

}  // namespace kmq
