// The sign-on sequence's decisions, against a peer whose answers each test sets, and with
// stand-in windows that answer as a user would.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <mutex>

#include "broker/Hash.h"
#include "broker/Trpcb.h"
#include "broker/WSockc.h"
#include "signon/RpcSLogin.h"
#include "tests/support/ScriptedPeer.h"

using namespace kmq;
using kmqtest::PeerAction;
using kmqtest::ScriptedPeer;

namespace {

// Replies by procedure name; every request is kept for the assertions.
class Server {
public:
    std::map<std::string, std::string> replies;
    // Returns a copy made under the lock, so a caller can loop over it while further requests are
    // being recorded.
    std::vector<ServerRequest> seen() {
        std::lock_guard lock(m_mu);
        return m_seen;
    }
    int count(const std::string& proc) {
        int n = 0;
        // Goes through seen() and takes no lock of its own, because locking m_mu twice on one
        // thread is not allowed.
        for (const auto& r : seen()) n += r.procedure == proc;
        return n;
    }
    ScriptedPeer::Script script() {
        // The script keeps a pointer to this object, so the Server must outlive the peer that runs
        // the script.
        return [this](const ServerRequest& r) {
            std::lock_guard lock(m_mu);
            // Recorded before the lookup, so a request with no entry in replies is counted too.
            m_seen.push_back(r);
            auto it = replies.find(r.procedure);
            return it == replies.end() ? PeerAction{} : ScriptedPeer::Reply(it->second);
        };
    }

private:
    std::mutex m_mu;
    std::vector<ServerRequest> m_seen;
};

class FakeDialog : public SignOnDialog {
public:
    explicit FakeDialog(int tag) : m_tag(tag) {}
    void SetServerInfo(const std::string& s, const std::string&, const std::string&,
                       const std::string&) override {
        m_server = s;
    }
    // Gives back the name passed to SetServerInfo, so an empty name from the server shows up here
    // as an empty label.
    std::string ServerLabel() const override { return m_server; }
    int ShowModalForTag() override {
        ++shown;
        return m_tag;
    }
    // Static because the sign-on owns the dialog and the tests never hold it. The count adds up
    // over the dialogs of one test, and SetUp sets it back to 0.
    static inline int shown = 0;

private:
    int m_tag;
    std::string m_server;
};

// Windows as a user answers them: the dialog ends with `tag`, the division window picks
// the entry whose text starts with `pick` (or none).
class FakeWindows : public SignOnWindows {
public:
    int tag = 1;
    std::string pick;
    std::vector<std::string> offered;
    // The dialog copies the tag when it is created, so a test has to set tag before it connects.
    std::unique_ptr<SignOnDialog> CreateSignOnDialog(TRPCBroker&) override {
        return std::make_unique<FakeDialog>(tag);
    }
    std::string SelectDivision(const std::vector<std::string>& lines, int count) override {
        offered = lines;
        // Entry 0 is the count line, so the divisions start at 1. The second bound covers a count
        // larger than the number of lines.
        for (int i = 1; i <= count && i < int(lines.size()); ++i) {
            // The line "2^SOUTH^400^1" becomes "(400) SOUTH".
            const std::string item = "(" + Piece3(lines[i]) + ") " + Piece2(lines[i]);
            // rfind with position 0 tests whether the item starts with pick. An empty pick has to
            // be ruled out first, because it would match the first entry.
            if (!pick.empty() && item.rfind(pick, 0) == 0) return item;
        }
        return {};
    }

private:
    // Fields count from 1. For field 3 of "1^NORTH^500^0" the start moves to 2 and then to 8,
    // which gives "500". For a last field, find returns npos and substr stops at the end of the
    // text.
    static std::string Field(const std::string& s, int n) {
        size_t start = 0;
        for (int i = 1; i < n; ++i) start = s.find('^', start) + 1;
        return s.substr(start, s.find('^', start) - start);
    }
    static std::string Piece2(const std::string& s) { return Field(s, 2); }
    static std::string Piece3(const std::string& s) { return Field(s, 3); }
};

class Sequence : public ::testing::Test {
protected:
    void SetUp() override {
        // These answers let a plain sign-on succeed as user 77 with no divisions to choose from.
        // Replies are looked up when a request arrives, so a test may replace one after the peer
        // has been created.
        server.replies = {
            {"ZPS SIGNON SETUP", "SRV\r\nVOL\r\nUCI\r\n9200\r\n0\r\n0"},
            {"ZPS AV CODE", "77\r\n0\r\n0\r\n\r\n0\r\n0"},
            {"ZPS DIVISION GET", "0"},
            {"ZPS DIVISION SET", "1"},
            {"ZPS GET USER INFO", "77\r\nUSER,SEVEN\r\nT\r\n500\r\n5\r\n6\r\n7\r\n8"},
            {"KMQ GET BROKER INFO", "60"},
        };
        peer = std::make_unique<ScriptedPeer>(server.script());
        FakeDialog::shown = 0;
    }
    void TearDown() override {
        // The windows object is a local of the test body and is gone by now, so the pointer to it
        // must not stay set.
        SetSignOnWindows(nullptr);
        // Stopped here, while the server that its script points to still exists.
        peer.reset();
    }
    void Aim(TRPCBroker& b) {
        b.SetServer("127.0.0.1");
        // Read from the current peer, so a test that replaces the peer must call Aim afterwards.
        b.ListenerPort = peer->port();
    }
    // Connects; returns "" on success, else LogIn().ErrorText.
    std::string Connect(TRPCBroker& b) {
        try {
            b.SetConnected(true);
            return "";
        } catch (const EBrokerError& e) {
            EXPECT_EQ(e.Code, 20004);
            // The text returned is the last line of LastError, or all of it when it has no line
            // break, since npos + 1 is 0. "(no reason)" keeps a failure without a text apart from
            // "", which means success.
            return b.LogIn().ErrorText.empty() ? "(no reason)"
                                               : b.LastError.substr(b.LastError.rfind('\n') + 1);
        }
    }

