#pragma once
// "RPCBroker Debug Info": the call-back address and port when connecting in debug mode.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kmq {

class TfrmDebugInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDebugInfo(QWidget* parent = nullptr);
    QLabel* lblDebugInfo;
    QPushButton* btnOK;
};

void ShowDebugInfo(const std::string& text);

}  // namespace kmq
