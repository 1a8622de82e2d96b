#pragma once
// The application's window-free core (library qeldcore, tested without a display):
// - the domain objects TQELD_User, TQELD_Patient, TQELD_Outcome and the process-wide
//   references to the current ones;
// - reply parsing, the shared reply list ReplyList and the call trace (DebugFlag,
//   TraceListing);
// - the command line with its code wiping, the client-version decision and the failure
//   texts of the sign-on.
// Sources: QELD_uObjects.cpp, QELD_uObjects_logic.cpp. The call routines are in
// QELD_uObjects_calls.h and the application sign-on in QELD_uObjects_signon.h (the
// application shell, qeldapp). GUI thread only.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kmq {
class TRPCBroker;
class TParams;
}  // namespace kmq

namespace qeld {

// ---------------------------------------------------------------- domain objects

// The signed-on user. Holds the broker without owning it. The application sign-on
// (ConnectAndSignOn, QELD_uObjects_signon.h) fills it.
class TQELD_User {
public:
    explicit TQELD_User(kmq::TRPCBroker* broker) : Broker(broker) {}
    ~TQELD_User() { Broker = nullptr; }
    TQELD_User(const TQELD_User&) = delete;
    TQELD_User& operator=(const TQELD_User&) = delete;

    kmq::TRPCBroker* Broker;
    bool DemoMode = false;
    std::string UserName;  // line 2 of the "QELD TQELDUSER" "SIGNON" reply
    std::string Division;  // line 6 of it
};

// The patient being worked on. Holds the broker without owning it.
class TQELD_Patient {
public:
    explicit TQELD_Patient(kmq::TRPCBroker* broker) : Broker(broker) {}
    ~TQELD_Patient() { Broker = nullptr; }
    TQELD_Patient(const TQELD_Patient&) = delete;
    TQELD_Patient& operator=(const TQELD_Patient&) = delete;

    kmq::TRPCBroker* Broker;
    std::string DFN;
    bool HasReviews = false;
    bool MaskIdentity = false;  // set while a completed review is composed for mail
    std::string HeaderText;
    std::string FullName;  // "LAST,FIRST MIDDLE"
    std::string LastName;
    std::string FirstName;
    std::string SSN;
};

// One patient review. Construction takes the broker but does not keep it.
class TQELD_Outcome {
public:
    explicit TQELD_Outcome(kmq::TRPCBroker* /*broker*/) {}
    TQELD_Outcome(const TQELD_Outcome&) = delete;
    TQELD_Outcome& operator=(const TQELD_Outcome&) = delete;

