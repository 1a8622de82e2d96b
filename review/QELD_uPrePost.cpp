/*
 * Runs the Pre/Post interview as a stack of six pages: four of questions, the completion page and
 * the signature page. The handlers pass the page index and the selections to the flow functions
 * and carry out the effects or the WizardStep that come back. Controls are looked up by object
 * name, so the names given while building must match those used by the flow functions and by
 * ResetFields. Showing the window builds the pages if needed and starts at page 0; cancelling or
 * closing a visible window asks MayDiscard first and then runs ResetReviewForms.
 */
#include "review/QELD_uPrePost.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "patient/AccessibleText.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"

namespace qeld {

TQELD_frmPrePost* QELD_frmPrePost = nullptr;

namespace {

constexpr int kAnswerHelp = 1507;
constexpr const char* kContinueText = "To continue, click Next.";
constexpr const char* kCaption = "TELO Pre/Post Patient Review";

bool IsEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

}  // namespace

TQELD_frmPrePost::TQELD_frmPrePost(QWidget* parent) : QMainWindow(parent) {
    setObjectName("QELD_frmPrePost");
    setWindowTitle(kCaption);
    resize(720, 565);
    m_chrome = wizard::BuildChrome(this, {"btnBack", "btnNextMain", "btnCancelMain", "stBarBottom",
                                          "Pre/Post Patient Review"});
    lblPtDemogs = m_chrome.lblPtDemogs;
    btnBack = m_chrome.back;
    btnNextMain = m_chrome.next;
    btnCancelMain = m_chrome.cancel;
    stBarBottom = m_chrome.statusBar;

    pageControlMain = new QStackedWidget(m_chrome.pageArea);
    pageControlMain->setObjectName("pageControlMain");
    wizard::SetHelpContext(pageControlMain, 1511);
    m_chrome.pageArea->layout()->addWidget(pageControlMain);

    connect(btnNextMain, &QPushButton::clicked, this, &TQELD_frmPrePost::btnNextMainClick);
    connect(btnBack, &QPushButton::clicked, this, &TQELD_frmPrePost::btnBackClick);
    connect(btnCancelMain, &QPushButton::clicked, this, &TQELD_frmPrePost::btnCancelMainClick);
    connect(m_chrome.btnAnnualHelpTOC, &QToolButton::clicked, this,
            &TQELD_frmPrePost::btnAnnualHelpTOCClick);
}

void TQELD_frmPrePost::EnsurePagesBuilt() {
    if (m_pagesBuilt) return;
    // Set before any building, because PageChanged at the end calls this method again; with the
    // flag still false that call would build everything a second time.
    m_pagesBuilt = true;
    // Question pages 0 to 3.
    for (const PrePostArea& area : PrePostAreas()) {
        auto* page = new QWidget;
        page->setObjectName(QString("tabPage%1").arg(area.page));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(
            wizard::MakeTitle(page, QString("sTextTitle%1").arg(area.page), area.pageTitle));
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Tab goes from the title straight to the first question; the area scrolls to
        // whichever question has the focus.
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* body = new QWidget;
        auto* grid = new QGridLayout(body);
        int row = 0;
        if (area.page == 0) {
            QLabel* note = wizard::MakeText(body, "lblReadingNote", kPrePostReadingNote);
            grid->addWidget(note, row++, 0, 1, 2);
        }
        // Task numbers start at 1 and the table at 0. An area with firstTask 4 and taskCount 3
        // takes tasks 4 to 6 from entries 3 to 5, each giving a Pre row and then a Post row.
        for (int n = area.firstTask; n < area.firstTask + area.taskCount; ++n) {
            const PrePostTask& task = PrePostTasks()[size_t(n - 1)];
            for (bool post : {false, true}) {
                const std::string name = PrePostBoxName(n, post);
                QLabel* text = wizard::MakeText(body, ToQ(QuestionTextName(name)),
                                                post ? task.postQuestion : task.preQuestion);
                QComboBox* box = wizard::MakeDropDown(
                    body, name, ScaleItems(Scale::PrePostAssistance), kAnswerHelp);
                if (name == "cbxPre1") box->setToolTip(kPrePost1Hint);
                LabelControl(text, box, ScaleDescription(box));
                grid->addWidget(text, row, 0);
                grid->addWidget(box, row++, 1, Qt::AlignTop);
                // Each page starts with the text of its first question enabled, but only page 0
                // has a usable box. The later boxes are switched on one at a time, when
                // PrePostBoxChanged handles an answer in the box before, and this crosses pages
                // too: cbxPost3 enables cbxPre4.
                const bool first = n == area.firstTask && !post;
                text->setEnabled(first);
                box->setEnabled(first && area.page == 0);
                connect(box, &QComboBox::currentIndexChanged, this,
                        [this, box] { AnswerBoxChange(box); });
            }
        }
        QLabel* cont =
            wizard::MakeText(body, ToQ(PrePostContinueTextName(area.page)), kContinueText);
        cont->setEnabled(false);
        grid->addWidget(cont, row++, 0, 1, 2);
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(0, 1);
        m_bodies.add(scroll, body);
        pageLayout->addWidget(scroll, 1);
        if (area.page == 0) wizard::SetHelpContext(page, 1519);
        pageControlMain->addWidget(page);
    }
    // The last box of each page: Enter with an answer acts as Next.
    for (const char* name : {"cbxPost3", "cbxPost6", "cbxPost9", "cbxPost13"})
        findChild<QComboBox*>(name)->installEventFilter(this);

    // Page 4: completion.
    {
        auto* page = new QWidget;
        page->setObjectName("tabPage4Body");
        auto* l = new QVBoxLayout(page);
        l->addWidget(
            wizard::MakeTitle(page, "sTextTitle4", "Pre/Post Patient Review Completion Screen"));
        memoStoredText = wizard::AddStoredTextPreview(page, "memoStoredText");
        QLabel* instruction = wizard::MakeText(
            page, "lblCompletionInstruction",
            "Choose one of the following options and press <Enter> or click Next.");
        wizard::SetHelpContext(instruction, 1517);
        l->addWidget(instruction);
        cbxPrePostReview =
            wizard::MakeDropDown(page, "cbxPrePostReview", ReviewChoiceItems(), 1518);
        // The filter gives Enter in this list the meaning of PrePostChoiceEnter; without it only
        // Next would carry out the choice.
        cbxPrePostReview->installEventFilter(this);
        instruction->setBuddy(cbxPrePostReview);
        cbxPrePostReview->setAccessibleName("Review choice");
        cbxPrePostReview->setAccessibleDescription(instruction->text());
        // The whole choice shows; with a large font the page scrolls sideways to it.
        cbxPrePostReview->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        l->addWidget(cbxPrePostReview);
        l->addWidget(wizard::MakeText(page, "lblContinuePage4", kContinueText));
        // The text to be stored takes the room left (no stretch below it).
        auto* scroll = new QScrollArea;
        scroll->setObjectName("tabPage4");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus);
        m_bodies.add(scroll, page);
        wizard::SetHelpContext(scroll, 1520);
        pageControlMain->addWidget(scroll);
    }
    // Page 5: signature.
    {
        const wizard::SignaturePage sig =
            wizard::BuildSignaturePage({"tabPage5", "sTextTitle5", "Electronic Signature:"}, this);
        edtEnterES = sig.entry;
        // Stays closed until cbxPost13 is answered, whose effects name edtEnterES.
        edtEnterES->setEnabled(false);
        pageControlMain->addWidget(sig.page);
    }

