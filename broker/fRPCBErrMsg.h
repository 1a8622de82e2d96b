#pragma once
// "Error Encountered": a message in a scrollable fixed-pitch box with one OK button.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kmq {

class TfrmErrMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmErrMsg(QWidget* parent = nullptr);
    QPlainTextEdit* mmoErrorMessage;
    QPushButton* Button1;
};

// Shows the window modally with the text appended below its empty first line.
void ShowErrorText(const std::string& text, const QString& caption = QString());

// The application's exception handler while the sign-on window is up.
void ShowExceptionBox(const std::exception& e);

}  // namespace kmq
