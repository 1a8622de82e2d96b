/*
 * Shows a message in a text box that is fitted to its content at the moment of showing. The
 * constructor sets up the box, its font and the Close button; the caller then fills mmoMsg.
 * showEvent grows the window and centres it, so the text has to be in place before the dialog is
 * shown.
 */
#include "signon/frmSignonMessage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "broker/HelpProperties.h"
#include "broker/fRPCBErrMsg.h"
#include "signon/Loginfrm.h"

namespace kmq {

TfrmSignonMsg::TfrmSignonMsg(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSignonMsg");
    setWindowTitle("Signon Message");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "signing-on");

    mmoMsg = new TKMQRichEdit(this);
    mmoMsg->setAccessibleName("Sign-on message");
    mmoMsg->setObjectName("mmoMsg");
    // "Fixedsys" where it exists, the system's fixed-pitch face elsewhere.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({"Fixedsys", font.family()});
    font.setBold(true);
    mmoMsg->setFont(font);
    mmoMsg->SetURLDetect(true);
    // A permanent scroll bar keeps the text width, and with it the line wrapping, the same for
    // short and long messages.
    mmoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    BitBtn1 = new QPushButton("&Close", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* band = new QHBoxLayout;
    band->addStretch(1);
    band->addWidget(BitBtn1);
    band->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmoMsg, 1);
    layout->addLayout(band);
    setMinimumSize(560, 340);
    resize(560, 340);
}

void TfrmSignonMsg::showEvent(QShowEvent* event) {
    // Growing comes first, because centring needs the final size.
    GrowToShowText(this, mmoMsg, QSize(560, 340));
    if (const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        const QPoint top = screen->availableGeometry().topLeft();
        // A window larger than the work area would be centred beyond its edge: 1200 high on 1000
        // gives a top of about -100, which is raised to 0 so that the title bar stays visible.
        move(std::max(r.left(), top.x()), std::max(r.top(), top.y()));
    }
    QDialog::showEvent(event);
}

}  // namespace kmq
