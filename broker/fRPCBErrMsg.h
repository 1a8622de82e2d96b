#pragma once
// "Error Encountered": a message in a scrollable fixed-pitch box with one OK button.

#include <QDialog>

class QAbstractScrollArea;
class QPlainTextEdit;
class QPushButton;

namespace kmq {

class TfrmErrMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmErrMsg(QWidget* parent = nullptr);
    // Puts the text below the memo's empty first line ("\r" breaks lines) and grows the
    // window to show all of it, within the screen.
    void SetText(const std::string& text);
    QPlainTextEdit* mmoErrorMessage;
    QPushButton* Button1;
};

// Grows `dialog` so that the read-only text box `box` (a plain or rich text edit) shows all
// of its text: `given` stays the minimum client size, and the dialog stops at the available
// screen, where the box scrolls.
void GrowToShowText(QDialog* dialog, QAbstractScrollArea* box, const QSize& given);

// Shows the window modally with the text appended below its empty first line.
void ShowErrorText(const std::string& text, const QString& caption = QString());

// The application's exception handler while the sign-on window is up.
void ShowExceptionBox(const std::exception& e);

}  // namespace kmq
