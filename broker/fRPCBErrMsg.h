#pragma once
// "Error Encountered": a message in a scrollable fixed-pitch box with one OK button.

#include <QDialog>
#include <functional>
#include <string>

class QAbstractScrollArea;
class QLabel;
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
    // Beneath the text: the sentence for a broker failure (ErrorAdvice, signing on) and,
    // when ErrorHelpOpener() is set, a Help button that opens its help page.
    void SetAdvice(int code, const std::string& action);
    QPlainTextEdit* mmoErrorMessage;
    QLabel* lblAdvice;     // hidden until SetAdvice
    QPushButton* btnHelp;  // hidden until SetAdvice
    QPushButton* Button1;

private:
    int m_code = 0;
    std::string m_action;
};

// Opens the help page for a broker failure (code, action); the application sets it, since
// the help lives above the broker. Unset: no Help button.
std::function<void(QWidget* from, int code, const std::string& action)>& ErrorHelpOpener();

// Grows `dialog` so that the read-only text box `box` (a plain or rich text edit) shows all
// of its text: `given` stays the minimum client size, and the dialog stops at the available
// screen, where the box scrolls.
void GrowToShowText(QDialog* dialog, QAbstractScrollArea* box, const QSize& given);

// Shows the window modally with the text appended below its empty first line.
void ShowErrorText(const std::string& text, const QString& caption = QString());

// The application's exception handler while the sign-on window is up.
void ShowExceptionBox(const std::exception& e);

}  // namespace kmq
