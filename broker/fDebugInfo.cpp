/*
 * Shows a text in a small modal dialog that stays on top, with a selectable label above one OK
 * button. ShowDebugInfo picks the owner, fills the label and returns when the dialog is closed.
 */
#include "broker/fDebugInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kmq {

TfrmDebugInfo::TfrmDebugInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frmDebugInfo");
    setWindowTitle("RPCBroker Debug Info");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    lblDebugInfo = new QLabel(this);
    lblDebugInfo->setObjectName("lblDebugInfo");
    lblDebugInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDebugInfo);
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
}

void ShowDebugInfo(const std::string& text) {
    // The first visible top-level window without a parent owns the dialog; when there is none,
    // owner stays null and the dialog has no parent.
    QWidget* owner = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parent()) {
            owner = w;
            break;
        }
    TfrmDebugInfo dlg(owner);
    QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    t.replace("\r\n", "\n");
    dlg.lblDebugInfo->setText(t);
    dlg.exec();
}

}  // namespace kmq
