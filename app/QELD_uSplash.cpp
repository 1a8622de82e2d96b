/*
 * Builds the start-up window in its constructor and shows it before returning. The constructor
 * first creates the widgets and layouts, then fills the labels from a TVersionInfo that belongs to
 * the window, and only then places and shows it. Later calls to SetMessage replace the line at the
 * bottom. The entry creates the window before app.exec() runs, so the constructor and SetMessage
 * both process events themselves; without that the window would not be drawn while start-up work
 * keeps the thread busy.
 */
#include "app/QELD_uSplash.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QELD_uVersion.h"

namespace qeld {

// The entry owns this window: it creates it before sign-on, hides it once the main window is
// ready, and deletes it and resets the pointer at the end.
TQELD_frmSplash* QELD_frmSplash = nullptr;

namespace {

// Starts from the application font, so the family follows the desktop. The size is in pixels, not
// points, so it does not change with the screen's logical DPI.
QFont PixelFont(int pixels, bool bold) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

}  // namespace

QPixmap TQELD_frmSplash::ComputerPicture(const QStyle* style) {
    // The Fusion and Windows styles draw the computer from Qt's own 16-pixel picture unless
    // the desktop's icon theme has one. That picture is read by the built-in PNG reader
    // with its format named and no guessing: left to guess, the reader loads every
    // image-format plugin only to ask whether it takes a PNG.
    const QString name = style->name();
    // The built-in picture is used only when the theme cannot supply one. All three theme
    // conditions must hold to prefer the theme: desktop settings are honoured, a theme is named,
    // and it has a "computer" icon. Fusion with an empty theme name therefore takes the direct
    // path.
    const bool ownPicture = (name.compare("fusion", Qt::CaseInsensitive) == 0 ||
                             name.compare("windows", Qt::CaseInsensitive) == 0) &&
                            !(QGuiApplication::desktopSettingsAware() &&
                              !QIcon::themeName().isEmpty() && QIcon::hasThemeIcon("computer"));
    if (ownPicture) {
        QImageReader reader(":/qt-project.org/styles/commonstyle/images/computer-16.png", "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        // A picture that cannot be read is not an error here: the code falls through to the
        // style's own icon.
        if (!image.isNull()) return QPixmap::fromImage(image);
    }
    // 32 by 32 is an upper limit: an icon that has only smaller pictures returns a smaller pixmap,
    // since QIcon does not scale up.
    return style->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32);
}

// The version object is a QObject child of the window, so it is freed with it and the destructor
// has nothing to do. The child widgets are likewise freed through their parents.
TQELD_frmSplash::TQELD_frmSplash(QWidget* parent)
    : QFrame(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      m_version(new TVersionInfo(this)) {
    setObjectName("QELD_frmSplash");
    // 274 by 155; the layout widens it when the desktop font needs more.
    resize(274, 155);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName("pnlMain");
    pnlMain->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlMain->setLineWidth(2);

    auto* picturePanel = new QFrame(pnlMain);
    picturePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this the frame would not paint its own background, and the white set in the palette
    // below would not show.
    picturePanel->setAutoFillBackground(true);
    QPalette white = picturePanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    picturePanel->setPalette(white);
    imgApp = new QLabel(picturePanel);
    imgApp->setObjectName("imgApp");
    imgApp->setPixmap(ComputerPicture(style()));
    auto* pictureLayout = new QHBoxLayout(picturePanel);
    pictureLayout->setContentsMargins(2, 2, 2, 2);
    pictureLayout->addWidget(imgApp);

    lblInset = new QLabel(pnlMain);
    lblInset->setObjectName("lblInset");
    lblInset->setFont(PixelFont(19, true));
    lblInset->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblInset->setWordWrap(true);
    QPalette caption = lblInset->palette();
    // The caption takes the window's selection colour from the active group, so it stays the same
    // when the splash is not the active window.
    caption.setColor(QPalette::WindowText, palette().color(QPalette::Active, QPalette::Highlight));
    lblInset->setPalette(caption);

    lblVersion = new QLabel(pnlMain);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setFont(PixelFont(13, true));
    lblVersion->setAlignment(Qt::AlignRight);
    lblOffice = new QLabel("Blind Rehabilitation Service Informatics", pnlMain);
    lblOffice->setObjectName("lblOffice");
    lblOffice->setAlignment(Qt::AlignRight);
    lblReleaseDate = new QLabel(pnlMain);
    lblReleaseDate->setObjectName("lblReleaseDate");
    lblReleaseDate->setFont(PixelFont(11, true));
    lblReleaseDate->setAlignment(Qt::AlignRight);

    pnlPatch = new QFrame(pnlMain);
    pnlPatch->setObjectName("pnlPatch");
    pnlPatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblpatch = new QLabel(pnlPatch);
    lblpatch->setObjectName("lblpatch");
    auto* patchLayout = new QHBoxLayout(pnlPatch);
    patchLayout->setContentsMargins(2, 0, 2, 0);
    patchLayout->addWidget(lblpatch, 0, Qt::AlignRight);

    lblMessage = new QLabel(pnlMain);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setFont(PixelFont(11, true));
    lblMessage->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->addWidget(picturePanel, 0, Qt::AlignTop);
    // The stretch factor of 1 gives the caption all the width the picture leaves, and its word
    // wrap breaks a long product name within that width.
    top->addWidget(lblInset, 1);
    auto* inner = new QVBoxLayout(pnlMain);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->setSpacing(2);
    inner->addLayout(top);
    inner->addWidget(lblVersion);
    inner->addWidget(lblOffice);
    inner->addWidget(lblReleaseDate);
    inner->addWidget(pnlPatch);
    // The stretch takes up spare height, which keeps the progress text at the bottom edge.
    inner->addStretch();
    inner->addWidget(lblMessage);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnlMain);

    const std::string versionText = m_version->VersionText();
    const std::string patchText = m_version->PatchText();
    lblVersion->setText("Version: " + ToQ(versionText));
    lblpatch->clear();
    pnlPatch->setVisible(m_version->HasBuildNumber() || !patchText.empty());
    if (!patchText.empty()) lblpatch->setText("Patch " + ToQ(patchText) + " ");
    lblReleaseDate->setText(ToQ(m_version->GetValue(viNXReleaseDate)));
    lblInset->setText(ToQ(m_version->GetValue(viProductName)));

    // Without a primary screen the window keeps its default position. Subtracting the centre of
    // rect() turns the screen's centre into a top-left corner.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    QApplication::processEvents();
}

TQELD_frmSplash::~TQELD_frmSplash() = default;

void TQELD_frmSplash::SetMessage(const std::string& text) {
    lblMessage->setText(ToQ(text));
    // setText only schedules a paint. repaint draws the label at once, so the text is visible even
    // if the caller blocks right after this call.
    lblMessage->repaint();
    QApplication::processEvents();
}

}  // namespace qeld
