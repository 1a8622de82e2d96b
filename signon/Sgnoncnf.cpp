/*
 * Keeps the look and placement of the sign-on window: loads it from the user's registry values,
 * lets the user change it in a properties window, and stores and applies the result. Two
 * process-wide value sets carry the state: SignonDefaults, filled by TakeDesign from the window's
 * design, and SignonCurrent, which Load builds on those defaults, so TakeDesign must run first.
 * While the properties window is open, choices collect in the Chosen fields of
 * TSignonConfiguration; OK leads to Save and the defaults button to Reset, and both end in Apply.
 * InstallSignonAppearance hooks all this into the sign-on window.
 */
#include "signon/Sgnoncnf.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <cmath>

#include "broker/HelpProperties.h"
#include "broker/Kmqut1.h"
#include "broker/MFunStr.h"
#include "signon/Loginfrm.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/fSgnonDlg.h"

namespace kmq {
namespace {

// Reset deletes exactly these names, so a value added to Save and Load must be added here too, or
// it survives a reset.
const char* const kValueNames[] = {"IntroBackClr",   "IntroTextClr", "IntroTextFont",
                                   "IntroTextStyle", "SignonPos",    "SignonSiz"};

constexpr const char* kNoStyles = "0";

std::string ReadValue(const char* name) {
    // The fallback is empty, so a missing value and one stored as empty look the same to Load.
    return ReadRegStringDefault(RegRoot::CurrentUser, kSignonKey, name, "");
}

// A value equal to its default is removed, any other written.
void StoreOrDelete(const char* name, const std::string& value, bool isDefault) {
    if (isDefault)
        DeleteRegValue(RegRoot::CurrentUser, kSignonKey, name);
    else
        WriteRegString(RegRoot::CurrentUser, kSignonKey, name, value);
}

// Piece 1 of a position or size text as a radio index; anything else is the first item.
int ModeOf(const std::string& text) {
    // "2^40^60" gives 2; "7^40^60", an empty text and a first piece that is no number all give 0.
    const auto m = StrictInt(Piece(text, "^", 1));
    return m && *m >= 0 && *m <= 2 ? *m : 0;
}

// Builds the text that ModeOf and the Set...Text methods take apart: mode 1 with 40 and 60 gives
// "1^40^60". Mode 0, or -1 from a radio group with nothing checked, gives plain "0" without
// numbers. The caller sets the order: top then left for a position, width then height for a size.
std::string PlacementText(int mode, int a, int b) {
    if (mode <= 0) return "0";
    return std::to_string(mode) + "^" + std::to_string(a) + "^" + std::to_string(b);
}

// Changes a copy of the text's own palette, so colour roles other than these two keep their
// values.
void SetIntroAppearance(TfrmSignon& d, const QColor& back, const QFont& font, const QColor& text) {
    QPalette p = d.introText->palette();
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Text, text);
    d.introText->setPalette(p);
    d.introText->setFont(font);
}

// End of the sign-on window's creation: the design values are the defaults, the stored
// values are loaded and put on the introduction text.
void ApplyStored(TfrmSignon& d) {
    // Load copies the defaults into the current values, so the design has to be taken before it
    // runs.
    TSignonConfiguration::TakeDesign(d.Design());
    TSignonConfiguration c;
    c.Dialog = &d;
    c.Load();
    const TSignonValues& cur = SignonCurrent();
    // A copy: the size change below reaches only the window, while SignonCurrent keeps the stored
    // size for the properties window and for Save.
    QFont font = cur.Font;
    // A large appearance scheme or a narrow screen sized the font by the screen; a stored
    // font keeps its face and styles but not its size then.
    if ((d.windowState() & Qt::WindowMaximized) && d.Design().introFont.pointSize() > 0)
        font.setPointSize(d.Design().introFont.pointSize());
    // A background whose colour number is 0 is shown as the palette's window colour.
    SetIntroAppearance(d, ColorNumber(cur.BackColor) != 0 ? cur.BackColor : WindowColor(), font,
                       cur.TextColor);
}

// The configuration lives on the stack, which is enough because ShowModal returns only after the
// properties window has closed.
void ShowProperties(TfrmSignon& d) {
    TSignonConfiguration c;
    c.Dialog = &d;
    c.ShowModal();
}

struct NamedColour {
    const char* name;
    // Red, green and blue as 0xRRGGBB with the top byte zero. QColor(QRgb) ignores that byte and
    // makes the colour opaque.
    QRgb rgb;
};
// The colours a font's text can take in the font dialog.
const NamedColour kFontColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};

}  // namespace

