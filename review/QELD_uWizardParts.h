#pragma once
// Pieces both interview windows are built from: the navy bars, the bottom buttons and the
// status bar; question texts, focusable titles and answer boxes; and the bridge between the
// window-free flow rules and the widgets (reading selections, taking the answer snapshot,
// applying a rule's effects). Controls are found by their object names.

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patient/HelpViewer.h"
#include "review/QELD_uReviewFlow.h"
#include "review/QELD_uSetters.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolButton;
class QWidget;

namespace qeld::wizard {

// A caption as shown: a doubled "&" shows as one.
QString Caption(const char* text);

// The windows' one SetHelpContext (patient/HelpViewer.h): the help context and its
// "What's this?" text.
using qeld::SetHelpContext;

// A word-wrapped text; `name` may be empty.
QLabel* MakeText(QWidget* parent, const QString& name, const QString& text);
// A screen title that can take the focus (the wizards move the focus to their titles).
QLabel* MakeTitle(QWidget* parent, const QString& name, const QString& text);
// A drop-down list (no typing) with the items, nothing selected.
QComboBox* MakeDropDown(QWidget* parent, const std::string& name,
                        const std::vector<std::string>& items, int helpContext);

// The "Electronic Signature Screen" both windows end with: its title (which takes the
// focus), the instruction, the entry's caption and the password entry "edtEnterES", whose
// keys go to keyFilter first. The page is named names.page, the title names.title.
struct SignaturePageNames {
    const char* page;
    const char* title;
    const char* entryCaption;  // the caption above the entry
};
struct SignaturePage {
    QWidget* page = nullptr;
    QLineEdit* entry = nullptr;
};
SignaturePage BuildSignaturePage(const SignaturePageNames& names, QObject* keyFilter);

// The frame shared by both windows.
struct Chrome {
    QFrame* topBar = nullptr;
    QLabel* lblPtDemogs = nullptr;
    QToolButton* btnWhatsThis = nullptr;
    QToolButton* btnAnnualHelpTOC = nullptr;
    QFrame* leftBand = nullptr;
    QWidget* pageArea = nullptr;    // where the page control goes
    QLabel* lblProgress = nullptr;  // the page's place, above the page control
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;
    QPushButton* cancel = nullptr;
    QStatusBar* statusBar = nullptr;
    QLabel* panels[3] = {nullptr, nullptr, nullptr};
};
struct ChromeNames {
    const char* back;
    const char* next;
    const char* cancel;
    const char* statusBar;
    const char* bandTitle;
};
Chrome BuildChrome(QMainWindow* window, const ChromeNames& names);
// Centres a window on the primary screen.
void CenterOnScreen(QWidget* window);
// Panel 1 "Connected To:  " + the broker's server, panel 2 "Morva User:  " + the user's name.
void WriteStatusPanels(const Chrome& chrome);

// A control's enabled flag of its own (not inherited from a hidden or disabled parent).
bool OwnEnabled(const QWidget* w);
// Enables or disables a control by name together with its question text.
void SetEnabledWithText(QWidget* root, const std::string& name, bool enabled);
// Removes a box's selection without running its change handler.
void ClearSelection(QComboBox* box);

// The current selections of the answer boxes under root (-1 for none or unknown names).
SelectionLookup Selections(const QWidget* root);
// Every "cbx" box under root, the description entry and the date picker.
AnswerSnapshot Snapshot(const QWidget* root);

// Applies a rule's effects under root; `next` is the window's Next button.
void Apply(QWidget* root, const FlowEffects& effects, QPushButton* next);

// The place of the page on screen: lblProgress shows it, the window title becomes
// "caption - place", and a screen reader hears it: the progress line's name changes and the
// page's title (where the wizards put the focus) carries it as its description. No place:
// the caption alone and an empty line.
void ShowPlace(QMainWindow* window, const Chrome& chrome, const QString& caption,
               const std::optional<WizardPlace>& place, QWidget* pageTitle);

// The completion page's read-only box with the text that signing will store, above its
// choice list: a caption and the box, added to `layout` of `page`.
QPlainTextEdit* AddStoredTextPreview(QWidget* page, const QString& name);
// Shows the composed lines in the box, one stored line per line, as the viewer shows them.
void ShowStoredText(QPlainTextEdit* preview, const std::vector<std::string>& lines);

// The bodies of a window's scrolling pages, put into their scroll areas when the window is
// first shown: a scroll area measures its body at once (every word-wrapped text of the
// page), which at start-up, for windows not yet shown, was the larger part of the cost.
// Until then each body is a hidden child of its area, so its controls are found by name.
class DeferredBodies {
public:
    void add(QScrollArea* area, QWidget* body);
    void attach();  // every body into its area; nothing once done

private:
    std::vector<std::pair<QScrollArea*, QWidget*>> m_pending;
};

// Before the answers are dropped (Cancel, Escape, closing): true when nothing unsigned
// would be lost, or when the coordinator answers Yes to kDiscardQuestion (No is the
// default). While the program ends on a signal nobody is asked.
bool MayDiscardAnswers(std::string_view reviewType, int section, const QWidget* root);

}  // namespace qeld::wizard
