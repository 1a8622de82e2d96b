// The broker over loopback against a peer that misbehaves on purpose: refused connects,
// errors, replies cut off or late, call-backs from strangers. Sign-on here is the server's
// "already signed on" answer; the real sign-on runs against the devserver elsewhere.

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>

#include "broker/Hash.h"
#include "broker/Trpcb.h"
#include "broker/WSockc.h"
#include "signon/RpcSLogin.h"
#include "tests/support/Ports.h"
#include "tests/support/ScriptedPeer.h"

using namespace kmq;
using kmqtest::PeerAction;
using kmqtest::ScriptedPeer;
using kmqtest::UnusedPort;

namespace {

// One time-limit "second" lasts 20 ms here, so the 30-second floor is 600 ms.
class Faults : public ::testing::Test {
protected:
    void SetUp() override { SetTimeLimitUnit(std::chrono::milliseconds(20)); }
    // Runs after the test body's brokers and peer are destroyed, so a count above 0 means that a
    // broker's destructor left its entry behind. The time unit is shared by the whole process and
    // has to be put back for the next test.
    void TearDown() override {
        SetTimeLimitUnit(std::chrono::milliseconds(1000));
        EXPECT_EQ(BrokerConnectionCount(), 0) << "a broker left its connection listed";
    }

    // Only sets the target and does not connect. Tests that go straight on to a call rely on the
    // call connecting by itself.
    static void Aim(TRPCBroker& b, const ScriptedPeer& peer) {
        b.SetServer("127.0.0.1");
        b.ListenerPort = peer.port();
        b.SetTesselLogIn(false);  // silent: the peer says "already signed on"
    }

    // Has to be repeated before each call that needs the parameter, because a call clears the
    // parameters by default, even when it fails.
    static void Prepare(TRPCBroker& b, const std::string& proc) {
        b.SetRemoteProcedure(proc);
        b.Param[0].Kind = literal;
        b.Param[0].Value = "v";
    }
};

// Runs the prepared call, which must fail, and hands back its error.
EBrokerError CallFails(TRPCBroker& b) {
    try {
        b.Call();
    } catch (const EBrokerError& e) {
        return e;
    }
    // FAIL() cannot be used in a function that returns a value, so the failure is recorded and a
    // placeholder with code -1 goes back. The caller's own checks then fail as well instead of
    // reading nothing.
    ADD_FAILURE() << "the call did not fail";
    return EBrokerError("", "", -1, "");
}

}  // namespace

TEST_F(Faults, RefusedConnectNamesWSAECONNREFUSED) {
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = UnusedPort();
    try {
        b.SetConnected(true);
        FAIL() << "connected to nobody";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Code, 10061);
        EXPECT_EQ(e.Action, "connect");
        EXPECT_NE(std::string(e.what()).find("WSAECONNREFUSED"), std::string::npos);
    }
    // A failed connect must leave the broker as if it had never tried: not connected, not
    // connecting and with socket 0, while LastError keeps the reason.
    EXPECT_FALSE(b.Connected());
    EXPECT_FALSE(b.Connecting);
    EXPECT_EQ(b.Socket, 0);
    EXPECT_NE(b.LastError.find("WSAECONNREFUSED"), std::string::npos);
}

TEST_F(Faults, PortsOutsideTheirRangeAreRefusedNotWrapped) {
    // Cut down to 16 bits, 65536 + 9200 = 74736 would become port 9200 and -1 would become 65535,
    // so the broker could reach some unrelated listener. The range check has to come before any
    // such narrowing.
    for (int port : {0, -1, 65536 + 9200}) {
        TRPCBroker b;
        b.SetServer("127.0.0.1");
        b.ListenerPort = port;
        try {
            b.SetConnected(true);
            FAIL() << port;
        } catch (const EBrokerError& e) {
            EXPECT_EQ(e.Action, "connect");
            EXPECT_EQ(e.Mnemonic, "WSAEADDRNOTAVAIL");
        }
    }
}

