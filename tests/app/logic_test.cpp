// The application shell's logic that needs no window but the shell's parts: the client-version
// text, the executable's version values and the typed call arguments. The window-free core is
// tested in core_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>

#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uObjects_signon.h"
#include "app/QELD_uVersion.h"
#include "broker/Trpcb.h"

using namespace qeld;

namespace {

// The expected side takes the file version from a fresh TVersionInfo, so this test pins only the
// form of the text: name in capitals, a colon, then the version. The version value itself is
// pinned in the next test.
TEST(ClientVersion, TextIsUpperCasedNameAndFileVersion) {
    const std::string text = ClientVersionText();
    EXPECT_EQ(text, "APP_LOGIC_TEST:" + TVersionInfo().GetValue(viFileVersion));
}

TEST(VersionInfo, ExecutableHasCompiledValuesOtherFilesNone) {
    TVersionInfo info;
    EXPECT_EQ(info.LanguageKey(), 0x040904E4u);
    EXPECT_EQ(info.FileName(), "app_logic_test");
    EXPECT_GT(info.BufferSize(), 0);
    EXPECT_EQ(info.GetValue(viFileVersion), KMQ_TEST_FILE_VERSION);
    EXPECT_EQ(info.GetValue(viProductName), "TELO Patient Review");
    EXPECT_EQ(info.GetValue(viNXNamespace), "QELD");
    // Key numbers start at 1, as the loop further down shows. Index 0 lies below the first key,
    // and it gives an empty text rather than an error, as 12 does.
    EXPECT_EQ(info.GetValue(0), "");
    EXPECT_EQ(info.GetValue(12), "");
    EXPECT_STREQ(VersionKeyName(10), "NXReleaseDate");

    // The same object is pointed at another file, so empty results here also show that the values
    // loaded from the executable were dropped.
    info.SetFileName("/etc/hostname");
    EXPECT_EQ(info.BufferSize(), 0);
    for (int i = 1; i <= kVersionKeyCount; ++i) EXPECT_EQ(info.GetValue(i), "") << i;
    EXPECT_EQ(info.VersionText(), "");
    EXPECT_FALSE(info.HasBuildNumber());

    info.SetFileName("");  // back to the executable
    EXPECT_EQ(info.GetValue(viFileVersion), KMQ_TEST_FILE_VERSION);
}

// ---------------------------------------------------------------- typed call arguments

struct ArgsFixture : ::testing::Test {
    kmq::TRPCBroker broker;
    // CallServerArgs takes no broker, so it needs one registered for the process. TearDown takes
    // the registration back while the fixture's broker still exists, so no later test can reach a
    // destroyed one.
    void SetUp() override { SetProcessBroker(&broker); }
    void TearDown() override { SetProcessBroker(nullptr); }