    // Connected after the pages are added: the first addWidget makes page 0 current and emits
    // currentChanged, which would run PageChanged on a half-built window.
    connect(pageControlMain, &QStackedWidget::currentChanged, this, &TQELD_frmPrePost::PageChanged);
    // The page's controls first, then the wizard buttons, in reading order.
    EndTabChainWith(this, {btnBack, btnNextMain, btnCancelMain});

    // FormCreate: the tabs are hidden by the page control itself; page 0 first.
    pageControlMain->setCurrentIndex(0);
    // Page 0 is already current, so setCurrentIndex(0) emits nothing and the first place and title
    // have to be written by this call.
    PageChanged();
}

void TQELD_frmPrePost::PageChanged() {
    EnsurePagesBuilt();
    const int page = pageControlMain->currentIndex();
    if (page == kPrePostCompletionPage)
        wizard::ShowStoredText(memoStoredText,
                               ComposePrePostText(wizard::Snapshot(this), CurrentBlockHeader()));
    wizard::ShowPlace(this, m_chrome, kCaption, PrePostPlace(page), PageTitle(page));
}

bool TQELD_frmPrePost::MayDiscard() { return wizard::MayDiscardAnswers(kReviewPrePost, 1, this); }

void TQELD_frmPrePost::OpenNewReview() {
    EnsurePagesBuilt();
    // The show event runs FormShow at once, so the new review has to be the current one before
    // show().
    StartNewReview(kReviewPrePost);
    show();
    raise();
    activateWindow();
}