TEST_F(Faults, QuietAndEventPoliciesDoNotRaise) {
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = UnusedPort();
    b.ShowErrorMsgs = semQuiet;
    b.SetRemoteProcedure("X");
    // The call tries to connect first and fails there. Under semQuiet it gives back an empty
    // string, and LastError is the only sign that something went wrong.
    EXPECT_EQ(b.CallToString(), "");
    EXPECT_NE(b.LastError.find("WSAECONNREFUSED"), std::string::npos);
    int failures = 0;
    // The policy goes back to raising, so it is the OnCallFailure handler alone that keeps the
    // error from being thrown below. The handler must run once for the one failed connect.
    b.ShowErrorMsgs = semRaise;
    b.OnCallFailure = [&](TRPCBroker& br) {
        ++failures;
        EXPECT_FALSE(br.LastError.empty());
    };
    EXPECT_NO_THROW(b.SetConnected(true));
    EXPECT_EQ(failures, 1);
}

TEST_F(Faults, ErrorSegmentIsErrorReturnedAndParametersAreClearedAnyway) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure == "BAD") return PeerAction{EncodeReply("partial", "Not allowed here")};
        // An empty PeerAction leaves the request to the peer's own answers. That is how the silent
        // sign-on gets through, and why "KMQ IM HERE" yields "1" in other tests.
        return PeerAction{};
    });
    // The broker is declared after the peer, so it is destroyed first and the peer is still there
    // while it disconnects.
    TRPCBroker b;
    Aim(b, peer);
    Prepare(b, "BAD");
    {
        const EBrokerError e = CallFails(b);
        EXPECT_STREQ(e.what(), "Not allowed here");
        EXPECT_EQ(e.Action, "Error Returned");
        EXPECT_EQ(e.Code, 0);
        EXPECT_EQ(e.Mnemonic, "");
    }
    EXPECT_EQ(b.Param.Count(), 0);
    EXPECT_TRUE(b.Connected()) << "a server error does not drop the connection";
    // The same reply again under the quiet policy: where the raising call gave only the error,
    // this one hands back the text that came with it and leaves the error in LastError.
    b.ShowErrorMsgs = semQuiet;
    Prepare(b, "BAD");
    EXPECT_EQ(b.CallToString(), "partial") << "the reply text is kept";
    EXPECT_EQ(b.LastError, "Not allowed here");
}

TEST_F(Faults, ByteTwentyFourIsCode20002WithTheServerText) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure == "M") return PeerAction{EncodeServerError("UNDEFINED^LABEL+3^ZZ")};
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    Prepare(b, "M");
    {
        // The server's text lands in Action, not in the message alone, and the code is fixed at
        // 20002. The connection survives, as it does with an error segment.
        const EBrokerError e = CallFails(b);
        EXPECT_EQ(e.Code, 20002);
        EXPECT_EQ(e.Action, "UNDEFINED^LABEL+3^ZZ");
        EXPECT_STREQ(e.what(),
                     "Error encountered.\r\nFunction was: UNDEFINED^LABEL+3^ZZ\r\n"
                     "Error was: M Error - Use ^ZVER");
    }
    EXPECT_TRUE(b.Connected());
}

