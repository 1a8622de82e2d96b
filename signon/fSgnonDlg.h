#pragma once
// "Configuration Selection Question": the yes-or-no question of the sign-on properties
// window ("OK" accepts, "NO" rejects). GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kmq {

class TfrmSignonDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSignonDialog(QWidget* parent = nullptr);

    QLabel* lblQuestion;
    QPushButton* btnOK;  // accepted
    QPushButton* btnNO;  // rejected

    static constexpr const char* kBackgroundQuestion =
        "Do you want to use the standard Windows Window Background Color?";
    static constexpr const char* kFontQuestion =
        "Do you want to use the Default Font face and size?";
};

}  // namespace kmq
