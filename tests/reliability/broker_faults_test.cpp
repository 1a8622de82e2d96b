// The broker against a devserver that misbehaves on purpose (--fault): each fault during
// the sign-on and during an application call, with the exact error, the broker's state
// afterwards, the next call, and for a dropped store the server's data.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "broker/Rpcberr.h"
#include "broker/Trpcb.h"
#include "broker/WSockc.h"
#include "tests/reliability/FaultSupport.h"

using namespace kmq;
using kmqtest::DbRows;
using kmqtest::DbValue;
using kmqtest::DevServer;
using kmqtest::WaitForLog;

namespace {

const char kCodes[] = "DEMO1234;DEMO1234!";
const char kApp[] = "QELD PATIENT REVIEW";
// The slow fault answers this late: well past the 1.5 s limit of these tests.
const char kDelayMs[] = "3500";

// One time-limit "second" lasts 50 ms here, so the 30-second floor is 1.5 s: short enough to
// wait out, long enough for a sign-on on a loaded machine.
class ServerFaults : public ::testing::Test {
protected:
    void SetUp() override { SetTimeLimitUnit(std::chrono::milliseconds(50)); }
    void TearDown() override {
        SetTimeLimitUnit(std::chrono::milliseconds(1000));
        EXPECT_EQ(BrokerConnectionCount(), 0) << "a broker left its connection listed";
    }

    static std::unique_ptr<DevServer> Start(const std::string& fault) {
        return std::make_unique<DevServer>(
            std::vector<std::string>{"--fault", fault, "--fault-delay", kDelayMs});
    }

    static void Aim(TRPCBroker& b, const DevServer& s) {
        b.SetServer("127.0.0.1");
        b.ListenerPort = s.port();
        b.PresetAVCodes = kCodes;
    }

    // The first page of the patient list: the demo file's 40 patients, ABBOTT first.
    static void ExpectPatientPage(TRPCBroker& b) {
        b.SetRemoteProcedure("QELD GET PTALL");
        b.Param[0].Kind = literal;
        b.Param[0].Value = "";
        b.Param[1].Kind = literal;
        b.Param[1].Value = "1";
        b.Call();
        ASSERT_EQ(b.Results.size(), 40u);
        EXPECT_EQ(b.Results[0].rfind("1^ABBOTT,WILLIAM HENRY^", 0), 0u) << b.Results[0];
    }

    static void ExpectDisconnected(const TRPCBroker& b) {
        EXPECT_FALSE(b.Connected());
        EXPECT_FALSE(b.Connecting);
        EXPECT_EQ(b.Socket, 0);
        EXPECT_FALSE(b.KeepAliveTimer->isActive());
        EXPECT_EQ(BrokerConnectionCount(), 0);
    }
};

struct Expected {
    int code;
    std::string action;
    std::string message;
};

void ExpectError(const EBrokerError& e, const Expected& x) {
    EXPECT_EQ(e.Code, x.code);
    EXPECT_EQ(e.Action, x.action);
    EXPECT_EQ(std::string(e.what()), x.message);
}

std::string Framed(const std::string& action, const std::string& mnemonic) {
    return BrokerErrorMessage(action, mnemonic);
}

const Expected kSignOnFailed{20004, "SignOn", Framed("SignOn", "Sign-on was not completed.")};
const Expected kNoCallBack{10060, "accept", Framed("accept", "WSAETIMEDOUT")};
const Expected kTimedOut{10004, "recv", Framed("recv", "WSAEINTR")};
const Expected kLost{10054, "connection lost", Framed("connection lost", "WSAECONNRESET")};

struct SignOnCase {
    const char* name;
    const char* fault;
    Expected error;
};

const SignOnCase kSignOnCases[] = {
    {"HandshakeLost", "handshake-lost", kSignOnFailed},
    {"NoCallBack", "no-callback", kNoCallBack},
    {"CallBackFromAStranger", "callback-stranger", kNoCallBack},
    {"Garbage", "garbage:ZPS AV CODE", kSignOnFailed},
    {"ErrorSegment", "error-segment:ZPS AV CODE", kSignOnFailed},
    {"ServerError", "server-error:ZPS AV CODE", kSignOnFailed},
    {"Slow", "slow:ZPS AV CODE", kSignOnFailed},
    {"CutReply", "cut-reply:ZPS AV CODE", kSignOnFailed},
    {"DropAfterTheCodesWereAccepted", "drop-after-commit:ZPS AV CODE", kSignOnFailed},
};

}  // namespace

