#pragma once
// The application's shared state and its road to the server:
// - the domain objects TQELD_User, TQELD_Patient, TQELD_Outcome and the process-wide
//   references to the current ones;
// - the call routines CallServer, CallServerValue, CallServerArgs (with SetCallArgs and
//   CallWithTrace) and the shared reply list ReplyList;
// - the application sign-on ConnectAndSignOn with its command line, the client-version
//   check and its failure texts.
// The parts that need no window (domain objects, reply parsing, command line, call trace,
// version decision, failure texts) are plain functions in the library qeldcore
// (QELD_uObjects.cpp, QELD_uObjects_logic.cpp), tested without a display; the call routines
// and the sign-on (QELD_uObjects_calls.cpp, QELD_uObjects_signon.cpp) are in the application
// shell qeldapp. GUI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kmq {
class TRPCBroker;
class TParams;
}  // namespace kmq

namespace qeld {

// ---------------------------------------------------------------- domain objects

// The signed-on user. Holds the broker without owning it.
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

    // Applies the command line, lets the user pick a server unless the command line named
    // one, connects (the broker signs on), creates the context, checks the client version
    // and loads the user's name and division. Every failure is shown in the message dialog
    // and answers false. The first form reads the program's own command line.
    bool ConnectAndSignOn(const std::string& contextName);
    bool ConnectAndSignOn(const std::string& contextName,
                          const std::vector<std::string>& arguments);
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

// ---------------------------------------------------------------- call routines

// The shared reply list: callers pass it as the result list of CallServer.
extern std::vector<std::string> ReplyList;

// The application's call trace is on (set by "/DEBUG" or "/debug=on"): every call's
// listing goes to standard error, with codes and signatures shown as "****".
extern bool DebugFlag;

// A text a person typed (a signature, look-up text, a code, a description, a recipient
// set by hand): it travels as a literal whatever its first character, so that nothing a
// person types is ever read by the server as a name of its own.
struct TypedText {
    std::string text;
};

// One text parameter of CallServer: a text the program built, where "@name" is a
// reference, or a TypedText, always a literal.
class CallText {
public:
    CallText(std::string text) : m_text(std::move(text)) {}   // NOLINT: implicit on purpose
    CallText(const char* text) : m_text(text ? text : "") {}  // NOLINT
    CallText(TypedText typed) : m_text(std::move(typed.text)), m_typed(true) {}  // NOLINT
    const std::string& text() const { return m_text; }
    bool typed() const { return m_typed; }

private:
    std::string m_text;
    bool m_typed = false;
};

// Calls a remote procedure with texts as parameters ("@name" built by the program is a
// reference; anything else, a lone "@" and every TypedText included, a literal), then one
// list parameter when list is given
// (subscripts "0", "1", ...). The reply goes into result when given (cleared first), else
// into the broker's Results. A broker failure is shown in the message dialog ("Error
// encountered retrieving Morva data." with server, port, procedure and message); after OK
// the line "-1^" + message goes to the top of the broker's Results. Answers whether the
// call completed. Exceptions other than EBrokerError pass.
bool CallServer(kmq::TRPCBroker& broker, const std::string& procedure,
                const std::vector<CallText>& texts, const std::vector<std::string>* list = nullptr,
                std::vector<std::string>* result = nullptr);

// CallServer without list and result list; the first line of Results, or empty.
std::string CallServerValue(kmq::TRPCBroker& broker, const std::string& procedure,
                            const std::vector<CallText>& texts);

// A typed argument of CallServerArgs. Integers of any width, bool, char, floating-point
// values, texts (std::string, string views, string literals, TypedText), character pointers
// and the null pointer convert implicitly; any other type is accepted here and refused by
// SetCallArgs with "Unable to pass parameter type to Broker.".
class CallArg {
public:
    enum class Type { Integer, Boolean, Character, Float, Text, CharPointer, Pointer, Unsupported };

    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CallArg>)
        CallArg(const T& v) {  // NOLINT: implicit on purpose, like an array of const
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            m_type = Type::Boolean;
            m_int = v ? 1 : 0;
        } else if constexpr (std::is_same_v<U, char>) {
            m_type = Type::Character;
            m_text.assign(1, v);
        } else if constexpr (std::is_integral_v<U>) {
            m_type = Type::Integer;
            m_int = static_cast<int64_t>(v);
        } else if constexpr (std::is_floating_point_v<U>) {
            m_type = Type::Float;
            m_float = static_cast<double>(v);
        } else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
            m_type = Type::CharPointer;
            if (v) m_text = v;
        } else if constexpr (std::is_array_v<U> &&
                             std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
            m_type = Type::Text;  // a string literal is a text
            m_text = std::string(v, strnlen(v, std::extent_v<U>));
        } else if constexpr (std::is_same_v<U, TypedText>) {
            m_type = Type::Text;
            m_text = v.text;
            m_typed = true;
        } else if constexpr (std::is_null_pointer_v<U>) {
            m_type = Type::Pointer;
        } else if constexpr (std::is_pointer_v<U>) {
            m_type = Type::Pointer;
            m_pointerSet = v != nullptr;
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            m_type = Type::Text;
            m_text = std::string(std::string_view(v));
        } else {
            m_type = Type::Unsupported;
        }
    }

    Type type() const { return m_type; }
    int64_t integer() const { return m_int; }
    double floating() const { return m_float; }
    const std::string& text() const { return m_text; }
    bool pointerSet() const { return m_pointerSet; }
    bool typed() const { return m_typed; }  // a TypedText: never a reference

