#pragma once
// Broker errors: the error-code table, EBrokerError and the one routine that raises it.
// No Qt; the socket layer records its last error here so that code 0 can pick it up.

#include <stdexcept>
#include <string>

namespace kmq {

// The exception every broker failure becomes. what() is the two-line message built by
// RaiseBrokerError (or, for a server's first-segment error text, that text itself).
class EBrokerError : public std::runtime_error {
public:
    EBrokerError(const std::string& message, std::string action, int code, std::string mnemonic)
        : std::runtime_error(message),
          Action(std::move(action)),
          Code(code),
          Mnemonic(std::move(mnemonic)) {}

    std::string Message() const { return what(); }

    std::string Action;
    int Code = 0;
    std::string Mnemonic;
};

// Broker codes of the error table.
constexpr int kErrInsufficientHeap = 20001;
constexpr int kErrServerError = 20002;   // "M Error - Use ^ZVER"
constexpr int kErrSignOnFailed = 20004;  // "Sign-on was not completed."
constexpr int kErrConnectionList = 20005;
constexpr int kErrRpcVersionEmpty = 20006;
constexpr int kErrNotRegistered = 20201;  // "Remote procedure not registered to application."

// Windows Sockets codes used by the wire layer.
constexpr int kWsaEINTR = 10004;
constexpr int kWsaENETDOWN = 10050;
constexpr int kWsaESHUTDOWN = 10058;
constexpr int kWsaECONNREFUSED = 10061;
constexpr int kStatusConnectionLost = 10002;  // OpenConnection status for "(connection lost)"

// The table text for a code, or the code in decimal when the table has none.
std::string ErrorMnemonic(int code);

// "Error encountered.\r\nFunction was: <action>\r\nError was: <mnemonic>"
std::string BrokerErrorMessage(const std::string& action, const std::string& mnemonic);

// Last socket error of this thread as a Windows Sockets code (0 = none pending).
int LastSocketError();
void SetLastSocketError(int wsaCode);

// Called by RaiseBrokerError before it throws: the GUI layer restores the cursor. May be
// left unset.
struct RaiseHooks {
    void (*restoreCursor)() = nullptr;
};
RaiseHooks& BrokerRaiseHooks();

// Never returns. Code 0 takes LastSocketError(); a negative code gives number 0.
[[noreturn]] void RaiseBrokerError(const std::string& action, int code);

}  // namespace kmq
