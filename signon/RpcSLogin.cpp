/*
 * Signs a broker connection on, through a dialog or silently, and leaves the broker's call
 * settings as the caller had them. SignOn saves those settings, chooses the path, and on failure
 * closes the connection and raises an error. Both paths start with the setup call, whose sixth
 * line can report that no codes are needed, and then deal with the division. Each server request
 * goes through CallSignOnProc, which overwrites the broker's parameters and results. The
 * registered windows, the single sign-on object and SignOnGlobals are shared by the whole program.
 */
#include "signon/RpcSLogin.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>

#include "broker/Hash.h"
#include "broker/MFunStr.h"
#include "broker/Rpcberr.h"
#include "broker/Trpcb.h"
#include "broker/UiHooks.h"
#include "broker/WSockc.h"

namespace kmq {
namespace {

SignOnWindows* g_windows = nullptr;
SingleSignOn* g_sso = nullptr;

// A volatile overwrite the optimiser cannot drop.
void Wipe(std::string& s) {
    volatile char* p = s.data();
    // The overwrite must come before clear(), which sets the size to 0 and would leave the loop
    // nothing to do.
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

std::string ReasonFor(const std::vector<std::string>& r) {
    if (ReplyLine(r, 3) == "1") return "Expired Verify Code";
    if (ReplyLine(r, 1) == "0") return "Invalid Access/Verify Codes";
    return ReplyLine(r, 4);
}

// Line 6 "-1": single sign-on through the proxy servers of lines 7 onward. True when the
// sign-on dialog is still to be shown.
bool SingleSignOnThenDialog(TRPCBroker& b, SignOnDialog& dialog, SingleSignOn& sso,
                            const std::vector<std::string>& setup) {
    // Needs at least six setup lines, which PrepareSignOnDialog checks before calling; with
    // exactly six the proxy list is empty.
    const std::vector<std::string> proxies(setup.begin() + 6, setup.end());
    std::vector<std::string> errors;
    const bool signedOn = sso.Attempt(b, proxies, errors);
    if (!errors.empty()) {
        std::string text = "Unable to Login via ESSO  ";
        for (const std::string& e : errors) text += e + "    ";
        sso.ShowFailures(b, text);
        return !signedOn;
    }
    if (!signedOn) return true;
    // The user details are loaded before ConfirmLogin so that they are already in b.User() when
    // the login is confirmed. A declined login wipes the mapping token and falls back to the
    // dialog.
    LoadUserInfo(b);
    if (!sso.ConfirmLogin(b)) {
        Wipe(SignOnGlobals().MappingToken);
        return true;
    }
    const std::vector<std::string> intro = CallSignOnProc(b, "ZPS INTRO MSG");
    dialog.ShowSignonMessage(intro);
    return false;
}

bool AcceptDivisionChoice(TRPCBroker& b) {
    const std::string chosen = SignOnGlobals().ChosenDivision;
    if (chosen.empty()) return false;
    // The id is the text between the first "(" and the following ")": "North (512)" is cut to
    // "512)" and then to "512". User().Division changes only if the server accepts that id.
    const std::string id = Piece(Piece(chosen, "(", 2), ")", 1);
    if (SendDivision(b, id)) b.User().Division = id;
    return true;
}

}  // namespace

// Position 0 and positions past the end give empty text, so callers can test a line without
// checking the reply's length.
std::string ReplyLine(const std::vector<std::string>& lines, size_t oneBased) {
    return oneBased >= 1 && oneBased <= lines.size() ? lines[oneBased - 1] : std::string();
}

// The returned reference is to b.Results itself, so the next call changes what it shows. Callers
// in this file copy it before calling again. A failing call can throw EBrokerError.
const std::vector<std::string>& CallSignOnProc(TRPCBroker& b, const std::string& name,
                                               const std::vector<std::string>& literals) {
    b.SetClearParameters(true);
    b.SetClearResults(true);
    b.SetRemoteProcedure(name);
    for (size_t i = 0; i < literals.size(); ++i) {
        b.Param[int(i)].Kind = literal;
        b.Param[int(i)].Value = literals[i];
    }
    b.Call();
    return b.Results;
}

// A handler replaces the raise here, but SignOn still closes the connection and raises its own
// error once the handler returns.
void TMorvaLogin::FailedSignOn() {
    if (OnFailedSignOn) {
        OnFailedSignOn(*this);
        return;
    }
    RaiseBrokerError("SignOn", kErrSignOnFailed);
}

void TMorvaLogin::ForgetCodes() {
    Wipe(AccessCode);
    Wipe(VerifyCode);
    Wipe(AppHandle);
}

void SetSignOnWindows(SignOnWindows* windows) { g_windows = windows; }
SignOnWindows* CurrentSignOnWindows() { return g_windows; }
void SetSingleSignOn(SingleSignOn* sso) { g_sso = sso; }
SingleSignOn* CurrentSingleSignOn() { return g_sso; }

// The state is created on first use and then lives until the program ends, so values from one
// sign-on are still there at the next.
SignOnState& SignOnGlobals() {
    static SignOnState state;
    return state;
}

int KeepAliveIntervalFor(const std::string& timeoutLine, int current) {
    // The line is read as an integer: leading digits count, other text reads as 0.
    const long seconds = std::strtol(timeoutLine.c_str(), nullptr, 10);
    // The factor of 450 turns seconds into milliseconds at 45% of the timeout: 180 gives 81000.
    // The upper limit keeps the product within an int, as 4772184 gives 2147482800. Values outside
    // the range keep the current interval.
    if (seconds > 14 && seconds < 4772185) return static_cast<int>(seconds * 10 * 45);
    return current;
}

bool BringAppToFront() { return Ui().bringAppToFront ? Ui().bringAppToFront() : false; }

// This applies to the whole process and stays in force after the sign-on: no core dumps are
// written, and ordinary processes cannot attach to it with ptrace.
void KeepSecretsFromDumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void SignOn(TRPCBroker& b) {
    KeepSecretsFromDumps();
    // The codes are needed only until the sign-on is over, however it ends.
    struct CodesWiper {
        TMorvaLogin& login;
        ~CodesWiper() {
            Wipe(login.AccessCode);
            Wipe(login.VerifyCode);
        }
    } wiper{b.LogIn()};
    TParams savedParams;
    savedParams.Assign(b.Param);
    const std::string savedProc = b.RemoteProcedure();
    const std::string savedVersion = b.RpcVersion();
    const bool savedClearParams = b.ClearParameters();
    const bool savedClearResults = b.ClearResults();
    // Read before preset codes can switch the flag off below, so that restore brings back the
    // caller's choice.
    const bool savedTessel = b.TesselLogIn();
    // The sign-on's replies are its own: a caller accumulating Results never sees them.
    std::vector<std::string> savedResults = b.Results;
    b.SetClearParameters(true);
    b.SetClearResults(true);
    // This is called by hand rather than by a destructor, so any new way out of SignOn after this
    // point has to call it too.
    auto restore = [&] {
        b.SetClearParameters(savedClearParams);
        b.SetClearResults(savedClearResults);
        b.Param.Assign(savedParams);
        b.SetRemoteProcedure(savedProc);
        b.SetRpcVersion(savedVersion);
        b.SetTesselLogIn(savedTessel);
        b.Results = savedResults;
    };

    TMorvaLogin& login = b.LogIn();
    if (!b.PresetAVCodes.empty()) {
        // "ABC;XYZ" gives access code ABC and verify code XYZ. Preset codes also force the silent
        // path, whatever mode the caller chose.
        login.AccessCode = Piece(b.PresetAVCodes, ";", 1);
        login.VerifyCode = Piece(b.PresetAVCodes, ";", 2);
        login.Mode = lmAVCodes;
        b.SetTesselLogIn(false);
    }

    bool success = false;
    if (b.TesselLogIn()) {
        SignOnWindows* windows = g_windows;
        if (!windows) {
            login.ErrorText = "No sign-on window is available";
        } else {
            std::function<void()> restoreHandler = windows->InstallExceptionBox();
            std::unique_ptr<SignOnDialog> dialog = windows->CreateSignOnDialog(b);
            const std::function<void()> giveForegroundBack = windows->RememberForeground();
            SignOnGlobals().SignOnBroker = &b;
            try {
                // False means that the sign-on is already complete, so the dialog is not shown.
                if (PrepareSignOnDialog(b, *dialog)) {
                    // An empty server label marks a setup call that failed or named no server;
                    // success then stays false without the dialog opening.
                    if (!dialog->ServerLabel().empty()) success = dialog->ShowModalForTag() == 1;
                } else {
                    success = true;
                }
                if (success) {
                    LoadBrokerInfo(b);
                    // Being signed on is not enough: when the server offers divisions, leaving
                    // without a choice turns the success into a failure.
                    if (!ChooseDivisionDialog(b)) {
                        success = false;
                        login.ErrorText = "Failed to select Division";
                    }
                }
            } catch (...) {
                // The same clean-up as on the normal path, in the same order, before the exception
                // travels on.
                dialog.reset();
                BringAppToFront();
                if (giveForegroundBack) giveForegroundBack();
                if (restoreHandler) restoreHandler();
                restore();
                throw;
            }
            // The dialog must be gone before BringAppToFront looks for a visible window to
            // activate.
            dialog.reset();
            BringAppToFront();
            // After BringAppToFront, which activates the first visible window of the
            // program: the remembered one is the one the user was in.
            if (giveForegroundBack) giveForegroundBack();
            if (restoreHandler) restoreHandler();
        }
    } else {
        success = SilentSignOn(b);
    }

    if (!success) {
        try {
            // Without a handler this raises, so the connection is closed and the settings restored
            // in the catch block. With a handler that returns, the lines after it do the same.
            login.FailedSignOn();
        } catch (...) {
            CloseConnection(b.Socket);
            restore();
            throw;
        }
        CloseConnection(b.Socket);
    }
    restore();
    if (!success) RaiseBrokerError("SignOn", kErrSignOnFailed);
}

// Returns true when the dialog is still to be shown and false when the user is already signed on.
// A sixth line of "1" means the latter at once; "-1" leaves the answer to single sign-on.
bool PrepareSignOnDialog(TRPCBroker& b, SignOnDialog& dialog) {
    std::vector<std::string> r;
    try {
        r = CallSignOnProc(b, "ZPS SIGNON SETUP");
    } catch (const EBrokerError&) {
        return true;  // the server label stays empty, so SignOn fails
    }
    dialog.SetServerInfo(ReplyLine(r, 1), ReplyLine(r, 2), ReplyLine(r, 3), ReplyLine(r, 4));
    if (r.size() > 5) {
        if (r[5] == "1") return false;
        if (r[5] == "-1" && g_sso) return SingleSignOnThenDialog(b, dialog, *g_sso, r);
    }
    return true;
}

bool SilentSignOn(TRPCBroker& b) {
    bool success = false;
    TMorvaLogin& login = b.LogIn();
    try {
        const std::vector<std::string> setup = CallSignOnProc(b, "ZPS SIGNON SETUP");
        if (setup.size() > 5 && setup[5] == "1") {
            LoadUserInfo(b);
            success = true;
            return success;
        }
        switch (login.Mode) {
            case lmAVCodes:
                success = CheckAVCodes(b);
                break;
            case lmAppHandle:
                success = CheckAppHandle(b);
                break;
            // A mode with neither codes nor a handle has nothing to send, so the silent sign-on
            // fails.
            default:
                success = false;
                break;
        }
        if (!success) return false;
        login.MultiDivision = FetchDivisions(b);
        if (!login.MultiDivision) return true;
        if (login.PromptDivision) {
            // FetchDivisions has just filled DivisionList and the shared count, so the list is not
            // requested again.
            success = ChooseDivisionSilent(b, login.DivisionList);
        } else if (!login.Division.empty()) {
            success = SendDivision(b, login.Division);
        } else {
            login.ErrorText = "No Division Selected";
            success = false;
        }
        // Runs after the division is set because it overwrites User().Division with the server's
        // current value.
        if (success) LoadUserInfo(b);
    } catch (...) {
        // Any failure ends the silent sign-on with the flag as it stood.
    }
    return success;
}

bool CheckAVCodes(TRPCBroker& b) {
    TMorvaLogin& login = b.LogIn();
    // The pair is joined with ";" and enciphered as one text; the joined copy is wiped before the
    // call, so it is gone even if the call throws.
    std::string plain = login.AccessCode + ";" + login.VerifyCode;
    const std::string cipher = Encrypt(plain);
    Wipe(plain);
    const std::vector<std::string> r = CallSignOnProc(b, "ZPS AV CODE", {cipher});
    if (ReplyLine(r, 1) > "0") {
        login.UserNumber = ReplyLine(r, 1);
        return true;
    }
    login.ErrorText = ReasonFor(r);
    return false;
}

bool CheckAppHandle(TRPCBroker& b) {
    TMorvaLogin& login = b.LogIn();
    // The handle goes to the same procedure as the codes, as its single parameter. A first line
    // that is not a number reads as 0 and counts as a refusal.
    const std::vector<std::string> r = CallSignOnProc(b, "ZPS AV CODE", {login.AppHandle});
    if (std::atoi(ReplyLine(r, 1).c_str()) > 0) {
        login.UserNumber = ReplyLine(r, 1);
        return true;
    }
    login.ErrorText = ReasonFor(r);
    return false;
}

bool FetchDivisions(TRPCBroker& b) {
    const std::vector<std::string> r = CallSignOnProc(b, "ZPS DIVISION GET");
    // The count is stored even when it is 0, since ChooseDivisionSilent relies on it. DivisionList
    // keeps the whole reply, count line included.
    SignOnGlobals().DivisionCount = std::atoi(ReplyLine(r, 1).c_str());
    if (SignOnGlobals().DivisionCount > 0) {
        b.LogIn().DivisionList = r;
        b.LogIn().MultiDivision = true;
        return true;
    }
    return false;
}

bool ChooseDivisionDialog(TRPCBroker& b) {
    const std::vector<std::string> r = CallSignOnProc(b, "ZPS DIVISION GET");
    SignOnState& st = SignOnGlobals();
    st.DivisionCount = std::atoi(ReplyLine(r, 1).c_str());
    // No divisions means there is nothing to choose, which counts as success.
    bool result = st.DivisionCount == 0;
    if (st.DivisionCount > 0) {
        st.DivisionEntries = r;
        BringAppToFront();
        if (g_windows) {
            // Clearing first keeps an earlier sign-on's choice from surviving if SelectDivision
            // throws.
            st.ChosenDivision.clear();
            st.ChosenDivision = g_windows->SelectDivision(st.DivisionEntries, st.DivisionCount);
        }
    }
    if (AcceptDivisionChoice(b)) result = true;
    return result;
}

// An empty list is fetched into the caller's own vector. A filled one is used as it is, together
// with the shared count, which must already belong to it.
bool ChooseDivisionSilent(TRPCBroker& b, std::vector<std::string>& list) {
    SignOnState& st = SignOnGlobals();
    if (list.empty()) {
        list = CallSignOnProc(b, "ZPS DIVISION GET");
        st.DivisionCount = std::atoi(ReplyLine(list, 1).c_str());
    }
    if (st.DivisionCount == 0) return true;
    st.DivisionEntries = list;
    BringAppToFront();
    if (g_windows) {
        st.ChosenDivision.clear();
        st.ChosenDivision = g_windows->SelectDivision(st.DivisionEntries, st.DivisionCount);
    }
    if (AcceptDivisionChoice(b)) return true;
    b.LogIn().ErrorText = "Invalid Division";
    return false;
}

// Only "1" on the first line counts as acceptance. User().Division is left alone here; callers
// update or reload it.
bool SendDivision(TRPCBroker& b, const std::string& division) {
    const std::vector<std::string> r = CallSignOnProc(b, "ZPS DIVISION SET", {division});
    if (ReplyLine(r, 1) == "1") return true;
    b.LogIn().ErrorText = "Invalid Division";
    return false;
}

void LoadUserInfo(TRPCBroker& b) {
    try {
        const std::vector<std::string> r = CallSignOnProc(b, "ZPS GET USER INFO");
        if (r.empty()) return;
        TMorvaUser& u = b.User();
        std::string* fields[] = {&u.Info1, &u.Name,  &u.Info3, &u.Division,
                                 &u.Info5, &u.Info6, &u.Info7, &u.Info8};
        for (size_t i = 0; i < 8; ++i) *fields[i] = ReplyLine(r, i + 1);
    } catch (const EBrokerError&) {
        // Missing user information does not stop the sign-on.
    }
}

// A broker error here costs only the new keep-alive interval: the old one stays, a message is
// shown if a hook is set, and the sign-on goes on.
void LoadBrokerInfo(TRPCBroker& b) {
    LoadUserInfo(b);
    try {
        const std::vector<std::string> r = CallSignOnProc(b, "KMQ GET BROKER INFO");
        if (!r.empty())
            b.KeepAliveTimer->setInterval(KeepAliveIntervalFor(r[0], b.KeepAliveTimer->interval()));
    } catch (const EBrokerError& e) {
        const std::string text =
            std::string("A problem was encountered getting Broker information.  ") + e.what();
        if (Ui().messageBox) Ui().messageBox(text);
    }
}

}  // namespace kmq