// "1^500^300" sets Width 500 and Height 300. A piece that is no number leaves its field as it was,
// so Load falls back to the design's value for that piece alone.
void TSignonValues::SetSizeText(const std::string& text) {
    SizeText = text;
    // Plain "0" carries no numbers, so Width and Height keep their earlier values; Apply takes the
    // design size from the defaults in this mode.
    if (text == "0") return;
    if (const auto w = StrictInt(Piece(text, "^", 2))) Width = *w;
    if (const auto h = StrictInt(Piece(text, "^", 3))) Height = *h;
}

// The vertical value comes first: "1^40^60" sets Top 40 and Left 60. PlacementText is called with
// the same order in Save.
void TSignonValues::SetPositionText(const std::string& text) {
    PositionText = text;
    if (text == "0") return;
    if (const auto t = StrictInt(Piece(text, "^", 2))) Top = *t;
    if (const auto l = StrictInt(Piece(text, "^", 3))) Left = *l;
}

// "Arial^12" sets family and size. An empty name or a size outside 1 to 400 leaves that part of
// Font unchanged, though FontText still holds the text as given.
void TSignonValues::SetFontText(const std::string& text) {
    FontText = text;
    const std::string name = Piece(text, "^", 1);
    if (!name.empty()) Font.setFamily(ToQ(name));
    const auto size = StrictInt(Piece(text, "^", 2));
    if (size && *size > 0 && *size <= 400) Font.setPointSize(*size);
}

void TSignonValues::SetStyleText(const std::string& text) {
    StyleText = text;
    ApplyStyleLetters(Font, text);
}

void TSignonValues::SetTextColor(const QColor& colour) { TextColor = colour; }

// Works the other way from SetFontText and SetStyleText: the font is given and both texts are made
// from it. ChangeFont builds its texts in the same form, which lets Save compare them with the
// defaults as plain strings.
void TSignonValues::TakeFont(const QFont& font) {
    Font = font;
    FontText = FromQ(font.family()) + "^" + std::to_string(FontPointSize(font));
    StyleText = StyleLetters(font);
}

TSignonValues& SignonDefaults() {
    // One instance for the process, built at the first call; TakeDesign overwrites it each time a
    // sign-on window's design is taken.
    static TSignonValues v;
    return v;
}

TSignonValues& SignonCurrent() {
    static TSignonValues v;
    return v;
}

// Read from the application palette at each call, so the result follows a change of colour scheme.
QColor WindowColor() { return QApplication::palette().color(QPalette::Base); }
QColor WindowTextColor() { return QApplication::palette().color(QPalette::Text); }

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), m_group(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + QString::number(i));
        // The button id is the item's index; ItemIndex, SetItemIndex and the itemClicked signal
        // all rely on that.
        m_group->addButton(b, i);
        layout->addWidget(b);
    }
    // idClicked comes from a click and not from setChecked, so presetting an item with
    // SetItemIndex does not run the click handlers.
    connect(m_group, &QButtonGroup::idClicked, this, &TRadioGroup::itemClicked);
}

// Gives -1 when no button is checked.
int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    // An index without a button, such as -1, falls through to unchecking every button.
    if (QAbstractButton* b = m_group->button(index)) {
        b->setChecked(true);
        return;
    }
    // None checked: an exclusive group needs a moment without exclusivity for that.
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons()) b->setChecked(false);
    m_group->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(m_group->button(index));
}

// ---- TSignonFontDialog ----

