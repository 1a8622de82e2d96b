#pragma once
// The sign-on sequence the broker runs right after opening its connection: the dialog way
// (through SignOnWindows) or the silent way with codes set in advance, division choice,
// and loading the user's information and the keep-alive interval.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kmq {

class TRPCBroker;

enum TLoginMode { lmAVCodes = 0, lmAppHandle = 1, lmNTToken = 2 };

class TMorvaLogin {
public:
    std::string AppHandle;
    std::string AccessCode;
    std::string VerifyCode;
    std::string Division;
    TLoginMode Mode = lmAVCodes;
    std::vector<std::string> DivisionList;
    std::function<void(TMorvaLogin&)> OnFailedSignOn;
    bool MultiDivision = false;
    std::string UserNumber;
    std::string ErrorText;
    bool PromptDivision = false;

    // Calls OnFailedSignOn, or raises broker error 20004 when it is not assigned.
    void FailedSignOn();

    // Overwrites the codes in memory before they are released.
    void ForgetCodes();
};

class TMorvaUser {
public:
    std::string Info1, Name, Info3, Division, Info5, Info6, Info7, Info8;
};

// The sign-on dialog as the sequence sees it. The windows live in the signon library;
// until one is registered the dialog path cannot sign anyone on.
class SignOnDialog {
public:
    virtual ~SignOnDialog() = default;
    virtual void SetServerInfo(const std::string& server, const std::string& volume,
                               const std::string& uci, const std::string& port) = 0;
    virtual std::string ServerLabel() const = 0;
    virtual int ShowModalForTag() = 0;  // the result tag: 1 signed on, 0 not
    // Shows the sign-on message window modally with these lines (the introduction message
    // after a single sign-on). Nothing by default.
    virtual void ShowSignonMessage(const std::vector<std::string>& lines) { (void)lines; }
};

class SignOnWindows {
public:
    virtual ~SignOnWindows() = default;
    virtual std::unique_ptr<SignOnDialog> CreateSignOnDialog(TRPCBroker& broker) = 0;
    // Shows "Select Division" over the stored entries; returns the chosen entry text, or
    // empty when nothing was chosen.
    virtual std::string SelectDivision(const std::vector<std::string>& replyLines,
                                       int divisionCount) = 0;
    // Installs the sign-on's exception box; returns a restorer of what was there before.
    virtual std::function<void()> InstallExceptionBox() { return {}; }
    // Remembers the program's active window before the sign-on windows show; the returned
    // function activates it again (when it is still there). Nothing by default.
    virtual std::function<void()> RememberForeground() { return {}; }
};

void SetSignOnWindows(SignOnWindows* windows);
SignOnWindows* CurrentSignOnWindows();

// Single sign-on through the authentication proxy, offered by line 6 "-1" of ZPS SIGNON
// SETUP. The signon library registers it; until then the user signs on with codes.
class SingleSignOn {
public:
    virtual ~SingleSignOn() = default;
    // Tries the proxy servers (lines 7 onward) in order and signs on with the token; the
    // texts of failed tries are added to errors. Returns success.
    virtual bool Attempt(TRPCBroker& broker, const std::vector<std::string>& proxyServers,
                         std::vector<std::string>& errors) = 0;
    // "Unable to Login via ESSO  " and the collected texts.
    virtual void ShowFailures(TRPCBroker& broker, const std::string& text) = 0;
    // "ESSO Login Confirmation" for the signed-on user; true when the user goes on.
    virtual bool ConfirmLogin(TRPCBroker& broker) = 0;
};

void SetSingleSignOn(SingleSignOn* sso);
SingleSignOn* CurrentSingleSignOn();

// Process-wide sign-on state.
struct SignOnState {
    TRPCBroker* SignOnBroker = nullptr;
    int DivisionCount = 0;
    std::string ChosenDivision;
    std::vector<std::string> DivisionEntries;  // the ZPS DIVISION GET reply, line 1 included
    // Single sign-on token waiting to be sent with "ZPES TOKEN" after a code sign-on, to
    // link the Windows account to the user; the sign-on dialog sends and forgets it.
    std::string MappingToken;
};
SignOnState& SignOnGlobals();

// Raises broker error 20004 on failure. The codes leave the broker's TMorvaLogin when it
// ends, either way; the process is made non-dumpable first (KeepSecretsFromDumps).
void SignOn(TRPCBroker& broker);
bool SilentSignOn(TRPCBroker& broker);
bool PrepareSignOnDialog(TRPCBroker& broker, SignOnDialog& dialog);
bool CheckAVCodes(TRPCBroker& broker);
bool CheckAppHandle(TRPCBroker& broker);
bool FetchDivisions(TRPCBroker& broker);
bool ChooseDivisionDialog(TRPCBroker& broker);
bool ChooseDivisionSilent(TRPCBroker& broker, std::vector<std::string>& divisionList);
bool SendDivision(TRPCBroker& broker, const std::string& division);
void LoadUserInfo(TRPCBroker& broker);
void LoadBrokerInfo(TRPCBroker& broker);
bool BringAppToFront();

// Makes the process non-dumpable for the rest of its run: no core file, and no other
// process of the same account may attach to it or read its memory. Called wherever codes
// or a signature enter memory; never undone.
void KeepSecretsFromDumps();

// Line n (from 1) of a reply, empty when the reply is shorter.
std::string ReplyLine(const std::vector<std::string>& reply, size_t oneBased);

// Calls a sign-on procedure the way the sequence does: ClearParameters and ClearResults on,
// literal parameters only. Returns the broker's Results.
const std::vector<std::string>& CallSignOnProc(TRPCBroker& broker, const std::string& name,
                                               const std::vector<std::string>& literals = {});

// The keep-alive interval for a server time-out line: time-out x 450 ms when it is above 14
// seconds, else unchanged.
int KeepAliveIntervalFor(const std::string& timeoutLine, int current);

}  // namespace kmq
