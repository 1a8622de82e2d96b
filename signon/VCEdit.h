#pragma once
// The verify-code change: TVCEdit runs it, TfrmVCEdit "Change MORVA Verify Code" is its
// window, and the rules a new code meets before it is sent live outside the window.
// GUI thread only.

#include <QDialog>
#include <QObject>
#include <exception>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kmq {

class TRPCBroker;

// ---- window-free rules ----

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

// ---- TVCEdit ----

class TVCEdit : public QObject {
    Q_OBJECT
public:
    explicit TVCEdit(QObject* owner = nullptr);

    TRPCBroker* RPCBroker = nullptr;  // the broker to call through; set by the caller

    // Shows the change window with the old code filled in and locked; true when the server
    // changed the code. An exception on the way becomes RPCBroker's LastError and then goes
    // to its OnCallFailure, passes on (semRaise) or gives false (semQuiet).
    bool ChangeVerifyCode(const std::string& oldCode);
    // The same with the old code typed by the user.
    bool ChangeVerifyCode();

    bool KnownOldCode = false;  // true while a change with a known old code runs
    std::string OldCode;
    std::string HelpText;   // built on the first Help press, then reused
    int MismatchCount = 0;  // confirmations in a row that did not match

private:
    bool Run(bool known, const std::string& oldCode);
};

// ---- TfrmVCEdit ----

class TfrmVCEdit : public QDialog {
    Q_OBJECT
public:
    TfrmVCEdit(TVCEdit& owner, QWidget* parent = nullptr);

    QLabel* lblOldVC;
    QLabel* lblNewVC;
    QLabel* lblConfirmVC;
    QLineEdit* edtOldVC;
    QLineEdit* edtNewVC;
    QLineEdit* edtConfirmVC;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // Shows this code in the old-code field and locks it.
    void SetKnownOldCode(const std::string& code);

public slots:
    void btnOKClick();
    void btnHelpClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateDefaultButton();

    TVCEdit& m_owner;
    bool m_newEdited = false;  // the user typed in the new-code field since it was left
};

}  // namespace kmq
