#pragma once
// TQELD_frmPrePost: the window in which a Pre/Post rehabilitation review is recorded:
// thirteen tasks on four pages, each answered for "Pre" and "Post", a completion page and
// the "Electronic Signature Screen", on which Enter signs, stores, mails and completes the
// review. Created once, shown and hidden; its flow rules live in QELD_uReviewFlow.
//
// The patient window opens it for a new review with OpenNewReview() (or sets the current
// review itself and calls show()). Cancel, closing and a completed store hand back to the
// patient window through ResetReviewForms (QELD_uMain).

#include <QMainWindow>

#include "review/QELD_uWizardParts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;

namespace qeld {

class TQELD_frmPrePost : public QMainWindow {
    Q_OBJECT
public:
    explicit TQELD_frmPrePost(QWidget* parent = nullptr);

    // Makes a fresh current review of type "R" (no server record yet) and shows the window.
    void OpenNewReview();

    // The pages' controls (question, completion and signature pages) are made when the
    // window is first shown, or earlier by this call. Until then pageControlMain has no
    // pages, the page members below are null and no page control is found by name. Code
    // that reads or writes page controls of a window that may not have been shown yet calls
    // this first (the window's own handlers and the store operation do so themselves, as do
    // tests that look at the controls before showing the window). Calling it again does
    // nothing.
    void EnsurePagesBuilt();
    bool PagesBuilt() const { return m_pagesBuilt; }

    // ---- controls (object names as given) ----
    QLabel* lblPtDemogs;
    QStackedWidget* pageControlMain;
    // ---- page controls: null until EnsurePagesBuilt() ----
    QComboBox* cbxPrePostReview = nullptr;
    QPlainTextEdit* memoStoredText = nullptr;  // completion page: the text signing will store
    QLineEdit* edtEnterES = nullptr;
    // ---- window controls ----
    QPushButton* btnBack;
    QPushButton* btnNextMain;
    QPushButton* btnCancelMain;
    QStatusBar* stBarBottom;

    // ---- handlers ----
    void FormShow();
    void FormActivate();
    // The change handler of all 26 answer boxes (cbxPre1Change ... cbxPost13Change).
    void AnswerBoxChange(QComboBox* box);
    void btnNextMainClick();
    void btnBackClick();
    void btnCancelMainClick();
    void btnAnnualHelpTOCClick();

    // Puts the window back to its empty interview (ResetReviewForms step 3, after hiding).
    void ResetFields();
    // Moves to a page as a flow step says.
    void ApplyStep(const WizardStep& step);
    // The page's place in the progress line and the title; on the completion page the
    // text to be stored is composed afresh.
    void PageChanged();

    // The pages are built (when not yet) and the scrolling pages' bodies go into their
    // areas on the first showing.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cbxPrePostReviewKeyPress();
    void edtEnterESKeyDown();
    QLabel* PageTitle(int page) const;
    // Cancel, Escape and the close box: true when the answers may be dropped.
    bool MayDiscard();

    wizard::Chrome m_chrome;
    wizard::DeferredBodies m_bodies;
    bool m_centred = false;  // centred on the screen when first shown
    bool m_signing = false;  // an Enter in the signature entry is being worked on
    bool m_pagesBuilt = false;
};

// The window of the run (created with the other windows; null before).
extern TQELD_frmPrePost* QELD_frmPrePost;

}  // namespace qeld
