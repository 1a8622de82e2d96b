/*
 * Asks a question in a modal dialog and reduces the answer to true for Yes and false for
 * everything else. AskYesNo sets the text and the default button, runs ShowModal, and then
 * restores Yes as the default, because the shared dialog is used again for later questions. The
 * buttons close the dialog with their own result codes, which ShowModal compares with mrYes.
 */
#include "app/QELD_uYesNoDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QeldApplication.h"
#include "patient/HelpViewer.h"

namespace qeld {

TQELD_frmYesNoDlg* QELD_frmYesNoDlg = nullptr;

TQELD_frmYesNoDlg::TQELD_frmYesNoDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("QELD_frmYesNoDlg");
    setWindowTitle(QApplication::applicationDisplayName());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    StaticText1 = new QLabel(this);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setWordWrap(true);
    // Plain text keeps characters such as "<" in a message from being read as markup.
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    StaticText1->setFocusPolicy(Qt::StrongFocus);
    scrollMessage = new QScrollArea(this);
    scrollMessage->setObjectName("scrollMessage");
    scrollMessage->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area size the label to its own width, which the label's word wrap needs to
    // break lines at the visible edge.
    scrollMessage->setWidgetResizable(true);
    scrollMessage->setFocusPolicy(Qt::NoFocus);
    scrollMessage->setWidget(StaticText1);

    btnYes = new QPushButton("&Yes", this);
    btnYes->setObjectName("btnYes");
    btnYes->setDefault(true);
    btnNo = new QPushButton("&No", this);
    btnNo->setObjectName("btnNo");
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    SetHelpContext(btnCancel, kCancelHelpContext);
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
    // mrCancel is 0, the same value as QDialog::Rejected, so Cancel and Escape give exec() the
    // same result.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(scrollMessage, 1);
    layout->addLayout(buttons);
    setMinimumSize(346, 175);
    resize(346, 175);
}

void TQELD_frmYesNoDlg::SetMessage(const std::string& text) {
    StaticText1->setText(DisplayText(text));
    FitMessageDialog(this, scrollMessage, StaticText1, QSize(346, 175));
}

bool TQELD_frmYesNoDlg::ShowModal() {
    // After a termination signal no new question may hold up the shutdown, so it counts as not
    // answered with Yes and the dialog is not shown.
    if (TerminationRequested()) return false;
    // Escape rejects the dialog (result 0), which answers false like No.
    return exec() == mrYes;
}

// Runs on each showing, so the shared dialog is centred again for its current size, within the
// screen area that panels leave free.
void TQELD_frmYesNoDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // With the focus on the text, Enter goes to the default button. A focused push button in a
    // dialog would take Enter itself and bypass the choice made in SetNoDefault.
    StaticText1->setFocus();
}

void TQELD_frmYesNoDlg::SetNoDefault(bool noDefault) {
    // Both buttons are set on each call so that one of them is the default and the other is not,
    // whatever the previous question chose.
    btnNo->setDefault(noDefault);
    btnYes->setDefault(!noDefault);
}

bool AskYesNo(const std::string& text, bool noDefault) {
    auto ask = [&](TQELD_frmYesNoDlg& dialog) {
        dialog.SetMessage(text);
        dialog.SetNoDefault(noDefault);
        const bool yes = dialog.ShowModal();
        dialog.SetNoDefault(false);  // the shared dialog's other questions keep Yes
        return yes;
    };
    if (QELD_frmYesNoDlg) return ask(*QELD_frmYesNoDlg);
    // This dialog lives only for the one question and is destroyed on return.
    TQELD_frmYesNoDlg dialog;
    return ask(dialog);
}

}  // namespace qeld
