#pragma once
// Small helpers that give the windows' controls what a screen reader announces and a
// keyboard user follows: the text that labels a control, the scale of an answer box as its
// description, and the end of a window's Tab chain. GUI thread only.

#include <QString>
#include <initializer_list>

class QComboBox;
class QLabel;
class QWidget;

namespace qeld {

// The description of the electronic signature entries.
inline constexpr const char* kSignatureDescription =
    "Type your electronic signature code and press Enter to store the answers on Morva.";

// Makes `text` the label of `control`: its buddy, and the control's accessible name (the
// label's text without mnemonic marks), with `description` as the accessible description
// when one is given.
void LabelControl(QLabel* text, QWidget* control, const QString& description = {});

// "Answer scale: 0 No Response, 1 a great deal of assistance., ..." from a box's items.
QString ScaleDescription(const QComboBox* box);

// Moves `last` (in that order) to the end of `window`'s Tab chain, after every other
// control, so that Tab reaches them after the page and wraps from the last of them to the
// first control of the window.
void EndTabChainWith(QWidget* window, std::initializer_list<QWidget*> last);

}  // namespace qeld