private:
    static size_t strnlen(const char* s, size_t max) {
        size_t n = 0;
        while (n < max && s[n]) ++n;
        return n;
    }

    Type m_type = Type::Unsupported;
    int64_t m_int = 0;
    double m_float = 0;
    std::string m_text;
    bool m_pointerSet = false;
    bool m_typed = false;
};

// The parameter text of a floating-point argument: shortest general decimal form, and 0
// for any magnitude below 1e-13.
std::string FloatParamText(double value);

// Fills the broker's call: clears all parameters, sets RemoteProcedure, then one parameter
// per argument. Throws std::runtime_error "No RPC Name" for an empty name, "Pointer type
// must be nil." for a non-null pointer, "Unable to pass parameter type to Broker." for
// anything else it cannot send. A null pointer clears the parameters set before it.
void SetCallArgs(kmq::TRPCBroker& broker, const std::string& procedure,
                 const std::vector<CallArg>& args);

// Runs the filled call: when the broker is not connected only Results is cleared;
// otherwise Call, traced when DebugFlag is on. EBrokerError passes to the caller.
void CallWithTrace(kmq::TRPCBroker& broker);

// SetCallArgs and CallWithTrace on the process broker under the hourglass cursor. The
// reply is in the broker's Results; EBrokerError passes to the caller.
void CallServerArgs(const std::string& procedure, const std::vector<CallArg>& args);

// The trace listing of one call: procedure name, " ", the "Params" rule, one line per
// parameter ("kind\tvalue", list entries as "\t(sub)=value"), " ", the "Results" rule and
// the result lines. Codes and signatures appear as "****".
std::vector<std::string> TraceListing(const std::string& procedure, const kmq::TParams& params,
                                      const std::vector<std::string>& results);

// ---------------------------------------------------------------- application sign-on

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

// Codes given in advance must not stay where other users can read them. The process list
// shows main()'s argument strings: main() hands them over here, and the sign-on, right
// after reading the arguments, overwrites the value of every "av=" argument (as
// ParseCommandLine recognises them) with zero bytes, the name staying. The codes may also
// come from the environment variable KMQ_AV ("ACCESS;VERIFY"), which is wiped and removed
// once read; "/av=" on the command line wins over it.
void SetArgumentMemory(int argc, char** argv);
void WipeCodeArguments(int argc, char** argv);
// Overwrites n bytes with zeros in a way the compiler keeps.
void WipeBytes(char* p, size_t n);

// Upper-cased executable file name, ":" and the file version: the text the server checks.
std::string ClientVersionText();

// Whether the server allows this client: a call that completed and whose first reply line
// holds a capital "Y" and is no "-1^" error line.
bool IsCompatibleVersionReply(bool callCompleted, const std::string& firstLine);
bool IsClientVersionCompatible(kmq::TRPCBroker& broker);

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
