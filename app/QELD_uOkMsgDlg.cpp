#include "app/QELD_uOkMsgDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QeldApplication.h"

namespace qeld {

TQELD_frmOkMsgDlg* QELD_frmOkMsgDlg = nullptr;

TQELD_frmOkMsgDlg::TQELD_frmOkMsgDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("QELD_frmOkMsgDlg");
    setWindowTitle(QApplication::applicationDisplayName());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sTextMessage = new QLabel(this);
    sTextMessage->setObjectName("sTextMessage");
    sTextMessage->setAlignment(Qt::AlignCenter);
    sTextMessage->setWordWrap(true);
    sTextMessage->setTextFormat(Qt::PlainText);
    sTextMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sTextMessage->setFocusPolicy(Qt::StrongFocus);
    sTextMessage->setMinimumSize(318, 118);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* strip = new QHBoxLayout;
    strip->addStretch();
    strip->addWidget(btnOK);
    strip->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(sTextMessage, 1);
    layout->addLayout(strip);
    resize(334, 175);
}

void TQELD_frmOkMsgDlg::SetMessage(const std::string& text) {
    sTextMessage->setText(DisplayText(text));
}

bool TQELD_frmOkMsgDlg::ShowModal() {
    // While the program is ending on a signal nobody is there to answer.
    if (TerminationRequested()) return false;
    return exec() == QDialog::Accepted;
}

void TQELD_frmOkMsgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    sTextMessage->setFocus();
}

bool ShowOkMessage(const std::string& text) {
    if (QELD_frmOkMsgDlg) {
        QELD_frmOkMsgDlg->SetMessage(text);
        return QELD_frmOkMsgDlg->ShowModal();
    }
    TQELD_frmOkMsgDlg dialog;
    dialog.SetMessage(text);
    return dialog.ShowModal();
}

}  // namespace qeld
