// The broker and the silent sign-on against the real devserver over loopback.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "broker/Trpcb.h"
#include "signon/RpcSLogin.h"
#include "tests/support/DevServer.h"

using namespace kmq;

namespace {

// One devserver for the whole file; each test opens its own connections.
kmqtest::DevServer* g_server = nullptr;

// Fixture that shares one devserver among its tests through g_server, while connection state stays
// per test: a test body builds its own TRPCBroker, points it with Aim and connects with
// SetConnected. ConnectError is the variant for sign-ons that should fail.
class SilentSignOn : public ::testing::Test {
protected:
    // The 60 here is the value KeepAliveIntervalRule expects back from the server, as 27000 ms, so
    // the two have to change together.
    static void SetUpTestSuite() { g_server = new kmqtest::DevServer({"--broker-timeout", "60"}); }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }
    // Runs after the test body has returned, when the brokers local to it are already destroyed; a
    // count above zero therefore means a connection outlived its broker.
    void TearDown() override { EXPECT_EQ(BrokerConnectionCount(), 0); }

    // Only sets fields, so it has to come before the connect. The codes are the access and verify
    // codes joined by a semicolon; a test that needs a division sets it between Aim and
    // SetConnected.
    static void Aim(TRPCBroker& b, const std::string& codes) {
        b.SetServer("127.0.0.1");
        b.ListenerPort = g_server->port();
        b.PresetAVCodes = codes;
    }

    // Returns the broker's error text, or "connected" if the sign-on unexpectedly succeeds, so
    // that the caller's comparison fails with a readable value. An exception of another type is
    // not caught and fails the test by itself.
    static std::string ConnectError(TRPCBroker& b) {
        try {
            b.SetConnected(true);
        } catch (const EBrokerError& e) {
            EXPECT_EQ(e.Code, 20004);
            return b.LastError;
        }
        return "connected";
    }
};

}  // namespace

TEST_F(SilentSignOn, PlainUserSignsOnAndLoadsUserInformation) {
    TRPCBroker b;
    Aim(b, "DEMO1234;DEMO1234!");
    b.SetConnected(true);
    EXPECT_TRUE(b.Connected());
    EXPECT_NE(b.LogIn().UserNumber, "");
    // The sign-on's copies of the codes are wiped once it is over.
    EXPECT_EQ(b.LogIn().AccessCode, "");
    EXPECT_EQ(b.LogIn().VerifyCode, "");
    EXPECT_EQ(b.LogIn().Mode, lmAVCodes);
    EXPECT_TRUE(b.TesselLogIn()) << "preset codes switch to the silent path for one connect";
    EXPECT_EQ(b.PresetAVCodes, "DEMO1234;DEMO1234!");
    // No division to choose: the silent path ends without ZPS GET USER INFO.
    EXPECT_FALSE(b.LogIn().MultiDivision);
    EXPECT_TRUE(b.User().Name.empty());
    // The keep-alive interval comes from broker information only on the dialog path.
    EXPECT_EQ(b.KeepAliveTimer->interval(), 81000);
    EXPECT_TRUE(b.KeepAliveTimer->isActive());
    // An application procedure needs its context first.
    b.SetRemoteProcedure("QELD GUI PARAMETER");
    // A try block instead of EXPECT_THROW, because both the message and the Action of the error
    // are compared. FAIL() ends the test if the call goes through.
    try {
        b.Call();
        FAIL();
    } catch (const EBrokerError& e) {
        EXPECT_STREQ(e.what(), "Remote procedure not registered to application.");
        EXPECT_EQ(e.Action, "Error Returned");
    }
    // Uses the same connection as the refused call above, so this also shows that a server error
    // does not end the session.
    EXPECT_TRUE(b.CreateContext("QELD PATIENT REVIEW"));
    b.SetRemoteProcedure("ZPS GET USER INFO");
    b.Call();
    ASSERT_GE(b.Results.size(), 8u);
    EXPECT_EQ(b.Results[0], b.LogIn().UserNumber);
}

