#pragma once
// "Signon Message": the server's greeting after a code sign-on, or its introduction
// message after a single sign-on, in a read-only box with one "&Close" button.

#include <QDialog>

class QPushButton;

namespace kmq {

class TKMQRichEdit;

class TfrmSignonMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSignonMsg(QWidget* parent = nullptr);

    TKMQRichEdit* mmoMsg;
    QPushButton* BitBtn1;

protected:
    // Grows to show the whole message (within the screen) and centres itself.
    void showEvent(QShowEvent* event) override;
};

}  // namespace kmq