    // Flattens the broker's parameter list into pairs, so that one comparison checks count, order,
    // kind and value. A slot without a record is kept as a marked pair and not skipped, because
    // its position counts.
    std::vector<std::pair<kmq::TParamType, std::string>> Params() const {
        std::vector<std::pair<kmq::TParamType, std::string>> out;
        for (int i = 0; i < broker.Param.Count(); ++i) {
            const kmq::TParamRecord* p = broker.Param.At(i);
            out.emplace_back(p ? p->Kind : kmq::undefined, p ? p->Value : "<empty slot>");
        }
        return out;
    }
};

TEST_F(ArgsFixture, EachTypeBecomesItsParameter) {
    // 300 characters must arrive whole, neither cut nor split over several parameters.
    const std::string longText(300, 'L');
    const char* pchar = "PCHAR";
    // The leading \x01 byte turns a text into a reference. It is taken off on the way: the
    // parameter's value is the bare "NAME".
    const std::string refText = std::string("\x01") + "NAME";
    // The floating-point values probe the cut to zero: 1e-14 and -1e-14 both become "0", while
    // 1e-13 is still passed as "1e-13".
    SetCallArgs(broker, "QELD GET PTALL",
                {int32_t(-42), int64_t(12345678901234), true, false, 'x', 2.5, 1e-14, -1e-14, 0.1,
                 1e-13, std::string("text"), refText, longText, pchar, "literal",
                 std::string_view("view"), (unsigned short)7});
    using P = std::pair<kmq::TParamType, std::string>;
    const std::vector<P> expected = {
        {kmq::literal, "-42"},     {kmq::literal, "12345678901234"},
        {kmq::literal, "1"},       {kmq::literal, "0"},
        {kmq::literal, "x"},       {kmq::literal, "2.5"},
        {kmq::literal, "0"},       {kmq::literal, "0"},
        {kmq::literal, "0.1"},     {kmq::literal, "1e-13"},
        {kmq::literal, "text"},    {kmq::reference, "NAME"},
        {kmq::literal, longText},  {kmq::literal, "PCHAR"},
        {kmq::literal, "literal"}, {kmq::literal, "view"},
        {kmq::literal, "7"},
    };
    EXPECT_EQ(broker.RemoteProcedure(), "QELD GET PTALL");
    EXPECT_EQ(Params(), expected);
}

TEST_F(ArgsFixture, OldParametersAreClearedFirst) {
    // Filling index 5 leaves a list longer than the next call needs. A count of 1 afterwards shows
    // that the old entries went before the single new argument was stored.
    broker.Param[5].Kind = kmq::literal;
    broker.Param[5].Value = "stale";
    SetCallArgs(broker, "QELD FULLSSN", {"666"});
    EXPECT_EQ(broker.Param.Count(), 1);
}

TEST_F(ArgsFixture, NullPointerClearsWhatCameBefore) {
    // The nullptr is argument 2, counted from 0. It empties slots 0 and 1, stays an empty slot
    // itself, and "c" still lands at index 3, so the list has four entries.
    SetCallArgs(broker, "X", {"a", "b", nullptr, "c"});
    using P = std::pair<kmq::TParamType, std::string>;
    const std::vector<P> expected = {{kmq::undefined, "<empty slot>"},
                                     {kmq::undefined, "<empty slot>"},
                                     {kmq::undefined, "<empty slot>"},
                                     {kmq::literal, "c"}};
    EXPECT_EQ(Params(), expected);
    // The argument's static type decides here: a bare nullptr clears, a const char* that happens
    // to be null does not.
    const char* nullText = nullptr;
    SetCallArgs(broker, "X", {nullText});  // a null character pointer is an empty text
    EXPECT_EQ(Params(), (std::vector<P>{{kmq::literal, ""}}));
}

TEST_F(ArgsFixture, ArgumentErrors) {
    int value = 0;
    struct Other {};
    const struct {
        const char* name;
        std::string procedure;
        std::vector<CallArg> args;
        const char* message;
    } cases[] = {
        {"no name", "", {"a"}, "No RPC Name"},
        {"pointer", "X", {static_cast<void*>(&value)}, "Pointer type must be nil."},
        {"other type", "X", {Other{}}, "Unable to pass parameter type to Broker."},
    };
    // ADD_FAILURE records the missing exception without leaving the loop, so the remaining cases
    // still run; the trace names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SetCallArgs(broker, c.procedure, c.args);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(ArgsFixture, DisconnectedCallOnlyClearsResults) {
    // Filled beforehand, so that the empty list at the end proves the call cleared it.
    broker.Results = {"left", "over"};
    ASSERT_FALSE(broker.Connected());
    // Aimed at a port nobody listens on: a call would fail loudly.
    broker.SetServer("127.0.0.1");
    broker.ListenerPort = 1;
    EXPECT_NO_THROW(CallServerArgs("QELD GET PTLAST5", {"S1234"}));
    EXPECT_TRUE(broker.Results.empty());
    EXPECT_FALSE(broker.Connected());
    EXPECT_EQ(broker.Socket, 0);
}

}  // namespace