TEST_F(Faults, ServerClosingMidReplyDropsTheConnectionAndTheNextCallReconnects) {
    std::atomic<int> cuts{0};
    ScriptedPeer peer([&](const ServerRequest& r) {
        // Only the first CUT request is cut: the peer sends half of the encoded reply, over 2500
        // bytes, and closes. The counter is atomic because the handler runs while the test thread
        // is blocked in the call.
        if (r.procedure == "CUT" && cuts++ == 0) {
            std::string half = EncodeReply(std::string(5000, 'z'));
            half.resize(half.size() / 2);
            return PeerAction{half, 0, true};
        }
        if (r.procedure == "CUT") return ScriptedPeer::Reply("whole");
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    Prepare(b, "CUT");
    {
        const EBrokerError e = CallFails(b);
        EXPECT_EQ(e.Action, "connection lost");
    }
    // A lost connection also stops the keep-alive timer, which would otherwise have no connection
    // to send on. Nothing is reconnected until the next call asks for it.
    EXPECT_FALSE(b.Connected());
    EXPECT_FALSE(b.KeepAliveTimer->isActive());
    Prepare(b, "CUT");
    b.Call();
    EXPECT_EQ(b.Results, std::vector<std::string>{"whole"});
    EXPECT_EQ(peer.connectionsServed(), 1) << "first connection ended, second still open";
}

TEST_F(Faults, LateReplyIsInterruptedAndNeverTakenForTheNextOne) {
    // The first SLOW call is answered after 900 ms, past the 600 ms limit; the stale reply
    // arrives while the next call is on its way and must be thrown away.
    std::atomic<int> slow{0};
    ScriptedPeer peer([&](const ServerRequest& r) {
        if (r.procedure == "SLOW") {
            if (slow++ == 0) return PeerAction{EncodeReply("stale"), 900};
            return ScriptedPeer::Reply("fresh");
        }
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    Prepare(b, "SLOW");
    {
        const EBrokerError e = CallFails(b);
        EXPECT_EQ(e.Code, 10004);
        EXPECT_EQ(e.Action, "recv");
        EXPECT_NE(std::string(e.what()).find("WSAEINTR"), std::string::npos);
    }
    EXPECT_TRUE(b.Connected()) << "an interrupted call keeps the connection";
    // The interrupted mark belongs to the socket and outlives the failed call, so that the next
    // call knows an old reply is still owed. It is cleared once that reply has been thrown away,
    // as checked below.
    EXPECT_TRUE(CallInterrupted(b.Socket));
    // The first call gives up at about 600 ms and the stale reply is sent at 900 ms, so it arrives
    // some 300 ms into this call, ahead of "fresh".
    Prepare(b, "SLOW");
    b.Call();
    EXPECT_EQ(b.Results, std::vector<std::string>{"fresh"});
    EXPECT_FALSE(CallInterrupted(b.Socket));
    // A further call shows that requests and replies are in step again. Had any part of the stale
    // reply stayed unread, it would turn up here instead of "1".
    b.SetRemoteProcedure("KMQ IM HERE");
    EXPECT_EQ(b.CallToString(), "1");
}

TEST_F(Faults, DebugModeNeverInterrupts) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure == "SLOW") return PeerAction{EncodeReply("late but fine"), 900};
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    // The 900 ms answer is the one that interrupts a normal call at 600 ms. With DebugMode on, the
    // same delay is simply waited out.
    b.DebugMode = true;
    Prepare(b, "SLOW");
    EXPECT_EQ(b.CallToString(), "late but fine");
}

TEST_F(Faults, HandshakeRefusals) {
    {
        // This answer is not reported as a refusal of the handshake. The broker goes on to the
        // sign-on, and it is that step which fails, hence 20004 here and 20002 for the other text
        // below.
        ScriptedPeer peer(nullptr, "(connection lost)");
        TRPCBroker b;
        Aim(b, peer);
        try {
            b.SetConnected(true);
            FAIL();
        } catch (const EBrokerError& e) {
            EXPECT_EQ(e.Code, 20004) << "the sign-on that follows fails";
        }
        EXPECT_FALSE(b.Connected());
    }
    {
        ScriptedPeer peer(nullptr, "go away");
        TRPCBroker b;
        Aim(b, peer);
        try {
            b.SetConnected(true);
            FAIL();
        } catch (const EBrokerError& e) {
            EXPECT_EQ(e.Code, 20002);
            EXPECT_EQ(e.Action, "NetCall");
        }
    }
}

TEST_F(Faults, HandshakeAnnouncesTheAddressTheConnectionLeavesFrom) {
    ScriptedPeer peer(nullptr);
    TRPCBroker b;
    Aim(b, peer);
    b.SetConnected(true);
    const ServerRequest hs = peer.lastHandshake();
    EXPECT_EQ(hs.version, "1.108");
    // The server calls back to the announced address, so it must be the one the peer sees the
    // connection coming from. The announced port is where the broker listens for that call-back
    // and can never be 0.
    EXPECT_EQ(hs.address, peer.lastHandshakeSource());
    EXPECT_EQ(hs.address, "127.0.0.1");
    EXPECT_GT(hs.port, 0);
    EXPECT_FALSE(hs.hostName.empty());
}

TEST_F(Faults, CallBackFromAnotherAddressIsRefused) {
    ScriptedPeer peer(nullptr, "accept", "127.0.0.2");
    TRPCBroker b;
    Aim(b, peer);
    try {
        b.SetConnected(true);
        FAIL() << "took a call-back from a stranger";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Action, "accept");
        EXPECT_EQ(e.Code, 10060);
    }
    EXPECT_FALSE(b.Connected());
}

// A reply that streams in is read as it comes; the time limit still holds while bytes keep
// arriving: one trickling in well within the limit is read whole, one still trickling past
// it is interrupted like any late reply, and the next call gets its own reply.
TEST_F(Faults, StreamingReplyIsReadWholeWithinTheLimitAndInterruptedPastIt) {
    const std::string text(120, 't');
    struct Row {
        int trickleMs;
        bool completes;
    } const rows[] = {{1, true}, {12, false}};  // 123 bytes: ~0.15 s and ~1.5 s; limit 0.6 s
    for (const Row& row : rows) {
        ScriptedPeer peer([&](const ServerRequest& r) {
            if (r.procedure == "TRICKLE")
                return PeerAction{EncodeReply(text), 0, false, row.trickleMs};
            return PeerAction{};
        });
        TRPCBroker b;
        Aim(b, peer);
        Prepare(b, "TRICKLE");
        if (row.completes) {
            b.Call();
            EXPECT_EQ(b.Results, std::vector<std::string>{text});
        } else {
            // The gaps between bytes are only 12 ms, so a limit restarted by each byte would never
            // run out. The error shows that the limit covers the reply as a whole.
            try {
                b.Call();
                ADD_FAILURE() << "a reply still arriving past the limit was waited for";
            } catch (const EBrokerError& e) {
                EXPECT_EQ(e.Code, 10004);
                EXPECT_EQ(e.Action, "recv");
            }
            EXPECT_TRUE(b.Connected());
        }
        // In the interrupted row 123 × 12 ms = 1476 ms of sending were cut off at about 600 ms, so
        // nearly 0.9 s of old bytes are still on their way. This call must skip them all before it
        // reads its own reply.
        b.SetRemoteProcedure("KMQ IM HERE");
        EXPECT_EQ(b.CallToString(), "1") << "trickle " << row.trickleMs << " ms";
    }
}

// Results and CallToList reuse the strings and the receive buffer of the call before; what
// they hold afterwards is exactly the latest reply, longer or shorter than the last one.
TEST_F(Faults, EachCallHoldsExactlyItsOwnReplyWhateverCameBefore) {
    // Each line begins with its index, so a line left over from another reply or put in the wrong
    // place shows up in the comparison.
    auto lines = [](char c, int count, size_t width) {
        std::vector<std::string> v;
        for (int i = 0; i < count; ++i) v.push_back(std::to_string(i) + std::string(width, c));
        return v;
    };
    auto join = [](const std::vector<std::string>& v) {
        // Each line is ended, not separated, by CR LF, so the text closes with one. That must not
        // produce an extra empty entry: "x\r\nyy\r\n" is two results.
        std::string t;
        for (const std::string& l : v) t += l + "\r\n";
        return t;
    };
    // With index digits and line ends this makes 376,890 bytes, against 238,890 for big2. Both
    // replies are far larger than the two short lines of `small`.
    const std::vector<std::string> big1 = lines('a', 3000, 120);  // a reply handed over whole
    const std::vector<std::string> big2 = lines('b', 2500, 90);
    const std::vector<std::string> small = {"x", "yy"};
    ScriptedPeer peer([&](const ServerRequest& r) {
        if (r.procedure == "BIG1") return ScriptedPeer::Reply(join(big1));
        if (r.procedure == "BIG2") return ScriptedPeer::Reply(join(big2));
        if (r.procedure == "SMALL") return ScriptedPeer::Reply(join(small));
        if (r.procedure == "EMPTY") return ScriptedPeer::Reply("");
        if (r.procedure == "FAIL") return PeerAction{EncodeReply("", "refused")};
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    // The order matters: the results shrink from 3000 lines to 2, grow to 2500 and then 3000, drop
    // to none, grow again and finally repeat the same reply. A null pointer stands for an empty
    // list.
    const std::pair<const char*, const std::vector<std::string>*> calls[] = {
        {"BIG1", &big1},    {"SMALL", &small}, {"BIG2", &big2}, {"BIG1", &big1},
        {"EMPTY", nullptr}, {"BIG2", &big2},   {"BIG2", &big2}};
    for (const auto& [proc, want] : calls) {
        Prepare(b, proc);
        b.Call();
        EXPECT_EQ(b.Results, want ? *want : std::vector<std::string>{}) << proc;
    }
    // CallToList is given a list that already holds 3000 lines. It must replace them, first with a
    // much shorter reply and then with a longer one, rather than append or leave a tail.
    std::vector<std::string> mine = big1;
    Prepare(b, "SMALL");
    b.CallToList(mine);
    EXPECT_EQ(mine, small);
    Prepare(b, "BIG2");
    b.CallToList(mine);
    EXPECT_EQ(mine, big2);
    // A failing call leaves Results empty, as a cleared list before the call would be.
    Prepare(b, "FAIL");
    EXPECT_THROW(b.Call(), EBrokerError);
    EXPECT_TRUE(b.Results.empty());
    // After the failed call the reused strings and buffer must still take a full reply.
    Prepare(b, "BIG1");
    b.Call();
    EXPECT_EQ(b.Results, big1);
}

TEST_F(Faults, ParametersTravelAndResultsAccumulate) {
    std::vector<ServerRequest> seen;
    std::mutex mu;
    ScriptedPeer peer([&](const ServerRequest& r) {
        if (r.procedure != "ECHO") return PeerAction{};
        // The peer calls this handler outside the test thread, so `seen` is guarded. The test
        // takes the same lock before reading, because the peer is still running then.
        std::lock_guard lock(mu);
        seen.push_back(r);
        return ScriptedPeer::Reply("line " + std::to_string(seen.size()) + "\r\nend\r\n");
    });
    TRPCBroker b;
    Aim(b, peer);
    // With clearing off, the second reply is added behind the first. The replies are numbered by
    // the requests seen so far, which makes the order of the four results visible.
    b.SetClearResults(false);
    b.SetRemoteProcedure("ECHO");
    b.Param[0].Kind = literal;
    b.Param[0].Value = "lit";
    b.Param[1].Kind = reference;
    b.Param[1].Value = "DUZ";
    b.Param[2].Kind = list;
    b.Param[2].Mult.SetValue("a", "1");
    b.Param[2].Mult.SetValue("b", "");
    b.Call();
    EXPECT_EQ(b.Param.Count(), 0);
    b.SetRemoteProcedure("ECHO");
    b.Call();
    EXPECT_EQ(b.Results, (std::vector<std::string>{"line 1", "end", "line 2", "end"}));
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[0].params.size(), 3u);
    EXPECT_EQ(seen[0].params[0].value, "lit");
    EXPECT_EQ(seen[0].params[1].kind, reference);
    EXPECT_EQ(seen[0].params[1].value, "DUZ");
    EXPECT_EQ(seen[0].params[2].list.size(), 2u);
    // The entry set to an empty string arrives as the single byte 1, so an empty list value is not
    // sent as nothing at all.
    EXPECT_EQ(seen[0].params[2].list[1].second, "\x01");
    // The second call set no parameters, so anything seen here would be left over from the first.
    EXPECT_TRUE(seen[1].params.empty());
}

TEST_F(Faults, ContextRepliesOtherThanOneAreFalse) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure != "KMQ CREATE CONTEXT") return PeerAction{};
        // The context name travels encrypted, so the handler has to decrypt it before it can
        // choose an answer.
        auto name = Decrypt(r.params.at(0).value).value_or("?");
        if (name == "REFUSED") return ScriptedPeer::Reply("0");
        if (name == "NOACCESS")
            return PeerAction{EncodeReply("", "User X does not have access to option NOACCESS")};
        if (name == "BROKEN") return PeerAction{EncodeReply("", "Context table damaged")};
        return ScriptedPeer::Reply("1");
    });
    TRPCBroker b;
    Aim(b, peer);
    EXPECT_TRUE(b.CreateContext("GOOD"));
    EXPECT_FALSE(b.CreateContext("REFUSED"));
    // An error reply about missing access counts as a plain "no": the result is false and the text
    // stays in LastError. Other error texts, such as the one for BROKEN, are still raised.
    EXPECT_FALSE(b.CreateContext("NOACCESS"));
    EXPECT_NE(b.LastError.find("does not have access to option"), std::string::npos);
    EXPECT_THROW(b.CreateContext("BROKEN"), EBrokerError);
    EXPECT_TRUE(b.Connected()) << "the temporary broker left the shared connection open";
    b.SetRemoteProcedure("KMQ IM HERE");
    EXPECT_EQ(b.CallToString(), "1");
}

