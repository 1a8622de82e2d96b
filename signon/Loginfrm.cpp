/*
 * Runs the sign-on window: it takes the access and verify codes, has the server check them and
 * leaves the outcome in Tag. The constructor builds the widgets and places the window from stored
 * settings; the first show calls FormShow, which fetches the server's introduction and replaces
 * the help file. OK sends the codes and acts on the classified reply. Closing goes through done(),
 * where FormClose stores the placement and puts the help file back. Broker() picks the connection
 * for the server calls, and the introduction box makes its own links.
 */
#include "signon/Loginfrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "broker/Hash.h"
#include "broker/HelpProperties.h"
#include "broker/Kmqut1.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb.h"
#include "broker/fRPCBErrMsg.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/VCEdit.h"
#include "signon/frmSignonMessage.h"

namespace kmq {

// ---- TKMQRichEdit ----

TKMQRichEdit::TKMQRichEdit(QWidget* parent) : QTextBrowser(parent) {
    // Links are opened by mousePressEvent through OpenUrl, so the browser's own navigation is off;
    // left on, a click could make it load the address into this box. OpenUrl is replaceable and
    // starts out as the desktop's handler.
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// Turning detection on or off loses nothing, because Render starts again from m_plain and not from
// the formatted document.
void TKMQRichEdit::SetURLDetect(bool on) {
    if (on == m_urlDetect) return;
    m_urlDetect = on;
    Render();
}

void TKMQRichEdit::SetText(const QString& plain) {
    m_plain = plain;
    Render();
}

void TKMQRichEdit::SetLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& l : lines) list << ToQ(l);
    SetText(list.join('\n'));
}

void TKMQRichEdit::AddLine(const QString& line) {
    // Each call renders the whole text again. An empty box takes the line without a leading line
    // break, so a blank first line leaves no trace.
    SetText(m_plain.isEmpty() ? line : m_plain + '\n' + line);
}

namespace {

// Schemes the platform's link detection knows, and bare "www." names.
const QRegularExpression& WebAddressPattern() {
    static const QRegularExpression re(
        R"((?:\b(?:https?|ftp|file|mailto|news|nntp|telnet|gopher|wais|prospero):|\bwww\.)[^\s<>"]+)",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Punctuation that ends a sentence is not part of the address, nor is a closing bracket
// without its opening one.
QString TrimAddress(QString a) {
    while (!a.isEmpty()) {
        const QChar c = a.back();
        if (QString(".,;:!?'").contains(c)) {
            a.chop(1);
        } else if (c == ')' && a.count('(') < a.count(')')) {
            a.chop(1);
        } else if (c == ']' && a.count('[') < a.count(']')) {
            a.chop(1);
        } else {
            break;
        }
    }
    return a;
}

struct Found {
    qsizetype start, length;
    QString text;
};

std::vector<Found> FindAddresses(const QString& text) {
    std::vector<Found> out;
    auto it = WebAddressPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString a = TrimAddress(m.captured(0));
        // A scheme with nothing after it ("mailto:") is not an address.
        if (a.isEmpty() || a.endsWith(':') || a.compare("www.", Qt::CaseInsensitive) == 0) continue;
        // Trimming cuts only the tail, so the match's start still holds; with the shorter length,
        // Render puts the cut punctuation back as plain text.
        out.push_back({m.capturedStart(0), a.size(), a});
    }
    return out;
}

QString HrefFor(const QString& address) {
    // A URL without a scheme would be taken as relative. The prefix goes into the link's target
    // alone; the text shown stays as written.
    return address.startsWith("www.", Qt::CaseInsensitive) ? "http://" + address : address;
}

}  // namespace

QStringList TKMQRichEdit::FindWebAddresses(const QString& text) {
    QStringList list;
    for (const Found& f : FindAddresses(text)) list << f.text;
    return list;
}

