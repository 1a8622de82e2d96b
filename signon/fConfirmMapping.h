#pragma once
// "Confirm Mapping": the proxy knows the Windows account but no Morva user is linked to
// it yet; "&YES" keeps the token so that the code sign-on that follows links the two.
// GUI thread only.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace kmq {

class TfrmConfirmMapping : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfirmMapping(const std::string& ntName, QWidget* parent = nullptr);

    QLabel* lblMessage;
    QLabel* lblNTName;    // the Windows account, in large type
    QPushButton* btnYes;  // "&YES": accepted
    QPushButton* btnNo;   // "&NO", default: rejected
};

}  // namespace kmq