TEST_F(Faults, KeepAliveSendsImHereAndRestoresTheCallerState) {
    std::vector<std::string> versions;
    std::mutex mu;
    ScriptedPeer peer([&](const ServerRequest& r) {
        if (r.procedure == "KMQ IM HERE") {
            std::lock_guard lock(mu);
            versions.push_back(r.version);
        }
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    b.SetConnected(true);
    EXPECT_TRUE(b.KeepAliveTimer->isActive());
    // These settings differ from what the keep-alive uses for its own call, so each would show if
    // it were not put back: the procedure, the version, the clearing flag, the parameter and the
    // results.
    b.SetClearParameters(false);
    b.SetRemoteProcedure("MINE");
    b.SetRpcVersion("2");
    b.Param[0].Kind = literal;
    b.Param[0].Value = "kept";
    b.Results = {"untouched"};
    b.KeepAliveTick();
    EXPECT_EQ(b.RemoteProcedure(), "MINE");
    EXPECT_EQ(b.RpcVersion(), "2");
    EXPECT_FALSE(b.ClearParameters());
    ASSERT_EQ(b.Param.Count(), 1);
    EXPECT_EQ(b.Param[0].Value, "kept");
    EXPECT_EQ(b.Results, std::vector<std::string>{"untouched"});
    std::lock_guard lock(mu);
    // The keep-alive goes out as version 1.106 although the caller had set "2". The single entry
    // also proves that connecting sent no "KMQ IM HERE" of its own.
    EXPECT_EQ(versions, std::vector<std::string>{"1.106"});
}

// The timer runs on through calls; a timeout after a call sends nothing, the next one with
// no call between sends "KMQ IM HERE", so the server hears from the workstation at least
// once in two intervals.
TEST_F(Faults, KeepAliveTimeoutSendsOnlyAfterAnIntervalWithoutCalls) {
    int imHere = 0;
    std::mutex mu;
    ScriptedPeer peer([&](const ServerRequest& r) {
        if (r.procedure == "MINE") return PeerAction{EncodeReply("ok")};
        if (r.procedure == "KMQ IM HERE") {
            std::lock_guard lock(mu);
            ++imHere;
        }
        return PeerAction{};
    });
    auto sent = [&] {
        std::lock_guard lock(mu);
        return imHere;
    };
    TRPCBroker b;
    Aim(b, peer);
    b.SetConnected(true);
    // Counts are compared with this baseline, so the test does not depend on what the sign-on may
    // have sent.
    const int atStart = sent();
    b.KeepAliveDue();  // the sign-on's calls ran in this interval
    EXPECT_EQ(sent(), atStart);
    b.KeepAliveDue();
    EXPECT_EQ(sent(), atStart + 1) << "an interval without calls";
    Prepare(b, "MINE");
    b.Call();
    EXPECT_EQ(b.Results, std::vector<std::string>{"ok"});
    EXPECT_TRUE(b.KeepAliveTimer->isActive()) << "a call leaves the timer running";
    b.KeepAliveDue();
    EXPECT_EQ(sent(), atStart + 1) << "a call ran since the last timeout";
    b.KeepAliveDue();
    EXPECT_EQ(sent(), atStart + 2);
    // The keep-alive's own call must not count as activity in the interval. If it did, every
    // second timeout would be skipped and this one would send nothing.
    b.KeepAliveDue();
    EXPECT_EQ(sent(), atStart + 3) << "idle: a keep-alive at every timeout";
}

TEST_F(Faults, KeepAliveFailureGoesToItsEvent) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure == "KMQ IM HERE") return PeerAction{EncodeReply("", "tired")};
        return PeerAction{};
    });
    TRPCBroker b;
    Aim(b, peer);
    b.SetConnected(true);
    // Without a handler the error reaches whoever ran the tick. Once OnKeepAliveError is set, the
    // same failure goes there as text and nothing is thrown.
    EXPECT_THROW(b.KeepAliveTick(), EBrokerError);
    std::string got;
    b.OnKeepAliveError = [&](TRPCBroker&, const std::string& text) { got = text; };
    EXPECT_NO_THROW(b.KeepAliveTick());
    EXPECT_EQ(got, "tired");
}

