/*
 * Turns a numeric error code into a thrown EBrokerError: the number is settled first, then its
 * text is looked up, the message is built from both and the exception leaves with all the parts.
 * The number comes from the caller or, for code 0, from a per-thread slot that SetLastSocketError
 * must have filled earlier on the same thread. A process-wide hook, when one is installed, runs
 * before the throw.
 */
#include "broker/Rpcberr.h"

#include <unordered_map>

namespace kmq {
namespace {

const std::unordered_map<int, const char*>& ErrorTable() {
    // Built on the first call, so an error raised while other static objects are still being set
    // up finds a filled table. The values are string literals and stay valid for the whole run.
    static const std::unordered_map<int, const char*> table = {
        {10004, "WSAEINTR"},
        {10009, "WSAEBADF"},
        {10014, "WSAEFAULT"},
        {10022, "WSAEINVAL"},
        {10024, "WSAEMFILE"},
        {10035, "WSAEWOULDBLOCK"},
        {10036, "WSAEINPROGRESS"},
        {10037, "WSAEALREADY"},
        {10038, "WSAENOTSOCK"},
        {10039, "WSAEDESTADDRREQ"},
        {10040, "WSAEMSGSIZE"},
        {10041, "WSAEPROTOTYPE"},
        {10042, "WSAENOPROTOOPT"},
        {10043, "WSAEPROTONOSUPPORT"},
        {10044, "WSAESOCKTNOSUPPORT"},
        {10045, "WSAEOPNOTSUPP"},
        {10046, "WSAEPFNOSUPPORT"},
        {10047, "WSAEAFNOSUPPORT"},
        {10048, "WSAEADDRINUSE"},
        {10049, "WSAEADDRNOTAVAIL"},
        {10050, "WSAENETDOWN"},
        {10051, "WSAENETUNREACH"},
        {10052, "WSAENETRESET"},
        {10053, "WSAECONNABORTED"},
        {10054, "WSAECONNRESET"},
        {10055, "WSAENOBUFS"},
        {10056, "WSAEISCONN"},
        {10057, "WSAENOTCONN"},
        {10058, "WSAESHUTDOWN"},
        {10059, "WSAETOOMANYREFS"},
        {10060, "WSAETIMEDOUT"},
        {10061, "WSAECONNREFUSED"},
        {10062, "WSAELOOP"},
        {10063, "WSAENAMETOOLONG"},
        {10064, "WSAEHOSTDOWN"},
        {10065, "WSAEHOSTUNREACH"},
        {10066, "WSAENOTEMPTY"},
        {10067, "WSAEPROCLIM"},
        {10068, "WSAEUSERS"},
        {10069, "WSAEDQUOT"},
        {10070, "WSAESTALE"},
        {10071, "WSAEREMOTE"},
        {10091, "WSASYSNOTREADY"},
        {10092, "WSAVERNOTSUPPORTED"},
        {10093, "WSANOTINITIALISED"},
        {11001, "WSAHOST_NOT_FOUND"},
        {11002, "WSATRY_AGAIN"},
        {11003, "WSANO_RECOVERY"},
        {11004, "WSANO_DATA"},
        {20001, "Insufficient Heap"},
        {20002, "M Error - Use ^ZVER"},
        {20004, "Sign-on was not completed."},
        {20005, "BrokerConnections list could not be created"},
        {20006, "RpcVersion cannot be empty.\rDefault is 0 (zero)."},
        {20100,
         "System was out of memory, executable file was corrupt, or relocations were invalid."},
        {20102, "File was not found."},
        {20103, "Path was not found."},
        {20105,
         "Attempt was made to dynamically link to a task, or there was a sharing or "
         "network-protection error."},
        {20106, "Library required separate data segments for each task."},
        {20108, "There was insufficient memory to start the application."},
        {20110, "Windows version was incorrect."},
        {20111,
         "Executable file was invalid. Either it was not a Windows application or there was "
         "an error in the .EXE image."},
        {20112, "Application was designed for a different operating system."},
        {20201, "Remote procedure not registered to application."},
    };
    return table;
}

// One slot per thread, so a socket failure on one thread cannot turn up in an error raised on
// another. Reading does not clear it: a later code 0 on this thread gets the same value until it
// is overwritten.
thread_local int t_lastSocketError = 0;

}  // namespace

std::string ErrorMnemonic(int code) {
    const auto& table = ErrorTable();
    auto it = table.find(code);
    // 10061 gives "WSAECONNREFUSED", while 10002, which has no row, gives "10002".
    return it != table.end() ? std::string(it->second) : std::to_string(code);
}

std::string BrokerErrorMessage(const std::string& action, const std::string& mnemonic) {
    return "Error encountered.\r\nFunction was: " + action + "\r\nError was: " + mnemonic;
}

int LastSocketError() { return t_lastSocketError; }
void SetLastSocketError(int wsaCode) { t_lastSocketError = wsaCode; }

RaiseHooks& BrokerRaiseHooks() {
    // Handed out by reference so that the GUI layer can assign its function in place. No lock
    // guards it, so install the hook before other threads can raise errors.
    static RaiseHooks hooks;
    return hooks;
}

void RaiseBrokerError(const std::string& action, int code) {
    const RaiseHooks& hooks = BrokerRaiseHooks();
    if (hooks.restoreCursor) hooks.restoreCursor();
    int number = 0;
    // A negative code leaves number at 0 and ignores the recorded socket error, so the message
    // ends in "Error was: 0".
    if (code > 0) {
        number = code;
    } else if (code == 0) {
        number = LastSocketError();
    }
    const std::string mnemonic = ErrorMnemonic(number);
    // The number travels apart from the text so that handlers need not parse the message:
    // TRPCBroker::CallReply drops the connection when Code lies in 10050 to 10058.
    throw EBrokerError(BrokerErrorMessage(action, mnemonic), action, number, mnemonic);
}

}  // namespace kmq
