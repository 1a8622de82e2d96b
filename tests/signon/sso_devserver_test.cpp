// The devserver's side of single sign-on, through real sockets: its proxy names the caller
// from the kernel, whatever the caller writes; tokens are random, good once and for a
// short time, and good only at the server whose proxy issued them; "ZPES TOKEN" links an
// account once; ZPS SIGNON SETUP offers the proxies; the options' checks. Also the
// client's rule for which proxy is the local one.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>

#include "broker/MFunStr.h"
#include "signon/zpesap_TLB.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DevServer.h"

using kmqtest::DevServer;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

// Gives "" for an index past the end, so a short reply fails a comparison instead of reading out
// of bounds. A missing line and an empty one look alike here.
std::string Line(const Lines& l, size_t i) { return i < l.size() ? l[i] : std::string(); }

// Mode 0700 keeps other accounts out of the folder. That matters to the client too: the end-to-end
// test shows it turning down a local socket whose folder has mode 0777.
std::string PrivateSocket() {
    const std::string dir = kmqtest::UniqueTempPath("proxy");
    ::mkdir(dir.c_str(), 0700);
    return dir + "/authproxy.sock";
}

// With "--proxy-port 0" the port is known only once the server has started, so it is read from the
// line the server writes to stderr. Returns 0 if that line is not there.
int ProxyTcpPort(const DevServer& s) {
    std::smatch m;
    // Kept in a named string because the match results point into it; a temporary would be gone
    // before m[1] is read.
    const std::string err = s.stderrText();
    static const std::regex re("authentication proxy listening on 127\\.0\\.0\\.1:(\\d+)");
    return std::regex_search(err, m, re) ? std::stoi(m[1]) : 0;
}

// Asks a proxy the way the client does: the local one by its socket, another by name.
std::string Ask(const std::string& proxyName, const std::string& socket,
                const std::string& request = "127.0.0.1,9200") {
    kmq::AuthProxyConfig config;
    config.localSocket = socket;
    return kmq::CreateAuthProxy(proxyName, config)->RequestToken(request);
}

// A reply is pieces split by "^", counted from 1: in "1^^TOKEN^name" piece 1 is the link state
// ("0" linked, "1" not), piece 3 the token and piece 4 the account.
std::string TokenOf(const std::string& reply) { return kmq::Piece(reply, "^", 3); }