TEST_F(ServerFaults, DuringSignOn) {
    for (const SignOnCase& c : kSignOnCases) {
        SCOPED_TRACE(c.name);
        auto server = Start(c.fault);
        TRPCBroker b;
        Aim(b, *server);
        try {
            b.SetConnected(true);
            ADD_FAILURE() << "connected through the fault";
        } catch (const EBrokerError& e) {
            ExpectError(e, c.error);
            EXPECT_EQ(b.LastError, c.error.message) << "a failure of a call, no sign-on reason";
        }
        ExpectDisconnected(b);
        EXPECT_TRUE(WaitForLog(
            *server,
            "injected fault " + std::string(c.fault).substr(0, std::string(c.fault).find(':'))));
        // The fault was used up: the same broker signs on and works.
        b.SetConnected(true);
        EXPECT_TRUE(b.Connected());
        EXPECT_TRUE(b.CreateContext(kApp));
        ExpectPatientPage(b);
        b.SetConnected(false);
    }
}

namespace {

struct CallCase {
    const char* name;
    const char* fault;
    Expected error;
    bool staysConnected;
    const char* logBeforeNextCall;  // wait for this server log line before the next call
};

const CallCase kCallCases[] = {
    {"Garbage", "garbage:QELD GET PTALL", kTimedOut, true, ""},
    {"ErrorSegment",
     "error-segment:QELD GET PTALL",
     {0, "Error Returned", kmqtest::kInjectedErrorSegment},
     true,
     ""},
    {"ServerError",
     "server-error:QELD GET PTALL",
     {20002, kmqtest::kInjectedServerError,
      Framed(kmqtest::kInjectedServerError, "M Error - Use ^ZVER")},
     true,
     ""},
    {"Slow", "slow:QELD GET PTALL", kTimedOut, true, "late reply sent"},
    {"CutReply", "cut-reply:QELD GET PTALL", kLost, false, ""},
    {"DropAfterTheReplyWasMade", "drop-after-commit:QELD GET PTALL", kLost, false, ""},
};

}  // namespace

TEST_F(ServerFaults, DuringAnApplicationCall) {
    for (const CallCase& c : kCallCases) {
        SCOPED_TRACE(c.name);
        auto server = Start(c.fault);
        TRPCBroker b;
        Aim(b, *server);
        b.SetConnected(true);
        ASSERT_TRUE(b.CreateContext(kApp));
        b.Results = {"left over"};
        try {
            ExpectPatientPage(b);
            ADD_FAILURE() << "the call went through the fault";
        } catch (const EBrokerError& e) {
            ExpectError(e, c.error);
            EXPECT_EQ(b.LastError, c.error.message);
        }
        EXPECT_TRUE(b.Results.empty()) << "a failed call leaves no reply lines";
        EXPECT_EQ(b.Param.Count(), 0) << "parameters are cleared after a failed call";
        if (c.staysConnected) {
            EXPECT_TRUE(b.Connected());
            EXPECT_NE(b.Socket, 0);
            EXPECT_TRUE(b.KeepAliveTimer->isActive()) << "the keep-alive runs again";
            EXPECT_EQ(BrokerConnectionCount(), 1);
        } else {
            ExpectDisconnected(b);
        }
        if (*c.logBeforeNextCall) {
            ASSERT_TRUE(WaitForLog(*server, c.logBeforeNextCall));
        }
        // The next call works, on the same connection when it stayed, else on a new one
        // that the broker signs on again with the preset codes and gives the application's
        // context again.
        ExpectPatientPage(b);
        EXPECT_TRUE(b.Connected());
        b.SetRemoteProcedure("KMQ IM HERE");
        EXPECT_EQ(b.CallToString(), "1");
        b.SetConnected(false);
    }
}