void TKMQRichEdit::Render() {
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor c(doc);
    const QTextCharFormat plain;
    if (!m_urlDetect) {
        c.insertText(m_plain, plain);
        return;
    }
    QTextCharFormat link;
    link.setAnchor(true);
    link.setFontUnderline(true);
    link.setForeground(palette().link());
    qsizetype at = 0;
    for (const Found& f : FindAddresses(m_plain)) {
        // The plain format is given each time, because text inserted without one would take on the
        // format of the link before it.
        c.insertText(m_plain.mid(at, f.start - at), plain);
        link.setAnchorHref(HrefFor(f.text));
        c.insertText(f.text, link);
        at = f.start + f.length;
    }
    c.insertText(m_plain.mid(at), plain);
    moveCursor(QTextCursor::Start);
}

void TKMQRichEdit::mousePressEvent(QMouseEvent* event) {
    if (m_urlDetect && event->button() == Qt::LeftButton) {
        const QString href = anchorAt(event->position().toPoint());
        if (!href.isEmpty()) {
            // Select the link's text, then open it.
            const QTextCursor at = cursorForPosition(event->position().toPoint());
            const QTextBlock block = at.block();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                // The same address may occur twice in a block, so the fragment must also contain
                // the clicked position. Both ends count, as a click on the right half of the last
                // character yields the position behind it.
                if (f.charFormat().anchorHref() == href && f.position() <= at.position() &&
                    at.position() <= f.position() + f.length()) {
                    QTextCursor sel(document());
                    sel.setPosition(f.position());
                    sel.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
                    setTextCursor(sel);
                    break;
                }
            }
            // OpenUrl may be empty; the click then just selects the link. Returning without the
            // base class keeps it from replacing the selection just made.
            if (OpenUrl) OpenUrl(QUrl(href));
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

// ---- hooks ----

SignonAppearanceHooks& SignonAppearance() {
    // One set of hooks for the whole process. Those used here are tested before each call, so the
    // window also works without the appearance settings.
    static SignonAppearanceHooks hooks;
    return hooks;
}

SignonPlacementTexts& SignonProcessTexts() {
    static SignonPlacementTexts texts;
    return texts;
}

// ---- TfrmSignon ----

namespace {

constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 460;

QPixmap BandPicture() {
    QPixmap pm(117, 78);
    pm.fill(QColor(0x1f, 0x3a, 0x5f));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xd8, 0xe4, 0xf0), 3));
    p.drawEllipse(QRect(8, 14, 50, 50));
    p.drawLine(33, 22, 33, 56);
    p.drawLine(16, 39, 50, 39);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(14);
    p.setFont(f);
    // The lettering takes the right part of the picture, from x 58 to its full width of 117 (58 +
    // 59). BuildBand fixes the label at the same 117 by 78, so a new size has to be changed in
    // both places.
    p.drawText(QRect(58, 0, 59, 78), Qt::AlignCenter, "MORVA");
    return pm;
}

QLineEdit* CodeField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet("lineedit-password-character: 42");  // "*"
    e->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhPreferUppercase);
    // Every letter typed or pasted becomes upper case.
    QObject::connect(e, &QLineEdit::textChanged, e, [e](const QString& t) {
        const QString up = t.toUpper();
        // setText emits textChanged again, but on the second pass the text equals its upper case
        // and the recursion ends. It also moves the cursor to the end, hence the saved position,
        // without which typing in the middle would jump.
        if (up != t) {
            const int pos = e->cursorPosition();
            e->setText(up);
            e->setCursorPosition(std::min<int>(pos, int(up.size())));
        }
    });
    return e;
}

const char* const kIntroPlaceholder =
    "Welcome.\n\nThe server's introduction message appears here once the connection to the "
    "server is made.";

}  // namespace

TfrmSignon::TfrmSignon(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSignon");
    setWindowTitle("MORVA Sign-on");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "signing-on");
    setProperty(kHelpContextProperty, 1);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setSizeGripEnabled(true);

    // Built top to bottom; the focus order follows.
    BuildIntroText();
    QLayout* menuRow = BuildMenuRow();
    QLayout* band = BuildBand();
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->addLayout(menuRow);
    layout->addWidget(introText, 1);
    layout->addLayout(band);

    setTabOrder(accessCode, verifyCode);
    setTabOrder(verifyCode, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, cbxChangeVerifyCode);

    // Comes last, because it needs introText and asks for a minimum size that depends on the
    // finished layout.
    FormCreate();
}

