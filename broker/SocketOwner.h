#pragma once
// Which local account owns a TCP socket on this machine, named by its exact local and
// remote IPv4 address and port (an IPv6 socket speaking IPv4 counts too). The broker uses
// it to tell the loopback server's call-back from another local account's. No Qt.

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

namespace kmq {

// The owner, asked of the kernel's socket diagnostics (one netlink request for the one
// socket); when that gives no owner (netlink unavailable, no answer, an error, no such
// socket), the kernel's socket tables (/proc/net/tcp, tcp6) decide. Nullopt when neither
// knows the socket.
std::optional<uid_t> LocalSocketOwner(const sockaddr_in& local, const sockaddr_in& remote);

// The two ways on their own, for tests.
enum class DiagOutcome {
    Found,        // the kernel named the socket's owner
    NotFound,     // the kernel answered that there is no such socket
    Unavailable,  // no netlink socket diagnostics here (the socket cannot be opened)
    Failed,       // the request or its answer went wrong
};
struct DiagAnswer {
    DiagOutcome outcome = DiagOutcome::Failed;
    uid_t uid = 0;  // when Found
};
DiagAnswer SocketOwnerFromDiag(const sockaddr_in& local, const sockaddr_in& remote);
std::optional<uid_t> SocketOwnerFromTables(const sockaddr_in& local, const sockaddr_in& remote);

}  // namespace kmq