namespace {

// Lines with what could break a careless store: quotes, "^", an empty line, SQL.
const std::vector<std::string> kBlock = {
    "SECTION 1: OTHER HEALTH PROBLEMS",   "Patient's answer: \"none\"", "A^B^^C", "",
    "x'); DELETE FROM section_lines; --", "-1--Not Required",
};

std::string CreateReview(TRPCBroker& b) {
    b.SetRemoteProcedure("QELD CREATE OUTCOME");
    const char* values[] = {"1", "I", "A"};
    for (int i = 0; i < 3; ++i) {
        b.Param[i].Kind = literal;
        b.Param[i].Value = values[i];
    }
    const std::string reply = b.CallToString();
    EXPECT_EQ(reply.rfind("1^", 0), 0u) << reply;
    return reply.substr(2);
}

std::string StoreBlock(TRPCBroker& b, const std::string& ien) {
    b.SetRemoteProcedure("QELD OUTCOME SECTION TEXT");
    const char* values[] = {"1", ien.c_str(), "1"};
    for (int i = 0; i < 3; ++i) {
        b.Param[i].Kind = literal;
        b.Param[i].Value = values[i];
    }
    b.Param[3].Kind = list;
    for (size_t i = 0; i < kBlock.size(); ++i)
        b.Param[3].Mult.SetValue(std::to_string(i), kBlock[i]);
    return b.CallToString();
}

}  // namespace

TEST_F(ServerFaults, DropAfterCommitStoresTheBlockOnceAndWhole) {
    auto server = Start("drop-after-commit");  // QELD OUTCOME SECTION TEXT by default
    TRPCBroker b;
    Aim(b, *server);
    b.SetConnected(true);
    ASSERT_TRUE(b.CreateContext(kApp));
    const std::string db = server->dbPath();
    const std::string reviewsBefore = DbValue(db, "SELECT count(*) FROM reviews");
    const std::string ien = CreateReview(b);
    try {
        StoreBlock(b, ien);
        FAIL() << "the reply came through the fault";
    } catch (const EBrokerError& e) {
        ExpectError(e, kLost);
    }
    ExpectDisconnected(b);

    const char kSections[] = "SELECT count(*) FROM review_sections WHERE ien = ?1 AND section = 1";
    const char kLines[] =
        "SELECT line_no, text FROM section_lines WHERE ien = ?1 AND section = 1 ORDER BY line_no";
    auto expectStoredOnce = [&] {
        EXPECT_EQ(DbValue(db, kSections, {ien}), "1");
        const auto rows = DbRows(db, kLines, {ien});
        ASSERT_EQ(rows.size(), kBlock.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][0], std::to_string(i + 1));
            EXPECT_EQ(rows[i][1], kBlock[i]);
        }
        EXPECT_EQ(std::stoi(DbValue(db, "SELECT count(*) FROM reviews")),
                  std::stoi(reviewsBefore) + 1);
    };
    // The commit happened before the drop: the whole block is there, once.
    expectStoredOnce();

    // Storing it again (the broker connects, signs on and creates the context again)
    // replaces it: still once and whole.
    EXPECT_EQ(StoreBlock(b, ien), "1^Section 1 stored.");
    expectStoredOnce();
    b.SetRemoteProcedure("QELD GET OUTCOME TEXT");
    b.Param[0].Kind = literal;
    b.Param[0].Value = "1";
    b.Param[1].Kind = literal;
    b.Param[1].Value = ien;
    b.Call();
    EXPECT_EQ(b.Results, kBlock);
    b.SetConnected(false);
}

TEST_F(ServerFaults, TheCountBoundsTheFault) {
    auto server = std::make_unique<DevServer>(
        std::vector<std::string>{"--fault", "error-segment:KMQ IM HERE", "--fault-count", "2"});
    TRPCBroker b;
    Aim(b, *server);
    b.SetConnected(true);
    b.ShowErrorMsgs = semQuiet;
    std::vector<std::string> outcomes;
    for (int i = 0; i < 4; ++i) {
        b.SetRemoteProcedure("KMQ IM HERE");
        const std::string reply = b.CallToString();
        outcomes.push_back(b.LastError.empty() ? reply : b.LastError);
    }
    const std::string refused(kmqtest::kInjectedErrorSegment);
    EXPECT_EQ(outcomes, (std::vector<std::string>{refused, refused, "1", "1"}));
    EXPECT_TRUE(b.Connected());
    b.SetConnected(false);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