// The server's introduction: bold typewriter text with web addresses as links, the
// placeholder until the server's text comes.
void TfrmSignon::BuildIntroText() {
    introText = new TKMQRichEdit(this);
    introText->setObjectName("introText");
    QFont intro("Courier New");
    intro.setFamilies(
        {"Courier New", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    intro.setStyleHint(QFont::TypeWriter);
    intro.setBold(true);
    intro.setPixelSize(15);
    introText->setFont(intro);
    introText->SetURLDetect(true);
    introText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    introText->SetText(kIntroPlaceholder);
}

// The window menu's arrow button at the top right.
QLayout* TfrmSignon::BuildMenuRow() {
    windowMenu = new QMenu(this);
    windowMenu->setObjectName("windowMenu");
    btnWindowMenu = new QToolButton(this);
    btnWindowMenu->setObjectName("btnWindowMenu");
    btnWindowMenu->setArrowType(Qt::DownArrow);
    btnWindowMenu->setAutoRaise(true);
    btnWindowMenu->setToolTip("Window menu");
    btnWindowMenu->setAccessibleName("Window menu");
    btnWindowMenu->setPopupMode(QToolButton::InstantPopup);
    btnWindowMenu->setMenu(windowMenu);
    btnWindowMenu->setFocusPolicy(Qt::NoFocus);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(btnWindowMenu);
    return row;
}

// The band under the introduction: the picture, the server's values, the code entry.
QLayout* TfrmSignon::BuildBand() {
    auto* picture = new QLabel(this);
    picture->setObjectName("imgLogo");
    picture->setPixmap(BandPicture());
    picture->setFixedSize(117, 78);

    QLayout* status = BuildServerValues();
    QLayout* codes = BuildCodeEntry();
    auto* band = new QHBoxLayout;
    band->addWidget(picture, 0, Qt::AlignTop);
    band->addLayout(status, 1);
    band->addLayout(codes);
    return band;
}

// Server, Volume, UCI and Port: captions with bold, selectable values, two by two.
QLayout* TfrmSignon::BuildServerValues() {
    auto* status = new QGridLayout;
    // value is a reference to the member pointer, so each call also sets the member. A pair takes
    // two grid columns: "Port:" with row 1 and col 1 goes to column 2 and its value to column 3.
    auto addPair = [&](int row, int col, const char* caption, QLabel*& value, const char* name) {
        auto* c = new QLabel(caption, this);
        value = new QLabel(this);
        value->setObjectName(name);
        QFont f = value->font();
        f.setBold(true);
        value->setFont(f);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        status->addWidget(c, row, col * 2);
        status->addWidget(value, row, col * 2 + 1);
    };
    addPair(0, 0, "Server:", lblServer, "lblServer");
    addPair(0, 1, "Volume:", lblVolume, "lblVolume");
    addPair(1, 0, "UCI:", lblUCI, "lblUCI");
    addPair(1, 1, "Port:", lblPort, "lblPort");
    status->setColumnStretch(1, 1);
    status->setColumnStretch(3, 1);
    return status;
}

// The two code fields with their captions, OK and Cancel, "Change Verify Code".
QLayout* TfrmSignon::BuildCodeEntry() {
    accessCode = CodeField(this, "accessCode");
    verifyCode = CodeField(this, "verifyCode");
    auto* lblAccess = new QLabel("Access Code:", this);
    lblAccess->setBuddy(accessCode);
    auto* lblVerify = new QLabel("Verify Code:", this);
    lblVerify->setBuddy(verifyCode);

    btnOk = new QPushButton("&OK", this);
    btnOk->setObjectName("btnOk");
    // Enter in a code field presses OK. Cancel has autoDefault off, because a push button in a
    // dialog otherwise becomes the default when it gets the focus.
    btnOk->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    cbxChangeVerifyCode = new QCheckBox("Change Verify Code", this);
    cbxChangeVerifyCode->setObjectName("cbxChangeVerifyCode");
    cbxChangeVerifyCode->setChecked(false);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSignon::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSignon::btnCancelClick);

    auto* codes = new QGridLayout;
    codes->addWidget(lblAccess, 0, 0);
    codes->addWidget(accessCode, 0, 1);
    codes->addWidget(lblVerify, 1, 0);
    codes->addWidget(verifyCode, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    codes->addLayout(buttons, 2, 0, 1, 2);
    codes->addWidget(cbxChangeVerifyCode, 3, 0, 1, 2);
    return codes;
}

TfrmSignon::~TfrmSignon() = default;

void TfrmSignon::FormCreate() {
    const std::string scheme =
        ReadRegStringDefault(RegRoot::CurrentUser, "Control Panel\\Appearance", "Current", "");

    SignonPlacementTexts& texts = SignonProcessTexts();
    texts.positionText = ReadRegStringDefault(RegRoot::CurrentUser, kSignonKey, "SignonPos", "");
    texts.sizeText = ReadRegStringDefault(RegRoot::CurrentUser, kSignonKey, "SignonSiz", "");

    SignonPlacementInput in;
    in.scheme = scheme;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        in.screen = s->geometry();
        in.desktop = s->availableVirtualGeometry();
    }
    // The "0" for an empty text goes only into the placement input. The texts themselves stay as
    // read, so FormClose still sees what was stored.
    in.sizeText = texts.sizeText.empty() ? "0" : texts.sizeText;
    in.positionText = texts.positionText.empty() ? "0" : texts.positionText;
    in.designSize = QSize(kDesignWidth, kDesignHeight);
    in.minimumSize = minimumSizeHint();
    const SignonPlacement p = PlaceSignonWindow(in);

    if (p.introFontSize > 0) {
        QFont f = introText->font();
        f.setPointSize(p.introFontSize);
        introText->setFont(f);
    }

    // The design values, as the appearance settings' defaults.
    m_design.introBackground = introText->palette().color(QPalette::Base);
    m_design.width = kDesignWidth;
    m_design.height = kDesignHeight;
    // Centred on the primary screen: at 1920 by 1080 with its origin at 0, left is (1920 - 640) /
    // 2 = 640 and top is (1080 - 460) / 2 = 310.
    m_design.left = in.screen.x() + (in.screen.width() - kDesignWidth) / 2;
    m_design.top = in.screen.y() + (in.screen.height() - kDesignHeight) / 2;
    m_design.introFont = introText->font();
    m_design.introTextColour = introText->palette().color(QPalette::Text);

    resize(p.size);
    move(p.topLeft);
    if (p.maximized) setWindowState(windowState() | Qt::WindowMaximized);

    if (SignonAppearance().applyStored) SignonAppearance().applyStored(*this);
}

TRPCBroker& TfrmSignon::Broker() {
    // The shared broker wins whenever one is set, checked anew on each call. Otherwise the window
    // makes its own, once, as its child, so Qt deletes it with the window.
    if (TRPCBroker* b = SignOnGlobals().SignOnBroker) return *b;
    if (!RpcbiBroker) {
        RpcbiBroker = new TRPCBroker(this);
        RpcbiBroker->setObjectName("RpcbiBroker");
    }
    return *RpcbiBroker;
}

void TfrmSignon::SetServerInfo(const std::string& server, const std::string& volume,
                               const std::string& uci, const std::string& port) {
    lblServer->setText(ToQ(server));
    lblVolume->setText(ToQ(volume));
    lblUCI->setText(ToQ(uci));
    lblPort->setText(ToQ(port));
}

std::string TfrmSignon::ServerLabel() const { return FromQ(lblServer->text()); }

int TfrmSignon::ShowModalForTag() {
    BringAppToFront();
    raise();
    activateWindow();
    exec();
    // The dialog's result code is ignored; btnOkClick reports through Tag, where 1 means signed on
    // or, with an expired code, the verify code changed.
    return Tag;
}

void TfrmSignon::ShowSignonMessage(const std::vector<std::string>& lines) {
    TfrmSignonMsg msg(ModalOwner());
    msg.mmoMsg->SetLines(lines);
    CentreOnScreen(msg);
    BringAppToFront();
    msg.exec();
}

void TfrmSignon::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window
    // returns. FormShow must run once, since a second run would add the menu entries again and
    // save the replaced help file as the old one.
    if (!event->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        m_closing = false;
        FormShow();
    }
}

