/*
 * Asks whether to go on when the NT account has no mapping, showing the account name in large bold
 * type. The window creates no mapping itself: YES accepts the dialog and NO rejects it, so the
 * caller reads the answer from the dialog's result.
 */
#include "signon/fConfirmMapping.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/HelpProperties.h"
#include "signon/SignOnWindowsQt.h"

namespace kmq {

TfrmConfirmMapping::TfrmConfirmMapping(const std::string& ntName, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmConfirmMapping");
    setWindowTitle("Confirm Mapping");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "signing-on");
    setWindowFlag(Qt::WindowStaysOnTopHint);

    lblMessage = new QLabel(
        "No Enterprise Single Sign On (ESSO) mapping exists for this NT account.  Will create "
        "one when you log in.",
        this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setWordWrap(true);
    lblNTName = new QLabel(ToQ(ntName), this);
    lblNTName->setObjectName("lblNTName");
    lblNTName->setAlignment(Qt::AlignCenter);
    QFont big = lblNTName->font();
    // Twice the normal size, so 9 points become 18. A font sized in pixels reports -1 points, and
    // the fixed 18 is used instead.
    big.setPointSize(big.pointSize() > 0 ? big.pointSize() * 2 : 18);
    big.setBold(true);
    lblNTName->setFont(big);

    btnYes = new QPushButton("&YES", this);
    btnYes->setObjectName("btnYes");
    // Keeps YES from becoming the default button when it gets the focus.
    btnYes->setAutoDefault(false);
    btnNo = new QPushButton("&NO", this);
    btnNo->setObjectName("btnNo");
    btnNo->setDefault(true);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(lblNTName);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    // NO is both default and focused, so pressing Enter straight away declines, as Escape does.
    btnNo->setFocus();
}

}  // namespace kmq
