#pragma once
// Pieces both interview windows are built from: the navy bars, the bottom buttons and the
// status bar; question texts, focusable titles and answer boxes; and the bridge between the
// window-free flow rules and the widgets (reading selections, taking the answer snapshot,
// applying a rule's effects). Controls are found by their object names.

#include <QString>
#include <string>
#include <vector>

#include "review/QELD_uReviewFlow.h"
#include "review/QELD_uSetters.h"

class QComboBox;
class QFrame;
class QLabel;
class QMainWindow;
class QPushButton;
class QStatusBar;
class QToolButton;
class QWidget;

namespace qeld::wizard {

// A caption as shown: a doubled "&" shows as one.
QString Caption(const char* text);

// Help context number of a control, as the help layer reads it.
void SetHelpContext(QWidget* w, int context);

// A word-wrapped text; `name` may be empty.
QLabel* MakeText(QWidget* parent, const QString& name, const QString& text);
// A screen title that can take the focus (the wizards move the focus to their titles).
QLabel* MakeTitle(QWidget* parent, const QString& name, const QString& text);
// A drop-down list (no typing) with the items, nothing selected.
QComboBox* MakeDropDown(QWidget* parent, const std::string& name,
                        const std::vector<std::string>& items, int helpContext);

// The frame shared by both windows.
struct Chrome {
    QFrame* topBar = nullptr;
    QLabel* lblPtDemogs = nullptr;
    QToolButton* btnWhatsThis = nullptr;
    QToolButton* btnAnnualHelpTOC = nullptr;
    QFrame* leftBand = nullptr;
    QWidget* pageArea = nullptr;  // where the page control goes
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

}  // namespace qeld::wizard