    std::string ReviewType;  // "R" Pre/Post, "A" Annual
    std::string SectionTitle;
    std::string SectionNumber;  // "1".."6"
    std::string RecordStatus;   // "C" complete, "I" incomplete, "P" partial
    std::string ListFlag;
    std::string RecordIen;
    std::string SortDate;
    std::string ReviewDate;
    std::string ReviewTime;
    std::array<std::string, 6> SectionDone;  // sections 1..6; "1" when stored
    int CompletedThrough = 0;
    std::vector<std::string> TextLines;
};

// The process-wide references, set by the program entry and by the windows that replace
// the current patient or review. The entry frees what they point to at the end.
extern TQELD_User* CurrentUser;
extern TQELD_Patient* CurrentPatient;
extern TQELD_Outcome* CurrentOutcome;

// A new review object for the review windows, owned by the process until it ends: it may
// become current and be replaced again while other windows still point at it.
TQELD_Outcome* NewOutcome(kmq::TRPCBroker* broker);
// For the end of the program: frees the current review unless NewOutcome owns it.
void FreeCurrentOutcome();

// The one broker of the process (used by CallServerArgs). Not owned here.
kmq::TRPCBroker* ProcessBroker();
void SetProcessBroker(kmq::TRPCBroker* broker);

// ---------------------------------------------------------------- reply parsing

// "LAST,FIRST MIDDLE,...": the part before the first "," and the part after it up to the
// next ",". A name without "," gives the whole name and an empty first name.
void SplitFullName(const std::string& fullName, std::string& lastName, std::string& firstName);

// Fills a review from one "QELD GET PT OUTCOMES" line: piece 1 ListFlag, 2 RecordIen,
// 3 SortDate, 4 "date@time", 5 RecordStatus, 6 ReviewType, 8/10/12/14/16/18 SectionDone.
void ReadOutcomeLine(TQELD_Outcome& outcome, const std::string& line);

// The highest section (1..6) whose SectionDone is "1"; 0 when none.
int CompletedThroughOf(const TQELD_Outcome& outcome);

// A name or number as a review text shows it: enciphered while the patient's MaskIdentity
// is set, plain otherwise.
std::string PatientIdentityText(const TQELD_Patient& patient, const std::string& value);

// ---------------------------------------------------------------- call trace and replies

// The shared reply list: callers pass it as the result list of CallServer.
extern std::vector<std::string> ReplyList;

// The application's call trace is on (set by "/DEBUG" or "/debug=on"): every call's
// listing goes to standard error, with codes and signatures shown as "****".
extern bool DebugFlag;

// The parameter text of a floating-point argument: shortest general decimal form, and 0
// for any magnitude below 1e-13.
std::string FloatParamText(double value);

// The trace listing of one call: procedure name, " ", the "Params" rule, one line per
// parameter ("kind\tvalue", list entries as "\t(sub)=value"), " ", the "Results" rule and
// the result lines. Codes and signatures appear as "****".
std::vector<std::string> TraceListing(const std::string& procedure, const kmq::TParams& params,
                                      const std::vector<std::string>& results);

// ------------------------------------- command line, version decision, sign-on texts

constexpr const char* kAppContext = "QELD PATIENT REVIEW";
constexpr const char* kAppTitle = "Patient Review";
constexpr int kDefaultListenerPort = 9200;

// What the command line asks for. Every argument is tested against each option family in
// this order: demo, av, s, server, p, port, helpdir, debug; an argument belongs to a family
// when it holds one of its texts anywhere (letter case ignored); the value is the text
// between its first "=" and the next "=". Later arguments override earlier ones.
struct CommandLineOptions {
    bool demo = false;
    std::optional<std::string> presetAVCodes;  // at most 255 characters
    std::optional<std::string> server;         // at most 255 characters
    std::optional<int> port;                   // 9200 for a text that is not a port number
    std::optional<std::string> helpDir;        // with one trailing "/"
    std::optional<bool> debugMode;
    bool traceFlag = false;    // "/DEBUG" or "/debug=on"
    bool serverNamed = false;  // no server selection
};
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// Codes given in advance must not stay where other users can read them: overwrites the
// value of every "av=" argument (as ParseCommandLine recognises them) with zero bytes, the
// name staying (the application sign-on does it right after reading the arguments).
void WipeCodeArguments(int argc, char** argv);
// Overwrites n bytes with zeros in a way the compiler keeps.
void WipeBytes(char* p, size_t n);

// Whether the server allows this client: a call that completed and whose first reply line
// holds a capital "Y" and is no "-1^" error line.
bool IsCompatibleVersionReply(bool callCompleted, const std::string& firstLine);

// The failure texts of the sign-on ("\r" is a line break).
constexpr const char* kNoBrokerText =
    "You do not have a RPC Broker installed.\rPlease contact your Information Management.";
constexpr const char* kSelectionCancelledText =
    "Signon cancelled by user.\rwhile selecting a server.";
constexpr const char* kNoContextText =
    "You do not have proper access for this application\rPlease contact your system "
    "administrator.";
std::string SignOnErrorText(const std::string& server, int port, const std::string& message);
std::string IncompatibleVersionText(const std::string& clientVersion);
std::string DataErrorText(const std::string& server, int port, const std::string& procedure,
                          const std::string& message);

}  // namespace qeld