QLabel* TQELD_frmPrePost::PageTitle(int page) const {
    return findChild<QLabel*>(QString("sTextTitle%1").arg(page));
}

void TQELD_frmPrePost::setVisible(bool visible) {
    if (visible) {
        // The bodies can be attached only after they are made, and both steps must come before the
        // base class shows the window.
        EnsurePagesBuilt();
        m_bodies.attach();  // before the window's layout is settled
    }
    QMainWindow::setVisible(visible);
}

void TQELD_frmPrePost::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; running FormShow then would throw the user back to page 0.
    if (event->spontaneous()) return;
    if (!m_centred) {
        wizard::CenterOnScreen(this);
        m_centred = true;
    }
    FormShow();
    FormActivate();
}

void TQELD_frmPrePost::FormShow() {
    EnsurePagesBuilt();
    // If another page was showing, this already emits currentChanged and so runs PageChanged; the
    // call at the end covers a window that was on page 0 and therefore emitted nothing.
    pageControlMain->setCurrentIndex(0);
    PageTitle(0)->setFocus();
    cbxPrePostReview->setCurrentIndex(kChoiceSign);
    btnNextMain->setEnabled(false);
    btnBack->setEnabled(false);
    ReviewSittingBegins();
    PageChanged();
}

void TQELD_frmPrePost::FormActivate() { wizard::WriteStatusPanels(m_chrome); }

void TQELD_frmPrePost::AnswerBoxChange(QComboBox* box) {
    EnsurePagesBuilt();
    // An index of -1, from a box being emptied, yields no effects, so clearing a box neither
    // enables the next one nor touches Next.
    wizard::Apply(this, PrePostBoxChanged(FromQ(box->objectName()), box->currentIndex()),
                  btnNextMain);
}

void TQELD_frmPrePost::ApplyStep(const WizardStep& step) {
    EnsurePagesBuilt();
    // A refused step carries no page, so the window stays where it is after the message.
    if (step.refused) {
        ShowOkMessage(kIncompletePageMessage);
        return;
    }
    // The page is turned first because the focus goes to the title of whichever page is then
    // current. An unset next or back leaves that button as it was, which PrePostChoiceEnter relies
    // on for Back when signing.
    if (step.mainPage) pageControlMain->setCurrentIndex(*step.mainPage);
    if (step.next) btnNextMain->setEnabled(*step.next);
    if (step.back) btnBack->setEnabled(*step.back);
    if (step.focus != WizardStep::NoFocus)
        if (QLabel* title = PageTitle(pageControlMain->currentIndex())) title->setFocus();
}

void TQELD_frmPrePost::btnNextMainClick() {
    EnsurePagesBuilt();
    ApplyStep(PrePostForward(pageControlMain->currentIndex(), cbxPrePostReview->currentIndex(),
                             wizard::Selections(this)));
}

