#pragma once
// "Select Division": the user who works in several divisions picks one to sign on with.
// The items and the default are worked out from the ZPS DIVISION GET reply outside the
// window. GUI thread only.

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace kmq {

struct DivisionItems {
    std::vector<std::string> items;  // "(" identifier ") " name, sorted by text
    int defaultIndex = -1;           // the entry whose piece 4 is "1", -1 when none
};

// Entries are reply lines 2 to divisionCount+1 (fewer when the reply is shorter): piece 2
// the name, piece 3 the identifier, piece 4 "1" for the default. The sort ignores letter
// case first, then uses it.
DivisionItems BuildDivisionItems(const std::vector<std::string>& replyLines, int divisionCount);

extern const char* const kSelectDivisionHelp;

class TSelDivForm : public QDialog {
    Q_OBJECT
public:
    // Empties the process-wide ChosenDivision and lists the entries.
    TSelDivForm(const std::vector<std::string>& replyLines, int divisionCount,
                QWidget* parent = nullptr);

    QLabel* lblSelect;
    QListWidget* DivListBox;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // The chosen item's text; empty when nothing was chosen.
    const std::string& ChosenDivision() const { return m_chosen; }

public slots:
    void btnOKClick();
    void btnHelpClick();

private:
    std::string m_chosen;
};

}  // namespace kmq
