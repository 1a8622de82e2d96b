#pragma once
// The window-free rules of the verify-code change: the check of the new code, the "ZPS CVC"
// parameter and the texts shown.

#include <string>
#include <vector>

namespace kmq {

enum class VerifyCheck {
    SameAsOld,         // new equals old: empty new and confirmation, focus new
    MismatchTryAgain,  // confirmation differs, 3rd time in a row at most: empty it, focus it
    Mismatch,          // confirmation differs more often: empty new and confirmation
    Send,              // ask the server (ZPS CVC)
};

struct VerifyCheckResult {
    VerifyCheck action;
    std::string reason;  // the reason shown under "Your VERIFY code was not changed."
};

// Compares exactly (letter case counts). A mismatch adds 1 to mismatchCount.
VerifyCheckResult CheckNewVerifyCode(const std::string& oldCode, const std::string& newCode,
                                     const std::string& confirmCode, int& mismatchCount);

// The ZPS CVC parameter: each code upper-cased and enciphered, joined with "^".
std::string CvcParameter(const std::string& oldCode, const std::string& newCode,
                         const std::string& confirmCode);

// "Your VERIFY code was not changed." + line break + reason + line break ("\r" breaks).
std::string NotChangedMessage(const std::string& reason);

// The Help text from the ZPS AV HELP reply; "Enter your current verify code first." leads
// when the old code is not known.
std::string VerifyHelpText(bool oldCodeKnown, const std::vector<std::string>& avHelpReply);

}  // namespace kmq
