#pragma once
// TQELD_frmOkMsgDlg: the shared message dialog. One instance serves the whole run; a caller
// puts its text in and shows it modally.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace qeld {

class TQELD_frmOkMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQELD_frmOkMsgDlg(QWidget* parent = nullptr);

    // Puts the text into sTextMessage; "\r" breaks lines.
    void SetMessage(const std::string& text);
    // Shows the dialog modally; true when it was closed with OK.
    bool ShowModal();

    QLabel* sTextMessage;
    QPushButton* btnOK;

protected:
    void showEvent(QShowEvent* event) override;
};

// The instance created by the program entry (null before that).
extern TQELD_frmOkMsgDlg* QELD_frmOkMsgDlg;

// Shows text in the shared message dialog (a dialog of its own when none exists yet) and
// answers whether it was closed with OK.
bool ShowOkMessage(const std::string& text);

}  // namespace qeld
