#pragma once
// TQELD_frmOkMsgDlg: the shared message dialog. One instance serves the whole run; a caller
// puts its text in and shows it modally.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;

namespace qeld {

class TQELD_frmOkMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQELD_frmOkMsgDlg(QWidget* parent = nullptr);

    // Puts the text into sTextMessage; "\r" breaks lines. Any advice beneath goes away.
    void SetMessage(const std::string& text);
    // Beneath the message, for a broker failure: the sentence on what happened and what to
    // do (by its code and failed step) and a Help button to the matching help page.
    void SetAdvice(int code, const std::string& action, bool signingOn);
    void ClearAdvice();
    // Shows the dialog modally; true when it was closed with OK.
    bool ShowModal();

    QLabel* sTextMessage;
    QPushButton* btnOK;
    QLabel* lblAdvice;           // shown with SetAdvice only
    QPushButton* btnHelp;        // shown with SetAdvice only
    QScrollArea* scrollMessage;  // holds sTextMessage; scrolls only beyond the screen

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_code = 0;
    std::string m_action;
};

// The help page about a broker failure (code, failed step).
int ErrorHelpPage(int code, const std::string& action);
// Opens that page in the help window.
void ShowErrorHelp(int code, const std::string& action);

// Sizes a message dialog to show all of its text: the given client size is the minimum;
// the dialog grows (the text wrapping at a width that fits the screen) until the text
// shows whole, and stops at the available screen, where the text box scrolls.
void FitMessageDialog(QDialog* dialog, QScrollArea* box, QLabel* text, const QSize& given);

// The instance created by the program entry (null before that).
extern TQELD_frmOkMsgDlg* QELD_frmOkMsgDlg;

// Shows text in the shared message dialog (a dialog of its own when none exists yet) and
// answers whether it was closed with OK.
bool ShowOkMessage(const std::string& text);
// The same for a broker failure: the text, and beneath it the advice and the Help button.
bool ShowErrorMessage(const std::string& text, int code, const std::string& action, bool signingOn);

}  // namespace qeld