void TfrmSignon::FormShow() {
    auto* props = windowMenu->addAction("&Properties...");
    props->setObjectName("actProperties");
    connect(props, &QAction::triggered, this, &TfrmSignon::ShowProperties);
    auto* about = windowMenu->addAction(QString("&About ") + "RPCBroker");
    about->setObjectName("actAbout");
    connect(about, &QAction::triggered, this, &TfrmSignon::ShowAboutBroker);
    // Properties stay disabled until the appearance settings provide their window.
    connect(windowMenu, &QMenu::aboutToShow, props,
            [props] { props->setEnabled(bool(SignonAppearance().showProperties)); });
    props->setEnabled(bool(SignonAppearance().showProperties));

    try {
        const std::vector<std::string>& r = CallSignOnProc(Broker(), "ZPS INTRO MSG");
        introText->SetLines(r);
    } catch (const std::exception& e) {
        // Shown once the window is up; the placeholder text stays.
        const std::string text = e.what();
        // The timer holds its own copy of the text, because e is gone by the time it fires; with
        // this as context the report is dropped if the window goes first.
        QTimer::singleShot(0, this, [text] { ReportHandlerException(std::runtime_error(text)); });
    }

    m_savedHelpFile = qApp->property("helpFile");
    const std::string dir = ReadRegString(RegRoot::LocalMachine, kBrokerKey, "BrokerDr");
    qApp->setProperty("helpFile", QDir(ToQ(dir)).filePath("tirlo.hlp"));

    accessCode->setFocus();
}

