// Who owns a loopback TCP socket, on real connections: the kernel's socket diagnostics on
// their own, the socket tables on their own, and the two together, also in a process where
// netlink sockets cannot be opened (a seccomp filter refuses them), where the tables decide.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "broker/SocketOwner.h"

using namespace kmq;

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

sockaddr_in Name(int fd, bool peer = false) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    EXPECT_EQ(rc, 0);
    return a;
}

std::string Text(const sockaddr_in& a) {
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

// An owner, or kNoOwner for none (no account has the id -1).
constexpr uid_t kNoOwner = uid_t(-1);
uid_t OwnerOrNone(std::optional<uid_t> owner) { return owner.value_or(kNoOwner); }

sockaddr_in OtherAddress(sockaddr_in a) {
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    return a;
}

// A connected loopback pair: client's end and the accepted server's end, plus the address
// of a bound socket that listens for nothing, so that no connection to it can exist.
struct LoopbackPair {
    Fd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Fd server{-1};
    Fd unused{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_in nowhere{};

    LoopbackPair() {
        sockaddr_in any = Loopback(0);
        EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        EXPECT_EQ(::listen(listener.fd, 1), 0);
        sockaddr_in to = Name(listener.fd);
        EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        server.fd = ::accept(listener.fd, nullptr, nullptr);
        EXPECT_GE(server.fd, 0);
        EXPECT_EQ(::bind(unused.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        nowhere = Name(unused.fd);
    }
};

// The look-ups a caller makes of a pair: each end as (local, remote), and four-tuples that
// no socket has: the client's end towards the port nobody listens on, or towards the right
// port at another loopback address.
struct Case {
    const char* what;
    sockaddr_in local, remote;
    bool exists;
};
std::vector<Case> CasesOf(const LoopbackPair& p) {
    return {
        {"client's end", Name(p.client.fd), Name(p.client.fd, true), true},
        {"server's end", Name(p.server.fd), Name(p.server.fd, true), true},
        {"no such socket", Name(p.client.fd), p.nowhere, false},
        {"other address", Name(p.client.fd), OtherAddress(Name(p.client.fd, true)), false},
    };
}

}  // namespace

TEST(SocketOwner, DiagnosticsNameTheOwnerOfAnExistingSocketOnly) {
    LoopbackPair pair;
    for (const Case& c : CasesOf(pair)) {
        SCOPED_TRACE(std::string(c.what) + " " + Text(c.local) + " -> " + Text(c.remote));
        const DiagAnswer a = SocketOwnerFromDiag(c.local, c.remote);
        if (c.exists) {
            ASSERT_EQ(a.outcome, DiagOutcome::Found);
            EXPECT_EQ(a.uid, ::geteuid());
        } else {
            EXPECT_EQ(a.outcome, DiagOutcome::NotFound);
        }
    }
}

TEST(SocketOwner, TablesAndTheCombinedLookUpAgreeWithTheDiagnostics) {
    LoopbackPair pair;
    for (const Case& c : CasesOf(pair)) {
        SCOPED_TRACE(c.what);
        const uid_t expected = c.exists ? ::geteuid() : kNoOwner;
        EXPECT_EQ(OwnerOrNone(SocketOwnerFromTables(c.local, c.remote)), expected);
        EXPECT_EQ(OwnerOrNone(LocalSocketOwner(c.local, c.remote)), expected);
    }
}

// Each end is owned by the account that made its socket: here a client socket made while
// the effective account was "nobody" (the test needs root to take that account and back).
TEST(SocketOwner, EachEndIsOwnedByTheAccountThatMadeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a socket as another account";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no account \"nobody\"";
    const uid_t other = nobody->pw_uid;
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    ASSERT_EQ(::seteuid(other), 0);
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::seteuid(0), 0);
    sockaddr_in to = Name(listener.fd);
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    Fd server(::accept(listener.fd, nullptr, nullptr));
    ASSERT_GE(server.fd, 0);

    struct {
        const char* what;
        int fd;
        uid_t owner;
    } const ends[] = {{"client's end", client.fd, other}, {"server's end", server.fd, 0}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        const sockaddr_in local = Name(e.fd), remote = Name(e.fd, true);
        const DiagAnswer a = SocketOwnerFromDiag(local, remote);
        ASSERT_EQ(a.outcome, DiagOutcome::Found);
        EXPECT_EQ(a.uid, e.owner);
        EXPECT_EQ(OwnerOrNone(SocketOwnerFromTables(local, remote)), e.owner);
        EXPECT_EQ(OwnerOrNone(LocalSocketOwner(local, remote)), e.owner);
    }
}

// A dual-stack listener takes an IPv4 connection on an IPv6 socket: its end is asked about
// by its IPv4 addresses and still found.
TEST(SocketOwner, AnIpv6SocketSpeakingIpv4IsFoundByItsIpv4Addresses) {
    Fd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) GTEST_SKIP() << "no IPv6 here";
    int off = 0;
    ::setsockopt(listener.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        GTEST_SKIP() << "cannot bind an IPv6 socket here";
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    sockaddr_in6 bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &len), 0);
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to = Loopback(ntohs(bound.sin6_port));
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    Fd server(::accept(listener.fd, nullptr, nullptr));
    ASSERT_GE(server.fd, 0);

    // The server's end: its local address is the one the client connected to.
    const sockaddr_in local = to, remote = Name(client.fd);
    const DiagAnswer a = SocketOwnerFromDiag(local, remote);
    ASSERT_EQ(a.outcome, DiagOutcome::Found);
    EXPECT_EQ(a.uid, ::geteuid());
    EXPECT_EQ(OwnerOrNone(SocketOwnerFromTables(local, remote)), ::geteuid());
}

namespace {

// In this process from now on, socket(AF_NETLINK, ...) fails with EAFNOSUPPORT.
bool RefuseNetlinkSockets() {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// Without netlink the socket tables decide: the same owners, and none for a socket that is
// not there. Run in a child, whose exit status carries one bit per failed check.
TEST(SocketOwner, WithoutNetlinkTheTablesDecide) {
    LoopbackPair pair;
    const std::vector<Case> cases = CasesOf(pair);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!RefuseNetlinkSockets()) ::_exit(100);
        int failed = 0;
        if (::socket(AF_NETLINK, SOCK_DGRAM, 0) >= 0) failed |= 1;  // the filter holds
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (SocketOwnerFromDiag(c.local, c.remote).outcome != DiagOutcome::Unavailable)
                failed |= 2;
            const uid_t expected = c.exists ? ::geteuid() : kNoOwner;
            if (OwnerOrNone(LocalSocketOwner(c.local, c.remote)) != expected) failed |= 4 << i;
        }
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: netlink still opens, 2: diagnostics not unavailable, 4<<i: case i wrong";
}
