#include "signon/frmSignonMessage.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "signon/Loginfrm.h"

namespace kmq {

TfrmSignonMsg::TfrmSignonMsg(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSignonMsg");
    setWindowTitle("Signon Message");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty("helpTask", "signing-on");

    mmoMsg = new TKMQRichEdit(this);
    mmoMsg->setAccessibleName("Sign-on message");
    mmoMsg->setObjectName("mmoMsg");
    // "Fixedsys" where it exists, the system's fixed-pitch face elsewhere.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({"Fixedsys", font.family()});
    font.setBold(true);
    mmoMsg->setFont(font);
    mmoMsg->SetURLDetect(true);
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
    resize(560, 340);
}

}  // namespace kmq
