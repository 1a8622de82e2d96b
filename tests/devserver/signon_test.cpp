// morva-devserver end to end, sign-on side: handshake and call-back, the broker's and the
// sign-on procedures for the demo users, refusals before sign-on and before the context,
// malformed frames, the goodbye, the database's first and second start, the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "broker/Hash.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"

using kmqtest::DevServer;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

// One server for the tests that do not care about a fresh database state.
DevServer& Shared() {
    // Built on the first call and kept until the process ends. Failed sign-ons made through it
    // stay with later tests of the same run, so the tests that change a verify code or lock an
    // access code start a server of their own.
    static DevServer server;
    return server;
}

bool Contains(const std::string& hay, const std::string& needle) {
    // An empty needle is found at position 0, so it matches in whatever text is searched.
    return hay.find(needle) != std::string::npos;
}

// A reply that is too short gives "<missing>" instead of an index past the end, so the comparison
// fails with a readable value and the test goes on.
std::string Line(const Lines& l, size_t i) { return i < l.size() ? l[i] : "<missing>"; }

// ---- handshake and call-back ----

struct CallBackCase {
    const char* name;
    const char* source;    // where the workstation connects from and listens
    const char* announce;  // the address its handshake names
};

class CallBack : public ::testing::TestWithParam<CallBackCase> {};