    Server server;
    std::unique_ptr<ScriptedPeer> peer;
};

}  // namespace

TEST_F(Sequence, SilentCodesAreEncryptedAndFiveSetupLinesMeanCodesAreNeeded) {
    // The reply ends after five lines. The sixth, which would say that the user is signed on
    // already, is missing and must be taken as no.
    server.replies["ZPS SIGNON SETUP"] = "SRV\r\nVOL\r\nUCI\r\n9200\r\n1";
    TRPCBroker b;
    Aim(b);
    b.PresetAVCodes = "ABC;DEF";
    ASSERT_EQ(Connect(b), "");
    EXPECT_EQ(b.LogIn().UserNumber, "77");
    for (const ServerRequest& r : server.seen())
        if (r.procedure == "ZPS AV CODE") {
            ASSERT_EQ(r.params.size(), 1u);
            // An encrypted value starts with its row character, so the plain code must not stand
            // at the front.
            EXPECT_NE(r.params[0].value.find("ABC"), 0u);
            EXPECT_EQ(Decrypt(r.params[0].value).value_or(""), "ABC;DEF");
        }
    // The loop above would also pass if no code had been sent, so the count proves that it ran
    // once.
    EXPECT_EQ(server.count("ZPS AV CODE"), 1);
    EXPECT_EQ(server.count("ZPS GET USER INFO"), 0) << "no divisions: user info is not read";
}

TEST_F(Sequence, AlreadySignedOnSkipsTheCodes) {
    // The "1" on the sixth line means the server knows the user already.
    server.replies["ZPS SIGNON SETUP"] = "SRV\r\nVOL\r\nUCI\r\n9200\r\n0\r\n1";
    TRPCBroker b;
    Aim(b);
    b.PresetAVCodes = "X;Y";
    ASSERT_EQ(Connect(b), "");
    EXPECT_EQ(server.count("ZPS AV CODE"), 0);
    // On this path the user info is read although there are no divisions, unlike after a sign-on
    // with codes.
    EXPECT_EQ(b.User().Name, "USER,SEVEN");
}

TEST_F(Sequence, CodeReplyTable) {
    struct Row {
        const char* reply;
        const char* outcome;
    };
    const Row rows[] = {
        {"0\r\n0\r\n0\r\nNot valid.", "Invalid Access/Verify Codes"},
        {"0\r\n0\r\n1\r\nChange it.", "Expired Verify Code"},
        {"-5\r\n0\r\n0\r\nLocked out.", "Locked out."},
        {"", ""},  // empty line 1 compares below "0": the reason is line 4, empty
        {"1", "signed on"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reply);
        server.replies["ZPS AV CODE"] = r.reply;
        peer = std::make_unique<ScriptedPeer>(server.script());
        TRPCBroker b;
        Aim(b);
        b.PresetAVCodes = "A;B";
        const std::string got = Connect(b);
        if (std::string(r.outcome) == "signed on") {
            EXPECT_EQ(got, "");
        } else if (*r.outcome) {
            EXPECT_EQ(got, r.outcome);
        } else {
            // No fixed text is expected for an empty reply, just a failure.
            EXPECT_NE(got, "");
        }
    }
}