// Runs the program named by KMQ_DEVSERVER, which must be set, and gives its exit code, or -1 if it
// did not exit normally. The call blocks until the program ends, so it suits option sets that make
// the server stop at start. Each argument is put in single quotes for the shell, so none may
// contain one.
int Exit(const std::vector<std::string>& args) {
    std::string cmd = std::getenv("KMQ_DEVSERVER");
    cmd += " --port 0 --db " + kmqtest::UniqueTempPath("opts", "db");
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " </dev/null >/dev/null 2>&1";
    // This is a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
    // WEXITSTATUS turns it back into 2.
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---- the proxy ----

struct Way {
    const char* name;
    bool local;
};
class ProxyCaller : public ::testing::TestWithParam<Way> {};

TEST_P(ProxyCaller, IsNamedByTheKernelNotByTheRequest) {
    const std::string socket = PrivateSocket();
    DevServer server({"--proxy-socket", socket, "--proxy-port", "0"});
    // The name decides the road: the computer's own name takes the Unix socket, while a loopback
    // address with a port goes over TCP.
    const std::string name = GetParam().local ? kmq::ComputerName()
                                              : "127.0.0.1:" + std::to_string(ProxyTcpPort(server));
    const std::string me = kmq::WorkstationUserName();
    std::set<std::string> tokens;
    // The second request puts "administrator" in its fifth piece, and the third is nothing but
    // that name. Piece 4 of each reply must still be the account that runs the test.
    for (const std::string request :
         {"127.0.0.1,9200", "127.0.0.1,9200^0^^X^administrator", "administrator"}) {
        const std::string reply = Ask(name, socket, request);
        EXPECT_EQ(kmq::Piece(reply, "^", 1), "1") << reply;  // not linked
        EXPECT_EQ(kmq::Piece(reply, "^", 4), me) << reply;
        const std::string token = TokenOf(reply);
        EXPECT_TRUE(std::regex_match(token, std::regex("[0-9A-F]{32}"))) << token;
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 3u);  // a new random token each time
    // The set is sorted, so an empty token would come first; it would be found at position 0 and
    // fail this check as well.
    EXPECT_EQ(server.stderrText().find(*tokens.begin()), std::string::npos);  // never logged
}

INSTANTIATE_TEST_SUITE_P(Ways, ProxyCaller,
                         ::testing::Values(Way{"UnixSocket", true}, Way{"LoopbackTcp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Proxy, RequestWithControlCharactersIsRefused) {
    const std::string socket = PrivateSocket();
    DevServer server({"--proxy-socket", socket});
    EXPECT_THROW(Ask(kmq::ComputerName(), socket, "127.0.0.1,9200\x01"), std::runtime_error);
}

// A second local account floods the proxy: it asks for many tokens, then holds many silent
// connections. Root is still served at once, and the flooding account keeps only its
// newest few tokens. The second account is played by "nobody" in a forked child.
TEST(Proxy, AnotherAccountsFloodLeavesRoomForRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play a second local account";
    const passwd* nobody = ::getpwnam("nobody");
    // An account with uid 0 would be root again, and the test needs two different accounts.
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no account \"nobody\"";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The test's own temporary folders are private; the second account must reach the socket.
    char dirTemplate[] = "/tmp/kmq-proxyflood-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // mkdtemp makes the folder with mode 0700. With 0711 the second account can pass through to a
    // name it knows, but can neither list the folder nor create anything in it.
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    const std::string socket = dir + "/authproxy.sock";
    // The second account is linked to user 101, so that a token still held at the end can be seen
    // to be accepted.
    DevServer server(
        {"--proxy-socket", socket, "--sso-link", std::string(nobody->pw_name) + "=101"});

    constexpr int kSilent = 40, kAsked = 60;
    // The child sends its two tokens through "report". Nothing is ever written to "release": the
    // parent closing its end is the signal.
    int report[2], release[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only: this is a fork of a threaded process.
        ::close(report[0]);
        ::close(release[1]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Each failing step in the child has its own exit code, 3 to 7, which shows up in
        // the status checked by the parent.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(3);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, socket.c_str(), socket.size() + 1);
        auto open = [&a] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
            return fd;
        };
        // Zero-filled and longer than the 32 characters copied in, so both stay terminated
        // strings.
        char first[40] = {}, last[40] = {};
        for (int i = 0; i < kAsked; ++i) {
            const int fd = open();
            const char request[] = "127.0.0.1,9200\n";
            if (::write(fd, request, sizeof request - 1) < 0) _exit(5);
            char reply[200] = {};
            size_t got = 0;
            // A reply may arrive in parts, so this reads until the proxy closes the connection. At
            // most 199 bytes are taken, which leaves the final zero that strstr needs.
            for (ssize_t n; got < sizeof reply - 1 &&
                            (n = ::read(fd, reply + got, sizeof reply - 1 - got)) > 0;)
                got += size_t(n);
            ::close(fd);
            // "1^^TOKEN^nobody": the token is 32 characters after the second "^".
            const char* t = std::strstr(reply, "^^");
            // Searching for "^^" finds the token whether piece 1 is "0" or "1". Pass 0 fills
            // "first"; each later pass overwrites "last", which ends up with the token of the 60th
            // request.
            if (t) std::memcpy(i == 0 ? first : last, t + 2, 32);
        }
        for (int i = 0; i < kSilent; ++i) open();  // held, never written to
        const std::string both = std::string(first) + " " + last + "\n";
        // Sent only after the 40 silent connections are open, so once the parent has this line it
        // knows the flood is in place.
        if (::write(report[1], both.data(), both.size()) < 0) _exit(6);
        char c;
        // Returns 0 when the parent closes its end. That works only because the child closed its
        // own copy of the write end before; otherwise this read would wait for ever.
        if (::read(release[0], &c, 1) < 0) _exit(7);  // the silent ones stay held till then
        _exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    // The loop also ends if the child exits early, since the parent has closed its copy of the
    // write end. The tokens are then incomplete and the checks further down report it.
    std::string tokens;
    char buf[128];
    for (ssize_t n;
         tokens.find('\n') == std::string::npos && (n = ::read(report[0], buf, sizeof buf)) > 0;)
        tokens.append(buf, size_t(n));
    ::close(report[0]);

    // While the flooding account still holds its silent connections.
    std::string reply;
    // Expectations rather than assertions here: an early return would skip releasing the child and
    // collecting it.
    EXPECT_NO_THROW(reply = Ask(kmq::ComputerName(), socket));
    EXPECT_EQ(kmq::Piece(reply, "^", 1), "1") << reply;
    EXPECT_EQ(kmq::Piece(reply, "^", 4), kmq::WorkstationUserName()) << reply;
    EXPECT_EQ(TokenOf(reply).size(), 32u) << reply;

    ::close(release[1]);
    // Waiting comes after the release pipe is closed; the other way round, parent and child would
    // wait for each other.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string first = kmq::Piece(tokens, " ", 1);
    const std::string last = kmq::Piece(kmq::Piece(tokens, " ", 2), "\n", 1);
    ASSERT_EQ(first.size(), 32u) << tokens;
    ASSERT_EQ(last.size(), 32u) << tokens;
    // Each token gets a connection of its own, because refused tokens count against the connection
    // they were sent on.
    RawClient c1(server.port());
    EXPECT_EQ(Line(c1.lines("ZPES SIGNON SETUP", {Lit(first)}), 2), "");  // retired
    RawClient c2(server.port());
    EXPECT_NE(Line(c2.lines("ZPES SIGNON SETUP", {Lit(last)}), 2), "");  // still good
    ::rmdir(dir.c_str());  // the proxy removed its socket when the server stopped
}

// ---- tokens at the server ----

TEST(Tokens, AcceptedOnceThenRefused) {
    const std::string socket = PrivateSocket();
    DevServer server({"--proxy-socket", socket, "--sso-link", kmq::WorkstationUserName() + "=101"});
    const std::string reply = Ask(kmq::ComputerName(), socket);
    ASSERT_EQ(kmq::Piece(reply, "^", 1), "0") << reply;  // linked
    {
        RawClient c(server.port());
        const Lines setup = c.lines("ZPES SIGNON SETUP", {Lit(TokenOf(reply))});
        EXPECT_EQ(Line(setup, 2), "MRV");
        const Lines details = c.lines("ZPES GET SIGNON DETAILS");
        EXPECT_EQ(Line(details, 0), "101");
        EXPECT_EQ(Line(details, 1), "DEMO,USER");
        EXPECT_EQ(c.lines("ZPS SIGNON SETUP").at(5), "1");  // signed on
        EXPECT_EQ(c.call("KMQ GET BROKER INFO").error, "");
    }
    // A new connection, so the refusal comes from the token being used up and not from the state
    // of the first connection.
    RawClient again(server.port());
    EXPECT_EQ(Line(again.lines("ZPES SIGNON SETUP", {Lit(TokenOf(reply))}), 2), "");
    EXPECT_EQ(Line(again.lines("ZPES GET SIGNON DETAILS"), 0), "0");
    EXPECT_EQ(again.call("KMQ GET BROKER INFO").error, "Not signed on.");
}

struct RefusedCase {
    const char* name;
    // Must match one of the strings compared in the test; any other value would send a good token,
    // and the test would fail.
    const char* kind;
};
class RefusedToken : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedToken, LeavesTheConnectionSignedOff) {
    const std::string kind = GetParam().kind;
    const std::string link = kmq::WorkstationUserName() + "=101";
    const std::string socket = PrivateSocket();
    std::vector<std::string> args = {"--proxy-socket", socket, "--sso-link", link};
    // With a lifetime of 0 the token has run out by the time it is sent.
    if (kind == "expired") args.insert(args.end(), {"--sso-token-ttl", "0"});
    DevServer issuer(args);
    std::string token = TokenOf(Ask(kmq::ComputerName(), socket));
    // Has the form of a real token, 32 characters from 0-9 and A-F, so only its never having been
    // issued can get it refused.
    if (kind == "made up") token = std::string(32, 'A');
    // The token goes to the issuing server, or to another one that never saw it.
    std::unique_ptr<DevServer> other;
    // The other server has the same link, so a missing link cannot be the reason for the refusal.
    if (kind == "other server")
        other = std::make_unique<DevServer>(std::vector<std::string>{"--sso", "--sso-link", link});
    RawClient c(other ? other->port() : issuer.port());
    EXPECT_EQ(Line(c.lines("ZPES SIGNON SETUP", {Lit(token)}), 2), "");
    const Lines details = c.lines("ZPES GET SIGNON DETAILS");
    EXPECT_EQ(Line(details, 0), "0");
    EXPECT_FALSE(Line(details, 3).empty());
    EXPECT_EQ(c.call("KMQ GET BROKER INFO").error, "Not signed on.");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedToken,
                         ::testing::Values(RefusedCase{"OfAnotherServersProxy", "other server"},
                                           RefusedCase{"Expired", "expired"},
                                           RefusedCase{"MadeUp", "made up"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tokens, RefusalsCountAsFailedSignOnAttempts) {
    const std::string socket = PrivateSocket();
    DevServer server({"--proxy-socket", socket, "--sso-link", kmq::WorkstationUserName() + "=101"});
    RawClient c(server.port());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Line(c.lines("ZPES SIGNON SETUP", {Lit("NOTATOKEN" + std::to_string(i))}), 2),
                  "");
    // A good token no longer helps on this connection.
    const std::string token = TokenOf(Ask(kmq::ComputerName(), socket));
    // The account is linked and the token is fresh, so only the five refusals before it explain
    // this one.
    EXPECT_EQ(Line(c.lines("ZPES SIGNON SETUP", {Lit(token)}), 2), "");
}

TEST(Tokens, LinkedUserWhoIsDisabledFailsTheEnvironment) {
    const std::string socket = PrivateSocket();
    // User 105 is disabled. The token itself is accepted, hence "MRV", and the failure appears
    // only in the sign-on details.
    DevServer server({"--proxy-socket", socket, "--sso-link", kmq::WorkstationUserName() + "=105"});
    RawClient c(server.port());
    EXPECT_EQ(
        Line(c.lines("ZPES SIGNON SETUP", {Lit(TokenOf(Ask(kmq::ComputerName(), socket)))}), 2),
        "MRV");
    const Lines details = c.lines("ZPES GET SIGNON DETAILS");
    EXPECT_EQ(Line(details, 0), "0");
    EXPECT_EQ(Line(details, 3), "Your access has been disabled. Contact your system manager.");
    EXPECT_EQ(c.call("KMQ GET BROKER INFO").error, "Not signed on.");
}

// ---- linking ----

TEST(Linking, MapsTheTokensAccountToTheSignedOnUserOnce) {
    const std::string socket = PrivateSocket();
    DevServer server({"--proxy-socket", socket});
    const std::string first = Ask(kmq::ComputerName(), socket);
    ASSERT_EQ(kmq::Piece(first, "^", 1), "1");
    {
        RawClient c(server.port());
        // Refused for want of a sign-on, which does not use the token up: the same one maps the
        // account two lines below.
        EXPECT_EQ(c.call("ZPES TOKEN", {Lit(TokenOf(first))}).error, "Not signed on.");
        c.signOn("DEMO1234", "DEMO1234!");
        EXPECT_EQ(c.lines("ZPES TOKEN", {Lit(TokenOf(first))}), (Lines{"1", "Mapped"}));
        const Lines reused = c.lines("ZPES TOKEN", {Lit(TokenOf(first))});
        EXPECT_EQ(Line(reused, 0), "0");
        EXPECT_EQ(Line(reused, 1), "The token is not valid or has expired");
    }
    // Linked now: the proxy says so, and the account is not handed to another user.
    const std::string second = Ask(kmq::ComputerName(), socket);
    EXPECT_EQ(kmq::Piece(second, "^", 1), "0");
    RawClient multi(server.port());
    multi.signOn("MULTI123", "MULTI123!");
    const Lines refused = multi.lines("ZPES TOKEN", {Lit(TokenOf(second))});
    EXPECT_EQ(Line(refused, 0), "0");
    EXPECT_EQ(Line(refused, 1), "This NT account is already mapped to another Morva user");
}

// ---- the offer ----

TEST(Offer, SetupNamesTheProxiesUntilSignedOn) {
    const std::string socket = PrivateSocket();
    DevServer server({"--sso-proxy", "far-away:9301", "--sso-proxy", "[::1]:9302", "--proxy-socket",
                      socket, "--proxy-port", "0"});
    RawClient c(server.port());
    const Lines setup = c.lines("ZPS SIGNON SETUP");
    EXPECT_EQ(setup, (Lines{"MORVA DEMO SERVER", "DEMO", "MRV", std::to_string(server.port()), "0",
                            "-1", "far-away:9301", "[::1]:9302", kmq::ComputerName(),
                            "127.0.0.1:" + std::to_string(ProxyTcpPort(server))}));
    c.signOn("DEMO1234", "DEMO1234!");
    const Lines after = c.lines("ZPS SIGNON SETUP");
    EXPECT_EQ(after.size(), 6u);
    EXPECT_EQ(Line(after, 5), "1");

    DevServer plain;
    RawClient p(plain.port());
    EXPECT_EQ(Line(p.lines("ZPS SIGNON SETUP"), 5), "0");
}

TEST(Options, BadValuesAreRefused) {
    // Exit code 2 stands for an option that is malformed or lacks its value; the last case is well
    // formed but names a user that does not exist, and gives 1.
    EXPECT_EQ(Exit({"--sso-link", "nobody"}), 2);
    EXPECT_EQ(Exit({"--sso-link", "=101"}), 2);
    EXPECT_EQ(Exit({"--proxy-port", "x"}), 2);
    EXPECT_EQ(Exit({"--sso-token-ttl", "-1"}), 2);
    EXPECT_EQ(Exit({"--sso-proxy", "a^b"}), 2);
    EXPECT_EQ(Exit({"--proxy-socket"}), 2);
    EXPECT_EQ(Exit({"--sso-link", "someone=999"}), 1);  // no such user
}

// ---- the client's rule ----

struct LocalCase {
    const char* proxy;
    const char* computer;
    bool local;
};
class LocalRule : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalRule, ComparesTheComputersNameWithAsManyLeadingCharacters) {
    const LocalCase& c = GetParam();
    // The computer's name is compared, ignoring case, with the same number of characters from the
    // start of the proxy's name. For "ws042" that is five, so a longer dotted name beginning
    // "ws042" is local, while "ws04" is too short. An empty computer name matches nothing,
    // although zero characters would always agree.
    EXPECT_EQ(kmq::NamedLikeThisComputer(c.proxy, c.computer), c.local) << c.proxy;
}

INSTANTIATE_TEST_SUITE_P(Names, LocalRule,
                         ::testing::Values(LocalCase{"WS042", "ws042", true},
                                           LocalCase{"ws042.example.org", "WS042", true},
                                           LocalCase{"ws04", "ws042", false},
                                           LocalCase{"ws043", "ws042", false},
                                           LocalCase{"127.0.0.1:9300", "ws042", false},
                                           LocalCase{"", "ws042", false},
                                           LocalCase{"anything", "", false}));
