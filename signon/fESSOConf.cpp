/*
 * Builds a modal-style question that names the Morva user and the Windows account one above the
 * other and turns the answer into the dialog's result. The constructor does all the work: it
 * creates the labels and buttons, wires Yes to accept and Cancel to reject, and stacks them.
 * Cancel is both the default and the first focus, so going on takes a deliberate choice.
 */
#include "signon/fESSOConf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/HelpProperties.h"
#include "signon/SignOnWindowsQt.h"

namespace kmq {

TfrmESSOConf::TfrmESSOConf(const std::string& morvaName, const std::string& ntName, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmESSOConf");
    setWindowTitle("ESSO Login Confirmation");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "signing-on");
    setWindowFlag(Qt::WindowStaysOnTopHint);

    // Labels are children of the dialog, which deletes them. The font is changed on a copy and set
    // back, since font() gives no writable access.
    auto centred = [this](const QString& text, const char* name, bool bold) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        return l;
    };
    lblLoggedInAs = centred("You are being logged in as:", "lblLoggedInAs", false);
    lblMorvaName = centred(ToQ(morvaName), "lblMorvaName", true);
    lblAnd = centred("and", "lblAnd", false);
    lblNTName = centred(ToQ(ntName), "lblNTName", true);

    btnYes = new QPushButton("&Yes", this);
    btnYes->setObjectName("btnYes");
    // Otherwise Yes would become the default button on gaining focus.
    btnYes->setAutoDefault(false);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setDefault(true);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnYes);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblLoggedInAs);
    layout->addWidget(lblMorvaName);
    layout->addWidget(lblAnd);
    layout->addWidget(lblNTName);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    // Focus starts on the default button, so an early Space or Enter rejects.
    btnCancel->setFocus();
}

}  // namespace kmq
