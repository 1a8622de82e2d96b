/*
 * Shows a message modally, sized to its text, and for a broker failure adds a sentence of advice
 * and a Help button. The two Show functions use the shared dialog if there is one and otherwise
 * build a temporary one on the stack. Text is set first, which clears old advice and fits the
 * dialog; advice comes second and fits it again, because it takes height from the same window. The
 * code and failed step are stored with the advice for the Help button to use later.
 */
#include "app/QELD_uOkMsgDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QeldApplication.h"
#include "broker/ErrorAdvice.h"
#include "broker/fRPCBErrMsg.h"
#include "patient/HelpTasks.h"
#include "patient/HelpViewer.h"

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
    // Plain text keeps a server message containing "<" or "&" from being read as markup.
    sTextMessage->setTextFormat(Qt::PlainText);
    sTextMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sTextMessage->setFocusPolicy(Qt::StrongFocus);
    sTextMessage->setMinimumSize(318, 118);
    scrollMessage = new QScrollArea(this);
    scrollMessage->setObjectName("scrollMessage");
    scrollMessage->setFrameShape(QFrame::NoFrame);
    scrollMessage->setWidgetResizable(true);
    scrollMessage->setFocusPolicy(Qt::NoFocus);
    // The scroll area becomes the label's parent and owner here. Being resizable, it stretches the
    // label to fill the box, which keeps short messages centred.
    scrollMessage->setWidget(sTextMessage);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    // Enter presses OK although the focus starts on the message text.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    lblAdvice = new QLabel(this);
    lblAdvice->setObjectName("lblAdvice");
    lblAdvice->setAlignment(Qt::AlignCenter);
    lblAdvice->setWordWrap(true);
    lblAdvice->setTextFormat(Qt::PlainText);
    lblAdvice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblAdvice->setFocusPolicy(Qt::TabFocus);
    lblAdvice->hide();
    btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    // Without autoDefault, Help does not become the default button when it gets the focus, so
    // Enter still means OK.
    btnHelp->setAutoDefault(false);
    btnHelp->setToolTip("Opens the help page about this error.");
    btnHelp->hide();
    // The lambda reads the members when clicked, so it follows the latest SetAdvice.
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowErrorHelp(m_code, m_action); });

    auto* strip = new QHBoxLayout;
    strip->addStretch();
    strip->addWidget(btnOK);
    strip->addWidget(btnHelp);
    strip->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(scrollMessage, 1);
    layout->addWidget(lblAdvice);
    layout->addLayout(strip);
    setMinimumSize(334, 175);
    resize(334, 175);
    // The broker's own error window offers the same help pages.
    if (!kmq::ErrorHelpOpener())
        kmq::ErrorHelpOpener() = [](QWidget*, int code, const std::string& action) {
            ShowErrorHelp(code, action);
        };
}

void TQELD_frmOkMsgDlg::ClearAdvice() {
    lblAdvice->hide();
    lblAdvice->clear();
    // Drops the height fixed for the previous advice, which would otherwise distort the measuring
    // of the next one.
    lblAdvice->setMinimumHeight(0);
    btnHelp->hide();
    sTextMessage->setAccessibleDescription(QString());
}

void TQELD_frmOkMsgDlg::SetMessage(const std::string& text) {
    ClearAdvice();
    sTextMessage->setText(DisplayText(text));
    FitMessageDialog(this, scrollMessage, sTextMessage, QSize(334, 175));
}

// Call this after SetMessage, which removes any advice.
void TQELD_frmOkMsgDlg::SetAdvice(int code, const std::string& action, bool signingOn) {
    m_code = code;
    m_action = action;
    const QString advice = QString::fromStdString(kmq::ErrorAdvice(
        code, action, signingOn ? kmq::AdviceContext::SignOn : kmq::AdviceContext::Call));
    lblAdvice->setText(advice);
    lblAdvice->show();
    btnHelp->show();
    // Read with the message, where the focus goes when the dialog opens.
    sTextMessage->setAccessibleDescription(advice);
    // The sentence wraps at the message's width, so it never widens the dialog.
    lblAdvice->setMinimumWidth(0);
    // The first pass settles the box width, which is then readable as its minimum width. The
    // advice height for that width is fixed next, and the second pass counts it in when it works
    // out the room left for the message.
    FitMessageDialog(this, scrollMessage, sTextMessage, QSize(334, 175));
    lblAdvice->setMinimumHeight(lblAdvice->heightForWidth(scrollMessage->minimumWidth()));
    FitMessageDialog(this, scrollMessage, sTextMessage, QSize(334, 175));
}

