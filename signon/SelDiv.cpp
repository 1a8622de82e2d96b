/*
 * Turns the division reply into a sorted pick list and lets the user choose one entry in a modal
 * window. BuildDivisionItems needs no widget: it makes the texts and finds the default, and the
 * form's constructor fills the list from its result. OK stores the selected text both in the form
 * and in SignOnGlobals().ChosenDivision. The constructor has emptied that global, so after Cancel
 * it is still empty, which means no choice.
 */
#include "signon/SelDiv.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "broker/HelpProperties.h"
#include "broker/MFunStr.h"
#include "signon/RpcSLogin.h"
#include "signon/SignOnWindowsQt.h"

namespace kmq {

const char* const kSelectDivisionHelp =
    "Select a division from the list and click OK.  A division must be selected in order to "
    "continue with your signon.  To abort process click on Cancel but signon will NOT be "
    "completed.";

DivisionItems BuildDivisionItems(const std::vector<std::string>& replyLines, int divisionCount) {
    DivisionItems out;
    std::string defaultItem;
    bool hasDefault = false;
    // Index 0 is the reply's first line and no entry. Both bounds matter: a count of 3 with a
    // reply of 3 lines gives only the entries at 1 and 2, and a count of 0 gives an empty list.
    for (int i = 1; i <= divisionCount && size_t(i) < replyLines.size(); ++i) {
        const std::string& entry = replyLines[size_t(i)];
        // Piece 2 "North" and piece 3 "500" give "(500) North".
        std::string item = "(" + Piece(entry, 3) + ") " + Piece(entry, 2);
        // The text is kept rather than the index, because the sort below moves the items. When
        // several entries are marked, the last one wins.
        if (Piece(entry, 4) == "1") {
            defaultItem = item;
            hasDefault = true;
        }
        out.items.push_back(std::move(item));
    }
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const std::string& a, const std::string& b) {
                         const int c = ToQ(a).compare(ToQ(b), Qt::CaseInsensitive);
                         // Texts equal but for letter case fall back to a plain comparison, so
                         // "(5) NORTH" comes before "(5) north" whatever the reply's order.
                         return c != 0 ? c < 0 : a < b;
                     });
    if (hasDefault) {
        // The search finds a match because defaultItem is a copy of an item in the list; with
        // identical texts it gives the first.
        auto it = std::find(out.items.begin(), out.items.end(), defaultItem);
        out.defaultIndex = int(it - out.items.begin());
    }
    return out;
}

TSelDivForm::TSelDivForm(const std::vector<std::string>& replyLines, int divisionCount,
                         QWidget* parent)
    : QDialog(parent) {
    setObjectName("SelDivForm");
    setWindowTitle("Select Division");
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "division");
    SignOnGlobals().ChosenDivision.clear();

    lblSelect = new QLabel("Must Select Division To Continue Signon!", this);
    lblSelect->setObjectName("lblSelect");
    DivListBox = new QListWidget(this);
    DivListBox->setObjectName("DivListBox");
    DivListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    lblSelect->setBuddy(DivListBox);
    DivListBox->setAccessibleName("Divisions");
    DivListBox->setAccessibleDescription(lblSelect->text());

    const DivisionItems items = BuildDivisionItems(replyLines, divisionCount);
    for (const std::string& item : items.items) DivListBox->addItem(ToQ(item));
    // Without a default no row is selected, so OK cannot take a division the user did not pick.
    if (items.defaultIndex >= 0)
        DivListBox->setCurrentRow(items.defaultIndex);
    else
        DivListBox->setCurrentRow(-1);

    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // With auto-default off, Enter still presses OK when the focus is on this button.
    btnCancel->setAutoDefault(false);
    btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    btnHelp->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TSelDivForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TSelDivForm::btnHelpClick);
    connect(DivListBox, &QListWidget::itemDoubleClicked, this, &TSelDivForm::btnOKClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSelect);
    layout->addWidget(DivListBox, 1);
    layout->addLayout(buttons);
    resize(360, 280);
    DivListBox->setFocus();
}

void TSelDivForm::btnOKClick() {
    const QList<QListWidgetItem*> selected = DivListBox->selectedItems();
    // The window stays open here, so the user can pick an entry or cancel.
    if (selected.isEmpty()) {
        ShowPlainMessage("A Division was not selected!");
        return;
    }
    m_chosen = FromQ(selected.first()->text());
    SignOnGlobals().ChosenDivision = m_chosen;
    accept();
}

void TSelDivForm::btnHelpClick() { ShowPlainMessage(kSelectDivisionHelp); }

}  // namespace kmq
