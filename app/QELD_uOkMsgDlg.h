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

    // Puts the text into sTextMessage; "\r" breaks lines.
    void SetMessage(const std::string& text);
    // Shows the dialog modally; true when it was closed with OK.
    bool ShowModal();

    QLabel* sTextMessage;
    QPushButton* btnOK;
    QScrollArea* scrollMessage;  // holds sTextMessage; scrolls only beyond the screen

protected:
    void showEvent(QShowEvent* event) override;
};

// Sizes a message dialog to show all of its text: the given client size is the minimum;
// the dialog grows (the text wrapping at a width that fits the screen) until the text
// shows whole, and stops at the available screen, where the text box scrolls.
void FitMessageDialog(QDialog* dialog, QScrollArea* box, QLabel* text, const QSize& given);

// The instance created by the program entry (null before that).
extern TQELD_frmOkMsgDlg* QELD_frmOkMsgDlg;

// Shows text in the shared message dialog (a dialog of its own when none exists yet) and
// answers whether it was closed with OK.
bool ShowOkMessage(const std::string& text);

}  // namespace qeld