TEST_P(CallBack, GoesToTheAddressTheConnectionCameFrom) {
    const CallBackCase& c = GetParam();
    RawClient client(Shared().port(), {c.source, c.announce});
    EXPECT_EQ(client.calledBackOn(), "source");
    EXPECT_EQ(client.lines("KMQ IM HERE"), Lines{"1"});
    // The first connection is gone (closed abortively by the client) and the server serves
    // on the call-back connection regardless.
    EXPECT_EQ(client.lines("ZPS SIGNON SETUP").size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CallBack,
    ::testing::Values(CallBackCase{"Plain", "127.0.0.1", "127.0.0.1"},
                      CallBackCase{"NamesAnotherHost", "127.0.0.1", "127.0.0.2"},
                      CallBackCase{"ComesFromAnotherAddress", "127.0.0.2", "127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connection, GoodbyeIsAnsweredByeAndTheConnectionClosed) {
    RawClient client(Shared().port());
    // The answer is read before the wait for the close, so a server that dropped the connection
    // without saying "#BYE#" would fail here.
    const kmqtest::RawReply r = client.goodbye();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.text, "#BYE#");
    EXPECT_TRUE(client.waitClosed());
}

TEST(Connection, WorkstationsAreServedSideBySide) {
    // Both connections are open before either signs on, so b's "0" after a's sign-on shows that
    // the signed-on flag (the sixth line of the setup reply) did not spread.
    RawClient a(Shared().port()), b(Shared().port());
    EXPECT_EQ(a.signOn("DEMO1234", "DEMO1234!")[0], "101");
    // Sign-on state is per connection.
    EXPECT_EQ(Line(b.lines("ZPS SIGNON SETUP"), 5), "0");
    EXPECT_EQ(Line(a.lines("ZPS SIGNON SETUP"), 5), "1");
    EXPECT_EQ(b.signOn("MULTI123", "MULTI123!")[0], "102");
    // Asked again after b signed on: if the two connections shared one current user, a would now
    // see 102 in place of its own 101.
    EXPECT_EQ(Line(a.lines("ZPS GET USER INFO"), 0), "101");
    EXPECT_EQ(Line(b.lines("ZPS GET USER INFO"), 0), "102");
}

// ---- malformed input ----

struct BadFrameCase {
    const char* name;
    // The raw bytes sent after the client has connected, the frame marker included where the case
    // has one.
    std::string bytes;
    bool closeWrite;     // the client ends its side after the bytes (a cut-off frame)
    const char* reason;  // what the server's log line must say
};

// A correct frame without parameters, from which most of the bad ones are cut or altered. Its
// first bytes are the marker "{KMQ}" (0 to 4), five length digits (5 to 9) and the version marker
// "|" (10); the offsets in the table below depend on this layout.
std::string ValidCall() {
    kmq::TParams none;
    return std::string(kmq::kFrameMarker) + kmq::BuildCallMessage("KMQ IM HERE", "1.108", none);
}

// Works on its own copy, so the caller's frame is unchanged. The offset must lie inside the
// string: the index is not checked.
std::string WithByte(std::string s, size_t at, char c) {
    s[at] = c;
    return s;
}

class BadFrame : public ::testing::TestWithParam<BadFrameCase> {};

TEST_P(BadFrame, IsLoggedAndClosesOnlyThatConnection) {
    const BadFrameCase& c = GetParam();
    // A server of its own, so the log searched below holds the bystander's and the bad client's
    // lines and nothing from other tests.
    DevServer server;
    // Signed on before the bad bytes are sent: the checks at the end need a session that already
    // existed when the server met the bad frame.
    RawClient bystander(server.port());
    EXPECT_EQ(bystander.signOn("DEMO1234", "DEMO1234!")[0], "101");
    RawClient bad(server.port());
    bad.sendRaw(c.bytes);
    // The 30 bytes of "CutOff" are the start of a correct frame. Ending the sending side is what
    // tells the server that the rest will not come; without it the frame would merely be
    // incomplete so far.
    if (c.closeWrite) bad.shutdownWrite();
    EXPECT_TRUE(bad.waitClosed());
    // The bad connection's own endpoint goes into the search, so a log line about the bystander
    // cannot satisfy it.
    const std::string who = bad.firstEndpoint();
    std::string logLine;
    // The log is polled because the line may show up in the captured text later than the close is
    // seen. The lambda leaves the line it found in logLine for the check of the reason.
    EXPECT_TRUE(kmqtest::WaitUntil([&] {
        const std::string log = server.stderrText();
        const size_t at = log.find(who + "] bad message");
        if (at == std::string::npos) return false;
        // Cuts out one line, from the endpoint to the newline. With no newline yet, find gives
        // npos, and npos - at is still larger than what is left, so substr takes the text to its
        // end.
        logLine = log.substr(at, log.find('\n', at) - at);
        return true;
    })) << server.stderrText();
    EXPECT_TRUE(Contains(logLine, c.reason)) << logLine;
    // The other workstation is still served, and still signed on.
    EXPECT_EQ(bystander.lines("KMQ IM HERE"), Lines{"1"});
    EXPECT_EQ(Line(bystander.lines("ZPS SIGNON SETUP"), 5), "1");
}

// Each case breaks one rule of an otherwise correct frame, apart from "NoMarker", which is no
// frame at all. In "LengthNotDigits" the literal "{KMQ}00x45|" is 11 bytes long and replaces
// exactly bytes 0 to 10, so substr(11) continues with the untouched rest. The last case sends a
// well-formed handshake, wrong just because the connection has already had one.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrame,
    ::testing::Values(BadFrameCase{"NoMarker", "HELLO WORLD, NOT A FRAME", false,
                                   "message does not start with {KMQ}"},
                      BadFrameCase{"LengthNotDigits", "{KMQ}00x45|" + ValidCall().substr(11), false,
                                   "message length is not five digits"},
                      // Byte 10 is the version marker "|".
                      BadFrameCase{"VersionMarkerChanged", WithByte(ValidCall(), 10, '#'), false,
                                   "message has no version marker"},
                      // The list flag (byte 37) says lists follow, but there are none.
                      BadFrameCase{"ListFlagWithoutList", WithByte(ValidCall(), 37, '1'), false,
                                   "list flag does not match the parameters"},
                      BadFrameCase{"CutOff", ValidCall().substr(0, 30), true,
                                   "connection closed inside a message (30 bytes)"},
                      BadFrameCase{"SecondHandshake", kmq::BuildHandshake("127.0.0.1", 5000, "x"),
                                   false, "a second handshake"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name of the parameterized suite: the table's cases run as
// "Frames/BadFrame", this one as "BadFrame".
TEST(BadFrame, ListFlagOffsetIsTheOneTheTableAssumes) {
    // Guards the table above: the byte changed there is the list flag of the frame.
    const std::string call = ValidCall();
    // Twelve characters: the flag "0", as the call has no lists, and the eleven of "KMQ IM HERE".
    // If the header grows or shrinks, this fails and shows that offset 37 in the table has to move
    // too.
    EXPECT_EQ(call.substr(37, 12), "0KMQ IM HERE");
}

// ---- refusals by state ----

struct StateCase {
    const char* name;
    const char* procedure;
    const char* error;  // expected first segment; empty: served
};

class BeforeSignOn : public ::testing::TestWithParam<StateCase> {};

// An empty error means that the procedure was served, whatever it returned: "ZPS GET USER INFO"
// passes here although its reply has no lines before sign-on.
TEST_P(BeforeSignOn, OnlyTheSignOnProceduresAreServed) {
    const StateCase& c = GetParam();
    RawClient client(Shared().port());
    const auto r = client.call(c.procedure);
    EXPECT_EQ(r.error, c.error) << c.procedure;
}

// "Unknown" gets the "doesn't exist" text and not "Not signed on.", so the server has to look for
// the procedure's name before it looks at the sign-on state.
INSTANTIATE_TEST_SUITE_P(
    Procedures, BeforeSignOn,
    ::testing::Values(StateCase{"ImHere", "KMQ IM HERE", ""},
                      StateCase{"SignonSetup", "ZPS SIGNON SETUP", ""},
                      StateCase{"IntroMsg", "ZPS INTRO MSG", ""},
                      StateCase{"AvHelp", "ZPS AV HELP", ""},
                      StateCase{"UserInfo", "ZPS GET USER INFO", ""},
                      StateCase{"CreateContext", "KMQ CREATE CONTEXT", "Not signed on."},
                      StateCase{"BrokerInfo", "KMQ GET BROKER INFO", "Not signed on."},
                      StateCase{"Application", "QELD GET PTALL", "Not signed on."},
                      StateCase{"Unknown", "NO SUCH PROCEDURE",
                                "Remote procedure 'NO SUCH PROCEDURE' doesn't exist on the "
                                "server."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BeforeSignOn, SetupAndUserInfoShowNotSignedOn) {
    RawClient client(Shared().port());
    const Lines setup = client.lines("ZPS SIGNON SETUP");
    // An ASSERT, since the lines below index up to 5 without a check of their own.
    ASSERT_EQ(setup.size(), 6u);
    EXPECT_EQ(setup[0], "MORVA DEMO SERVER");
    EXPECT_EQ(setup[1], "DEMO");
    EXPECT_EQ(setup[2], "MRV");
    EXPECT_EQ(setup[3], std::to_string(Shared().port()));
    EXPECT_EQ(setup[4], "0");
    EXPECT_EQ(setup[5], "0");
    EXPECT_TRUE(client.lines("ZPS GET USER INFO").empty());
    EXPECT_EQ(client.lines("ZPS DIVISION GET"), Lines{"0"});
    // 600 is a division that DEMO1234 can set once signed on, so the "0" here comes from the
    // missing sign-on and not from an unknown number.
    EXPECT_EQ(client.lines("ZPS DIVISION SET", {Lit("600")}), Lines{"0"});
}

// The same call is made with the same parameters under three states: no context, the empty
// context, and the application's own. A change in the answer can therefore come from the context
// alone.
TEST(AfterSignOn, ApplicationProceduresWaitForTheirContext) {
    RawClient client(Shared().port());
    ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    EXPECT_EQ(client.call("QELD GET PTALL", {Lit("SMI"), Lit("1")}).error,
              "Remote procedure not registered to application.");
    // The empty context the broker creates while connecting does not open them either.
    EXPECT_EQ(client.lines("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt(""))}), Lines{"1"});
    EXPECT_EQ(client.call("QELD GET PTALL", {Lit("SMI"), Lit("1")}).error,
              "Remote procedure not registered to application.");
    EXPECT_EQ(client.lines("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt("QELD PATIENT REVIEW"))}),
              Lines{"1"});
    const auto r = client.call("QELD GET PTALL", {Lit("SMI"), Lit("1")});
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.lines.empty());
    // With the context granted, an unknown name still gets its own error and not the "not
    // registered" one, although it begins with the application's prefix.
    EXPECT_EQ(client.call("QELD NO SUCH THING").error,
              "Remote procedure 'QELD NO SUCH THING' doesn't exist on the server.");
}

// ---- ZPS AV CODE ----

struct AvCase {
    // The expected lines, as the table uses them: line1 is the user's number or "0" when refused,
    // line2 is "1" for a disabled user, line3 is "1" when the verify code must be changed, and
    // line4 is the message, empty on success.
    const char* name;
    const char* access;
    const char* verify;
    const char* line1;
    const char* line2;
    const char* line3;
    const char* line4;
};

class AvCode : public ::testing::TestWithParam<AvCase> {};

// A reply is six fixed lines followed by as many greetings as the sixth line says: with "2" there,
// eight lines in all. A refused sign-on must announce and send none.
TEST_P(AvCode, AnswersTheSixLines) {
    const AvCase& c = GetParam();
    RawClient client(Shared().port());
    const Lines r = client.signOn(c.access, c.verify);
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[0], c.line1);
    EXPECT_EQ(r[1], c.line2);
    EXPECT_EQ(r[2], c.line3);
    EXPECT_EQ(r[3], c.line4);
    EXPECT_EQ(r[4], "0");
    // atoi gives 0 for text that is not a number; the size check below then fails if any greeting
    // lines follow.
    const int greetings = std::atoi(r[5].c_str());
    ASSERT_EQ(r.size(), 6u + size_t(greetings));
    // Taken from the expected line, not from the reply, so a wrong answer cannot choose the milder
    // branch.
    const bool accepted = std::string(c.line1) != "0";
    EXPECT_EQ(Line(client.lines("ZPS SIGNON SETUP"), 5), accepted ? "1" : "0");
    if (accepted) {
        // Guards r[6]: together with the size check above it, at least seven lines are certain.
        ASSERT_GE(greetings, 1);
        // rfind with position 0 tests for a prefix: it can match at the start and nowhere else.
        // The rest of the greeting is left open.
        EXPECT_EQ(r[6].rfind("Good ", 0), 0u) << r[6];
    } else {
        EXPECT_EQ(greetings, 0);
    }
}

// One text for a wrong verify code, an unknown access code and a disabled user with a wrong verify
// code, so the reply does not tell which part was wrong. A disabled user is told so when both
// codes are right.
const char kInvalid[] = "Not a valid ACCESS CODE/VERIFY CODE pair.";

// Access codes are accepted in small letters, verify codes are not. Three rows give DEMO1234 a
// wrong pair on the shared server, and the lockout test below shows five of them locking an access
// code, so take care when adding failing rows for this user.
INSTANTIATE_TEST_SUITE_P(
    DemoUsers, AvCode,
    ::testing::Values(AvCase{"Plain", "DEMO1234", "DEMO1234!", "101", "0", "0", ""},
                      AvCase{"AccessInSmallLetters", "demo1234", "DEMO1234!", "101", "0", "0", ""},
                      AvCase{"NoOption", "NOOPT123", "NOOPT123!", "104", "0", "0", ""},
                      AvCase{"WrongVerify", "DEMO1234", "DEMO1234?", "0", "0", "0", kInvalid},
                      AvCase{"VerifyIsCaseExact", "DEMO1234", "demo1234!", "0", "0", "0", kInvalid},
                      AvCase{"UnknownAccess", "NOBODY12", "DEMO1234!", "0", "0", "0", kInvalid},
                      AvCase{"OtherUsersVerify", "DEMO1234", "MULTI123!", "0", "0", "0", kInvalid},
                      AvCase{"Disabled", "DISABLED1", "DISABLED1!", "0", "1", "0",
                             "Your access has been disabled. Contact your system manager."},
                      AvCase{"DisabledWrongVerify", "DISABLED1", "WRONG123!", "0", "0", "0",
                             kInvalid},
                      AvCase{"Expired", "EXPIRED1", "EXPIRED1!", "0", "0", "1",
                             "VERIFY CODE must be changed before continued use."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AvCodeParameter, UndecipherableOrWithoutSemicolonIsNotAPair) {
    RawClient client(Shared().port());
    // The pair is expected as "access;verify". The last value deciphers well but has no semicolon,
    // so it must not be split by guessing. There are five values, and five wrong pairs lock a
    // connection in the next test; a sixth could meet the lockout text instead of kInvalid.
    for (const std::string& param : {std::string(), std::string("x"), std::string("\x7f\x7f"),
                                     kmq::Encrypt("DEMO1234"), kmq::Encrypt("DEMO1234DEMO1234!")}) {
        const Lines r = client.lines("ZPS AV CODE", {Lit(param)});
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(r[0], "0");
        EXPECT_EQ(r[3], kInvalid);
    }
}

TEST(AvCodeParameter, FiveWrongPairsLockTheConnectionAndTheAccessCode) {
    DevServer server({"--lockout-delay", "0"});
    RawClient client(server.port());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client.signOn("DEMO1234", "WRONG")[0], "0");
    // The sixth attempt has the right pair, so its refusal can come from the count of failures and
    // from nothing else.
    const Lines r = client.signOn("DEMO1234", "DEMO1234!");
    EXPECT_EQ(r[0], "0");
    // The second line, which marks a disabled user, is set for a lockout as well; the message in
    // the fourth line tells the two apart.
    EXPECT_EQ(r[1], "1");
    EXPECT_EQ(r[3], "Too many invalid sign-on attempts.");
    // A new connection does not start afresh for that access code; other users sign on.
    RawClient again(server.port());
    EXPECT_EQ(again.signOn("DEMO1234", "DEMO1234!")[3], "Too many invalid sign-on attempts.");
    // Signed on over the connection that was refused just before: the lock follows the access code
    // and does not cover other users of the same workstation.
    EXPECT_EQ(again.signOn("MULTI123", "MULTI123!")[0], "102");
}

// ---- expired verify code and ZPS CVC ----

std::string Cvc(const std::string& oldCode, const std::string& newCode,
                const std::string& confirm) {
    // Each code is enciphered by itself and the "^" between them stays plain. The order is
    // current, new, confirmation. No access code is sent, so the server must know the user from
    // the connection.
    return kmq::Encrypt(oldCode) + "^" + kmq::Encrypt(newCode) + "^" + kmq::Encrypt(confirm);
}

TEST(VerifyCodeChange, ExpiredCodeThenCvcSignsOnAndTheNewCodeLasts) {
    // A server of its own, because the test replaces a demo user's verify code for good.
    DevServer server;
    {
        RawClient client(server.port());
        // The third line is the "must be changed" flag. The pair was right, so the connection now
        // has a user for whom a change is pending, which is what lets the calls of ZPS CVC below
        // through.
        ASSERT_EQ(client.signOn("EXPIRED1", "EXPIRED1!")[2], "1");
        // Pending the change, the user is not signed on.
        EXPECT_EQ(Line(client.lines("ZPS SIGNON SETUP"), 5), "0");
        EXPECT_EQ(client.call("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt(""))}).error,
                  "Not signed on.");

        struct Refusal {
            std::string oldCode, newCode, confirm, reason;
        };
        // Read from the server, so the refusals are held to the very text that the help shows, and
        // a new wording does not break the table.
        const std::string rule = Line(client.lines("ZPS AV HELP"), 0);
        // Each row fails for one reason. For the rule of 8 to 20 characters, "SHORT1!" has 7 and
        // "TOOLONG1234567890123!" has 21; the others lack a digit, a punctuation mark or a letter,
        // or contain a space. "EXPIRED1!" as the new code would satisfy the rule, so being
        // unchanged is what refuses it.
        const Refusal refusals[] = {
            {"WRONG123!", "NEWCODE1!", "NEWCODE1!", "The current VERIFY CODE is not correct."},
            {"EXPIRED1!", "EXPIRED1!", "EXPIRED1!",
             "The new VERIFY CODE must differ from the current one."},
            {"EXPIRED1!", "NEWCODE1!", "NEWCODE2!",
             "The confirmation does not match the new VERIFY CODE."},
            {"EXPIRED1!", "SHORT1!", "SHORT1!", rule},
            {"EXPIRED1!", "NODIGITS!!", "NODIGITS!!", rule},
            {"EXPIRED1!", "NOPUNCT123", "NOPUNCT123", rule},
            {"EXPIRED1!", "12345678!", "12345678!", rule},
            {"EXPIRED1!", "TOOLONG1234567890123!", "TOOLONG1234567890123!", rule},
            {"EXPIRED1!", "HAS SPACE1!", "HAS SPACE1!", rule},
        };
        for (const Refusal& f : refusals) {
            const Lines r = client.lines("ZPS CVC", {Lit(Cvc(f.oldCode, f.newCode, f.confirm))});
            // A refusal is "1" and the reason; a successful change is the single line "0".
            ASSERT_EQ(r.size(), 2u) << f.newCode;
            EXPECT_EQ(r[0], "1") << f.newCode;
            EXPECT_EQ(r[1], f.reason) << f.newCode;
        }
        // None of the refused changes may have signed the user on or used up the pending state:
        // the correct change that follows runs on this same connection.
        EXPECT_EQ(Line(client.lines("ZPS SIGNON SETUP"), 5), "0");

        EXPECT_EQ(client.lines("ZPS CVC", {Lit(Cvc("EXPIRED1!", "FRESH123#", "FRESH123#"))}),
                  Lines{"0"});
        // Signed on by the change itself, without another ZPS AV CODE.
        EXPECT_EQ(Line(client.lines("ZPS SIGNON SETUP"), 5), "1");
        // 103 is the user of EXPIRED1: the change signs on the user whose sign-on was pending.
        EXPECT_EQ(Line(client.lines("ZPS GET USER INFO"), 0), "103");
        EXPECT_EQ(client.lines("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt("QELD PATIENT REVIEW"))}),
                  Lines{"1"});
    }
    // Made after the first client is gone, so the new code must come from what the server stored
    // and not from the state of that connection.
    RawClient later(server.port());
    EXPECT_EQ(later.signOn("EXPIRED1", "EXPIRED1!")[0], "0");
    const Lines ok = later.signOn("EXPIRED1", "FRESH123#");
    EXPECT_EQ(ok[0], "103");
    EXPECT_EQ(ok[2], "0");  // no longer expired
}

TEST(VerifyCodeChange, SignedOnUserMayChangeAndUnsignedMayNot) {
    DevServer server;
    RawClient stranger(server.port());
    // The current code given is right for DEMO1234, yet it is refused: without a sign-on, complete
    // or pending, there is no user whose code could be changed.
    EXPECT_EQ(stranger.lines("ZPS CVC", {Lit(Cvc("DEMO1234!", "OTHER123!", "OTHER123!"))}),
              (Lines{"1", "Not signed on."}));
    RawClient client(server.port());
    ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    EXPECT_EQ(client.lines("ZPS CVC", {Lit(Cvc("DEMO1234!", "OTHER123!", "OTHER123!"))}),
              Lines{"0"});
    // A new connection, so the sign-on checks the stored code and not the session that changed it.
    RawClient again(server.port());
    EXPECT_EQ(again.signOn("DEMO1234", "OTHER123!")[0], "101");
}

TEST(VerifyCodeChange, AvHelpGivesTheRule) {
    RawClient client(Shared().port());
    const Lines r = client.lines("ZPS AV HELP");
    // Exactly one line, since the change test above compares its refusals with the first line of
    // this reply.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Contains(r[0], "8 to 20 characters")) << r[0];
}

// ---- divisions and user information ----

TEST(Divisions, UserWithTwoChoosesOneOfHisOwn) {
    RawClient client(Shared().port());
    ASSERT_EQ(client.signOn("MULTI123", "MULTI123!")[0], "102");
    // The first line counts the divisions that follow. The third field is the number that ZPS
    // DIVISION SET takes, and a "1" in the last field marks the default, here 400.
    EXPECT_EQ(client.lines("ZPS DIVISION GET"), (Lines{"2", "2^NORTH^500^0", "3^SOUTH^400^1"}));
    // Before a choice the default division is the user's.
    EXPECT_EQ(Line(client.lines("ZPS GET USER INFO"), 3), "400");
    EXPECT_EQ(client.lines("ZPS DIVISION SET", {Lit("999")}), Lines{"0"});
    EXPECT_EQ(client.lines("ZPS DIVISION SET", {Lit("600")}), Lines{"0"});  // not his
    EXPECT_EQ(client.lines("ZPS DIVISION SET", {Lit("500")}), Lines{"1"});
    // The two refused numbers left no trace, and the accepted one takes the place of the default
    // 400.
    EXPECT_EQ(Line(client.lines("ZPS GET USER INFO"), 3), "500");
}

TEST(Divisions, UserWithOneHasNothingToChoose) {
    RawClient client(Shared().port());
    ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    // "0" means that there is nothing to choose, not that the user has no division: setting his
    // own 600 is still accepted. A connection not signed on gets the same "0" here but is refused
    // the set.
    EXPECT_EQ(client.lines("ZPS DIVISION GET"), Lines{"0"});
    EXPECT_EQ(client.lines("ZPS DIVISION SET", {Lit("600")}), Lines{"1"});
}

TEST(UserInfo, EightLines) {
    RawClient client(Shared().port());
    ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    const Lines r = client.lines("ZPS GET USER INFO");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0], "101");
    EXPECT_EQ(r[1], "DEMO,USER");
    // The fourth line is the current division's number, the same line that the division test
    // follows from 400 to 500.
    EXPECT_EQ(r[3], "600");
}

TEST(IntroMsg, ShowsTheDemoCodesAndAWebAddress) {
    RawClient client(Shared().port());
    const Lines r = client.lines("ZPS INTRO MSG");
    std::string all;
    // Joined with newlines, so a needle has to stand within one line; a code pair split over two
    // lines would not be found.
    for (const auto& l : r) all += l + "\n";
    for (const char* needle : {"demonstration", "DEMO1234 / DEMO1234!", "MULTI123 / MULTI123!",
                               "EXPIRED1 / EXPIRED1!", "NOOPT123 / NOOPT123!", "https://"})
        EXPECT_TRUE(Contains(all, needle)) << needle << "\n" << all;
}

// ---- KMQ procedures ----

struct ContextCase {
    const char* name;
    const char* access;
    const char* verify;
    std::string param;
    // One of reply and error is empty in each row, and the test compares both, so a refusal that
    // also returned "1" would fail.
    const char* reply;  // when granted
    const char* error;  // when refused
};

class CreateContext : public ::testing::TestWithParam<ContextCase> {};

TEST_P(CreateContext, GrantsRefusesOrNamesTheUnknown) {
    const ContextCase& c = GetParam();
    RawClient client(Shared().port());
    // The option checks need a signed-on user; before that the server answers "Not signed on."
    // whatever the name.
    ASSERT_NE(client.signOn(c.access, c.verify)[0], "0");
    const auto r = client.call("KMQ CREATE CONTEXT", {Lit(c.param)});
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.text, c.reply);
}

// "QELD REPORTS" exists but is not held, while "QELD NOPE" is unknown: the two get different
// errors. The last two values are not valid cipher text and are refused before a name can be
// looked up, even where the plain text names an option that the user holds.
INSTANTIATE_TEST_SUITE_P(
    Options, CreateContext,
    ::testing::Values(
        ContextCase{"Empty", "DEMO1234", "DEMO1234!", kmq::Encrypt(""), "1", ""},
        ContextCase{"Held", "DEMO1234", "DEMO1234!", kmq::Encrypt("QELD PATIENT REVIEW"), "1", ""},
        ContextCase{"NotHeld", "NOOPT123", "NOOPT123!", kmq::Encrypt("QELD PATIENT REVIEW"), "",
                    "User NOOPTION,USER does not have access to option QELD PATIENT REVIEW"},
        ContextCase{"OtherOptionNotHeld", "DEMO1234", "DEMO1234!", kmq::Encrypt("QELD REPORTS"), "",
                    "User DEMO,USER does not have access to option QELD REPORTS"},
        ContextCase{"Unknown", "DEMO1234", "DEMO1234!", kmq::Encrypt("QELD NOPE"), "",
                    "The context 'QELD NOPE' does not exist on the server."},
        ContextCase{"SentInPlainText", "DEMO1234", "DEMO1234!", "QELD PATIENT REVIEW", "",
                    "The context name could not be deciphered."},
        ContextCase{"Undecipherable", "DEMO1234", "DEMO1234!", "A", "",
                    "The context name could not be deciphered."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrokerInfo, TimeOutFromTheCommandLine) {
    {
        RawClient client(Shared().port());
        ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
        // 180 is what a server started without the option answers; the second server shows that
        // the value follows the command line.
        EXPECT_EQ(client.lines("KMQ GET BROKER INFO"), Lines{"180"});
    }
    DevServer server({"--broker-timeout", "45"});
    RawClient client(server.port());
    ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    EXPECT_EQ(client.lines("KMQ GET BROKER INFO"), Lines{"45"});
}

// ---- the database ----

// The rows of a query on the server's database file, a NULL as "<null>".
std::vector<kmqtest::Row> Rows(const std::string& path, const std::string& sql) {
    // The marker keeps a NULL apart from an empty string, which the check of access_hash below
    // relies on.
    return kmqtest::DbRows(path, sql, {}, "<null>");
}

TEST(Database, FreshFileIsSeededWithHashedCodesAndReusedOnTheNextStart) {
    const std::string path = kmqtest::UniqueTempPath("reused", "db");
    {
        // Lives in the inner block so that it is destroyed before the file is read directly and
        // before the second server opens it.
        DevServer first({}, path);
        EXPECT_TRUE(Contains(first.stderrText(), "created and seeded database " + path));
        RawClient client(first.port());
        ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
        // Changes a seeded code on purpose: if the second start seeded the file again, DEMO1234!
        // would work once more and the checks at the end would fail.
        ASSERT_EQ(client.lines("ZPS CVC", {Lit(Cvc("DEMO1234!", "SECOND12!", "SECOND12!"))}),
                  Lines{"0"});
    }
    // SQLite records WAL mode in the file itself, so a separate connection sees what the server
    // chose.
    EXPECT_EQ(Rows(path, "PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"wal"}}));
    const auto users = Rows(path, "SELECT * FROM users");
    ASSERT_GE(users.size(), 4u);
    const auto hashes = Rows(
        path, "SELECT access_key, access_hash, verify_hash, esig_hash FROM users WHERE duz = 101");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0][0].size(), 64u) << hashes[0][0];  // the keyed look-up, in hex
    EXPECT_EQ(hashes[0][1], "<null>");
    // Starts at 2, past the two access columns: the verify and signature codes must be stored as
    // yescrypt hashes, which begin with "$y$".
    for (size_t i = 2; i < hashes[0].size(); ++i)
        EXPECT_EQ(hashes[0][i].rfind("$y$", 0), 0u) << hashes[0][i];
    // Searches all columns of all users, so a column added later is covered too. The codes stand
    // without their final "!", which finds them with or without it; SECOND12 covers the code set
    // by the change and not by the seeding.
    for (const auto& row : users)
        for (const std::string& field : row)
            for (const char* code : {"DEMO1234", "SECOND12", "DEMOSIG1", "MULTI123", "EXPIRED1"})
                EXPECT_FALSE(Contains(field, code)) << field;

    DevServer second({}, path);
    EXPECT_TRUE(Contains(second.stderrText(), "using database " + path));
    EXPECT_FALSE(Contains(second.stderrText(), "created and seeded"));
    RawClient client(second.port());
    EXPECT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "0");
    const Lines ok = client.signOn("DEMO1234", "SECOND12!");
    EXPECT_EQ(ok[0], "101");
    // Index 7 is the second greeting: six fixed lines, then the "Good ..." line at 6. It can name
    // an earlier sign-on because the first server stored one in the same file.
    EXPECT_EQ(Line(ok, 7).rfind("You last signed on ", 0), 0u) << Line(ok, 7);
}

TEST(Database, OpenedByTheFirstCallThatNeedsIt) {
    DevServer server;
    const std::string path = server.dbPath();
    const std::string aside = path + ".aside";
    // The server's file replaced by one that is not a database.
    ASSERT_EQ(std::rename(path.c_str(), aside.c_str()), 0);
    {
        // The block closes the stream, and so writes the bytes out, before a connection makes the
        // server read the file. 4096 bytes of 'x' lack SQLite's header, which gives the "not a
        // database" error.
        std::ofstream out(path);
        out << std::string(4096, 'x');
    }
    RawClient client(server.port());
    // The sign-on setup and the keep-alive need no database.
    EXPECT_EQ(client.lines("ZPS SIGNON SETUP").size(), 6u);
    EXPECT_EQ(client.lines("KMQ IM HERE"), Lines{"1"});
    const kmqtest::RawReply r =
        client.call("ZPS AV CODE", {Lit(kmq::Encrypt("DEMO1234;DEMO1234!"))});
    // The workstation learns just which procedure failed; the cause goes to the server's log. That
    // log is read without waiting, so the server has to write the cause before it answers.
    EXPECT_EQ(r.error, "The server could not complete ZPS AV CODE.");
    EXPECT_TRUE(Contains(server.stderrText(), "not a database")) << server.stderrText();
    // The file back: the same connection opens it on its next call.
    ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
    // A failed open must not be remembered: the connection that just got the error has to try
    // again by itself.
    EXPECT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    EXPECT_EQ(client.lines("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt("QELD PATIENT REVIEW"))}),
              Lines{"1"});
}

TEST(Database, CipherFileReplacesTheRows) {
    // Rows of the default table in another order: a different shared key.
    kmq::CipherRows rows = kmq::DefaultCipherRows();
    // Moves row 3 to the front and rows 0 to 2 to the end: the same rows in the same number, but
    // each index now means another row.
    std::rotate(rows.begin(), rows.begin() + 3, rows.end());
    const std::string file = kmqtest::UniqueTempPath("cipher", "txt");
    {
        std::ofstream out(file);
        for (const auto& r : rows) out << r << "\n";
    }
    DevServer server({"--cipher", file});
    RawClient client(server.port());
    // Enciphered with the compiled-in rows: not readable by this server.
    EXPECT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "0");
    // The same pair enciphered with the server's own rows is accepted, so the refusal above was
    // due to the cipher and not to the codes.
    const Lines r = client.lines("ZPS AV CODE", {Lit(kmq::Encrypt("DEMO1234;DEMO1234!", rows))});
    EXPECT_EQ(Line(r, 0), "101");
}

// ---- the command line and the process ----

int RunServer(const std::string& args, std::string* errText) {
    // The path of the server must be set in KMQ_DEVSERVER. The command goes through the shell,
    // which splits args at spaces, so one string can hold an option and its value; a path with
    // spaces in it would be split as well.
    const std::string err = kmqtest::UniqueTempPath("cli", "err");
    const std::string cmd = std::string(std::getenv("KMQ_DEVSERVER")) + " " + args +
                            " >/dev/null 2>" + err + " </dev/null";
    // Returns when the server has ended, so this suits command lines that make it exit; with one
    // that starts a working server the call would wait on.
    const int status = std::system(cmd.c_str());
    std::ifstream in(err);
    errText->assign(std::istreambuf_iterator<char>(in), {});
    // -1 stands for an end that was not a normal exit and matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, BadOptionsGiveUsageAndStatusTwo) {
    // Covers an unknown option, a missing value, values out of range (70000 is above the highest
    // port, 65535), text for a number and a stray argument. Status 2 sets these apart from a start
    // that fails later, which gives 1.
    for (const char* args : {"--bogus", "--port", "--port 70000", "--port x", "--broker-timeout 0",
                             "--patients -3", "extra"}) {
        std::string err;
        EXPECT_EQ(RunServer(args, &err), 2) << args;
        EXPECT_TRUE(Contains(err, "usage: morva-devserver")) << args << ": " << err;
    }
}

TEST(CommandLine, UnusableDatabaseOrCipherFails) {
    std::string err;
    // Port 0 lets the system pick a free port, so a port already in use cannot be the reason for
    // the failure.
    EXPECT_EQ(RunServer("--port 0 --db /nonexistent-dir/x.db", &err), 1);
    EXPECT_TRUE(Contains(err, "cannot open database")) << err;
    // The database path is new and usable, which leaves the cipher file as the cause.
    EXPECT_EQ(
        RunServer("--port 0 --cipher /nonexistent-file --db " + kmqtest::UniqueTempPath("c", "db"),
                  &err),
        1);
    EXPECT_TRUE(Contains(err, "--cipher")) << err;
    const std::string notDb = kmqtest::UniqueTempPath("garbage", "db");
    {
        std::ofstream out(notDb);
        out << std::string(4096, 'x');
    }
    EXPECT_EQ(RunServer("--port 0 --db " + notDb, &err), 1);
    EXPECT_TRUE(Contains(err, "not a database")) << err;
}

TEST(CommandLine, SigtermEndsCleanly) {
    DevServer server;
    // Kept open during the stop: the server has to end although a signed-on client has not said
    // goodbye.
    RawClient client(server.port());  // a workstation still connected
    ASSERT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    // The raw wait status, so a normal exit is checked first; a server ended by a signal would
    // fail there.
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(client.waitClosed());
}

}  // namespace