int ErrorHelpPage(int code, const std::string& action) { return HelpPageOfError(code, action); }

void ShowErrorHelp(int code, const std::string& action) {
    ShowHelpContext(ErrorHelpPage(code, action));
}

// Expects text to sit inside box, the dialog to have a layout, and line breaks to be "\n" already.
void FitMessageDialog(QDialog* dialog, QScrollArea* box, QLabel* text, const QSize& given) {
    const QScreen* screen = dialog->screen() ? dialog->screen() : QApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // What the dialog needs besides the text box, and the frame the window system adds.
    const QSize frame(24, 48);
    // Fonts from the style and widgets just shown or hidden must be taken into account before
    // anything is measured.
    dialog->ensurePolished();
    dialog->layout()->activate();
    // Subtracting the box's own hint leaves the margins, the buttons and any visible advice.
    const QSize around = dialog->layout()->totalSizeHint() - box->sizeHint();
    const int scrollBar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    // Four fifths of the screen less the surroundings: with a 1920 pixel screen, 16 around and a
    // 16 pixel scroll bar, 1536 - 16 - 24 - 16 = 1480. The label's minimum width wins on a tiny
    // screen.
    const int maxWidth = std::max(
        text->minimumWidth(), room.width() * 4 / 5 - around.width() - frame.width() - scrollBar);
    // The widest line, wrapped no wider than the screen allows.
    const QFontMetrics fm(text->font());
    int widest = text->minimumWidth();
    // The 4 extra pixels keep a line that just fits from wrapping. With no label margin, a 500
    // pixel line asks for 504.
    for (const QString& line : text->text().split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line) + 2 * text->margin() + 4);
    const int width = std::min(widest, maxWidth);
    const int height = std::max(text->minimumHeight(), text->heightForWidth(width));
    const int maxHeight = room.height() - around.height() - frame.height();
    const bool scrolls = height > maxHeight;
    // The bar gets its own width; taken from the text, it would cause more wrapping and a taller
    // text than was measured.
    const QSize boxSize(width + (scrolls ? scrollBar : 0), std::min(height, maxHeight));
    box->setMinimumSize(boxSize);
    dialog->setMinimumSize(given);
    const QSize wanted = (around + boxSize).expandedTo(given);
    // The screen limit is applied last, so it overrides the given minimum in this request. The
    // resize also shrinks the shared dialog again after a long message.
    dialog->resize(wanted.boundedTo(room.size() - frame));
}

bool TQELD_frmOkMsgDlg::ShowModal() {
    // While the program is ending on a signal nobody is there to answer.
    if (TerminationRequested()) return false;
    // Escape and the window's close button reject the dialog, so they answer false.
    return exec() == QDialog::Accepted;
}

void TQELD_frmOkMsgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring uses the current size, so fitting must come before showing. For a 334 pixel dialog
    // on a 1920 pixel screen starting at 0, x is 959 - 166 = 793.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    sTextMessage->setFocus();
}

bool ShowErrorMessage(const std::string& text, int code, const std::string& action,
                      bool signingOn) {
    // Both branches share these steps, and the answer is saved before the advice is cleared.
    auto show = [&](TQELD_frmOkMsgDlg& dialog) {
        dialog.SetMessage(text);
        dialog.SetAdvice(code, action, signingOn);
        const bool ok = dialog.ShowModal();
        dialog.ClearAdvice();  // the shared dialog's next message has none
        return ok;
    };
    if (QELD_frmOkMsgDlg) return show(*QELD_frmOkMsgDlg);
    TQELD_frmOkMsgDlg dialog;
    return show(dialog);
}

bool ShowOkMessage(const std::string& text) {
    if (QELD_frmOkMsgDlg) {
        QELD_frmOkMsgDlg->SetMessage(text);
        return QELD_frmOkMsgDlg->ShowModal();
    }
    // This dialog lives only for the call; exec blocks until it closes, and its child widgets go
    // with it.
    TQELD_frmOkMsgDlg dialog;
    dialog.SetMessage(text);
    return dialog.ShowModal();
}

}  // namespace qeld