void TQELD_frmPrePost::btnBackClick() {
    EnsurePagesBuilt();
    ApplyStep(PrePostBack(pageControlMain->currentIndex()));
}

void TQELD_frmPrePost::btnCancelMainClick() {
    if (MayDiscard()) ResetReviewForms();
}

void TQELD_frmPrePost::btnAnnualHelpTOCClick() { ShowReviewHelpContents(); }

void TQELD_frmPrePost::closeEvent(QCloseEvent* event) {
    // The patient window comes back and this window is emptied while still visible.
    if (isVisible()) {
        if (!MayDiscard()) {
            event->ignore();
            return;
        }
        ResetReviewForms();
    }
    event->accept();
}

void TQELD_frmPrePost::keyPressEvent(QKeyEvent* event) {
    // An Escape no control took (an open list closes itself first) acts as Cancel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancelMainClick();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TQELD_frmPrePost::cbxPrePostReviewKeyPress() {
    ApplyStep(PrePostChoiceEnter(cbxPrePostReview->currentIndex()));
}

void TQELD_frmPrePost::edtEnterESKeyDown() {
    // An Enter that closed the message box must not sign again.
    const bool okShowing = QELD_frmOkMsgDlg && QELD_frmOkMsgDlg->isVisible();
    const bool yesNoShowing = QELD_frmYesNoDlg && QELD_frmYesNoDlg->isVisible();
    // m_signing covers the time BuildPrePostText is running: a further Enter delivered meanwhile,
    // for instance while a dialog opened from there is up, is dropped, so one signing cannot start
    // inside another. A visible message box also blocks signing, unless the Yes/No box is up too.
    if ((okShowing && !yesNoShowing) || m_signing) return;
    m_signing = true;
    BuildPrePostText(*this);
    m_signing = false;
}

bool TQELD_frmPrePost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* box = qobject_cast<QComboBox*>(watched);
        // Key releases reach this branch from the last box of each question page. Auto-repeat is
        // skipped so that a held key does not count again and again, and Enter on an unanswered
        // box does not act as Next. The choice list is left out because its Enter is handled on
        // the key press below; taking the release as well would act twice.
        if (box && box != cbxPrePostReview && IsEnter(key) && !key->isAutoRepeat() &&
            box->currentIndex() >= 0) {
            btnNextMainClick();  // cbxPost3KeyUp, cbxPost6KeyUp, cbxPost9KeyUp, cbxPost13KeyUp
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key)) {
            if (watched == cbxPrePostReview) {
                cbxPrePostReviewKeyPress();
                return true;
            }
            if (watched == edtEnterES) {
                edtEnterESKeyDown();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TQELD_frmPrePost::ResetFields() {
    EnsurePagesBuilt();
    for (QStackedWidget* pc : findChildren<QStackedWidget*>()) pc->setCurrentIndex(0);
    for (QComboBox* box : findChildren<QComboBox*>()) {
        // Every list is emptied and shut first, the review choice included; the ones an empty
        // interview may start from are opened again below.
        wizard::ClearSelection(box);
        box->setEnabled(false);
    }
    edtEnterES->clear();
    // The first box of each question page. Those on pages 1 to 3 are still out of reach, because
    // PrePostForward refuses to leave a page with an unanswered box.
    for (const char* name : {"cbxPre1", "cbxPre4", "cbxPre7", "cbxPre10"})
        findChild<QComboBox*>(name)->setEnabled(true);
    cbxPrePostReview->setEnabled(true);
    {
        const QSignalBlocker quiet(cbxPrePostReview);
        // Signing is the default again: with nothing selected PrePostForward would return an empty
        // step, and Next on the completion page would do nothing.
        cbxPrePostReview->setCurrentIndex(kChoiceSign);
    }
    for (const char* name :
         {"lblCbxPre1", "lblCbxPre4", "lblCbxPre7", "lblCbxPre10", "lblReadingNote", "sTextTitle5",
          "lblSignatureInstruction", "lblSignatureLabel"})
        findChild<QWidget*>(name)->setEnabled(true);
}

}  // namespace qeld
