#pragma once
// What a coordinator reads beneath a broker failure's own text: one plain sentence on what
// happened and what to do next, chosen by the failure's code (EBrokerError's Code) and the
// failed step (its Action). The failure texts themselves stay as they are. No Qt.

#include <string>
#include <string_view>

namespace kmq {

// Where the failure was met: signing on (the program ends after the message) or a call
// while working (the windows and what was typed stay).
enum class AdviceContext { SignOn, Call };

// Kinds of failure the sentences are chosen by.
enum class FailureKind {
    Refused,           // nothing listens at the server's port
    Unreachable,       // the network or the host cannot be reached, or no answer to connect
    HostUnknown,       // the server's name is not known
    ConnectionLost,    // the connection broke during a call
    TimedOut,          // no reply within the call's time limit
    SignOnIncomplete,  // 20004
    NotRegistered,     // 20201: the procedure is not allowed to this program
    ServerError,       // the server answered with an error of its own (20002, or code 0)
    Other,
};

FailureKind KindOfFailure(int code, std::string_view action = {});

// The sentence for a failure, never empty.
std::string ErrorAdvice(int code, std::string_view action, AdviceContext context);

}  // namespace kmq
