/*
 * Builds and shows the modal error dialog: a read-only text box, an advice label and a Help button
 * that start hidden, and OK. ShowErrorText and ShowExceptionBox each create one on the stack, fill
 * it and run it; for a broker error the latter also calls SetAdvice. SetText and SetAdvice both
 * end in GrowToShowText, so the window is measured again after either changes what it must hold.
 * The Help button calls the function kept behind ErrorHelpOpener with the code and action that
 * SetAdvice stored.
 */
#include "broker/fRPCBErrMsg.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

#include "broker/ErrorAdvice.h"
#include "broker/Rpcberr.h"

namespace kmq {

TfrmErrMsg::TfrmErrMsg(QWidget* parent) : QDialog(parent) {
    setObjectName("frmErrMsg");
    setWindowTitle("Error Encountered");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    mmoErrorMessage = new QPlainTextEdit(this);
    mmoErrorMessage->setObjectName("mmoErrorMessage");
    mmoErrorMessage->setReadOnly(true);
    mmoErrorMessage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mmoErrorMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoErrorMessage->setAccessibleName("Error message");
    mmoErrorMessage->setPlainText(QString());
    lblAdvice = new QLabel(this);
    lblAdvice->setObjectName("lblAdvice");
    lblAdvice->setTextFormat(Qt::PlainText);
    lblAdvice->setWordWrap(true);
    lblAdvice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblAdvice->setFocusPolicy(Qt::TabFocus);
    lblAdvice->hide();
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    // Without auto-default, Help does not become the button Enter presses when it takes the focus;
    // OK stays the default.
    btnHelp->setAutoDefault(false);
    btnHelp->setToolTip("Opens the help page about this error.");
    btnHelp->hide();
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (const auto& open = ErrorHelpOpener()) open(this, m_code, m_action);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmoErrorMessage);
    layout->addWidget(lblAdvice);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setMinimumSize(480, 240);
    resize(480, 240);
}

void TfrmErrMsg::SetText(const std::string& text) {
    // The memo starts as one empty line; the text goes below it. "\r" breaks lines.
    QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    // CR LF is replaced first, or it would end up as two breaks: "a\r\nb\rc" becomes three lines,
    // shown as four with the empty one on top.
    t.replace("\r\n", "\n").replace('\r', '\n');
    mmoErrorMessage->setPlainText("\n" + t);
    GrowToShowText(this, mmoErrorMessage, QSize(480, 240));
}

void TfrmErrMsg::SetAdvice(int code, const std::string& action) {
    m_code = code;
    m_action = action;
    const QString advice = QString::fromStdString(ErrorAdvice(code, action, AdviceContext::SignOn));
    lblAdvice->setText(advice);
    lblAdvice->setAccessibleName(advice);
    lblAdvice->show();
    // The opener is looked up here, so it has to be set before this call for the button to appear.
    btnHelp->setVisible(bool(ErrorHelpOpener()));
    mmoErrorMessage->setAccessibleDescription(advice);
    // The label now takes height of its own, so the window is fitted again.
    GrowToShowText(this, mmoErrorMessage, QSize(480, 240));
}

std::function<void(QWidget*, int, const std::string&)>& ErrorHelpOpener() {
    static std::function<void(QWidget*, int, const std::string&)> open;
    return open;
}

void GrowToShowText(QDialog* dialog, QAbstractScrollArea* box, const QSize& given) {
    const QScreen* screen = dialog->screen() ? dialog->screen() : QApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize frame(24, 48);  // what the window system adds around the client area
    QSize text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        const QFontMetrics fm(plain->font());
        int widest = 0;
        const QStringList lines = plain->toPlainText().split(QLatin1Char('\n'));
        for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
        const int margin = int(2 * plain->document()->documentMargin()) + 4;
        text = QSize(widest + margin, int(lines.size()) * fm.lineSpacing() + margin);
    } else if (auto* rich = qobject_cast<QTextEdit*>(box)) {
        // Measured on a copy, so that the shown document keeps its own width. Width -1 turns
        // wrapping off, and idealWidth then gives the width the unwrapped lines need.
        std::unique_ptr<QTextDocument> doc(rich->document()->clone());
        doc->setDefaultFont(rich->font());
        doc->setTextWidth(-1);
        doc->setTextWidth(doc->idealWidth());
        text = doc->size().toSize() + QSize(4, 4);
    }
    const int frameWidth = 2 * box->frameWidth();
    const int scrollBar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    const QSize needed = text + QSize(frameWidth + scrollBar, frameWidth);
    dialog->ensurePolished();
    dialog->layout()->activate();
    // What the dialog needs besides the box: margins, spacing and the other widgets. The box may
    // take what the screen leaves after that and the frame; with the fallback screen of 1024 by
    // 768, box and surroundings together get at most 1000 by 720.
    const QSize around = dialog->layout()->totalSizeHint() - box->sizeHint();
    const QSize cap = room.size() - frame - around;
    // expandedTo keeps a negative cap from giving a negative minimum size.
    box->setMinimumSize(needed.boundedTo(cap).expandedTo(QSize(0, 0)));
    dialog->setMinimumSize(given);
    dialog->layout()->activate();
    const QSize wanted = (around + box->minimumSize()).expandedTo(given);
    dialog->resize(wanted.boundedTo(room.size() - frame));
}

void ShowErrorText(const std::string& text, const QString& caption) {
    TfrmErrMsg dlg;
    if (!caption.isEmpty()) dlg.setWindowTitle(caption);
    dlg.SetText(text);
    dlg.exec();
}

void ShowExceptionBox(const std::exception& e) {
    TfrmErrMsg dlg;
    dlg.SetText(e.what());
    // Only a broker error carries a code and an action; for other exceptions the advice and Help
    // stay hidden.
    if (const auto* broker = dynamic_cast<const EBrokerError*>(&e))
        dlg.SetAdvice(broker->Code, broker->Action);
    dlg.exec();
}

}  // namespace kmq
