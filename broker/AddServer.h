#pragma once
// "Add Server": an address and a port number typed by the user. No code of its own; the
// "Connect To" window reads the two edits after OK.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kmq {

class TfrmAddServer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddServer(QWidget* parent = nullptr);

    QLineEdit* edtAddress;
    QLineEdit* edtPortNumber;
    QPushButton* bbtnOK;
    QPushButton* bbtnCancel;
};

}  // namespace kmq
