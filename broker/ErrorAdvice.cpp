/*
 * Turns a failure's code and failed step into one sentence of advice in two stages. The first
 * sorts the many codes into a few kinds, and the second picks the wording by kind and by whether
 * the user was signing on or already working. Nothing is stored between calls, so the same
 * arguments give the same sentence.
 */
#include "broker/ErrorAdvice.h"

namespace kmq {

FailureKind KindOfFailure(int code, std::string_view action) {
    // The step outranks the code: 10061 with this exact text gives ConnectionLost, not Refused,
    // and code 0 with it does not become a ServerError. The match is case-sensitive.
    if (action == "connection lost") return FailureKind::ConnectionLost;
    switch (code) {
        case 10061:
            return FailureKind::Refused;
        case 10050:  // network down
        case 10051:  // network unreachable
        case 10060:  // connect timed out
        case 10064:  // host down
        case 10065:
            return FailureKind::Unreachable;  // host unreachable
        case 11001:
        case 11002:
        case 11003:
        case 11004:
            return FailureKind::HostUnknown;
        case 10052:
        case 10053:
        case 10054:
        case 10057:
        case 10058:
            return FailureKind::ConnectionLost;
        case 10004:
            return FailureKind::TimedOut;  // the call's time limit cancelled it
        case 20004:
            return FailureKind::SignOnIncomplete;
        case 20201:
            return FailureKind::NotRegistered;
        case 0:
        case 20002:
            return FailureKind::ServerError;
        // A code not listed above is not an error here; it gets the general advice.
        default:
            return FailureKind::Other;
    }
}

std::string ErrorAdvice(int code, std::string_view action, AdviceContext context) {
    const bool call = context == AdviceContext::Call;
    // Joined only to call sentences that advise trying again. After a sign-on failure the program
    // ends, so there are no answers to keep.
    const std::string kept = "Your answers are kept; press OK and try again.";
    switch (KindOfFailure(code, action)) {
        case FailureKind::Refused:
            return call ? "The server could not be reached. " + kept
                        : "The server could not be reached: check the server name and port, "
                          "or ask your administrator whether the server is running, then "
                          "start the program again.";
        case FailureKind::Unreachable:
            return call ? "The network or the server could not be reached. " + kept
                        : "The network or the server could not be reached: check that this "
                          "workstation is on the network, then start the program again.";
        case FailureKind::HostUnknown:
            // This kind, SignOnIncomplete and NotRegistered have one wording for both contexts, so
            // code 11001 met during a call also advises starting the program again.
            return "The server's name is not known on this network: check the server name, "
                   "or ask your administrator for the right one, then start the program "
                   "again.";
        case FailureKind::ConnectionLost:
            return call ? "The connection to the server was lost. " + kept
                        : "The connection to the server was lost while signing on: start the "
                          "program again.";
        case FailureKind::TimedOut:
            return call ? "The server did not answer in time. " + kept
                        : "The server did not answer in time: start the program again; if it "
                          "happens again, tell your administrator.";
        case FailureKind::SignOnIncomplete:
            return "Signing on was not completed: start the program again and sign on with "
                   "your access and verify codes.";
        // "The text above" is the failure's own message, so this sentence makes sense only when
        // shown beneath it.
        case FailureKind::NotRegistered:
            return "This program may not use that server function: press OK and tell your "
                   "administrator the text above.";
        case FailureKind::ServerError:
            // Spelled out instead of using the shared ending, because the user is told to report a
            // repeated error, not simply to try again.
            return call ? "The server reported an error of its own. Your answers are kept; "
                          "press OK, and if it happens again tell your administrator the text "
                          "above."
                        : "The server reported an error of its own: tell your administrator "
                          "the text above.";
        // Leaves the switch for the general sentence below, which also ensures that a kind without
        // its own case still gets an answer. With no default label, compilers can warn when a new
        // kind is not handled.
        case FailureKind::Other:
            break;
    }
    return call ? "Something went wrong with the call. Your answers are kept; press OK, and if "
                  "it happens again tell your administrator the text above."
                : "Signing on failed: start the program again, and if it happens again tell "
                  "your administrator the text above.";
}

}  // namespace kmq
