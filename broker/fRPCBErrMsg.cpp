#include "broker/fRPCBErrMsg.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmoErrorMessage);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    resize(480, 240);
}

void ShowErrorText(const std::string& text, const QString& caption) {
    TfrmErrMsg dlg;
    if (!caption.isEmpty()) dlg.setWindowTitle(caption);
    // The memo starts as one empty line; the text goes below it. "\r" breaks lines.
    QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    t.replace("\r\n", "\n").replace('\r', '\n');
    dlg.mmoErrorMessage->setPlainText("\n" + t);
    dlg.exec();
}

void ShowExceptionBox(const std::exception& e) { ShowErrorText(e.what()); }

}  // namespace kmq