TEST_F(SilentSignOn, RefusalsGiveTheirReasons) {
    struct Row {
        const char* codes;
        const char* reason;
    };
    const Row rows[] = {
        {"DEMO1234;WRONG", "Invalid Access/Verify Codes"},
        {"NOBODY;NOTHING", "Invalid Access/Verify Codes"},
        {"EXPIRED1;EXPIRED1!", "Expired Verify Code"},
        {"MULTI123;MULTI123!", "No Division Selected"},
    };
    // A new broker for each row, so no error text or sign-on state carries over from the previous
    // refusal.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codes);
        TRPCBroker b;
        Aim(b, r.codes);
        // The fixed part uses CR LF between its lines, but a bare LF stands before the server's
        // reason, so for the first row the text ends "not completed.\nInvalid Access/Verify
        // Codes".
        EXPECT_EQ(ConnectError(b), std::string("Error encountered.\r\nFunction was: SignOn\r\n"
                                               "Error was: Sign-on was not completed.\n") +
                                       r.reason);
        EXPECT_FALSE(b.Connected());
        EXPECT_EQ(b.Socket, 0);
    }
}

TEST_F(SilentSignOn, DivisionsByIdentifierAndRejection) {
    TRPCBroker b;
    Aim(b, "MULTI123;MULTI123!");
    // Has to be set before connecting: the same codes without a division are refused with "No
    // Division Selected", as in RefusalsGiveTheirReasons.
    b.LogIn().Division = "400";
    b.SetConnected(true);
    EXPECT_TRUE(b.LogIn().MultiDivision);
    ASSERT_FALSE(b.LogIn().DivisionList.empty());
    // Entry 0 of the list holds the number of divisions as text, not a division; it agrees with
    // the DivisionCount checked next.
    EXPECT_EQ(b.LogIn().DivisionList[0], "2");
    EXPECT_EQ(SignOnGlobals().DivisionCount, 2);
    EXPECT_EQ(b.User().Division, "400") << "user information loaded after the division";
    b.SetConnected(false);

    TRPCBroker c;
    Aim(c, "MULTI123;MULTI123!");
    c.LogIn().Division = "999";
    EXPECT_NE(ConnectError(c).find("Invalid Division"), std::string::npos);
}

TEST_F(SilentSignOn, ContextsGrantedAndRefused) {
    TRPCBroker b;
    Aim(b, "NOOPT123;NOOPT123!");
    b.SetConnected(true);
    // A user without access to the option gets false and a reason in LastError, whereas an option
    // the server refuses for another reason throws. Callers have to handle both.
    EXPECT_FALSE(b.CreateContext("QELD PATIENT REVIEW"));
    EXPECT_NE(b.LastError.find("does not have access to option"), std::string::npos);
    // Any other refusal is the server's error, passed on.
    EXPECT_THROW(b.CreateContext("NO SUCH OPTION"), EBrokerError);
    EXPECT_TRUE(b.Connected());
}

TEST_F(SilentSignOn, KeepAliveIntervalRule) {
    struct Row {
        const char* line;
        int interval;
    };
    // Accepted values become 450 ms per second: 15 gives 6750, 60 gives 27000, 180 gives 81000. 14
    // would give 6300 but yields the fallback passed as second argument, as do empty and
    // non-numeric lines. "30 seconds" counts as its leading number, 30, hence 13500.
    const Row rows[] = {{"14", 81000}, {"15", 6750},   {"60", 27000},        {"180", 81000},
                        {"", 81000},   {"abc", 81000}, {"30 seconds", 13500}};
    for (const Row& r : rows) EXPECT_EQ(KeepAliveIntervalFor(r.line, 81000), r.interval) << r.line;

    // Against the server (started with --broker-timeout 60).
    TRPCBroker b;
    Aim(b, "DEMO1234;DEMO1234!");
    b.SetConnected(true);
    // Called explicitly because the silent sign-on does not read the broker information and leaves
    // the timer at 81000.
    LoadBrokerInfo(b);
    EXPECT_EQ(b.KeepAliveTimer->interval(), 27000);
}