TEST_F(Faults, SharedConnectionKeysIgnoreCaseAndTheLastOneSaysGoodbye) {
    ScriptedPeer peer(nullptr);
    // Held by pointer so that the test can destroy this broker at a chosen moment while the peer
    // still listens.
    auto a = std::make_unique<TRPCBroker>();
    a->SetServer("localhost");
    a->ListenerPort = peer.port();
    a->SetTesselLogIn(false);
    a->SetConnected(true);
    {
        TRPCBroker b;
        b.SetServer("LOCALHOST");
        b.ListenerPort = peer.port();
        b.Socket = a->Socket;  // handed over, as CreateContext does
        b.SetConnected(true);
        EXPECT_EQ(BrokerConnectionCount(), 2);
        b.SetConnected(false);
        EXPECT_EQ(b.Socket, a->Socket) << "a disconnected sharer keeps the shared socket";
        // The socket is still in use by the other broker, so this one lets go of it before its
        // destructor runs.
        b.Socket = 0;
    }
    a->SetRemoteProcedure("KMQ IM HERE");
    EXPECT_EQ(a->CallToString(), "1") << "the other broker's socket is still open";
    EXPECT_EQ(peer.procedures().back(), "KMQ IM HERE");
    // Destroying the last sharer closes the connection. The peer notices the goodbye in its own
    // time, so the loop below allows it up to 200 × 10 ms = 2 s.
    a.reset();
    // The goodbye is the last thing the peer hears.
    for (int i = 0; i < 200 && peer.procedures().back() != "#BYE#"; ++i) ::usleep(10000);
    EXPECT_EQ(peer.procedures().back(), "#BYE#");
}

