// The window-free part of the application objects: the call trace listing, the command line
// and the wiping of codes from the argument memory, the version decision and the failure
// texts.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb_params.h"

namespace qeld {

// Turns values into text and decisions for the rest of the application without opening a window or
// calling the broker. The text builders join strings with "\r" as the line break, which suits the
// message dialog. Arguments are matched in lower case but their values are read from the original
// text, and the result is a set of options in which an absent argument stays distinct from one
// that was given. Code values are kept out of the trace by masking and out of argument memory by
// overwriting in place. The two globals are shared state, and the sign-on switches DebugFlag on
// from the parsed options.
std::vector<std::string> ReplyList;
bool DebugFlag = false;

namespace {

// Which parameters of a call the trace must not show: the codes of the sign-on procedures
// and the signature of "QELD TQELDUSER" "ELECSIG" (parameters after the first).
bool IsSecretParam(const std::string& procedure, const kmq::TParams& params, int index) {
    // Here even parameter 0 is masked; in an ELECSIG call parameter 0 stays readable and masking
    // starts at index 1.
    if (procedure == "ZPS AV CODE" || procedure == "ZPS CVC") return true;
    if (procedure == "QELD TQELDUSER" && index > 0) {
        const kmq::TParamRecord* first = params.At(0);
        return first && first->Value == "ELECSIG";
    }
    return false;
}

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Finds a text anywhere in the argument, not just at its start, so the search texts must be lower
// case themselves.
bool HoldsAny(const std::string& lowered, std::initializer_list<const char*> texts) {
    for (const char* t : texts)
        if (lowered.find(t) != std::string::npos) return true;
    return false;
}

}  // namespace

void WipeBytes(char* p, size_t n) {
    // Writing through volatile keeps the compiler from dropping the stores as useless when the
    // memory is not read again.
    volatile char* v = p;
    for (size_t i = 0; i < n; ++i) v[i] = 0;
}

std::vector<std::string> TraceListing(const std::string& procedure, const kmq::TParams& params,
                                      const std::vector<std::string>& results) {
    std::vector<std::string> out;
    out.push_back(procedure);
    out.push_back(" ");
    // Both rulers come out 73 characters wide: 7 + 66 here, 8 + 65 for the results.
    out.push_back("Params " + std::string(66, '-'));
    for (int i = 0; i < params.Count(); ++i) {
        const kmq::TParamRecord* p = params.At(i);
        if (!p) continue;
        const bool secret = IsSecretParam(procedure, params, i);
        // The mask has a fixed length, so it does not give away how long the code is. An empty
        // value stays empty, which lets the trace show that nothing was sent.
        const std::string value = secret && !p->Value.empty() ? "****" : p->Value;
        out.push_back(std::string(kmq::ParamTypeName(p->Kind)) + "\t" + value);
        if (p->Kind == kmq::list) {
            for (const auto& e : p->Mult.Entries())
                out.push_back("\t(" + e.subscript + ")=" + (secret ? "****" : e.value));
        }
    }
    out.push_back(" ");
    out.push_back("Results " + std::string(65, '-'));
    out.insert(out.end(), results.begin(), results.end());
    return out;
}

std::string DataErrorText(const std::string& server, int port, const std::string& procedure,
                          const std::string& message) {
    return "Error encountered retrieving Morva data.\rServer: " + server + "\r" +
           "Listener port: " + std::to_string(port) + "\r" + "Remote procedure: " + procedure +
           "\r" + "Error is: " + "\r" + message;
}

std::string FloatParamText(double value) {
    // Values this close to zero are sent as plain "0": 5e-14 gives "0", while 0.5 goes on to
    // to_chars and gives "0.5". That call writes the shortest text that reads back as the same
    // double and ignores the locale, so the decimal sign is a point.
    if (std::fabs(value) < 1e-13) return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

void WipeCodeArguments(int argc, char** argv) {
    for (int i = 1; argv && i < argc; ++i) {
        if (!argv[i] || !HoldsAny(Lower(argv[i]), {"/av=", "-av=", "av="})) continue;
        // Each search text contains "=", so strchr cannot return null here. Wiping runs from the
        // first "=" to the end of the string, and the terminating zero stays where it was.
        char* value = std::strchr(argv[i], '=') + 1;
        WipeBytes(value, std::strlen(value));
    }
}

// The tests are independent, and a later argument overwrites what an earlier one set. The sign-on
// relies on this when it puts the codes from the environment first.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineOptions o;
    for (const std::string& arg : arguments) {
        const std::string a = Lower(arg);
        // Taken from arg rather than the lowered copy, so codes, server names and folders keep
        // their case. A second "=" ends the value: "/s=host=x" gives "host".
        const std::string value = kmq::Piece(arg, "=", 2);
        if (HoldsAny(a, {"/demo", "-demo"})) {
            o.demo = true;
            // serverNamed suppresses the selection window even where no server was given, so a
            // port or codes alone lead to the default server.
            o.serverNamed = true;
        }
        if (HoldsAny(a, {"/av=", "-av=", "av="})) {
            o.presetAVCodes = value.substr(0, 255);
            o.serverNamed = true;
        }
        if (HoldsAny(a, {"/s=", "-s=", "s="})) {
            o.server = value.substr(0, 255);
            o.serverNamed = true;
        }
        if (HoldsAny(a, {"/server=", "-server=", "server="})) {
            o.server = value.substr(0, 255);
            o.serverNamed = true;
        }
        if (HoldsAny(a, {"/p=", "-p=", "p="})) {
            o.port = PortFromText(value);
            o.serverNamed = true;
        }
        if (HoldsAny(a, {"/port=", "-port=", "port="})) {
            o.port = PortFromText(value);
            o.serverNamed = true;
        }
        if (HoldsAny(a, {"/helpdir=", "-helpdir=", "helpdir="})) {
            // An empty value names no folder; the default help directory stays.
            std::string dir = value;
            while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
            // The test is on value, not dir, so that "/helpdir=/" still works: stripping leaves
            // dir empty and the result is "/". "/helpdir=/srv/help//" becomes "/srv/help/".
            if (!value.empty()) o.helpDir = dir + "/";
        }
        // Any value but "on" stores false, while without the argument the option stays unset and
        // the sign-on leaves the broker's DebugMode as it is.
        if (HoldsAny(a, {"/debug=", "-debug=", "debug="})) o.debugMode = Lower(value) == "on";
        if (a == "/debug") o.traceFlag = true;
    }
    // Done after the loop so that the last "debug=" value counts: "/debug=on" followed by
    // "/debug=off" does not start the trace. A bare "/debug" does so in either case.
    if (o.debugMode.value_or(false)) o.traceFlag = true;
    return o;
}

bool IsCompatibleVersionReply(bool callCompleted, const std::string& firstLine) {
    // A failed call leaves its own "-1^" error line first, and a server may answer with
    // one; neither may pass for an answer just because its text holds a "Y".
    if (!callCompleted || kmq::Piece(firstLine, 1) == "-1") return false;
    // The search is case-sensitive and covers the whole line; an empty line holds no "Y" and so
    // counts as incompatible.
    return firstLine.find('Y') != std::string::npos;
}

std::string SignOnErrorText(const std::string& server, int port, const std::string& message) {
    return "Error Encountered\r\rUser Sign-on not complete.\rAttempted connection using the "
           "following:\rMorva Server: " +
           server + "\r" + "Listener Port: " + std::to_string(port) + "\r" +
           "Error Message: " + "\r" + message;
}

std::string IncompatibleVersionText(const std::string& clientVersion) {
    return "You are using " + clientVersion + " and it" + "\r" +
           "is not listed as compatible with the server you connected to." + "\r" + "\r" +
           "This workstation must be upgraded before continuing.";
}

}  // namespace qeld
