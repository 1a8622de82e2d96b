/*
 * Decides whether a new verify code may be sent and builds the request parameter and the texts
 * shown. The one thing changed is the caller's mismatch count.
 */
#include "signon/VCEdit_logic.h"

#include "broker/Hash.h"
#include "signon/SignOnWindowsQt_logic.h"

namespace kmq {

VerifyCheckResult CheckNewVerifyCode(const std::string& oldCode, const std::string& newCode,
                                     const std::string& confirmCode, int& mismatchCount) {
    // Tested before the confirmation, so a new code equal to the old one never raises the count.
    if (oldCode == newCode)
        return {VerifyCheck::SameAsOld, "The new code is the same as the current one."};
    if (newCode != confirmCode) {
        ++mismatchCount;
        // Starting from 0, mismatches one to three ask for another try and the fourth gives
        // Mismatch. The count is not reset here; that is left to the caller.
        if (mismatchCount > 3)
            return {VerifyCheck::Mismatch, "The confirmation code does not match."};
        return {VerifyCheck::MismatchTryAgain, "The confirmation code does not match.  Try again."};
    }
    return {VerifyCheck::Send, {}};
}

std::string CvcParameter(const std::string& oldCode, const std::string& newCode,
                         const std::string& confirmCode) {
    auto upper = [](const std::string& s) { return FromQ(ToQ(s).toUpper()); };
    return Encrypt(upper(oldCode)) + "^" + Encrypt(upper(newCode)) + "^" +
           Encrypt(upper(confirmCode));
}

std::string NotChangedMessage(const std::string& reason) {
    return "Your VERIFY code was not changed.\r" + reason + "\r";
}

std::string VerifyHelpText(bool oldCodeKnown, const std::vector<std::string>& avHelpReply) {
    std::string text = "Enter a new verify code and then confirm it.";
    // Only the first line of the reply is used, and an empty reply leaves just the instruction.
    if (!avHelpReply.empty()) text += "\r\r" + avHelpReply[0];
    if (!oldCodeKnown) text = "Enter your current verify code first.\r" + text;
    return text;
}

}  // namespace kmq
