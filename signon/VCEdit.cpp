/*
 * Runs a verify-code change from the first prompt to the server's answer. TVCEdit resets its
 * per-run state, shows TfrmVCEdit modally and reports whether the dialog was accepted, which
 * happens only after the server has confirmed the change. The window reads the broker, mismatch
 * count and help text from its owner through a reference, so the owner must outlive it and needs
 * RPCBroker set before OK can send anything. Exceptions in the button handlers are reported there
 * and do not close the window; those from building or showing it reach Run.
 */
#include "signon/VCEdit.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "broker/Hash.h"
#include "broker/HelpProperties.h"
#include "broker/Trpcb.h"
#include "signon/SignOnWindowsQt.h"

namespace kmq {

// ---- TVCEdit ----

TVCEdit::TVCEdit(QObject* owner) : QObject(owner) { setObjectName("VCEdit"); }

bool TVCEdit::ChangeVerifyCode(const std::string& oldCode) { return Run(true, oldCode); }

bool TVCEdit::ChangeVerifyCode() { return Run(false, std::string()); }

// Both public overloads end here. The old code, the known flag and the mismatch count belong to
// one run, while HelpText is kept for the next.
bool TVCEdit::Run(bool known, const std::string& oldCode) {
    KnownOldCode = known;
    OldCode = known ? oldCode : std::string();
    MismatchCount = 0;
    // Overwrites the characters before clearing, because clear alone only sets the length to 0. It
    // runs on the normal and on the exception path.
    auto forget = [this] {
        std::fill(OldCode.begin(), OldCode.end(), '\0');
        OldCode.clear();
        KnownOldCode = false;
    };
    // A QPointer, as the window that was active may be destroyed while the dialog is up.
    QPointer<QWidget> previous = QApplication::activeWindow();
    auto giveBack = [&previous] {
        if (previous) previous->activateWindow();
    };
    bool changed = false;
    try {
        TfrmVCEdit form(*this, ModalOwner());
        if (known) form.SetKnownOldCode(oldCode);
        CentreOnScreen(form);
        BringAppToFront();
        form.raise();
        form.activateWindow();
        // Cancel, or closing the window, gives false just as a failure that is not passed on does.
        changed = form.exec() == QDialog::Accepted;
    } catch (const std::exception& e) {
        forget();
        giveBack();
        // Without a broker there is nowhere to record the error, so the caller gets the exception
        // itself.
        if (!RPCBroker) throw;
        RPCBroker->LastError = e.what();
        // A failure callback takes precedence over ShowErrorMsgs: once it has been called, nothing
        // is thrown even with semRaise.
        if (RPCBroker->OnCallFailure) {
            RPCBroker->OnCallFailure(*RPCBroker);
            return false;
        }
        if (RPCBroker->ShowErrorMsgs == semRaise) throw;
        return false;
    }
    forget();
    giveBack();
    return changed;
}

// ---- TfrmVCEdit ----

namespace {

QLineEdit* HiddenField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet("lineedit-password-character: 42");  // "*"
    // Asks input methods not to store or predict what is typed here.
    e->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return e;
}

}  // namespace

TfrmVCEdit::TfrmVCEdit(TVCEdit& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {
    setObjectName("frmVCEdit");
    setWindowTitle("Change MORVA Verify Code");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "verify-code");

    edtOldVC = HiddenField(this, "edtOldVC");
    edtNewVC = HiddenField(this, "edtNewVC");
    edtConfirmVC = HiddenField(this, "edtConfirmVC");
    lblOldVC = new QLabel("&Old verify code:", this);
    lblOldVC->setObjectName("lblOldVC");
    lblOldVC->setBuddy(edtOldVC);
    lblNewVC = new QLabel("&New verify code:", this);
    lblNewVC->setObjectName("lblNewVC");
    lblNewVC->setBuddy(edtNewVC);
    lblConfirmVC = new QLabel("Con&firm new verify code:", this);
    lblConfirmVC->setObjectName("lblConfirmVC");
    lblConfirmVC->setBuddy(edtConfirmVC);

    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    // OK is the default only once all three fields hold something; no other button is.
    for (QPushButton* b : {btnOK, btnCancel, btnHelp}) b->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TfrmVCEdit::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmVCEdit::btnHelpClick);
    for (QLineEdit* e : {edtOldVC, edtNewVC, edtConfirmVC})
        connect(e, &QLineEdit::textChanged, this, &TfrmVCEdit::UpdateDefaultButton);
    edtNewVC->installEventFilter(this);
    // textEdited fires for typing but not for setText, so emptying the field from code does not
    // count as an edit.
    connect(edtNewVC, &QLineEdit::textEdited, this, [this] { m_newEdited = true; });

    auto* fields = new QGridLayout;
    fields->addWidget(lblOldVC, 0, 0);
    fields->addWidget(edtOldVC, 0, 1);
    fields->addWidget(lblNewVC, 1, 0);
    fields->addWidget(edtNewVC, 1, 1);
    fields->addWidget(lblConfirmVC, 2, 0);
    fields->addWidget(edtConfirmVC, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    UpdateDefaultButton();
    edtOldVC->setFocus();
}