void TfrmSignon::ShowProperties() {
    const auto& show = SignonAppearance().showProperties;
    if (!show) return;
    try {
        BringAppToFront();
        show(*this);
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    } catch (const std::exception& e) {
        ReportHandlerException(e);
    }
}

void TfrmSignon::ShowAboutBroker() {
    try {
        BringAppToFront();
        ShowErrorText("RPCBroker Version is " + Broker().BrokerVersion, "About RPCBroker");
    } catch (const std::exception& e) {
        ReportHandlerException(e);
    }
}

void TfrmSignon::btnOkClick() {
    Tag = 0;
    try {
        TRPCBroker& b = Broker();
        const std::string typedVerify = FromQ(verifyCode->text());
        // Access code AB1 and verify code CD2 are joined as "AB1;CD2" before encryption; the
        // joined text is overwritten as soon as the cipher exists.
        std::string plain = FromQ(accessCode->text()) + ";" + typedVerify;
        const std::string cipher = Encrypt(plain);
        std::fill(plain.begin(), plain.end(), '\0');
        // A copy: the calls below replace the broker's Results.
        const std::vector<std::string> reply = CallSignOnProc(b, "ZPS AV CODE", {cipher});
        // Refused and Expired close the window, the latter with success if the code was changed.
        // Rejected keeps it open with both fields emptied for another try, and NoReply joins the
        // exceptions handled below.
        switch (ClassifyAvCodeReply(reply)) {
            case AvCodeOutcome::Refused:
                BringAppToFront();
                ShowErrorText(ReplyLine(reply, 4));
                reject();
                return;
            case AvCodeOutcome::Expired: {
                ShowWarningMessage("You must change your VERIFY CODE at this time.");
                TVCEdit change;
                change.RPCBroker = &b;
                if (change.ChangeVerifyCode(typedVerify)) Tag = 1;
                if (Tag == 1)
                    accept();
                else
                    reject();
                return;
            }
            case AvCodeOutcome::Rejected:
                accessCode->clear();
                verifyCode->clear();
                BringAppToFront();
                ShowErrorText(ReplyLine(reply, 4));
                accessCode->setFocus();
                return;
            case AvCodeOutcome::NoReply:
                throw std::runtime_error("ZPS AV CODE gave no reply");
            case AvCodeOutcome::SignedOn:
                // SignedOn can still throw; the handler below then takes the 1 back.
                Tag = 1;
                SignedOn(reply);
                accept();
                return;
        }
    } catch (...) {
        // Every exception caught here ends the window the way Cancel does, with Tag 0 and the
        // cancel text in ErrorText.
        Tag = 0;
        btnCancelClick();
    }
}

