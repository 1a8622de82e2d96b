/*
 * Builds the about box in the constructor: first the widgets and their layout, then the texts from
 * the version object and the application's help file. Work that waits for a real showing, namely
 * the checksum, the measuring and the centring, runs once in showEvent. The comments label doubles
 * as the stage for the credits: eventFilter starts them, a timer moves the label up through
 * CreditsStep, and the last step puts back the text kept in m_comments. The comments panel has no
 * layout, so its label is placed by hand in each of these states.
 */
#include "app/QELD_uAboutDlg.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "app/QELD_uAPI.h"
#include "app/QELD_uVersion.h"
#include "patient/HelpViewer.h"

namespace qeld {

// The constructor does not set this; whoever creates the shared box has to.
TQELD_frmAboutDlg* QELD_frmAboutDlg = nullptr;

namespace {

constexpr int kHelpLabelWidth = 220;

QLabel* Caption(const char* text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* Value(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

TQELD_frmAboutDlg::TQELD_frmAboutDlg(QWidget* parent)
    : QDialog(parent), m_version(new TVersionInfo(this)) {
    setObjectName("QELD_frmAboutDlg");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    imgApp = new QLabel(this);
    imgApp->setObjectName("imgApp");
    imgApp->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));

    // The product name twice: the shadow one pixel right and down under the inset.
    auto* nameBox = new QWidget(this);
    QFont nameFont("Arial");
    nameFont.setPixelSize(21);
    nameFont.setBold(true);
    // nameBox has no layout, so both labels are placed with move and get their size in showEvent.
    // The shadow is created first because later siblings are stacked above earlier ones, which
    // leaves the inset on top.
    lblProductNameShadow = new QLabel(nameBox);
    lblProductNameShadow->setObjectName("lblProductNameShadow");
    lblProductNameShadow->setFont(nameFont);
    lblProductNameShadow->move(1, 1);
    QPalette shadow = lblProductNameShadow->palette();
    shadow.setColor(QPalette::WindowText, palette().color(QPalette::Light));
    lblProductNameShadow->setPalette(shadow);
    lblProductNameInset = new QLabel(nameBox);
    lblProductNameInset->setObjectName("lblProductNameInset");
    lblProductNameInset->setFont(nameFont);
    lblProductNameInset->move(0, 0);
    QPalette inset = lblProductNameInset->palette();
    inset.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    lblProductNameInset->setPalette(inset);

    lblClientVersion = Value("lblClientVersion", this);
    lblReleaseDate = Value("lblReleaseDate", this);
    lblServerVersion = Value("lblServerVersion", this);
    lblPatchCaption = Caption("Patch:", this);
    lblPatchCaption->setObjectName("lblPatchCaption");
    lblPatch = Value("lblPatch", this);
    lblCopyright = Value("lblCopyright", this);
    lblHelpFile = Value("lblHelpFile", this);
    // ShowHelpFile shortens the path to this same width, so both must keep using the one constant.
    lblHelpFile->setFixedWidth(kHelpLabelWidth);
    lblCompileDate = Value("lblCompileDate", this);
    lblCrcValue = Value("lblCrcValue", this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    int row = 0;
    // row is captured by reference, so each call fills the next grid row and the order of the
    // calls is the order on the screen.
    auto add = [&](QLabel* caption, QLabel* value) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    add(Caption("Client Version:", this), lblClientVersion);
    add(Caption("Release Date:", this), lblReleaseDate);
    add(Caption("Server Version:", this), lblServerVersion);
    add(lblPatchCaption, lblPatch);
    add(Caption("Copyright:", this), lblCopyright);
    add(Caption("Help File:", this), lblHelpFile);
    add(Caption("Compile Date:", this), lblCompileDate);
    add(Caption("CRC Value:", this), lblCrcValue);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    lblWarning = new QLabel(
        "Unauthorized access or misuse of this system and/or its data is a federal crime. Use "
        "of all data shall be in accordance with NX policy on security and privacy",
        this);
    lblWarning->setObjectName("lblWarning");
    lblWarning->setWordWrap(true);

    pnlComments = new QFrame(this);
    pnlComments->setObjectName("pnlComments");
    pnlComments->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlComments->setFixedSize(240, 48);
    lblComments = new QLabel(pnlComments);
    lblComments->setObjectName("lblComments");
    QFont bold = lblComments->font();
    bold.setBold(true);
    lblComments->setFont(bold);
    lblComments->setWordWrap(true);
    // Filtering the label's events lets a plain QLabel start the credits without a subclass of its
    // own.
    lblComments->installEventFilter(this);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    SetHelpContext(btnOK, kOkHelpContext);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QHBoxLayout;
    head->addWidget(imgApp, 0, Qt::AlignTop);
    head->addWidget(nameBox, 1);
    auto* foot = new QHBoxLayout;
    foot->addWidget(pnlComments, 0, Qt::AlignLeft | Qt::AlignBottom);
    foot->addStretch();
    foot->addWidget(btnOK, 0, Qt::AlignRight | Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(head);
    layout->addLayout(grid);
    layout->addWidget(separator);
    layout->addWidget(lblWarning);
    layout->addLayout(foot);

    // Values.
    ShowHelpFile(ToQ(ApplicationHelpFile()));
    const QString product = ToQ(m_version->GetValue(viProductName));
    lblProductNameInset->setText(product);
    lblProductNameShadow->setText(product);
    setWindowTitle("About " + product);
    lblClientVersion->setText(ToQ(m_version->GetValue(viFileVersion)));
    lblServerVersion->setText(ToQ(m_version->VersionText()));
    const QString patch = ToQ(m_version->PatchText());
    lblPatch->setText(patch);
    // Without a patch text the caption is hidden too, so that no lone "Patch:" remains.
    lblPatchCaption->setVisible(!patch.isEmpty());
    lblCompileDate->setText(QLocale().toString(m_version->ExeFileDate(), QLocale::ShortFormat));
    lblReleaseDate->setText(ToQ(m_version->GetValue(viNXReleaseDate)));
    lblCopyright->setText(ToQ(m_version->GetValue(viLegalCopyRight)));
    // Kept apart from the label, because the credits overwrite the label's text and CreditsStep
    // needs the comments again.
    m_comments = ToQ(m_version->GetValue(viComments));
    lblComments->setText(m_comments);
    // The panel is 240 by 48 at the least, taller when the comments need it.
    pnlComments->setFixedHeight(
        std::max(48, lblComments->heightForWidth(pnlComments->width() - 8) + 8));
    // A margin of 4 on every side makes the label 240 - 8 = 232 wide. Comments 60 high at that
    // width give a panel of 68; comments 30 high leave it at 48, with a label of 40.
    lblComments->setGeometry(4, 4, pnlComments->width() - 8, pnlComments->height() - 8);

    // One pixel every 50 ms is 20 pixels a second. The timer stays idle until StartCredits.
    m_creditsTimer.setInterval(kCreditsStepMs);
    connect(&m_creditsTimer, &QTimer::timeout, this, &TQELD_frmAboutDlg::CreditsStep);

    setMinimumSize(336, 244);
}

void TQELD_frmAboutDlg::showEvent(QShowEvent* event) {
    // exchange hands back the old value, so the block runs only while the flag is still false;
    // later showings neither read the executable again nor move the box.
    if (!std::exchange(m_firstShown, true)) {
        lblCrcValue->setText(ToQ(ChecksumOfFile(ExecutablePath())));
        // The product name's own font is loaded only now.
        lblProductNameInset->adjustSize();
        lblProductNameShadow->adjustSize();
        lblProductNameInset->parentWidget()->setMinimumHeight(
            QFontMetrics(lblProductNameInset->font()).height() + 2);
        // The given size is the least; the box grows to show every row whole (measuring the
        // word-wrapped texts waits until the box is first shown), centred on the screen.
        layout()->activate();
        // This has to come before the move below, which centres the box by its new size.
        resize(layout()->totalSizeHint().expandedTo(QSize(336, 244)));
        // Example: with a free area of 1920 by 1080 at the origin, a box of 336 by 244 has its own
        // centre at 167,121 and goes to 959 - 167 = 792 and 539 - 121 = 418. Without a screen the
        // box is not moved.
        if (QScreen* screen = QApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TQELD_frmAboutDlg::ShowHelpFile(const QString& path) {
    QString shown = lblHelpFile->fontMetrics().elidedText(path, Qt::ElideMiddle, kHelpLabelWidth);
    // Qt marks the cut with the single character U+2026. The hint test below looks for the three
    // dots, so this replacement must come first.
    shown.replace(QChar(0x2026), "...");
    lblHelpFile->setText(shown);
    lblHelpFile->setToolTip(shown.contains("...") ? "Help file name: " + path : QString());
}

QString TQELD_frmAboutDlg::CreditsText() {
    return "Patient Review\n\nWritten for the coordinators of the Blind Rehabilitation "
           "Service.\n\nThanks to everyone who tested it.";
}

bool TQELD_frmAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblComments && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
        // Comparing the masked value with both demands Shift and Ctrl together, while a further
        // key such as Alt does no harm. Returning true keeps the press from the label; other
        // events take the normal way.
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & both) == both) {
            StartCredits();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TQELD_frmAboutDlg::StartCredits() {
    lblComments->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblComments->setText(CreditsText());
    const int width = pnlComments->width() - 8;
    lblComments->setFixedWidth(width);
    // The text must already be set, as its height at this width is what is measured. The label may
    // be taller than the panel, which clips it as its parent.
    lblComments->setFixedHeight(lblComments->heightForWidth(width));
    // x is (240 - 232) / 2 = 4. At y 40 the text begins near the lower edge of a panel 48 high.
    // Starting again during a run returns to this place.
    lblComments->move((pnlComments->width() - width) / 2, 40);
    m_creditsTimer.start();
}

void TQELD_frmAboutDlg::CreditsStep() {
    lblComments->move(lblComments->x(), lblComments->y() - 1);
    // The run ends once the lower edge is above the panel. A label 100 high goes from y 40 to y
    // -101, which is 141 steps or about 7 seconds.
    if (lblComments->y() + lblComments->height() >= 0) return;
    // It has left the panel: back to the comments at the top.
    m_creditsTimer.stop();
    // StartCredits fixed the label's size, which sets minimum and maximum alike; unless both are
    // lifted, setGeometry below could not give the label its former size.
    lblComments->setMinimumSize(0, 0);
    lblComments->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    lblComments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblComments->setText(m_comments);
    // The panel is 240 by 48 at the least, taller when the comments need it.
    pnlComments->setFixedHeight(
        std::max(48, lblComments->heightForWidth(pnlComments->width() - 8) + 8));
    lblComments->setGeometry(4, 4, pnlComments->width() - 8, pnlComments->height() - 8);
}

}  // namespace qeld
