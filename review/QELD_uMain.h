#pragma once
// TQELD_frmAnnual: the window in which an Annual review is recorded one section at a time.
// pageControlMain holds sections 1 to 6 (pages 0 to 5), each with its own page control
// PCSection1..6 of question pages and a finish page, and the signature page (page 6),
// where Enter stores the section. Its flow rules live in QELD_uReviewFlow.
//
// Also here: ResetReviewForms, which empties both interview windows and hands back to the
// patient window, and the link through which the review windows reach the patient window.

#include <QMainWindow>
#include <functional>

#include "review/QELD_uWizardParts.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;

namespace qeld {

// What the review windows need from the patient window (the program's wiring fills it);
// a member left empty does nothing.
struct PatientWindowLink {
    QWidget* window = nullptr;
    // ResetReviewForms step 1: disable Back, Next and Cancel, first page, agreement button
    // caption "&I understand the security issues", enabled and hidden.
    std::function<void()> prepareForReset;
    // Show the patient window on its first page with the focus on that page's title, and
    // empty the patient entry and the patient line.
    std::function<void()> showPatientSelection;
    // The help table of contents through the patient window's help router.
    std::function<void()> showHelpContents;
};
PatientWindowLink& PatientWindowLinks();

// ConnectReviewWindows (app/QeldWiring.h) fills PatientWindowLinks() and the patient
// window's ReviewWindows().

// Empties both interview windows and returns to patient selection, in this order: the
// patient window's reset (step 1); when the Annual window is visible, the patient window
// is shown and the Annual window hidden and emptied; then the same for the Pre/Post window.
void ResetReviewForms();
// The help-overview buttons of both windows.
void ShowReviewHelpContents();

class TQELD_frmAnnual : public QMainWindow {
    Q_OBJECT
public:
    explicit TQELD_frmAnnual(QWidget* parent = nullptr);

    // Opens the window at a section's first page with the focus on its screen title, as
    // the patient window does: for a new review (resume false) a fresh current review of
    // type "A" is made first; to resume an unfinished review (resume true) the current
    // review is kept, and signing section 1 then stores into its record instead of making
    // another one. SectionNumber and SectionTitle are set to the section.
    void OpenAtSection(int section, bool resume);

    // The pages' controls (the sections' question and finish pages and the signature page)
    // are made when the window is first shown, or earlier by this call; making them at
    // start-up, for a window that may never be shown, was a third of the program's start.
    // Until then pageControlMain has no pages, the page members below are null and no
    // page control is found by name. Code that reads or writes page controls of a window
    // that may not have been shown yet calls this first (the window's own handlers and the
    // store operations do so themselves, as do tests that look at the controls before
    // showing the window). Calling it again does nothing.
    void EnsurePagesBuilt();
    bool PagesBuilt() const { return m_pagesBuilt; }

    // ---- controls (object names as given) ----
    QLabel* lblPtDemogs;
    QStackedWidget* pageControlMain;
    // ---- page controls: null until EnsurePagesBuilt() ----
    QStackedWidget* PCSection[6] = {};       // PCSection1 .. PCSection6
    QComboBox* cbxAnnualReview[6] = {};      // cbxAnnualReview1 .. cbxAnnualReview6
    QPlainTextEdit* memoStoredText[6] = {};  // each finish page: the text signing will store
    QPlainTextEdit* memoAnnual1a = nullptr;
    QDateEdit* DateTimePickerAnnual = nullptr;
    QLineEdit* edtEnterES = nullptr;
    // ---- window controls ----
    QPushButton* btnAnnualBack;
    QPushButton* btnAnnualNext;
    QPushButton* btnAnnualCancel;
    QStatusBar* statusBar1;

    // ---- handlers ----
    void FormShow();
    void FormActivate();
    // The change handler of every answer box (the dependency-rule families).
    void AnswerBoxChange(QComboBox* box);
    void btnAnnualNextClick();
    void btnAnnualBackClick();
    void btnAnnualCancelClick();
    void btnAnnualHelpTOCClick();

    // The section page control of pageControlMain's current page (null on page 6).
    QStackedWidget* CurrentSectionPages() const;
    // Turns to a section (1 to 6) at its first page, focus on its screen title, Back and
    // Next disabled.
    void TurnToSection(int section);
    // Moves as a flow step says.
    void ApplyStep(const WizardStep& step);
    // The screen title of a section's page.
    QLabel* ScreenTitle(int section, int page) const;

    // Puts the window back to its empty interview (ResetReviewForms step 2, after hiding).
    void ResetFields();
    // The page's place in the progress line and the title; on a finish page the text to be
    // stored is composed afresh.
    void PageChanged();

public:
    // The pages are built (when not yet) and the scrolling pages' bodies go into their
    // areas on the first showing.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cbxAnnualReviewKeyUp(int section);
    // Cancel, Escape and the close box: true when the answers may be dropped.
    bool MayDiscard();
    int CurrentSectionNumber() const;
    void edtEnterESKeyDown(int key);
    QWidget* BuildSectionPage(int section);
    QWidget* BuildTaskPage(int section, int page);
    QWidget* BuildFinishPage(int section);
    QWidget* BuildSignaturePage();

    wizard::Chrome m_chrome;
    wizard::DeferredBodies m_bodies;
    bool m_centred = false;  // centred on the screen when first shown
    bool m_signing = false;
    bool m_pagesBuilt = false;
};

extern TQELD_frmAnnual* QELD_frmAnnual;

}  // namespace qeld
