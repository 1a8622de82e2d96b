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

#include "signon/VCEdit_logic.h"

namespace kmq {

class TRPCBroker;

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