TEST_F(Faults, ServerChangeWhileConnectedDisconnectsOnlyWhenDifferent) {
    ScriptedPeer peer(nullptr);
    TRPCBroker b;
    Aim(b, peer);
    b.SetConnected(true);
    b.SetServer("127.0.0.1");
    EXPECT_TRUE(b.Connected());
    // Assigning a different server is enough to disconnect; no connection to the new address is
    // attempted here.
    b.SetServer("127.0.0.3");
    EXPECT_FALSE(b.Connected());
}

TEST_F(Faults, AnyExceptionDuringConnectClearsConnecting) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure == "ZPS SIGNON SETUP")
            return ScriptedPeer::Reply("S\r\nV\r\nU\r\n1\r\n0\r\n0");
        if (r.procedure == "ZPS AV CODE")
            return ScriptedPeer::Reply("0\r\n0\r\n0\r\nNo.\r\n0\r\n0");
        return PeerAction{};
    });
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = peer.port();
    b.PresetAVCodes = "A;B";
    // The peer rejects the preset codes, which makes the sign-on call this handler. It throws
    // something other than EBrokerError, so cleaning up must not depend on the type of the
    // exception.
    b.LogIn().OnFailedSignOn = [](TMorvaLogin&) { throw std::logic_error("handler failed"); };
    EXPECT_THROW(b.SetConnected(true), std::logic_error);
    EXPECT_FALSE(b.Connecting);
    EXPECT_FALSE(b.Connected());
    EXPECT_EQ(b.Socket, 0);
    EXPECT_TRUE(b.TesselLogIn()) << "the sign-on restored what it changed";
}