// Filling the field fires textChanged, so it counts as filled for the default button. btnOKClick
// still reads the code from the field after it has been disabled.
void TfrmVCEdit::SetKnownOldCode(const std::string& code) {
    edtOldVC->setText(ToQ(code));
    edtOldVC->setEnabled(false);
    QPalette p = edtOldVC->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    // A disabled field is painted from the palette's Disabled group, which is why that group gets
    // the button colour too.
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Button));
    edtOldVC->setPalette(p);
    edtNewVC->setFocus();
}

// Runs on each text change in the three fields. While one of them is empty, Enter presses no
// button; OK itself stays enabled and can be clicked.
void TfrmVCEdit::UpdateDefaultButton() {
    btnOK->setDefault(!edtOldVC->text().isEmpty() && !edtNewVC->text().isEmpty() &&
                      !edtConfirmVC->text().isEmpty());
}

// Only watches the field: the event is passed on in every case, so normal focus handling still
// takes place.
bool TfrmVCEdit::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the new-code field after editing it starts the mismatch count afresh. Focus
    // that goes to another window (a message box) does not leave the field.
    if (watched == edtNewVC && event->type() == QEvent::FocusOut && m_newEdited) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) {
            m_newEdited = false;
            m_owner.MismatchCount = 0;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmVCEdit::btnOKClick() {
    try {
        const std::string oldCode = FromQ(edtOldVC->text());
        const std::string newCode = FromQ(edtNewVC->text());
        const std::string confirm = FromQ(edtConfirmVC->text());
        // The count lives in the owner and is raised by the check itself, so it carries over from
        // one press of OK to the next.
        const VerifyCheckResult check =
            CheckNewVerifyCode(oldCode, newCode, confirm, m_owner.MismatchCount);
        switch (check.action) {
            case VerifyCheck::SameAsOld:
            case VerifyCheck::Mismatch:
                ShowPlainMessage(NotChangedMessage(check.reason));
                // Both entries are emptied, so the user has to choose a new code again.
                edtNewVC->setText(QString());
                edtConfirmVC->setText(QString());
                edtNewVC->setFocus();
                return;
            case VerifyCheck::MismatchTryAgain:
                ShowPlainMessage(NotChangedMessage(check.reason));
                // The new code stays, and only the confirmation is typed again.
                edtConfirmVC->setText(QString());
                edtConfirmVC->setFocus();
                return;
            case VerifyCheck::Send:
                break;
        }
        // Tested after the local checks, so a rejected entry is reported even when no broker is
        // set.
        if (!m_owner.RPCBroker)
            throw std::runtime_error("No broker is set for the verify code change.");
        const std::vector<std::string> r = CallSignOnProc(
            *m_owner.RPCBroker, "ZPS CVC", {CvcParameter(oldCode, newCode, confirm)});
        if (ReplyLine(r, 1) == "0") {
            ShowPlainMessage("Your VERIFY CODE has been changed");
            // The only place that accepts the dialog, and so the only way Run returns true.
            accept();
            return;
        }
        // The second element of the reply is shown as the reason; a shorter reply gives an empty
        // one. The window stays open for another try.
        ShowPlainMessage(NotChangedMessage(r.size() >= 2 ? r[1] : std::string()));
        edtNewVC->setText(QString());
        edtConfirmVC->setText(QString());
        edtNewVC->setFocus();
    } catch (const std::exception& e) {
        ReportHandlerException(e);
    }
}

void TfrmVCEdit::btnHelpClick() {
    try {
        // Empty means not built yet. If the call throws, the text stays empty and the next press
        // asks the server again.
        if (m_owner.HelpText.empty()) {
            if (!m_owner.RPCBroker)
                throw std::runtime_error("No broker is set for the verify code change.");
            const std::vector<std::string>& r = CallSignOnProc(*m_owner.RPCBroker, "ZPS AV HELP");
            m_owner.HelpText = VerifyHelpText(m_owner.KnownOldCode, r);
        }
        ShowPlainMessage(m_owner.HelpText);
    } catch (const std::exception& e) {
        ReportHandlerException(e);
    }
}

}  // namespace kmq
