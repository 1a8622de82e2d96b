// The application's window-free core (qeldcore): command line, port texts, client-version
// decision, version texts, checksum, the call trace, domain objects, reply parsing, the
// failure texts and the advice beneath them.

#include <gtest/gtest.h>

#include <QFile>
#include <cstdint>
#include <fstream>
#include <random>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uVersion_logic.h"
#include "broker/ErrorAdvice.h"
#include "broker/Hash.h"
#include "broker/Trpcb.h"
#include "tests/support/DevServer.h"

using namespace qeld;

namespace {

// ---------------------------------------------------------------- command line

struct CommandLineCase {
    // Printed by SCOPED_TRACE when a row fails, so a mismatch names its case and not just a
    // position in the table.
    const char* name;
    std::vector<std::string> args;
    bool demo;
    // Here and in the optional fields below, an empty value means the option was not given. That
    // is not the same as an option given with unusable text, which for the port yields 9200.
    std::optional<std::string> av;
    std::optional<std::string> server;
    std::optional<int> port;
    std::optional<std::string> helpDir;
    // Three states: empty when no "debug=" was given, true for "on" in either case, false for
    // another value such as "yes". A bare "/debug" leaves it empty and touches the trace flag
    // instead.
    std::optional<bool> debug;
    // Set by a bare "/debug" and by "debug=on". A later "debug=off" clears it again together with
    // the debug mode, as the row "later debug off" shows.
    bool trace;
    // True once a server, a port, codes or the demo option was given, even if the port text was
    // unusable. Debug, help directory and unknown arguments leave it false.
    bool serverNamed;
};

// Each row is parsed on its own, so no row depends on another. The option prefix may be "/", "-"
// or nothing, except that demo needs one of the two characters: "xx/demoyy" counts, "demo" does
// not.
TEST(CommandLine, Table) {
    // A value is the text between the first and the second "=", so "/server=alpha=beta" gives
    // "alpha". In the last row "/server=host/p=1" also holds "p=", but the text between the signs
    // is "host/p": the server takes it as it stands, and the port, finding no number in it,
    // becomes 9200 and not 1.
    const std::vector<CommandLineCase> cases = {
        {"no arguments", {}, false, {}, {}, {}, {}, {}, false, false},
        {"server alone", {"/server=myhost"}, false, {}, "myhost", {}, {}, {}, false, true},
        {"short server", {"/s=myhost"}, false, {}, "myhost", {}, {}, {}, false, true},
        {"dash server", {"-server=myhost"}, false, {}, "myhost", {}, {}, {}, false, true},
        {"bare server", {"server=myhost"}, false, {}, "myhost", {}, {}, {}, false, true},
        {"bare short server", {"s=myhost"}, false, {}, "myhost", {}, {}, {}, false, true},
        {"capitals", {"/SERVER=MyHost"}, false, {}, "MyHost", {}, {}, {}, false, true},
        {"value between two =",
         {"/server=alpha=beta"},
         false,
         {},
         "alpha",
         {},
         {},
         {},
         false,
         true},
        {"port alone", {"/port=9300"}, false, {}, {}, 9300, {}, {}, false, true},
        {"short port", {"/p=9301"}, false, {}, {}, 9301, {}, {}, false, true},
        {"dash port", {"-port=9302"}, false, {}, {}, 9302, {}, {}, false, true},
        {"bare short port", {"p=9303"}, false, {}, {}, 9303, {}, {}, false, true},
        {"port not a number", {"/port=abc"}, false, {}, {}, 9200, {}, {}, false, true},
        {"port with trailing text", {"/port=93x"}, false, {}, {}, 9200, {}, {}, false, true},
        {"port empty", {"/port="}, false, {}, {}, 9200, {}, {}, false, true},
        {"port above 65535", {"/port=70000"}, false, {}, {}, 9200, {}, {}, false, true},
        {"port zero", {"/p=0"}, false, {}, {}, 9200, {}, {}, false, true},
        {"negative port", {"/p=-5"}, false, {}, {}, 9200, {}, {}, false, true},
        {"codes", {"/av=ABC;DEF"}, false, "ABC;DEF", {}, {}, {}, {}, false, true},
        {"dash codes", {"-av=ABC;DEF"}, false, "ABC;DEF", {}, {}, {}, {}, false, true},
        {"bare codes", {"av=ABC;DEF"}, false, "ABC;DEF", {}, {}, {}, {}, false, true},
        {"codes cut at 255",
         {"/av=" + std::string(300, 'x')},
         false,
         std::string(255, 'x'),
         {},
         {},
         {},
         {},
         false,
         true},
        {"demo", {"/demo"}, true, {}, {}, {}, {}, {}, false, true},
        {"dash demo", {"-DEMO"}, true, {}, {}, {}, {}, {}, false, true},
        {"demo inside other text", {"xx/demoyy"}, true, {}, {}, {}, {}, {}, false, true},
        {"bare demo is no option", {"demo"}, false, {}, {}, {}, {}, {}, false, false},
        {"debug on", {"/debug=on"}, false, {}, {}, {}, {}, true, true, false},
        {"debug ON", {"/debug=ON"}, false, {}, {}, {}, {}, true, true, false},
        {"debug other value", {"/debug=yes"}, false, {}, {}, {}, {}, false, false, false},
        {"trace flag", {"/DEBUG"}, false, {}, {}, {}, {}, {}, true, false},
        {"trace flag lower case", {"/debug"}, false, {}, {}, {}, {}, {}, true, false},
        {"help directory",
         {"/helpdir=/opt/help/"},
         false,
         {},
         {},
         {},
         "/opt/help/",
         {},
         false,
         false},
        {"help directory without delimiter",
         {"-helpdir=/opt/help"},
         false,
         {},
         {},
         {},
         "/opt/help/",
         {},
         false,
         false},
        {"empty help directory", {"/helpdir="}, false, {}, {}, {}, {}, {}, false, false},
        {"later argument overrides",
         {"/server=one", "/s=two", "/port=1", "/p=2"},
         false,
         {},
         "two",
         2,
         {},
         {},
         false,
         true},
        {"later debug off",
         {"/debug=on", "/debug=off"},
         false,
         {},
         {},
         {},
         {},
         false,
         false,
         false},
        {"unknown arguments ignored",
         {"--verbose", "hello"},
         false,
         {},
         {},
         {},
         {},
         {},
         false,
         false},
        {"one argument, two families",
         {"/server=host/p=1"},
         false,
         {},
         "host/p",
         9200,
         {},
         {},
         false,
         true},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineOptions o = ParseCommandLine(c.args);
        EXPECT_EQ(o.demo, c.demo);
        // Comparing optionals checks presence as well as content, so an option that should be
        // absent fails here even if it was filled with an empty text.
        EXPECT_EQ(o.presetAVCodes, c.av);
        EXPECT_EQ(o.server, c.server);
        // An absent port must stay empty and not turn into 9200; only a port option with unusable
        // text gives that number.
        EXPECT_EQ(o.port, c.port);
        // The expected directory ends with a delimiter even where the argument had none, and an
        // empty "/helpdir=" counts as not given.
        EXPECT_EQ(o.helpDir, c.helpDir);
        EXPECT_EQ(o.debugMode, c.debug);
        EXPECT_EQ(o.traceFlag, c.trace);
        EXPECT_EQ(o.serverNamed, c.serverNamed);
    }
}

// Both functions read the same texts, which shows where they part: "-1" and "65536" are whole
// numbers but no ports, so the number comes through while the port falls back to 9200.
TEST(CommandLine, PortAndWholeNumberTexts) {
    const struct {
        // The whole text must be a decimal number with an optional sign. A blank before or after
        // it, a "0x" prefix or an empty text makes both functions fall back.
        const char* text;
        // Accepted from 1 to 65535, with both ends in the table; the rest gives 9200.
        int port;
        // "99999999999" does not fit an int and gives the default, not a wrapped value. The
        // default is -99 because -1 is a proper result in one of the rows.
        int number;  // StrToIntDef(text, -99)
    } cases[] = {
        {"9200", 9200, 9200},    {"1", 1, 1},
        {"65535", 65535, 65535}, {"+80", 80, 80},
        {"", 9200, -99},         {" 80", 9200, -99},
        {"80 ", 9200, -99},      {"0x50", 9200, -99},
        {"-1", 9200, -1},        {"99999999999", 9200, -99},
        {"65536", 9200, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PortFromText(c.text), c.port);
        EXPECT_EQ(StrToIntDef(c.text, -99), c.number);
    }
}

// ---------------------------------------------------------------- version decision

TEST(ClientVersion, CompatibilityDecision) {
    const struct {
        // Whether the call itself succeeded. It outweighs the text: {false, "Y"} is not compatible
        // although the line alone would be.
        bool completed;
        // A capital "Y" counts wherever it stands in the line, as in "allowed: Y"; a small one
        // does not. The error line "-1^NOT FOUND FOR YOUR VERSION" also holds a "Y", in "YOUR", so
        // a search for the letter alone would accept it.
        const char* line;
        bool compatible;
    } cases[] = {
        {true, "Y", true},
        {true, "1^YES", true},
        {true, "allowed: Y", true},
        {true, "y", false},
        {true, "yes", false},
        {true, "", false},
        {true, "N", false},
        {true, "-1^NOT FOUND FOR YOUR VERSION", false},   // an error line is no answer
        {false, "-1^Error was: WSAECONNRESET Y", false},  // nor is a failed call's line
        {false, "Y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsCompatibleVersionReply(c.completed, c.line), c.compatible);
    }
}

// ---------------------------------------------------------------- version texts

TEST(VersionInfo, TextsFromFileVersion) {
    const struct {
        const char* version;
        const char* ns;
        const char* versionText;
        const char* patchText;
        bool build;
    } cases[] = {
        {"4.0.6.0", "", "4.0", "*4.0*6", false},
        {"4.0.0.3", "", "4.0T3", "", true},
        {"4.0.6.2", "QELD", "4.0", "QELD*4.0*6*2", true},
        {"1.0.0.0", "QELD", "1.0", "", false},
        {"1.0.0", "QELD", "1.0", "", false},
        {"2.5.x.7", "", "2.5T7", "", true},  // a third part that is no number counts as 0
        {"3.1", "", "3.1", "", false},
        {"", "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(VersionTextOf(c.version), c.versionText);
        EXPECT_EQ(PatchTextOf(c.version, c.ns), c.patchText);
        EXPECT_EQ(HasBuildNumberOf(c.version), c.build);
    }
}

// ---------------------------------------------------------------- checksum

// Bit by bit, as the checksum is defined: register 0, reflected polynomial, complement.
std::string ReferenceChecksum(const std::string& bytes) {
    // The usual CRC-32 starts with all bits set. Starting at 0 gives other results, so a
    // ready-made CRC-32 tool will not reproduce these values.
    uint32_t reg = 0;
    // The bytes must be unsigned. A plain char above 127 could be sign-extended and would then
    // flip the upper 24 bits of the register as well.
    for (unsigned char b : bytes) {
        reg ^= b;
        // One round for each bit, lowest first: the register moves right by one, and the
        // polynomial is mixed in only when the bit that falls out was 1.
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ ((reg & 1) ? 0xEDB88320u : 0u);
    }
    // Eight hex digits and the closing zero byte.
    char out[9];
    // The padding keeps leading zeros, so the text has eight digits for small values too.
    std::snprintf(out, sizeof out, "%08X", ~reg);
    return out;
}

TEST(Checksum, KnownVectors) {
    EXPECT_EQ(ChecksumText("abc"), "359A672F");
    // With no bytes the register stays 0, and its complement is all ones.
    EXPECT_EQ(ChecksumText(""), "FFFFFFFF");
    EXPECT_EQ(ReferenceChecksum("abc"), "359A672F");  // the oracle agrees with the vector
}

// Reading a file in pieces must give the same result as one pass over all its bytes, so the file
// reader is compared with the bitwise reference, which knows no blocks.
TEST(Checksum, FilesAcrossBlockBoundaries) {
    // A fixed seed produces the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    // The sizes lie one below, on and one above 65536. The last, 131089, is two times that length
    // and a short rest of 17 bytes; 0 covers the empty file.
    for (size_t size : {size_t(0), size_t(3), size_t(65535), size_t(65536), size_t(65537),
                        size_t(2 * 65536 + 17)}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // Keeps the low eight bits of each number, so zero bytes and line-end bytes occur in the
        // data too. A reader that stops at a zero byte or translates line ends would be noticed.
        for (char& c : bytes) c = char(gen());
        const std::string path = kmqtest::UniqueTempPath("crc", "bin");
        // The stream is a temporary and is destroyed at the end of this statement. That flushes
        // and closes the file before the next line reads it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_EQ(ChecksumOfFile(QString::fromStdString(path)), ReferenceChecksum(bytes));
    }
    // The fixed vector goes through a real file as well, so this check does not rest on the
    // reference function.
    std::ofstream(kmqtest::TempDir() + "/abc.txt", std::ios::binary) << "abc";
    EXPECT_EQ(ChecksumOfFile(QString::fromStdString(kmqtest::TempDir() + "/abc.txt")), "359A672F");
}

// A file that cannot be read gives the same text as an empty one. A caller therefore cannot tell
// the two apart from the checksum alone.
TEST(Checksum, UnreadableFileGivesAllOnes) {
    EXPECT_EQ(ChecksumOfFile(QString::fromStdString(kmqtest::TempDir() + "/no-such-file")),
              "FFFFFFFF");
    // A directory exists but has no bytes to read as a file; it must end in the same result as a
    // missing path.
    EXPECT_EQ(ChecksumOfFile(QString::fromStdString(kmqtest::TempDir())), "FFFFFFFF");
}

// ---------------------------------------------------------------- call trace

TEST(CallTrace, ListingLayout) {
    // Index 3 is never assigned. The listing goes straight from the list at 2 to the entry at 4,
    // without a line for the gap.
    kmq::TParams params;
    params[0].Kind = kmq::literal;
    params[0].Value = "GETPAR";
    params[1].Kind = kmq::reference;
    params[1].Value = "NAME";
    // A list has no value of its own here, so its line ends after the tab. Its entries follow on
    // lines of their own, indented by a tab and numbered from 0.
    params[2].Kind = kmq::list;
    params[2].Mult.Assign(std::vector<std::string>{"first", "second"});
    // A parameter of undefined kind is still listed, by its kind and an empty value, rather than
    // left out.
    params[4].Kind = kmq::undefined;
    const std::vector<std::string> listing =
        TraceListing("QELD GUI PARAMETER", params, {"Y", "two"});
    // The separator lines hold one space and are not empty strings; the comparison below covers
    // the order and the exact text of every line.
    const std::vector<std::string> expected = {
        "QELD GUI PARAMETER",
        " ",
        "Params ------------------------------------------------------------------",
        "literal\tGETPAR",
        "reference\tNAME",
        "list\t",
        "\t(0)=first",
        "\t(1)=second",
        "undefined\t",
        " ",
        "Results -----------------------------------------------------------------",
        "Y",
        "two",
    };
    EXPECT_EQ(listing, expected);
}

// What is masked depends on the procedure and, for "QELD TQELDUSER", also on the first value: with
// "ELECSIG" the third parameter is hidden, with "SIGNON" nothing is.
TEST(CallTrace, CodesAndSignaturesAreNeverShown) {
    const struct {
        const char* procedure;
        std::vector<std::string> values;
        // A masked value becomes four asterisks whatever its length, so the listing does not give
        // away how long it was. The empty second parameter of the first row stays empty.
        std::vector<std::string> shown;
    } cases[] = {
        {"QELD TQELDUSER", {"ELECSIG", "", "DEMOSIG1"}, {"ELECSIG", "", "****"}},
        {"QELD TQELDUSER", {"SIGNON", ""}, {"SIGNON", ""}},
        {"ZPS AV CODE", {"ENCRYPTEDCODES"}, {"****"}},
        {"ZPS CVC", {"A^B^C"}, {"****"}},
        {"QELD FULLSSN", {"666001234"}, {"666001234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.procedure);
        kmq::TParams params;
        for (size_t i = 0; i < c.values.size(); ++i) {
            params[int(i)].Kind = kmq::literal;
            params[int(i)].Value = c.values[i];
        }
        // No results are passed, so the lines under test come from the parameters alone.
        const std::vector<std::string> listing = TraceListing(c.procedure, params, {});
        // Three lines come before the parameters: the procedure, the separator and the heading.
        // Each literal takes one line, so parameter i stands at 3 + i.
        for (size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(listing[3 + i], "literal\t" + c.shown[i]);
        // The check above looks only at each parameter's own line. This one goes through the whole
        // listing, so a hidden value repeated elsewhere would be found too.
        for (const std::string& line : listing) {
            EXPECT_EQ(line.find("DEMOSIG1"), std::string::npos);
            EXPECT_EQ(line.find("ENCRYPTEDCODES"), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------- domain objects

TEST(DomainObjects, EmptyAfterConstruction) {
    // Declared before the objects that hold its address, so it is destroyed after them.
    kmq::TRPCBroker broker;
    TQELD_User user(&broker);
    TQELD_Patient patient(&broker);
    TQELD_Outcome outcome(&broker);
    // The object must refer to the very broker it was given, so the addresses are compared.
    EXPECT_EQ(user.Broker, &broker);
    EXPECT_FALSE(user.DemoMode);
    EXPECT_TRUE(user.UserName.empty() && user.Division.empty());
    EXPECT_EQ(patient.Broker, &broker);
    EXPECT_FALSE(patient.HasReviews);
    EXPECT_FALSE(patient.MaskIdentity);
    EXPECT_TRUE(patient.DFN.empty() && patient.FullName.empty() && patient.SSN.empty());
    EXPECT_EQ(outcome.CompletedThrough, 0);
    EXPECT_TRUE(outcome.TextLines.empty());
    // An empty text stands for a section that is not done, which is why a new outcome has
    // completed through 0.
    for (const std::string& done : outcome.SectionDone) EXPECT_TRUE(done.empty());
}

// Masking is applied when the text is produced: the same patient object gives the plain name
// before the flag is set and an enciphered one after it.
TEST(DomainObjects, MaskIdentityEnciphersShownIdentity) {
    kmq::TRPCBroker broker;
    TQELD_Patient patient(&broker);
    EXPECT_EQ(PatientIdentityText(patient, "DOE,JANE"), "DOE,JANE");
    patient.MaskIdentity = true;
    const std::string masked = PatientIdentityText(patient, "DOE,JANE");
    // Two characters more than the eight of "DOE,JANE". Size and reversal are checked instead of a
    // fixed masked text.
    EXPECT_EQ(masked.size(), 10u);
    EXPECT_EQ(masked.find("DOE"), std::string::npos);
    // Decrypt returns an optional, so the comparison also fails when it yields nothing at all.
    EXPECT_EQ(kmq::Decrypt(masked), std::optional<std::string>("DOE,JANE"));
}

// The name is cut at commas: the first piece is the last name, the second the first name, and a
// third piece such as "JR" is dropped. Without a comma the whole text is the last name.
TEST(ReplyParsing, FullNames) {
    const struct {
        const char* full;
        const char* last;
        const char* first;
    } cases[] = {
        {"DOE,JANE Q", "DOE", "JANE Q"}, {"CHER", "CHER", ""}, {"DOE,JANE,JR", "DOE", "JANE"},
        {",ANNA", "", "ANNA"},           {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        // Filled beforehand so that a result left untouched shows up. "CHER" must clear the first
        // name, and an empty text must clear both.
        std::string last = "x", first = "y";
        SplitFullName(c.full, last, first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(first, c.first);
    }
}

// The line is split at "^". Pieces 1 to 6 are plain fields, piece 4 being split again at "@", and
// the done marks of the sections follow in every second piece from 8 to 18.
TEST(ReplyParsing, OutcomeLines) {
    kmq::TRPCBroker broker;
    TQELD_Outcome o(&broker);
    // The pieces holding "x" lie between the done marks. Reading one piece too early or too late
    // would put an "x" into a section and fail the check below.
    ReadOutcomeLine(o, "1^77^3261015.1030^10/15/2026@10:30^I^A^x^1^x^^x^1^x^^x^^x^");
    EXPECT_EQ(o.ListFlag, "1");
    EXPECT_EQ(o.RecordIen, "77");
    EXPECT_EQ(o.SortDate, "3261015.1030");
    EXPECT_EQ(o.ReviewDate, "10/15/2026");
    EXPECT_EQ(o.ReviewTime, "10:30");
    EXPECT_EQ(o.RecordStatus, "I");
    EXPECT_EQ(o.ReviewType, "A");
    // Section n comes from piece 6 + 2n: section 1 from piece 8 and section 3 from piece 12 hold
    // "1", and the other four are empty.
    EXPECT_EQ(o.SectionDone, (std::array<std::string, 6>{"1", "", "1", "", "", ""}));
    EXPECT_EQ(CompletedThroughOf(o), 3);  // the highest done section, not a count

    // A new object for each line, so marks from the line before cannot raise the result.
    TQELD_Outcome noTime(&broker);
    // This line ends after piece 6. Missing pieces read as empty, so no section is done; a date
    // without "@" leaves the time empty.
    ReadOutcomeLine(noTime, "1^78^3261016^10/16/2026^C^R");
    EXPECT_EQ(noTime.ReviewDate, "10/16/2026");
    EXPECT_EQ(noTime.ReviewTime, "");
    EXPECT_EQ(CompletedThroughOf(noTime), 0);

    TQELD_Outcome all(&broker);
    // All six marks are set, which gives the highest possible result. The date and time are "d"
    // and "t": the parser splits them but does not check them.
    ReadOutcomeLine(all, "1^79^1^d@t^C^A^^1^^1^^1^^1^^1^^1");
    EXPECT_EQ(CompletedThroughOf(all), 6);

    // The time is everything after the first "@", further "@" included.
    const struct {
        const char* when;
        const char* date;
        const char* time;
    } splits[] = {
        {"10/15/2026@10:30@CLINIC", "10/15/2026", "10:30@CLINIC"},
        {"10/15/2026@@", "10/15/2026", "@"},
        {"@10:30", "", "10:30"},
        {"10/15/2026@", "10/15/2026", ""},
    };
    for (const auto& c : splits) {
        TQELD_Outcome split(&broker);
        // The std::string has to come first, because two plain character pointers cannot be joined
        // with "+".
        ReadOutcomeLine(split, std::string("1^80^1^") + c.when + "^C^A");
        EXPECT_EQ(split.ReviewDate, c.date) << c.when;
        EXPECT_EQ(split.ReviewTime, c.time) << c.when;
    }
}

// ---------------------------------------------------------------- failure texts

TEST(FailureTexts, Exact) {
    // These texts break lines with a carriage return alone. The message dialogs turn it into a
    // line feed when they show a text, so the stored form must be kept exactly.
    EXPECT_EQ(SignOnErrorText("morva", 9300, "Sign-on was not completed."),
              "Error Encountered\r\rUser Sign-on not complete.\rAttempted connection using the "
              "following:\rMorva Server: morva\rListener Port: 9300\rError Message: \rSign-on was "
              "not completed.");
    EXPECT_EQ(IncompatibleVersionText("PATIENT-REVIEW:0.9.0.0"),
              "You are using PATIENT-REVIEW:0.9.0.0 and it\ris not listed as compatible with the "
              "server you connected to.\r\rThis workstation must be upgraded before continuing.");
    EXPECT_EQ(DataErrorText("morva", 9200, "QELD GET PTALL", "boom"),
              "Error encountered retrieving Morva data.\rServer: morva\rListener port: 9200\r"
              "Remote procedure: QELD GET PTALL\rError is: \rboom");
    // The constants are character arrays; comparing them as C strings looks at the characters and
    // not at the addresses.
    EXPECT_STREQ(kNoBrokerText,
                 "You do not have a RPC Broker installed.\rPlease contact your Information "
                 "Management.");
    EXPECT_STREQ(kSelectionCancelledText, "Signon cancelled by user.\rwhile selecting a server.");
    EXPECT_STREQ(kNoContextText,
                 "You do not have proper access for this application\rPlease contact your system "
                 "administrator.");
}

}  // namespace

// The sentence beneath a failure's text, by its code and failed step: each kind of failure a
// coordinator meets gets its own plain advice, worded for signing on or for a call.
TEST(ErrorAdvice, SentenceByCodeAndContext) {
    using kmq::AdviceContext;
    using kmq::FailureKind;
    struct Row {
        // Code 0 does not settle the kind by itself: with "connection lost" it means a lost
        // connection, with "Patient file locked" an error of the server. A code without a rule of
        // its own, such as 12345, falls under Other.
        int code;
        // The failed step, or the server's own words when the code is 0.
        const char* action;
        FailureKind kind;
        const char* call;    // the start of the sentence while working
        const char* signOn;  // ... while signing on
    };
    const Row rows[] = {
        {10061, "connect", FailureKind::Refused,
         "The server could not be reached. Your answers are kept; press OK and try again.",
         "The server could not be reached: check the server name and port"},
        {10060, "connect", FailureKind::Unreachable, "The network or the server could not be",
         "The network or the server could not be reached: check"},
        {10065, "connect", FailureKind::Unreachable, "The network or the server", "The network"},
        {11001, "gethostbyname", FailureKind::HostUnknown, "The server's name is not known",
         "The server's name is not known"},
        {10054, "recv", FailureKind::ConnectionLost,
         "The connection to the server was lost. Your answers are kept",
         "The connection to the server was lost while signing on"},
        {0, "connection lost", FailureKind::ConnectionLost,
         "The connection to the server was lost.", "The connection to the server was lost while"},
        {10004, "recv", FailureKind::TimedOut,
         "The server did not answer in time. Your answers are kept; press OK and try again.",
         "The server did not answer in time: start the program again"},
        {20004, "sign-on", FailureKind::SignOnIncomplete, "Signing on was not completed",
         "Signing on was not completed"},
        {20201, "QELD GET PTALL", FailureKind::NotRegistered, "This program may not use",
         "This program may not use"},
        {0, "Patient file locked", FailureKind::ServerError,
         "The server reported an error of its own. Your answers are kept",
         "The server reported an error of its own: tell"},
        {20002, "handshake", FailureKind::ServerError, "The server reported",
         "The server reported"},
        {12345, "send", FailureKind::Other, "Something went wrong with the call. Your answers",
         "Signing on failed: start the program again"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(kmq::KindOfFailure(r.code, r.action), r.kind) << r.code << " " << r.action;
        // Both contexts are asked with the same code and step, so a difference comes from the
        // context alone. While working, the advice for a lost connection says that the answers are
        // kept; while signing on it does not.
        const std::string call = kmq::ErrorAdvice(r.code, r.action, AdviceContext::Call);
        const std::string signOn = kmq::ErrorAdvice(r.code, r.action, AdviceContext::SignOn);
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix. The rows need to hold only as much of the sentence as tells the cases apart.
        EXPECT_EQ(call.rfind(r.call, 0), 0u) << r.code << ": " << call;
        EXPECT_EQ(signOn.rfind(r.signOn, 0), 0u) << r.code << ": " << signOn;
        // One sentence each: it ends with a full stop and holds no line break.
        for (const std::string& s : {call, signOn}) {
            EXPECT_EQ(s.back(), '.') << s;
            EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos) << s;
        }
    }
}