TEST_F(Faults, DialogPathWithoutSignOnWindowsFailsTheSignOn) {
    ScriptedPeer peer([](const ServerRequest& r) {
        if (r.procedure == "ZPS SIGNON SETUP")
            return ScriptedPeer::Reply("S\r\nV\r\nU\r\n1\r\n0\r\n0");
        return PeerAction{};
    });
    // With no preset codes and silent sign-on left off, the sign-on needs a window. The test means
    // something only while none is installed in this process.
    ASSERT_EQ(CurrentSignOnWindows(), nullptr);
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = peer.port();
    try {
        b.SetConnected(true);
        FAIL();
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Code, 20004);
        EXPECT_EQ(e.Mnemonic, "Sign-on was not completed.");
    }
    EXPECT_FALSE(b.Connected());
    EXPECT_EQ(b.Socket, 0);
    EXPECT_NE(b.LastError.find("Sign-on was not completed.\nNo sign-on window is available"),
              std::string::npos)
        << b.LastError;
    // The connection was closed with a goodbye.
    for (int i = 0; i < 200 && peer.procedures().back() != "#BYE#"; ++i) ::usleep(10000);
    EXPECT_EQ(peer.procedures().back(), "#BYE#");
}

// Another local account reaches the announced call-back port before the loopback server
// does: the broker refuses that connection and waits for the server's own. The other
// account is played by "nobody" in a child forked just before the server calls back.
TEST_F(Faults, LoopbackCallBackFromAnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play a second local account";
    const passwd* nobody = ::getpwnam("nobody");
    // An account with uid 0 would be the test's own account, and the broker would have no stranger
    // to tell apart.
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no account \"nobody\"";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Real seconds are used here: at 20 ms each, the 600 ms floor could run out while the child is
    // started and makes its attempt, which may take up to 3 s.
    SetTimeLimitUnit(std::chrono::milliseconds(1000));
    ScriptedPeer peer(nullptr);
    std::atomic<int> stranger{-1};  // 0: refused without a byte; 1: it was sent the sign-on
    peer.setBeforeCallBack([&](const ServerRequest& hs) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Groups and gid are given up before the uid, since after setuid the process no longer
            // has the right to change them.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(3);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(hs.port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(4);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0) _exit(5);
            char c;
            // A closed or reset connection makes recv return 0 or -1, giving exit status 0; a
            // received byte gives 1. _exit keeps the child from running the parent's exit
            // handlers.
            _exit(::recv(fd, &c, 1, 0) > 0 ? 1 : 0);
        }
        int status = 0;
        // Waiting for the child here holds back the server's call-back, so the stranger is sure to
        // come first. If the fork fails or the child dies by a signal, `stranger` stays -1 and the
        // test fails.
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            stranger = WEXITSTATUS(status);
    });
    TRPCBroker b;
    Aim(b, peer);
    EXPECT_NO_THROW(b.SetConnected(true));
    EXPECT_TRUE(b.Connected());
    EXPECT_EQ(stranger.load(), 0) << "1: the stranger was taken for the server";
    b.SetConnected(false);
}

int main(int argc, char** argv) {
    // The brokers' keep-alive timers need an application object. Its event loop is not started
    // here, so the tests call KeepAliveTick and KeepAliveDue themselves.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
