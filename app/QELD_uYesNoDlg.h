#pragma once
// TQELD_frmYesNoDlg: the shared question dialog with Yes, No and Cancel. One instance
// serves the whole run.

#include <QDialog>
#include <string>

class QLabel;
class QScrollArea;
class QPushButton;

namespace qeld {

class TQELD_frmYesNoDlg : public QDialog {
    Q_OBJECT
public:
    enum Result { mrCancel = 0, mrYes = 6, mrNo = 7 };

    explicit TQELD_frmYesNoDlg(QWidget* parent = nullptr);

    // Puts the text into StaticText1; "\r" breaks lines.
    void SetMessage(const std::string& text);
    // Shows the dialog modally; true only when it was closed with Yes (No, Cancel, Escape
    // and the close box answer false).
    bool ShowModal();
    // Makes No the default button (Enter answers No) instead of Yes.
    void SetNoDefault(bool noDefault);

    QLabel* StaticText1;
    QScrollArea* scrollMessage;  // holds StaticText1; scrolls only beyond the screen
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnCancel;

    static constexpr int kCancelHelpContext = 1504;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TQELD_frmYesNoDlg* QELD_frmYesNoDlg;

// Asks in the shared question dialog (a dialog of its own when none exists yet). With
// noDefault, No is the default button for this question (Enter answers No).
bool AskYesNo(const std::string& text, bool noDefault = false);

}  // namespace qeld