TSignonFontDialog::TSignonFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FontDialog1");
    setWindowTitle("Font");
    fontPanel = new QFontDialog(this);
    fontPanel->setObjectName("fontPanel");
    // The Qt dialog is used as a panel inside this one, so its own buttons are off; a native font
    // dialog could not be embedded.
    fontPanel->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // Without the plain widget flag the panel would be a window of its own instead of a part of
    // the layout.
    fontPanel->setWindowFlags(Qt::Widget);
    fontPanel->setSizeGripEnabled(false);

    cboColor = new QComboBox(this);
    cboColor->setObjectName("cboColor");
    for (const NamedColour& c : kFontColours) {
        QPixmap swatch(14, 14);
        swatch.fill(QColor(c.rgb));
        // The colour itself is the item's data: SetFont searches by it and SelectedColor returns
        // it, so the name is only for display.
        cboColor->addItem(QIcon(swatch), c.name, QColor(c.rgb));
    }
    auto* colourLabel = new QLabel("&Color:", this);
    colourLabel->setBuddy(cboColor);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(colourLabel);
    bottom->addWidget(cboColor);
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fontPanel, 1);
    layout->addLayout(bottom);
}

void TSignonFontDialog::SetFont(const QFont& font, const QColor& colour) {
    fontPanel->setCurrentFont(font);
    // A colour outside the table gets a "Custom" entry, so that opening the dialog and pressing OK
    // returns it unchanged. The entry stays in the list, and a later call with the same colour
    // finds it instead of adding another.
    int at = cboColor->findData(colour);
    if (at < 0) {
        QPixmap swatch(14, 14);
        swatch.fill(colour);
        cboColor->addItem(QIcon(swatch), "Custom", colour);
        at = cboColor->count() - 1;
    }
    cboColor->setCurrentIndex(at);
}

QFont TSignonFontDialog::SelectedFont() const { return fontPanel->currentFont(); }

QColor TSignonFontDialog::SelectedColor() const { return cboColor->currentData().value<QColor>(); }

// ---- TfrmSignonConfig ----

TfrmSignonConfig::TfrmSignonConfig(TSignonConfiguration& owner, QWidget* parent)
    : QDialog(parent), m_owner(owner) {
    setObjectName("frmSignonConfig");
    setWindowTitle("Sign-on Properties");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "signing-on");
    setProperty(kHelpContextProperty, 2);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont f("Courier New");
    f.setBold(true);
    setFont(f);
    setWhatsThis(
        "Sign-on Properties: where the sign-on window opens (centred, where it is now, or "
        "where it was last closed), how large it is, and the font and background colour of "
        "its introduction text. \"Defaults\" puts everything back as designed.");

    rgrWindowPosition = new TRadioGroup("Window Position", {"Center", "Current", "Remember"}, this);
    rgrWindowPosition->setObjectName("rgrWindowPosition");
    rgrWindowSize = new TRadioGroup("Window Size", {"Normal", "Current", "Remember"}, this);
    rgrWindowSize->setObjectName("rgrWindowSize");

    grpIntroText = new QGroupBox("Intro Text", this);
    grpIntroText->setObjectName("grpIntroText");
    btnChangeFont = new QPushButton("Change Font", grpIntroText);
    btnChangeFont->setObjectName("btnChangeFont");
    rgrIntroBackClr = new TRadioGroup("Background Color", {"Current", "Select New"}, grpIntroText);
    rgrIntroBackClr->setObjectName("rgrIntroBackClr");
    auto* intro = new QVBoxLayout(grpIntroText);
    intro->addWidget(btnChangeFont);
    intro->addWidget(rgrIntroBackClr);

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setAutoDefault(false);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    // Enter presses Cancel unless the user moves to another control that takes the key, so
    // settings are not stored by a stray Enter.
    CancelBtn->setDefault(true);
    btnDefaults = new QPushButton("&Defaults", this);
    btnDefaults->setObjectName("btnDefaults");
    btnDefaults->setProperty(kHelpContextProperty, 4);
    btnDefaults->setAutoDefault(false);
    HelpBtn = new QPushButton("&Help", this);
    HelpBtn->setObjectName("HelpBtn");
    HelpBtn->setAutoDefault(false);

    FontDialog1 = new TSignonFontDialog(this);
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName("ColorDialog1");
    ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Closes the window with a result of its own, by which ShowModal tells this button from OK and
    // Cancel. Nothing is reset until the window has closed and the user has confirmed.
    connect(btnDefaults, &QPushButton::clicked, this, [this] { done(kDefaultsResult); });
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmSignonConfig::HelpBtnClick);
    connect(btnChangeFont, &QPushButton::clicked, this, &TfrmSignonConfig::btnChangeFontClick);
    connect(rgrIntroBackClr, &TRadioGroup::itemClicked, this,
            &TfrmSignonConfig::rgrIntroBackClrClick);

    auto* groups = new QHBoxLayout;
    groups->addWidget(rgrWindowPosition);
    groups->addWidget(rgrWindowSize);
    groups->addWidget(grpIntroText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {OKBtn, CancelBtn, btnDefaults, HelpBtn}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
}

