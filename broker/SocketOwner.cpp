#include "broker/SocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "broker/WaitReady.h"

namespace kmq {

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// The kernel's reply is queued before the request's send returns; the wait only guards
// against a kernel that would answer late or not at all.
constexpr std::chrono::milliseconds kDiagWait{500};

bool SameMapped(const __be32 (&v6)[4], __be32 v4) {
    // ::ffff:a.b.c.d
    return v6[0] == 0 && v6[1] == 0 && v6[2] == htonl(0xffff) && v6[3] == v4;
}

// Whether the socket the kernel described is the one asked about.
bool IsTheSocket(const inet_diag_msg& m, const sockaddr_in& local, const sockaddr_in& remote) {
    if (m.id.idiag_sport != local.sin_port || m.id.idiag_dport != remote.sin_port) return false;
    if (m.idiag_family == AF_INET)
        return m.id.idiag_src[0] == local.sin_addr.s_addr &&
               m.id.idiag_dst[0] == remote.sin_addr.s_addr;
    if (m.idiag_family == AF_INET6)
        return SameMapped(m.id.idiag_src, local.sin_addr.s_addr) &&
               SameMapped(m.id.idiag_dst, remote.sin_addr.s_addr);
    return false;
}

}  // namespace

DiagAnswer SocketOwnerFromDiag(const sockaddr_in& local, const sockaddr_in& remote) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return {DiagOutcome::Unavailable};
    const FdCloser closer{fd};

    // One exact look-up (no dump): the kernel finds the socket by its four-tuple. An IPv6
    // socket speaking IPv4 is found by the same IPv4 look-up.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    constexpr __u32 kSequence = 1;
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = kSequence;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_sport = local.sin_port;
    request.body.id.idiag_dport = remote.sin_port;
    request.body.id.idiag_src[0] = local.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = remote.sin_addr.s_addr;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof request)) return {DiagOutcome::Failed};

    if (WaitReady(fd, POLLIN, WaitClock::now() + kDiagWait) != WaitResult::Ready)
        return {DiagOutcome::Failed};
    alignas(nlmsghdr) char buffer[8192];
    sockaddr_nl from{};
    socklen_t fromLength = sizeof from;
    ssize_t got;
    do {
        got = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (got < 0 && errno == EINTR);
    // Only the kernel (port 0) answers; a cut-off datagram is no answer.
    if (got <= 0 || from.nl_family != AF_NETLINK || from.nl_pid != 0) return {DiagOutcome::Failed};

    // The first message is the answer: the socket, or an error.
    const auto* message = reinterpret_cast<const nlmsghdr*>(buffer);
    const auto left = static_cast<unsigned>(got);
    if (!NLMSG_OK(message, left) || message->nlmsg_seq != kSequence) return {DiagOutcome::Failed};
    if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return {DiagOutcome::Failed};
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        return {error->error == -ENOENT ? DiagOutcome::NotFound : DiagOutcome::Failed};
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return {DiagOutcome::Failed};
    inet_diag_msg found;
    std::memcpy(&found, NLMSG_DATA(message), sizeof found);
    if (!IsTheSocket(found, local, remote)) return {DiagOutcome::Failed};
    return {DiagOutcome::Found, uid_t(found.idiag_uid)};
}

// An IPv4 socket is a line of tcp, a dual-stack one a line of tcp6 as ::ffff:a.b.c.d.
std::optional<uid_t> SocketOwnerFromTables(const sockaddr_in& local, const sockaddr_in& remote) {
    char v4[32], v6[64], r4[32], r6[64];
    std::snprintf(v4, sizeof v4, "%08X:%04X", unsigned(local.sin_addr.s_addr),
                  unsigned(ntohs(local.sin_port)));
    std::snprintf(v6, sizeof v6, "0000000000000000FFFF0000%s", v4);
    std::snprintf(r4, sizeof r4, "%08X:%04X", unsigned(remote.sin_addr.s_addr),
                  unsigned(ntohs(remote.sin_port)));
    std::snprintf(r6, sizeof r6, "0000000000000000FFFF0000%s", r4);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const bool six = table[13] == '6';
        FILE* f = std::fopen(table, "re");
        if (!f) continue;
        char line[512];
        std::optional<uid_t> owner;
        bool heading = true;
        while (!owner && std::fgets(line, sizeof line, f)) {
            if (std::exchange(heading, false)) continue;
            char localAddr[64], remoteAddr[64];
            unsigned long uid = 0;
            // sl local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid
            if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %lu", localAddr, remoteAddr,
                            &uid) != 3)
                continue;
            if (std::strcmp(localAddr, six ? v6 : v4) != 0) continue;
            if (std::strcmp(remoteAddr, six ? r6 : r4) != 0) continue;
            owner = uid_t(uid);
        }
        std::fclose(f);
        if (owner) return owner;
    }
    return std::nullopt;
}

std::optional<uid_t> LocalSocketOwner(const sockaddr_in& local, const sockaddr_in& remote) {
    const DiagAnswer asked = SocketOwnerFromDiag(local, remote);
    if (asked.outcome == DiagOutcome::Found) return asked.uid;
    // The tables decide only when the diagnostics named no owner: they cannot be used here,
    // went wrong, or know no such socket (the answer of a kernel without TCP diagnostics,
    // too). A socket that neither knows has no owner.
    return SocketOwnerFromTables(local, remote);
}

}  // namespace kmq
