#pragma once
// "ESSO Login Confirmation": after a single sign-on, the user confirms the Morva user and
// the Windows account before going on. GUI thread only.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace kmq {

class TfrmESSOConf : public QDialog {
    Q_OBJECT
public:
    TfrmESSOConf(const std::string& morvaName, const std::string& ntName,
                 QWidget* parent = nullptr);

    QLabel* lblLoggedInAs;  // "You are being logged in as:"
    QLabel* lblMorvaName;
    QLabel* lblAnd;  // "and"
    QLabel* lblNTName;
    QPushButton* btnYes;     // "&Yes": accepted
    QPushButton* btnCancel;  // "&Cancel", default and cancel button: rejected
};

}  // namespace kmq