void TfrmSignonConfig::rgrIntroBackClrClick(int index) {
    // Exceptions are reported here because they must not pass out of a slot into Qt's event loop.
    try {
        // "Current" drops a colour picked earlier in this window and returns to the one in use.
        if (index == 0)
            m_owner.ChosenBackColor = SignonCurrent().BackColor;
        else
            m_owner.SelectNewBackground(*this);
    } catch (const std::exception& e) {
        ReportHandlerException(e);
    }
}

void TfrmSignonConfig::btnChangeFontClick() {
    try {
        m_owner.ChangeFont(*this);
    } catch (const std::exception& e) {
        ReportHandlerException(e);
    }
}

void TfrmSignonConfig::HelpBtnClick() {
    QWhatsThis::showText(mapToGlobal(rect().center()), whatsThis(), this);
}

// ---- TSignonConfiguration ----

void TSignonConfiguration::TakeDesign(const SignonDesign& design) {
    TSignonValues& d = SignonDefaults();
    // Starts from fresh values, so nothing from an earlier sign-on window's design remains.
    d = TSignonValues();
    d.BackColor = design.introBackground;
    d.Height = design.height;
    d.Width = design.width;
    d.Left = design.left;
    d.Top = design.top;
    d.TakeFont(design.introFont);
    d.SetTextColor(design.introTextColour);
    // "0" stands for the design's place and size, so a stored "0" counts as the default and is
    // removed rather than written.
    d.PositionText = "0";
    d.SizeText = "0";
}

void TSignonConfiguration::Load() {
    TSignonValues& c = SignonCurrent();
    // The stored texts are laid over the defaults, so a missing or unreadable piece leaves the
    // design's value in place.
    c.CopyFrom(SignonDefaults());
    c.PositionText = "0";
    c.SizeText = "0";
    // Where no colour is stored, the palette's present colours apply rather than those of the
    // design.
    c.BackColor = WindowColor();
    c.SetTextColor(WindowTextColor());

    // The process-wide texts take the registry values as read, empty when nothing is stored,
    // whereas the current values keep "0" in that case.
    SignonPlacementTexts& process = SignonProcessTexts();
    process.positionText = ReadValue("SignonPos");
    if (!process.positionText.empty()) c.SetPositionText(process.positionText);
    process.sizeText = ReadValue("SignonSiz");
    if (!process.sizeText.empty()) c.SetSizeText(process.sizeText);

    // A stored number that is no number (edited by hand, say) is skipped: it must not stop
    // the sign-on window from opening.
    if (const auto back = ColorFromNumber(ReadValue("IntroBackClr"))) c.BackColor = *back;
    const std::string font = ReadValue("IntroTextFont");
    if (!font.empty()) c.SetFontText(font);
    if (const auto text = ColorFromNumber(ReadValue("IntroTextClr"))) c.SetTextColor(*text);
    const std::string style = ReadValue("IntroTextStyle");
    if (!style.empty()) c.SetStyleText(style);
}

