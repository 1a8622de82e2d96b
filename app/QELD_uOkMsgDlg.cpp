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
    scrollMessage = new QScrollArea(this);
    scrollMessage->setObjectName("scrollMessage");
    scrollMessage->setFrameShape(QFrame::NoFrame);
    scrollMessage->setWidgetResizable(true);
    scrollMessage->setFocusPolicy(Qt::NoFocus);
    scrollMessage->setWidget(sTextMessage);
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
    layout->addWidget(scrollMessage, 1);
    layout->addLayout(strip);
    setMinimumSize(334, 175);
    resize(334, 175);
}

void TQELD_frmOkMsgDlg::SetMessage(const std::string& text) {
    sTextMessage->setText(DisplayText(text));
    FitMessageDialog(this, scrollMessage, sTextMessage, QSize(334, 175));
}

void FitMessageDialog(QDialog* dialog, QScrollArea* box, QLabel* text, const QSize& given) {
    const QScreen* screen = dialog->screen() ? dialog->screen() : QApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // What the dialog needs besides the text box, and the frame the window system adds.
    const QSize frame(24, 48);
    dialog->ensurePolished();
    dialog->layout()->activate();
    const QSize around = dialog->layout()->totalSizeHint() - box->sizeHint();
    const int scrollBar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    const int maxWidth = std::max(
        text->minimumWidth(), room.width() * 4 / 5 - around.width() - frame.width() - scrollBar);
    // The widest line, wrapped no wider than the screen allows.
    const QFontMetrics fm(text->font());
    int widest = text->minimumWidth();
    for (const QString& line : text->text().split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line) + 2 * text->margin() + 4);
    const int width = std::min(widest, maxWidth);
    const int height = std::max(text->minimumHeight(), text->heightForWidth(width));
    const int maxHeight = room.height() - around.height() - frame.height();
    const bool scrolls = height > maxHeight;
    const QSize boxSize(width + (scrolls ? scrollBar : 0), std::min(height, maxHeight));
    box->setMinimumSize(boxSize);
    dialog->setMinimumSize(given);
    const QSize wanted = (around + boxSize).expandedTo(given);
    dialog->resize(wanted.boundedTo(room.size() - frame));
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
