#pragma once
// The sign-on dialog "MORVA Sign-on" (TfrmSignon), the read-only rich text it and the
// sign-on message window use (TKMQRichEdit), and the window-free decisions behind them:
// placement from the stored size and position, and what a ZPS AV CODE reply means.
// GUI thread only.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signon/RpcSLogin.h"

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

#include "signon/Loginfrm_logic.h"

namespace kmq {

class TRPCBroker;

// ---- TKMQRichEdit ----

// A read-only rich text view of plain text. With URLDetect on, web addresses in the text
// are marked as links: the cursor over one is the pointing hand, and a left press selects
// the link's text and opens it (OpenUrl, by default QDesktopServices::openUrl).
class TKMQRichEdit : public QTextBrowser {
    Q_OBJECT
    Q_PROPERTY(bool URLDetect READ URLDetect WRITE SetURLDetect)
public:
    explicit TKMQRichEdit(QWidget* parent = nullptr);

    bool URLDetect() const { return m_urlDetect; }
    void SetURLDetect(bool on);

    // The plain text shown; links are marked again on every change.
    void SetText(const QString& plain);
    void SetLines(const std::vector<std::string>& lines);
    void AddLine(const QString& line);
    QString Text() const { return m_plain; }

    // The web addresses found in the text, in order (what would become links).
    static QStringList FindWebAddresses(const QString& text);

    std::function<void(const QUrl&)> OpenUrl;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Render();

    bool m_urlDetect = false;
    QString m_plain;
};

// ---- hooks for the appearance settings ----

// The window as designed: the defaults of the appearance settings.
struct SignonDesign {
    QColor introBackground;
    int width = 0, height = 0, left = 0, top = 0;
    QFont introFont;
    QColor introTextColour;
};

class TfrmSignon;

// Where the appearance settings plug into the window. Both may stay empty: then the
// introduction keeps the design colours and font, and "&Properties..." is disabled.
struct SignonAppearanceHooks {
    // End of FormCreate: take dialog.Design() as the defaults, load the stored colours and
    // font and put them on the introduction text.
    std::function<void(TfrmSignon& dialog)> applyStored;
    // "&Properties...": the properties window over the open dialog.
    std::function<void(TfrmSignon& dialog)> showProperties;
};
SignonAppearanceHooks& SignonAppearance();

// The position and size texts as read from "SignonPos" and "SignonSiz" by the last
// FormCreate; mode "2" ("Remember") in piece 1 makes FormClose store the window's.
struct SignonPlacementTexts {
    std::string positionText = "0";
    std::string sizeText = "0";
};
SignonPlacementTexts& SignonProcessTexts();

// ---- TfrmSignon ----

class TfrmSignon : public QDialog, public SignOnDialog {
    Q_OBJECT
public:
    explicit TfrmSignon(QWidget* parent = nullptr);
    ~TfrmSignon() override;

    TKMQRichEdit* introText;
    QLabel* lblServer;
    QLabel* lblVolume;
    QLabel* lblUCI;
    QLabel* lblPort;
    QLineEdit* accessCode;
    QLineEdit* verifyCode;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QCheckBox* cbxChangeVerifyCode;
    TRPCBroker* RpcbiBroker = nullptr;  // made on first use, when no sign-on broker is set
    QMenu* windowMenu;                  // "&Properties...", "&About RPCBroker"
    QToolButton* btnWindowMenu;

    int Tag = 0;  // 1 signed on, 0 not

    // The broker all calls go through: the sign-on broker, else the embedded one.
    TRPCBroker& Broker();
    const SignonDesign& Design() const { return m_design; }

    // ---- SignOnDialog ----
    void SetServerInfo(const std::string& server, const std::string& volume, const std::string& uci,
                       const std::string& port) override;
    std::string ServerLabel() const override;
    int ShowModalForTag() override;
    void ShowSignonMessage(const std::vector<std::string>& lines) override;

    // Window menu commands.
    void ShowProperties();
    void ShowAboutBroker();

public slots:
    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    void done(int result) override;

private:
    // The constructor's parts, by what they build.
    void BuildIntroText();
    QLayout* BuildMenuRow();
    QLayout* BuildBand();
    QLayout* BuildServerValues();
    QLayout* BuildCodeEntry();

    void FormCreate();
    void FormShow();
    void FormClose();
    void SignedOn(const std::vector<std::string>& avReply);
    void SendMappingToken();

    SignonDesign m_design;
    bool m_shownOnce = false;
    bool m_closing = false;
    QVariant m_savedHelpFile;
};

}  // namespace kmq
