/*
 * Asks one question and gives the answer as the dialog's result, OK accepting and NO rejecting.
 * The constructor builds the whole window; nothing is stored or applied here, so the caller acts
 * on the result.
 */
#include "signon/fSgnonDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kmq {

TfrmSignonDialog::TfrmSignonDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSignonDialog");
    setWindowTitle("Configuration Selection Question");
    setWindowFlag(Qt::WindowStaysOnTopHint);

    // The window starts with the background question; for kFontQuestion the caller has to set this
    // label's text before showing it.
    lblQuestion = new QLabel(kBackgroundQuestion, this);
    lblQuestion->setObjectName("lblQuestion");
    lblQuestion->setWordWrap(true);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnNO = new QPushButton("NO", this);
    btnNO->setObjectName("btnNO");
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNO, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnNO);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

}  // namespace kmq
