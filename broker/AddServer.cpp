/*
 * Builds a small form of two text edits above OK and Cancel buttons and ties the buttons to the
 * dialog's accepted and rejected results. The text is not checked here, so OK accepts an empty
 * address or a port that is not a number.
 */
#include "broker/AddServer.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kmq {

TfrmAddServer::TfrmAddServer(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAddServer");
    setWindowTitle("Add Server");
    edtAddress = new QLineEdit(this);
    edtAddress->setObjectName("edtAddress");
    edtAddress->setToolTip("Enter Server Address, either as Server Name or IP Address");
    edtPortNumber = new QLineEdit(this);
    edtPortNumber->setObjectName("edtPortNumber");
    edtPortNumber->setToolTip("Enter the Port Number to use for this server");
    bbtnOK = new QPushButton("OK", this);
    bbtnOK->setObjectName("bbtnOK");
    bbtnOK->setDefault(true);
    bbtnCancel = new QPushButton("Cancel", this);
    bbtnCancel->setObjectName("bbtnCancel");
    connect(bbtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    // The ampersand gives the row an Alt shortcut, and the form layout makes the edit the label's
    // buddy, so the shortcut moves the focus there.
    form->addRow("&Address:", edtAddress);
    form->addRow("&Port Number:", edtPortNumber);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbtnOK);
    buttons->addWidget(bbtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

}  // namespace kmq