void TfrmSignon::SignedOn(const std::vector<std::string>& avReply) {
    SendMappingToken();
    if (cbxChangeVerifyCode->isChecked()) {
        TVCEdit change;
        change.RPCBroker = &Broker();
        // The result is not used: the sign-on stands whether or not the code was changed. The
        // field still holds the typed code, as nothing has cleared it on this path.
        change.ChangeVerifyCode(FromQ(verifyCode->text()));
    }
    // The greeting comes from the ZPS AV CODE reply, whatever the calls above left in the
    // broker's Results.
    if (ShowsGreeting(avReply)) ShowSignonMessage(GreetingLines(avReply));
}

void TfrmSignon::SendMappingToken() {
    std::string& waiting = SignOnGlobals().MappingToken;
    if (waiting.empty()) return;
    // Emptied before the call, so that a token is sent at most once, even if the call throws or
    // another sign-on follows.
    const std::string token = std::exchange(waiting, std::string());
    const std::vector<std::string>& r = CallSignOnProc(Broker(), "ZPES TOKEN", {token});
    // An empty reply is no confirmation of the mapping.
    const std::string line1 = ReplyLine(r, 1);
    if (!line1.empty() && line1 != "0") {
        ShowInformationMessage(
            "Your NT account has been mapped to your Morva account - you will not be prompted "
            "for Morva signon information for this system in the future");
    } else {
        ShowErrorMessage("Could not map NT account to Morva account - " + ReplyLine(r, 2));
    }
}

void TfrmSignon::btnCancelClick() {
    Broker().LogIn().ErrorText = "User Cancelled Login Process";
    reject();
}

void TfrmSignon::keyPressEvent(QKeyEvent* event) {
    // Escape is the Cancel button, not a plain close.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own handling of Escape calls reject() directly and would leave ErrorText
        // untouched.
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSignon::contextMenuEvent(QContextMenuEvent* event) {
    windowMenu->exec(event->globalPos());
}

void TfrmSignon::done(int result) {
    // accept() and reject() both end here. FormClose comes before the base class hides the window,
    // and m_closing keeps a second done() from storing the placement again.
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    QDialog::done(result);
}

void TfrmSignon::FormClose() {
    const SignonPlacementTexts& texts = SignonProcessTexts();
    // A value is written back only if the text kept in SignonProcessTexts has "2" as its first
    // piece; other forms stay as they are. A window 700 wide and 500 high at left 100 and top 50
    // is stored as "2^700^500" and "2^50^100", top before left.
    if (Piece(texts.sizeText, 1) == "2")
        WriteRegString(RegRoot::CurrentUser, kSignonKey, "SignonSiz",
                       "2^" + std::to_string(width()) + "^" + std::to_string(height()));
    if (Piece(texts.positionText, 1) == "2")
        WriteRegString(RegRoot::CurrentUser, kSignonKey, "SignonPos",
                       "2^" + std::to_string(y()) + "^" + std::to_string(x()));
    // m_savedHelpFile is filled in FormShow; for a window that was never shown, restoring it would
    // wipe the property.
    if (m_shownOnce) qApp->setProperty("helpFile", m_savedHelpFile);
}

}  // namespace kmq
