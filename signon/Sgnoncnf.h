#pragma once
// The sign-on window's appearance settings, per workstation user: where it opens, how
// large it is, and the colours and font of its introduction text. They live under the
// current user's "Software\Morva\Signon":
//   "SignonPos"      mode^top^left or "0"   (mode 1 "Current", 2 "Remember"; "0" centred)
//   "SignonSiz"      mode^width^height or "0" (mode 1 "Current", 2 "Remember"; "0" design)
//   "IntroBackClr"   decimal colour number (0x00BBGGRR)
//   "IntroTextClr"   decimal colour number
//   "IntroTextFont"  font name^point size
//   "IntroTextStyle" letters of "B" bold, "I" italic, "U" underline, "S" strike-out
// A value equal to the default is deleted rather than written. "Sign-on Properties"
// (TfrmSignonConfig) changes them. GUI thread only.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QVariant>
#include <optional>
#include <string>

class QButtonGroup;
class QColorDialog;
class QComboBox;
class QFontDialog;
class QPushButton;
class QRadioButton;

#include "signon/Sgnoncnf_logic.h"

namespace kmq {

class TfrmSignon;
struct SignonDesign;

// One set of appearance values.
class TSignonValues {
public:
    int Height = 0;
    int Width = 0;
    QColor TextColor;
    std::string PositionText = "0";
    std::string SizeText = "0";
    std::string FontText;
    std::string StyleText;
    QColor BackColor;
    QFont Font;  // name, size, styles and colour of the introduction text
    int Top = 0;
    int Left = 0;

    // Stores the text; unless it is "0", width := piece 2 and height := piece 3 (a piece
    // that is no number leaves its field as it was).
    void SetSizeText(const std::string& text);
    // Stores the text; unless it is "0", top := piece 2 and left := piece 3.
    void SetPositionText(const std::string& text);
    // Stores the text; the font's name := piece 1, its size := piece 2 (when a number).
    void SetFontText(const std::string& text);
    // Stores the text; the font's styles from its letters.
    void SetStyleText(const std::string& text);
    void SetTextColor(const QColor& colour);
    // The font text and style text of this font; the font itself is taken too.
    void TakeFont(const QFont& font);
    void CopyFrom(const TSignonValues& other) { *this = other; }
};

// The two process-wide sets: the design values of the sign-on window and the values in
// force.
TSignonValues& SignonDefaults();
TSignonValues& SignonCurrent();

// ---- the properties window ----

// A titled group of radio buttons with an item index, as the properties window uses.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);  // outside the items: none checked
    QRadioButton* Button(int index) const;
signals:
    void itemClicked(int index);

private:
    QButtonGroup* m_group;
};

// A font dialog with the colour of the text, as the platform's font dialog offers it.
class TSignonFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSignonFontDialog(QWidget* parent = nullptr);
    void SetFont(const QFont& font, const QColor& colour);
    QFont SelectedFont() const;
    QColor SelectedColor() const;

    QFontDialog* fontPanel;
    QComboBox* cboColor;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

class TSignonConfiguration;

// "Sign-on Properties".
class TfrmSignonConfig : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultsResult = 5;  // the modal result of "&Defaults"

    explicit TfrmSignonConfig(TSignonConfiguration& owner, QWidget* parent = nullptr);

    TRadioGroup* rgrWindowPosition;  // "Center", "Current", "Remember"
    TRadioGroup* rgrWindowSize;      // "Normal", "Current", "Remember"
    QGroupBox* grpIntroText;         // "Intro Text"
    QPushButton* btnChangeFont;
    TRadioGroup* rgrIntroBackClr;  // "Current", "Select New"
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* btnDefaults;
    QPushButton* HelpBtn;
    TSignonFontDialog* FontDialog1;
    QColorDialog* ColorDialog1;

public slots:
    void rgrIntroBackClrClick(int index);
    void btnChangeFontClick();
    void HelpBtnClick();

private:
    TSignonConfiguration& m_owner;
};

// The object behind the properties window: the values chosen in it, and Load, Save,
// Reset and Apply over the registry and the open sign-on window.
class TSignonConfiguration {
public:
    // The sign-on window the values are put on; none: Apply changes no window.
    TfrmSignon* Dialog = nullptr;

    QVariant SavedHelpFile;
    QColor ChosenBackColor;
    std::string ChosenFontText;
    std::string ChosenStyleText;
    QColor ChosenTextColor;
    std::string ChosenPositionText;
    std::string ChosenSizeText;
    // The window's "Window Position" and "Window Size" choices (0, 1 or 2) that Save
    // turns into the position and size texts.
    int ChosenPositionMode = 0;
    int ChosenSizeMode = 0;

    // The sign-on window's design values become the defaults.
    static void TakeDesign(const SignonDesign& design);

    // The registry into the current values (numbers that are not numbers are skipped).
    void Load();
    // Shows "Sign-on Properties" modally: OK saves, "&Defaults" resets, Cancel changes
    // nothing. Returns the window's result.
    int ShowModal();
    void Save();
    void Reset();
    // The current values on the sign-on window: the introduction's colours and font;
    // the design position and size where the current settings are "Center" and "Normal".
    void Apply();

    // Asked by the window's "Select New" and "Change Font".
    void SelectNewBackground(TfrmSignonConfig& window);
    void ChangeFont(TfrmSignonConfig& window);
};

// The colour of a window's background and of its text, as the platform paints them.
QColor WindowColor();
QColor WindowTextColor();

// Registers the appearance settings with the sign-on window (SignonAppearance()): its
// creation loads them, "&Properties..." opens "Sign-on Properties".
void InstallSignonAppearance();

}  // namespace kmq