TEST_F(SilentSignOn, ReconnectAfterDisconnectSignsOnAgain) {
    TRPCBroker b;
    Aim(b, "DEMO1234;DEMO1234!");
    b.SetConnected(true);
    b.SetConnected(false);
    EXPECT_EQ(b.Socket, 0);
    // No SetConnected(true) here: the call itself has to reconnect, which works because
    // PresetAVCodes keeps the codes after the first sign-on.
    b.SetRemoteProcedure("KMQ IM HERE");
    EXPECT_EQ(b.CallToString(), "1") << "a call connects when needed";
    EXPECT_TRUE(b.Connected());
}

// kmq-call, the command-line client, as a site administrator runs it.
namespace {

struct CallRun {
    int status;
    std::string out, err;
};

// bash: the command line is run by bash (for here-strings), not by sh.
CallRun KmqCall(const std::string& args, const std::string& env = "", bool bash = false) {
    // popen hands back only standard output, so standard error goes to a file of its own and is
    // read once the command has ended.
    const std::string errPath = kmqtest::UniqueTempPath("kmqcall", "err");
    // env is pasted in front of the command as shell text. Codes therefore need single quotes,
    // since a bare semicolon would end the command, and a prefix such as "env -u KMQ_AV" works
    // too.
    std::string cmd = env + " " KMQ_CALL_PATH " " + args + " 2>" + errPath;
    // popen uses sh. Writing the line to a script file hands it to bash without a second layer of
    // quoting.
    if (bash) {
        const std::string script = kmqtest::UniqueTempPath("kmqcall", "sh");
        FILE* f = std::fopen(script.c_str(), "w");
        if (f) {
            std::fprintf(f, "%s\n", cmd.c_str());
            std::fclose(f);
        }
        cmd = "bash " + script;
    }
    CallRun r{};
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command, so the error file is complete when it is opened below. Output
    // is read to its end first, or a command with much to print could block on a full pipe.
    r.status = WEXITSTATUS(::pclose(p));
    FILE* e = std::fopen(errPath.c_str(), "r");
    while (e && (n = std::fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, n);
    if (e) std::fclose(e);
    return r;
}

}  // namespace

TEST_F(SilentSignOn, KmqCallFromTheCommandLine) {
    const std::string at = "--server 127.0.0.1 --port " + std::to_string(g_server->port());
    CallRun ok = KmqCall(at + " 'KMQ IM HERE'", "KMQ_AV='DEMO1234;DEMO1234!'");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "1\n");

    CallRun ctx = KmqCall(at +
                          " --av 'DEMO1234;DEMO1234!' --context 'QELD PATIENT REVIEW' "
                          "'ZPS GET USER INFO'");
    EXPECT_EQ(ctx.status, 0) << ctx.err;
    EXPECT_GE(std::count(ctx.out.begin(), ctx.out.end(), '\n'), 8);

    // The debug text must go to standard error, leaving standard output exactly the result for
    // scripts that read it.
    CallRun debug = KmqCall(at + " --debug 'KMQ IM HERE'", "KMQ_AV='DEMO1234;DEMO1234!'");
    EXPECT_EQ(debug.status, 0) << debug.err;
    EXPECT_EQ(debug.out, "1\n");
    EXPECT_NE(debug.err.find("Start M job D EN^KMQTCP\nAddr = 127.0.0.1\nPort = "),
              std::string::npos)
        << debug.err;

    CallRun bad = KmqCall(at + " 'KMQ IM HERE'", "KMQ_AV='DEMO1234;WRONG'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Sign-on was not completed."), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("Invalid Access/Verify Codes"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("WRONG"), std::string::npos) << "codes never echoed";