TEST_F(Sequence, AppHandleAndWindowsToken) {
    server.replies["ZPS AV CODE"] = "12\r\n0\r\n0";
    {
        TRPCBroker b;
        Aim(b);
        b.SetTesselLogIn(false);
        b.LogIn().Mode = lmAppHandle;
        b.LogIn().AppHandle = "HANDLE-1";
        ASSERT_EQ(Connect(b), "");
        // The context is requested after the sign-on calls, so it is the last request.
        EXPECT_EQ(server.seen().back().procedure, "KMQ CREATE CONTEXT");
        bool sentPlain = false;
        for (const ServerRequest& r : server.seen())
            if (r.procedure == "ZPS AV CODE") sentPlain = r.params.at(0).value == "HANDLE-1";
        EXPECT_TRUE(sentPlain) << "the handle travels unchanged";
    }
    // The first broker has already sent this call, so the check compares with the count so far and
    // not with 0.
    const int before = server.count("ZPS AV CODE");
    TRPCBroker c;
    Aim(c);
    c.SetTesselLogIn(false);
    c.LogIn().Mode = lmNTToken;
    EXPECT_NE(Connect(c), "");
    EXPECT_EQ(server.count("ZPS AV CODE"), before) << "no call can sign on with a token";
}

TEST_F(Sequence, SilentDivisionChoiceThroughTheWindow) {
    server.replies["ZPS DIVISION GET"] = "2\r\n1^NORTH^500^0\r\n2^SOUTH^400^1";
    FakeWindows windows;
    SetSignOnWindows(&windows);
    {
        windows.pick = "(400)";
        TRPCBroker b;
        Aim(b);
        b.PresetAVCodes = "A;B";
        b.LogIn().PromptDivision = true;
        ASSERT_EQ(Connect(b), "");
        EXPECT_EQ(windows.offered.size(), 3u) << "the whole reply, count line included";
        EXPECT_EQ(b.User().Division, "500") << "user info is loaded after the choice";
        bool sent400 = false;
        for (const ServerRequest& r : server.seen())
            if (r.procedure == "ZPS DIVISION SET") sent400 = r.params.at(0).value == "400";
        EXPECT_TRUE(sent400);
    }
    // With an empty pick the window returns an empty text, and the sign-on must fail instead of
    // going on without a division.
    windows.pick = "";
    TRPCBroker c;
    Aim(c);
    c.PresetAVCodes = "A;B";
    c.LogIn().PromptDivision = true;
    EXPECT_EQ(Connect(c), "Invalid Division");
}

TEST_F(Sequence, DialogPathLoadsBrokerInfoAndARejectedDivisionStillSignsOn) {
    server.replies["ZPS DIVISION GET"] = "2\r\n1^NORTH^500^0\r\n2^SOUTH^400^1";
    server.replies["ZPS DIVISION SET"] = "0";
    FakeWindows windows;
    windows.pick = "(500)";
    SetSignOnWindows(&windows);
    TRPCBroker b;
    Aim(b);
    // No codes are preset here, so the sign-on has to open the dialog.
    ASSERT_EQ(Connect(b), "");
    EXPECT_EQ(FakeDialog::shown, 1);
    // The broker info reply of 60 gives 60 * 450 = 27000 milliseconds, which proves that it was
    // read on this path.
    EXPECT_EQ(b.KeepAliveTimer->interval(), 27000);
    EXPECT_EQ(b.LogIn().ErrorText, "") << "cleared again when Connected was set";
    // The whole text from the window is kept, not just the number in brackets.
    EXPECT_EQ(SignOnGlobals().ChosenDivision, "(500) NORTH");
    // The rejected choice is sent once and not tried again.
    EXPECT_EQ(server.count("ZPS DIVISION SET"), 1);
}

TEST_F(Sequence, DialogPathOutcomes) {
    FakeWindows windows;
    SetSignOnWindows(&windows);
    {
        windows.tag = 0;  // the user closed the dialog
        TRPCBroker b;
        Aim(b);
        EXPECT_NE(Connect(b), "");
        EXPECT_EQ(FakeDialog::shown, 1);
    }
    {
        server.replies["ZPS SIGNON SETUP"] = "SRV\r\nVOL\r\nUCI\r\n9200\r\n0\r\n1";
        // Tag 0 made the sign-on fail above, so success here means that the dialog was skipped.
        // The count stays at 1 from the first case.
        windows.tag = 0;
        TRPCBroker b;
        Aim(b);
        EXPECT_EQ(Connect(b), "") << "signed on already: no dialog";
        EXPECT_EQ(FakeDialog::shown, 1);
    }
    {
        server.replies["ZPS SIGNON SETUP"] = "";  // empty server label: the dialog is not shown
        // Tag 1 would let the sign-on succeed if the dialog were shown, so the failure comes from
        // the empty label.
        windows.tag = 1;
        TRPCBroker b;
        Aim(b);
        EXPECT_NE(Connect(b), "");
        EXPECT_EQ(FakeDialog::shown, 1);
    }
}