int TSignonConfiguration::ShowModal() {
    // Reads the registry again, so the window starts from what is stored and not from values left
    // in memory.
    Load();
    TfrmSignonConfig window(*this, ModalOwner());
    SavedHelpFile = qApp->property("helpFile");
    const std::string dir = ReadRegString(RegRoot::LocalMachine, kBrokerKey, "BrokerDr");
    qApp->setProperty("helpFile", QDir(ToQ(dir)).filePath("tirlo.hlp"));
    // Puts the application's help file back on every way out, an exception included. It is
    // declared after the window and so runs before the window is destroyed, but after Save or
    // Reset.
    struct RestoreHelp {
        QVariant saved;
        ~RestoreHelp() { qApp->setProperty("helpFile", saved); }
    } restore{SavedHelpFile};

    const TSignonValues& cur = SignonCurrent();
    window.rgrIntroBackClr->SetItemIndex(0);
    window.rgrWindowPosition->SetItemIndex(ModeOf(cur.PositionText));
    window.rgrWindowSize->SetItemIndex(ModeOf(cur.SizeText));
    // The choices start equal to the current values. Save writes only what differs, so pressing OK
    // without a change to fonts or colours touches none of their registry values.
    ChosenBackColor = cur.BackColor;
    ChosenFontText = cur.FontText;
    ChosenTextColor = cur.TextColor;
    ChosenStyleText = cur.StyleText;

    CentreOnScreen(window);
    BringAppToFront();
    const int result = window.exec();
    if (result == QDialog::Accepted) {
        // The window has closed but the object still exists, so its radio groups can be read. The
        // positions are taken only on OK; after Cancel the Chosen fields are simply not used.
        ChosenPositionMode = window.rgrWindowPosition->ItemIndex();
        ChosenSizeMode = window.rgrWindowSize->ItemIndex();
        Save();
    } else if (result == TfrmSignonConfig::kDefaultsResult) {
        Reset();
    }
    return result;
}

void TSignonConfiguration::Save() {
    // These are the frame's corner and the size without the frame, the same measures that move and
    // resize take. Without a dialog they are all 0.
    const int top = Dialog ? Dialog->y() : 0, left = Dialog ? Dialog->x() : 0;
    const int width = Dialog ? Dialog->width() : 0, height = Dialog ? Dialog->height() : 0;
    // With the window at top 40 and left 60, "Current" gives "1^40^60", "Remember" gives "2^40^60"
    // and "Center" gives "0".
    ChosenPositionText = PlacementText(ChosenPositionMode, top, left);
    ChosenSizeText = PlacementText(ChosenSizeMode, width, height);
    SignonProcessTexts().positionText = ChosenPositionText;
    SignonProcessTexts().sizeText = ChosenSizeText;

    TSignonValues& c = SignonCurrent();
    const TSignonValues& d = SignonDefaults();
    // Each setting follows the same two tests: against the current value to see whether anything
    // changed, then against the default to choose between writing and deleting.
    if (ChosenBackColor != c.BackColor) {
        c.BackColor = ChosenBackColor;
        // Compared with the default as the number that would be stored, so two QColor objects that
        // differ only in form count as equal.
        StoreOrDelete("IntroBackClr", std::to_string(ColorNumber(c.BackColor)),
                      ColorNumber(c.BackColor) == ColorNumber(d.BackColor));
    }
    if (ChosenTextColor != c.TextColor) {
        c.SetTextColor(ChosenTextColor);
        StoreOrDelete("IntroTextClr", std::to_string(ColorNumber(c.TextColor)),
                      ColorNumber(c.TextColor) == ColorNumber(d.TextColor));
    }
    // If the design's text is "Arial^10", going from "Arial^12" back to it deletes the value,
    // while going to "Arial^14" writes it.
    if (ChosenFontText != c.FontText) {
        c.SetFontText(ChosenFontText);
        StoreOrDelete("IntroTextFont", c.FontText, c.FontText == d.FontText);
    }
    if (ChosenStyleText != c.StyleText) {
        c.SetStyleText(ChosenStyleText);
        // An empty value reads back as "not set", which would bring the default styles
        // back; a font without styles is stored as "0", which has no style letter.
        StoreOrDelete("IntroTextStyle", c.StyleText.empty() ? kNoStyles : c.StyleText,
                      c.StyleText == d.StyleText);
    }
    // Going from "2^40^60" to "0" deletes the value. With "Current" kept but the window moved, the
    // numbers differ and the new place is written.
    if (ChosenPositionText != c.PositionText) {
        c.SetPositionText(ChosenPositionText);
        StoreOrDelete("SignonPos", c.PositionText, c.PositionText == d.PositionText);
    }
    if (ChosenSizeText != c.SizeText) {
        c.SetSizeText(ChosenSizeText);
        StoreOrDelete("SignonSiz", c.SizeText, c.SizeText == d.SizeText);
    }
    Apply();
}