    // Here the context is refused by returning false, not by an exception, and the client still
    // has to turn that into exit status 1.
    CallRun refused = KmqCall(at + " --context 'QELD PATIENT REVIEW' 'KMQ IM HERE'",
                              "KMQ_AV='NOOPT123;NOOPT123!'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("was not granted"), std::string::npos) << refused.err;

    CallRun notRegistered =
        KmqCall(at + " 'QELD GUI PARAMETER' 1.0", "KMQ_AV='DEMO1234;DEMO1234!'");
    EXPECT_EQ(notRegistered.status, 1);
    EXPECT_NE(notRegistered.err.find("Remote procedure not registered to application."),
              std::string::npos);

    // Each line breaks the command line in one way, among them ports outside 1 to 65535. KMQ_AV is
    // set so that missing codes cannot be the cause of status 2.
    for (const char* usage :
         {"", "--port 1 X", "--server h X", "--server h --port 0 X", "--server h --port 70000 X",
          "--server h --port 1", "--server h --port 1 --bogus X"}) {
        CallRun u = KmqCall(usage, "KMQ_AV='A;B'");
        EXPECT_EQ(u.status, 2) << usage;
        EXPECT_NE(u.err.find("usage:"), std::string::npos) << usage;
    }
    // Removes KMQ_AV even if the test itself was started with it.
    CallRun noCodes = KmqCall(at + " X", "env -u KMQ_AV");
    EXPECT_EQ(noCodes.status, 2);
}

// A user with several divisions signs on with --division (its number or its name); without
// it, or with one not offered, the error lists what the server offers.
TEST_F(SilentSignOn, KmqCallChoosesTheDivision) {
    const std::string at = "--server 127.0.0.1 --port " + std::to_string(g_server->port());
    const std::string env = "KMQ_AV='MULTI123;MULTI123!'";
    const struct {
        const char* option;
        int status;
        const char* line4;  // the division of ZPS GET USER INFO
        const char* error;
    } cases[] = {
        {"--division 500", 0, "500", ""},
        {"--division south", 0, "400", ""},
        {"--division SOUTH", 0, "400", ""},
        {"", 1, "",
         "several divisions; choose one with --division NUMBER or NAME; offered:\n"
         "  500  NORTH\n  400  SOUTH\n"},
        {"--division 999", 1, "",
         "the division \"999\" is not offered; offered:\n"
         "  500  NORTH\n  400  SOUTH\n"},
    };
    for (const auto& c : cases) {
        const CallRun r = KmqCall(at + " " + c.option + " 'ZPS GET USER INFO'", env);
        EXPECT_EQ(r.status, c.status) << c.option << ": " << r.err;
        std::vector<std::string> lines;
        // Collects the lines that end in a newline; text after the last newline would be dropped.
        for (size_t start = 0, nl; (nl = r.out.find('\n', start)) != std::string::npos;
             start = nl + 1)
            lines.push_back(r.out.substr(start, nl - start));
        // A failed run prints fewer than four lines and compares as the empty string, which is
        // what the error rows expect.
        EXPECT_EQ(lines.size() > 3 ? lines[3] : std::string(), c.line4) << c.option;
        // For the successful rows the error is empty, and find of an empty string gives 0, so this
        // check bites only on the refused ones.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.option << ": " << r.err;
    }
}

// "@" starts a reference only as a plain word; --literal and --secret-fd send the value as
// typed, and a secret read from a descriptor never appears on the command line.
TEST_F(SilentSignOn, KmqCallLiteralAndSecretParameters) {
    // Ends just before the last parameter, which each row below appends in a different way.
    const std::string at = "--server 127.0.0.1 --port " + std::to_string(g_server->port()) +
                           " --context 'QELD PATIENT REVIEW' 'QELD TQELDUSER' ELECSIG ''";
    const std::string env = "KMQ_AV='DEMO1234;DEMO1234!'";
    // The reply shows which value arrived: "1^" for DEMOSIG1, "0^" when the "@" was sent along.
    // Exit status is 0 either way, as a wrong signature is an ordinary result. In the last row
    // bash turns \r into a carriage return and the here-string adds a newline; neither may count
    // as part of the secret.
    const struct {
        const char* how;
        const char* out;
    } cases[] = {
        {" @DEMOSIG1", "1^Electronic Signature Verified.\n"},  // the devserver reads the name
        {" --literal @DEMOSIG1", "0^Electronic Signature Incorrect.\n"},
        {" --literal DEMOSIG1", "1^Electronic Signature Verified.\n"},
        {" --secret-fd 0 <<< DEMOSIG1", "1^Electronic Signature Verified.\n"},
        {" --secret-fd 0 <<< @DEMOSIG1", "0^Electronic Signature Incorrect.\n"},
        {" --secret-fd 5 5<<< $'DEMOSIG1\\r'", "1^Electronic Signature Verified.\n"},
    };
    for (const auto& c : cases) {
        const CallRun r = KmqCall(at + c.how, env, true);
        EXPECT_EQ(r.status, 0) << c.how << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.how;
    }
    for (const char* usage : {"--literal", "--secret-fd", "--secret-fd x", "--secret-fd 9"}) {
        const CallRun u = KmqCall(at + " " + usage + " </dev/null", env);
        EXPECT_EQ(u.status, 2) << usage;
        EXPECT_NE(u.err.find("usage:"), std::string::npos) << usage;
    }
}

// A server that stalls on the call: kmq-call gives up at its time limit (30 s), where it
// once waited as long again for the goodbye. While it waits, its environment no longer
// holds the codes it was started with.
TEST(KmqCallStalled, GivesUpAtTheTimeLimitWithTheCodesOutOfItsEnvironment) {
    // A server of its own, since the injected delay would hold up other tests that call the same
    // procedure.
    kmqtest::DevServer server({"--fault", "slow:QELD TQELDUSER", "--fault-delay", "100000"});
    const std::string port = std::to_string(server.port());
    const auto start = std::chrono::steady_clock::now();
    // Forks and executes directly instead of using KmqCall, because the test needs the client's
    // own process id for /proc, not that of a shell.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char env[] = "KMQ_AV=DEMO1234;DEMO1234!";
        // Replaces the whole environment, so the codes in KMQ_AV are the only entry to look for
        // later.
        char* envp[] = {env, nullptr};
        ::execle(KMQ_CALL_PATH, KMQ_CALL_PATH, "--server", "127.0.0.1", "--port", port.c_str(),
                 "--context", "QELD PATIENT REVIEW", "QELD TQELDUSER", "SIGNON", "", nullptr, envp);
        // Reached only if the exec fails. _exit keeps the child from running the test program's
        // own cleanup, and 127 then fails the status check.
        _exit(127);
    }
    // Once the call is held back, kmq-call is waiting for its reply.
    for (int i = 0; i < 200 && server.stderrText().find("injected fault slow") == std::string::npos;
         ++i)
        ::usleep(50000);
    // The loop above waits at most 200 times 50 ms, about 10 s. Going on without the fault would
    // read the environment too early, perhaps before the exec.
    ASSERT_NE(server.stderrText().find("injected fault slow"), std::string::npos);
    std::string environ;
    {
        // /proc shows the memory the environment was given in at exec, so dropping the variable
        // from the process's list is not enough; its bytes have to be overwritten.
        FILE* f = std::fopen(("/proc/" + std::to_string(child) + "/environ").c_str(), "r");
        ASSERT_TRUE(f);
        char buf[4096];
        // Appended by length because the entries are separated by NUL bytes, which would cut off a
        // C string.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) environ.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(environ.find("DEMO1234"), std::string::npos) << environ;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Counted from before the fork, so it includes sign-on as well as the stalled call; 45 s lies
    // between one limit of 30 s and two.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // One time limit and the sign-on, not two time limits.
    EXPECT_LT(seconds, 45) << "kmq-call took " << seconds << " s to give up";
}

int main(int argc, char** argv) {
    // Must exist before the tests run: the brokers' keep-alive timers are Qt timers, which need an
    // application object to start.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
