// morva-devserver end to end, its serving threads: a few are kept from one connection to the
// next; connections beyond them are served all the same, side by side, on threads of their
// own that end with them; a connection that stalls, before or in its handshake, holds up
// no other; the server stops cleanly with kept threads idle and connections pending.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "broker/WireCodec.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DevServer.h"

using kmqtest::DevServer;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

// Threads of the server process (its own, not its hashing helpers').
size_t ThreadCount(pid_t pid) {
    std::error_code ec;
    size_t n = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A plain TCP connection to the server that sends the given bytes and then nothing more.
class Staller {
public:
    Staller(int port, const std::string& bytes) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    (bytes.empty() || ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                          ssize_t(bytes.size()));
    }
    ~Staller() { ::close(m_fd); }
    Staller(const Staller&) = delete;
    Staller& operator=(const Staller&) = delete;
    bool connected = false;

private:
    int m_fd = -1;
};

// A workstation's sign-on and a few calls of the application.
void SignOnAndWork(RawClient& c) {
    c.signOnWithContext("DEMO1234", "DEMO1234!");
    EXPECT_EQ(c.lines("KMQ IM HERE"), Lines{"1"});
    const kmqtest::RawReply r = c.call("QELD GET PTALL", {Lit("A"), Lit("1")});
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.lines.empty());
}

TEST(ServingThreads, ConnectionsBeyondTheKeptOnesAreServedSideBySideAndTheirThreadsEnd) {
    DevServer server({"--serving-threads", "2"});
    {
        // Once a connection has been served, the kept threads have certainly started.
        RawClient first(server.port());
        EXPECT_EQ(first.lines("KMQ IM HERE"), Lines{"1"});
        EXPECT_EQ(first.goodbye().text, "#BYE#");
        EXPECT_TRUE(first.waitClosed());
    }
    size_t kept = 0;
    EXPECT_TRUE(kmqtest::WaitUntil([&] {
        const size_t a = ThreadCount(server.pid());
        ::usleep(100000);
        kept = ThreadCount(server.pid());
        return a == kept;
    }));
    // Six workstations at once against two kept threads: all signed on and served, in turn
    // and again, while every one of them holds its connection.
    std::vector<std::unique_ptr<RawClient>> room;
    for (int i = 0; i < 6; ++i) room.push_back(std::make_unique<RawClient>(server.port()));
    for (auto& c : room) SignOnAndWork(*c);
    for (auto& c : room) EXPECT_EQ(c->lines("KMQ IM HERE"), Lines{"1"});
    EXPECT_GE(ThreadCount(server.pid()), kept + 4);
    for (auto& c : room) {
        EXPECT_EQ(c->goodbye().text, "#BYE#");
        EXPECT_TRUE(c->waitClosed());
    }
    room.clear();
    // The threads started for the four beyond the kept two end with their connections.
    EXPECT_TRUE(kmqtest::WaitUntil([&] { return ThreadCount(server.pid()) == kept; }))
        << ThreadCount(server.pid()) << " threads, " << kept << " before";
    // And the kept ones serve the next room.
    for (int i = 0; i < 3; ++i) room.push_back(std::make_unique<RawClient>(server.port()));
    for (auto& c : room) SignOnAndWork(*c);
    EXPECT_TRUE(server.stderrText().find("no thread") == std::string::npos) << server.stderrText();
}

TEST(ServingThreads, ConnectionsStalledBeforeOrInTheirHandshakeHoldUpNoOther) {
    DevServer server({"--serving-threads", "1"});
    const std::string handshake = kmq::BuildHandshake("127.0.0.1", 5000, "staller");
    // One says nothing, one sends half a handshake: the only kept thread waits for one of
    // them, and for as long as its handshake time allows.
    Staller silent(server.port(), "");
    Staller half(server.port(), handshake.substr(0, handshake.size() / 2));
    ASSERT_TRUE(silent.connected && half.connected);
    RawClient a(server.port()), b(server.port());
    SignOnAndWork(a);
    SignOnAndWork(b);
    Staller later(server.port(), "");
    ASSERT_TRUE(later.connected);
    RawClient c(server.port());
    SignOnAndWork(c);
    EXPECT_EQ(a.lines("KMQ IM HERE"), Lines{"1"});
}

TEST(ServingThreads, StopsCleanlyWithKeptThreadsIdleAndConnectionsBeingServed) {
    DevServer server({"--serving-threads", "3"});
    RawClient busy(server.port());
    SignOnAndWork(busy);
    Staller silent(server.port(), "");
    ASSERT_TRUE(silent.connected);
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ServingThreads, BadCountIsRefusedWithUsage) {
    for (const char* bad : {"-1", "4097", "x"}) {
        try {
            DevServer server({"--serving-threads", bad});
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("--serving-threads: a number from 0 to 4096"),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