void TSignonConfiguration::Reset() {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    "Are you sure you want to reset all settings to their defaults?",
                    QMessageBox::Yes | QMessageBox::No, ModalOwner());
    box.setObjectName("msgResetDefaults");
    BringAppToFront();
    // Any answer but Yes leaves registry and window as they are. The properties window has already
    // closed by now, so choices made in it are dropped as well.
    if (box.exec() != QMessageBox::Yes) return;
    for (const char* name : kValueNames) DeleteRegValue(RegRoot::CurrentUser, kSignonKey, name);
    // Deleting the registry values does not touch the texts held by the process, so these are set
    // back separately.
    SignonProcessTexts().positionText = "0";
    SignonProcessTexts().sizeText = "0";
    // Must come before Apply, which reads the current values.
    SignonCurrent().CopyFrom(SignonDefaults());
    Apply();
}

void TSignonConfiguration::Apply() {
    // Save and Reset also work without a sign-on window; there is then nothing to repaint or move.
    if (!Dialog) return;
    const TSignonValues& c = SignonCurrent();
    const TSignonValues& d = SignonDefaults();
    SetIntroAppearance(*Dialog, c.BackColor, c.Font, c.TextColor);
    // "Current" and "Remember" keep the window where and as large as it is: moving it
    // back to its design place would undo what the user just chose.
    if (Dialog->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // Position and size are tested separately: with "0" and "1^500^300" the window returns to its
    // design place but keeps its size.
    if (c.PositionText == "0") Dialog->move(d.Left, d.Top);
    if (c.SizeText == "0") Dialog->resize(d.Width, d.Height);
}

void TSignonConfiguration::SelectNewBackground(TfrmSignonConfig& window) {
    TfrmSignonDialog question(&window);
    question.lblQuestion->setText(TfrmSignonDialog::kBackgroundQuestion);
    // Accepting the question takes the palette's window colour. Any other result, closing the
    // question included, goes on to the colour dialog.
    if (question.exec() == QDialog::Accepted) {
        ChosenBackColor = WindowColor();
    } else {
        // Opens on the colour chosen so far; cancelling leaves ChosenBackColor unchanged. Nothing
        // is stored before OK in the properties window.
        window.ColorDialog1->setCurrentColor(ChosenBackColor);
        if (window.ColorDialog1->exec() == QDialog::Accepted)
            ChosenBackColor = window.ColorDialog1->selectedColor();
    }
    // Brings the properties window back to the front after the nested dialogs have closed.
    window.raise();
    window.activateWindow();
}

void TSignonConfiguration::ChangeFont(TfrmSignonConfig& window) {
    TfrmSignonDialog question(&window);
    question.lblQuestion->setText(TfrmSignonDialog::kFontQuestion);
    QFont chosen;
    QColor colour;
    if (question.exec() == QDialog::Accepted) {
        chosen = SignonDefaults().Font;
        colour = SignonDefaults().TextColor;
    } else {
        // A copy, so the preview font is built from the choices made so far without changing
        // SignonCurrent, which Save still needs for its comparison.
        TSignonValues preset = SignonCurrent();
        preset.SetFontText(ChosenFontText);
        preset.SetStyleText(ChosenStyleText);
        window.FontDialog1->SetFont(preset.Font, ChosenTextColor);
        // Cancelling returns before the assignments below, so font, styles and colour keep their
        // earlier choice together.
        if (window.FontDialog1->exec() != QDialog::Accepted) return;
        chosen = window.FontDialog1->SelectedFont();
        colour = window.FontDialog1->SelectedColor();
    }
    // Family and size in the form SetFontText reads, such as "Arial^12"; the styles go into a text
    // of their own.
    ChosenFontText = FromQ(chosen.family()) + "^" + std::to_string(FontPointSize(chosen));
    ChosenStyleText = StyleLetters(chosen);
    ChosenTextColor = colour;
}

// Has to run before a sign-on window is created for the stored look to reach it, since ApplyStored
// is called at the end of that creation.
void InstallSignonAppearance() {
    SignonAppearance().applyStored = ApplyStored;
    SignonAppearance().showProperties = ShowProperties;
}

}  // namespace kmq
