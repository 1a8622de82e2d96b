#pragma once
// TQELD_frmSplash: the borderless start-up window with product name, version, release date,
// patch strip and a progress text.

#include <QFrame>
#include <string>

class QLabel;
class QPixmap;
class QStyle;

namespace qeld {

class TVersionInfo;

class TQELD_frmSplash : public QFrame {
    Q_OBJECT
public:
    // Fills the labels from the version values, centres the window on the desktop, shows it
    // and lets pending window messages run.
    explicit TQELD_frmSplash(QWidget* parent = nullptr);
    ~TQELD_frmSplash() override;

    // The progress text; shown at once.
    void SetMessage(const std::string& text);

    // The computer picture the style draws for its computer icon at 32 by 32.
    static QPixmap ComputerPicture(const QStyle* style);

    QFrame* pnlMain;
    QLabel* imgApp;
    QLabel* lblInset;
    QLabel* lblVersion;
    QLabel* lblOffice;
    QLabel* lblReleaseDate;
    QFrame* pnlPatch;
    QLabel* lblpatch;
    QLabel* lblMessage;

private:
    TVersionInfo* m_version;
};

extern TQELD_frmSplash* QELD_frmSplash;

}  // namespace qeld
