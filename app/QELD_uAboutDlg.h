#pragma once
// TQELD_frmAboutDlg: product name, client and server version, release date, patch,
// copyright, help file, compile date, the executable's checksum (from the first showing on)
// and the comments. Shown modelessly; "OK" closes it. A right click with Shift and Ctrl held on the
// comments shows a scrolling credits text.

#include <QDialog>
#include <QTimer>

class QLabel;
class QFrame;
class QPushButton;

namespace qeld {

class TVersionInfo;

class TQELD_frmAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQELD_frmAboutDlg(QWidget* parent = nullptr);

    static constexpr int kOkHelpContext = 92;
    static constexpr int kCreditsStepMs = 50;

    QLabel* imgApp;
    QLabel* lblProductNameInset;
    QLabel* lblProductNameShadow;
    QLabel* lblClientVersion;  // "Client Version:" and its value
    QLabel* lblReleaseDate;
    QLabel* lblServerVersion;
    QLabel* lblPatchCaption;
    QLabel* lblPatch;
    QLabel* lblCopyright;
    QLabel* lblHelpFile;
    QLabel* lblCompileDate;
    QLabel* lblCrcValue;
    QLabel* lblWarning;
    QFrame* pnlComments;
    QLabel* lblComments;
    QPushButton* btnOK;

    // Fills the help-file label for the path: shortened with "..." to the label's width, with
    // the hint "Help file name: " and the full path only when it was shortened.
    void ShowHelpFile(const QString& path);

    bool CreditsRunning() const { return m_creditsTimer.isActive(); }
    static QString CreditsText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The executable's checksum (it reads the whole file) and the box's size and place are
    // settled when the box is first shown, not when it is created at start-up.
    void showEvent(QShowEvent* event) override;

private:
    void StartCredits();
    void CreditsStep();

    TVersionInfo* m_version;
    QString m_comments;
    bool m_firstShown = false;
    QTimer m_creditsTimer;
};

extern TQELD_frmAboutDlg* QELD_frmAboutDlg;

}  // namespace qeld