TEST_F(Sequence, TheSequenceRestoresTheCallerState) {
    TRPCBroker b;
    Aim(b);
    b.PresetAVCodes = "A;B";
    // The flags and the version differ from what a new broker starts with, so a sequence that
    // merely reset them would be noticed. The sign-on uses the same broker for its own calls and
    // has to put all of this back.
    b.SetClearParameters(false);
    b.SetClearResults(false);
    b.SetRemoteProcedure("MINE");
    b.SetRpcVersion("3");
    b.Param[0].Kind = reference;
    b.Param[0].Value = "kept";
    b.Results = {"mine"};
    ASSERT_EQ(Connect(b), "");
    EXPECT_FALSE(b.ClearParameters());
    EXPECT_FALSE(b.ClearResults());
    EXPECT_EQ(b.RemoteProcedure(), "MINE");
    EXPECT_EQ(b.RpcVersion(), "3");
    EXPECT_EQ(b.Param[0].Value, "kept");
    EXPECT_EQ(b.Results, std::vector<std::string>{"mine"});
    EXPECT_TRUE(b.TesselLogIn());
}

namespace {

// What the awaiting-reply hook saw: each call it ran for, and how a call made from it ended.
struct Awaited {
    TRPCBroker* broker = nullptr;
    std::vector<std::string> procedures;
    std::vector<int> nestedCodes;  // EBrokerError codes of the calls tried from the hook
};
// The hook is a plain function that receives the procedure name and nothing else, so the broker
// and the results have to be reached through a global.
Awaited g_awaited;

// Because of noexcept, an exception other than EBrokerError would end the program here.
void RecordAndTryACall(std::string_view procedure) noexcept {
    g_awaited.procedures.emplace_back(procedure);
    try {
        g_awaited.broker->SetRemoteProcedure("NESTED CALL");
        g_awaited.broker->Call();
        // 0 marks a nested call that went through, which the comparison with 10036 would then
        // catch.
        g_awaited.nestedCodes.push_back(0);
    } catch (const EBrokerError& e) {
        g_awaited.nestedCodes.push_back(e.Code);
    }
}

}  // namespace

// The hook runs once for every call of the sign-on, after its request went out; a call made
// from it fails at once and never reaches the server, and the awaited replies are read as
// without the hook.
TEST_F(Sequence, WorkWhileAwaitingAReplyRunsForEachCallAndCannotCallItself) {
    // There is one division and LogIn().Division names it by its first field, so the sequence
    // needs no window.
    server.replies["ZPS DIVISION GET"] = "1\r\n7^EAST CLINIC^500";
    TRPCBroker b;
    Aim(b);
    b.PresetAVCodes = "ABC;DEF";
    b.LogIn().Division = "7";
    // Filled in before the hook is set, because the hook uses the broker pointer on its first run.
    g_awaited = Awaited{&b, {}, {}};
    SetAwaitingReplyHook(RecordAndTryACall);
    const std::string failed = Connect(b);
    // Removed before the ASSERT, which returns from the test when it fails and would leave the
    // hook set with a pointer to a destroyed broker.
    SetAwaitingReplyHook(nullptr);
    ASSERT_EQ(failed, "");
    EXPECT_EQ(b.LogIn().UserNumber, "77");
    EXPECT_EQ(b.User().Name, "USER,SEVEN");
    std::vector<std::string> calls;
    // The peer records other kinds of request as well; just the calls are compared with what the
    // hook saw, in the same order.
    for (const ServerRequest& r : server.seen())
        if (r.type == ServerRequest::Call) calls.push_back(r.procedure);
    EXPECT_EQ(g_awaited.procedures, calls);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ZPS AV CODE"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NESTED CALL"), 0);
    // One code for each call: a shorter list would mean that the hook was skipped, and a 0 that a
    // nested call got through.
    EXPECT_EQ(g_awaited.nestedCodes, std::vector<int>(calls.size(), 10036));  // WSAEINPROGRESS
    // Without the hook, nothing is called in between.
    g_awaited = Awaited{&b, {}, {}};
    b.SetRemoteProcedure("ZPS DIVISION GET");
    b.Call();
    EXPECT_TRUE(g_awaited.procedures.empty());
    // The first line is the division count, so the broker still reads replies correctly after the
    // refused calls.
    EXPECT_EQ(b.Results.front(), "1");
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
