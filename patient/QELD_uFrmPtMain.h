#pragma once
// TQELD_frmPtMain "TELO Patient Review": the program's main window, a wizard of seven pages
// without tabs. Page 0 finds a patient (by name in the long-list combo, by a letter and the
// last four digits, or by the full number), page 1 confirms the patient against the
// server's notifications (TQELD_framPtSelect), pages 2 to 5 choose between a new review and
// a stored one, and page 6 shows a stored review's text. A new review, or an unfinished
// Annual section, is handed over to the review windows through ReviewWindows().
//
// "Activation" (FormActivate) is the window being shown, at start and each time a review
// window hands back; it is not re-run by a modal dialog closing over the window.
//
// Objects: the window owns the patient and review objects it creates for its lists, and the
// first ones the program entry made current before the window existed, once it has replaced
// them. Objects of a replaced list are freed, except the one still current. Reviews the
// review windows make (NewOutcome) belong to the process and are never freed here. When the
// window is destroyed the objects then current are given back, for the entry frees
// CurrentPatient and CurrentOutcome at the end. GUI thread only.

#include <QFont>
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "patient/QELD_uFrmPtMain_logic.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kmq {
class TRPCBroker;
class TLXComboBox;
class TLXListBox;
}  // namespace kmq

namespace qeld {

class TQELD_framPtSelect;

// How the patient window reaches the review windows; the program entry fills it in.
struct ReviewWindowLinks {
    // Shows the Pre/Post window for a new review (the current review is already prepared).
    std::function<void()> ShowPrePost;
    // Shows the Annual window with its main page control on `mainPage` (section
    // mainPage + 1), that section's page control on page 0 and its first heading focused.
    std::function<void(int mainPage)> ShowAnnual;
    // Writes the patient line (the patient's HeaderText) into both review windows.
    std::function<void(const std::string& headerText)> SetPatientLine;
    // ResetReviewForms of the review windows; unset, the window resets only itself.
    std::function<void()> ResetReviewForms;
};
ReviewWindowLinks& ReviewWindows();

class TQELD_frmPtMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TQELD_frmPtMain(kmq::TRPCBroker* broker, QWidget* parent = nullptr);
    ~TQELD_frmPtMain() override;

    // The fonts the window sets on its texts beyond the default ones (the band's name, the
    // patient line, the pages' headings), for warming their engines before it is built.
    static std::vector<QFont> OwnFonts();

    // ---- controls (object names as the controls' names) ----
    QLabel* lblTELO;
    QLabel* lblPatientReview;
    QLabel* lblPtDemogs;
    QToolButton* btnWhatsThis;
    QToolButton* btnHelpTOC;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    QPushButton* btnAgree;
    QStackedWidget* pcPatient;            // the seven pages
    std::array<QLabel*, 7> lblHeading{};  // the heading of each page
    kmq::TLXComboBox* cboPatient;
    TQELD_framPtSelect* framPtSelect;
    QComboBox* cbxAction;
    QComboBox* cbxNewReview;
    QTreeWidget* lvOutcome;
    QTreeWidget* lvSections;
    QPlainTextEdit* memoReview;
    std::array<QLabel*, 3> StatusPanels{};  // hints, "Host:  ...", "User:  ..."
    QAction* Cancel1;
    QAction* Exit1;
    QAction* Contents1;
    QAction* LookupKeywords1;
    QAction* FulltextSearch1;
    QAction* WhatsThis1;
    QAction* About1;

    int CurrentPage() const;
    // Shows a page; with focusHeading its heading takes the focus.
    void ShowPage(int page, bool focusHeading = true);
    // The column of lvOutcome last clicked (0 at start).
    int SortColumn() const { return m_sortColumn; }
    // The review object attached to a row of lvOutcome.
    static TQELD_Outcome* OutcomeOf(const QTreeWidgetItem* item);
    // Which button Enter presses when the focused control does not take it (null: none).
    QPushButton* DefaultButton() const { return m_defaultButton; }

    // ---- event handlers ----
    void FormCreate();
    void FormActivate();
    void cboPatientNeedData(QObject* Sender, const QString& StartFrom, int Direction, int InsertAt);
    void cboPatientChange();
    void cboPatientKeyPause();
    void cboPatientMouseClick();
    void cboPatientDblClick();
    void cboPatientKeyUp(int key);
    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    void btnAgreeClick();
    void lvOutcomeClick();
    void lvOutcomeColumnClick(int column);
    void Exit1Click();
    void About1Click();
    void Contents1Click();
    void LookupKeywords1Click();
    void FulltextSearch1Click();

    // Matches of a letter and last four digits, and of a full number: the combo's items
    // become the matches (the first selected when it is the only one, separator lines
    // under them) and the long list starts again below them.
    void ListPtByLast5(kmq::TLXListBox& items, const QString& typed);
    void ListPtByFullSSN(kmq::TLXListBox& items, const QString& typed);

    // What ResetReviewForms does on this window: Next, Back and Cancel disabled, page 0, the
    // Agree button reset (caption, enabled, hidden).
    void ResetToPatientSelection();
    void ResetAgreeButton();
    // Empties the patient entry and hides the patient line (the review windows' reset).
    void ClearPatientEntry();

    static constexpr int kBandHelpContext = 6000;
    static constexpr std::array<int, 7> kPageHelpContexts = {1510, 2009, 1516, 1517,
                                                             1521, 1522, 1509};

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- building, in the order of the window's parts ----
    void BuildWindow();
    void BuildMenus();
    QFrame* BuildLeftBand(QWidget* parent);
    QFrame* BuildTopBand(QWidget* parent);
    void BuildPages(QWidget* parent);  // pcPatient and every page
    QWidget* BuildPage(int page, const char* name, const char* heading);
    void BuildSelectionPage(QWidget* page);
    void BuildConfirmationPage(QWidget* page);
    void BuildChoicePages();  // the action and the new review
    void BuildReviewListPage(QWidget* page);
    void BuildSectionListPage(QWidget* page);
    void BuildReviewTextPage(QWidget* page);
    QFrame* BuildButtons(QWidget* parent);
    void BuildStatusBar();
    // ---- Next ----
    NextContext ReadNextContext(TQELD_Outcome** selected);
    void StepWithinWindow(NextStep step, TQELD_Outcome* selected);
    void ShowStoredSection(int row);
    void OpenReviewWindow(NextStep step, int row);
    void ChoosePatient(bool doubleClick);
    void ShowLookupMatches(kmq::TLXListBox& items, const std::vector<std::string>& lines);
    void LoadReviewList();
    void SortOutcomes(const std::vector<int>& order);
    void ShowSections();
    void SetDefaultButton(QPushButton* button);
    void EmptyPatientEntry();
    TQELD_Patient& Patient();
    TQELD_Outcome& Review();
    void MakeCurrentReview(TQELD_Outcome* review);

    kmq::TRPCBroker* m_broker;
    int m_sortColumn = 0;
    bool m_listing = false;  // a look-up is placing its matches
    QPushButton* m_defaultButton = nullptr;

    // The entry's objects, until this window takes them over.
    TQELD_Patient* m_firstPatient;
    TQELD_Outcome* m_firstReview;
    // The objects this window owns (see the header comment).
    std::vector<std::unique_ptr<TQELD_Patient>> m_patients;
    std::vector<std::unique_ptr<TQELD_Outcome>> m_reviews;
};

// The patient window of the program (null before it is created).
extern TQELD_frmPtMain* QELD_frmPtMain;

}  // namespace qeld
