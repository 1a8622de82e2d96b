#include "patient/QELD_uFrmPtMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/QELD_uAPI.h"
#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QeldWindowParts.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls.h"
#include "controls/LXCtrls_logic.h"
#include "patient/HelpViewer.h"
#include "patient/QELD_uPtSelect.h"
#include "patient/ReviewPrint.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uReviewModel.h"

namespace qeld {

TQELD_frmPtMain* QELD_frmPtMain = nullptr;

ReviewWindowLinks& ReviewWindows() {
    static ReviewWindowLinks links;
    return links;
}

namespace {

constexpr const char* kNoPatientSelected = "A patient has not been selected.\rNo Patient Selected";
constexpr const char* kNoReviewWindows = "The review windows are not available in this program.";

// The objects a list made, freed when the list is replaced, except the one still current
// (someone may read it until it is replaced in turn).
template <class T>
void FreeAllBut(std::vector<std::unique_ptr<T>>& owned, const T* keep) {
    owned.erase(std::remove_if(owned.begin(), owned.end(),
                               [&](const std::unique_ptr<T>& p) { return p.get() != keep; }),
                owned.end());
}

template <class T>
bool Owns(const std::vector<std::unique_ptr<T>>& owned, const T* p) {
    return std::any_of(owned.begin(), owned.end(),
                       [&](const std::unique_ptr<T>& q) { return q.get() == p; });
}

// Takes over the object the program entry made current before this window existed, once
// this window has replaced it. Objects made elsewhere (the review windows' reviews, which
// the process keeps for the whole run) are never taken over.
template <class T>
void AdoptFirst(std::vector<std::unique_ptr<T>>& owned, T* p, T*& first) {
    if (p && p == first) {
        if (!Owns(owned, p)) owned.emplace_back(p);
        first = nullptr;
    }
}

// Gives an object back without freeing it.
template <class T>
void Release(std::vector<std::unique_ptr<T>>& owned, const T* p) {
    for (auto& q : owned)
        if (q.get() == p) (void)q.release();
    owned.erase(std::remove(owned.begin(), owned.end(), nullptr), owned.end());
}

void SetHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

// A word-wrapped label whose text stays as created. A layout asks a word-wrapped label its
// height for the same few widths again and again (each time it is invalidated), and each
// answer lays the text out anew: the answers are kept, and forgotten when the font, the
// style or the margins change.
class FixedTextLabel : public QLabel {
public:
    FixedTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setWordWrap(true);
    }
    int heightForWidth(int width) const override {
        for (const auto& [w, h] : m_heights)
            if (w == width) return h;
        const int h = QLabel::heightForWidth(width);
        if (m_heights.size() == kKept) m_heights.erase(m_heights.begin());
        m_heights.emplace_back(width, h);
        return h;
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::FontChange:
            case QEvent::StyleChange:
            case QEvent::ContentsRectChange:
            case QEvent::Polish:
            case QEvent::LayoutDirectionChange:
                m_heights.clear();
                break;
            default:
                break;
        }
        return QLabel::event(e);
    }

private:
    static constexpr size_t kKept = 8;
    mutable std::vector<std::pair<int, int>> m_heights;  // width, height
};

QLabel* TextLabel(const char* text, QWidget* parent) {
    auto* l = new FixedTextLabel(QString::fromLatin1(text), parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void SetTabStop(QWidget* w, bool on) { w->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }

// A page of the window. A stacked widget's height for a width is the largest of its
// pages'; a page not shown answers none, so that the word-wrapped texts of the hidden pages
// are not measured at every width the layout tries (a seventh of the program's start). The
// stack asks again when the page turns.
class Page : public QWidget {
public:
    int heightForWidth(int width) const override {
        return isHidden() ? -1 : QWidget::heightForWidth(width);
    }
};

// The room a list cell needs beside its text.
int CellRoom(const QWidget* list) {
    return 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
}

// The fonts the window sets beyond its default, from a label's default font: the band's name,
// the patient line, and the pages' headings.
QFont BandNameFont(QFont base) {
    base.setPointSize(20);
    base.setBold(true);
    return base;
}

QFont BoldFont(QFont base) {
    base.setBold(true);
    return base;
}

QFont PageHeadingFont() {
    QFont serif(QStringLiteral("Times New Roman"));
    serif.setStyleHint(QFont::Serif);
    serif.setPointSize(16);
    serif.setBold(true);
    return serif;
}

}  // namespace

TQELD_frmPtMain::TQELD_frmPtMain(kmq::TRPCBroker* broker, QWidget* parent)
    : QMainWindow(parent),
      m_broker(broker),
      m_firstPatient(CurrentPatient),
      m_firstReview(CurrentOutcome) {
    QELD_frmPtMain = this;
    BuildWindow();
    FormCreate();
}

std::vector<QFont> TQELD_frmPtMain::OwnFonts() {
    const QFont label = QApplication::font("QLabel");
    return {BandNameFont(label), BoldFont(label), PageHeadingFont()};
}

TQELD_frmPtMain::~TQELD_frmPtMain() {
    if (ReviewBox() == memoReview) SetReviewBox(nullptr);
    // The entry frees the objects that are current at the end (a review the review windows
    // made stays with the process, which frees it).
    Release(m_patients, CurrentPatient);
    Release(m_reviews, CurrentOutcome);
    if (QELD_frmPtMain == this) QELD_frmPtMain = nullptr;
}

// ---------------------------------------------------------------- building

void TQELD_frmPtMain::BuildWindow() {
    setObjectName(QStringLiteral("QELD_frmPtMain"));
    setWindowTitle(QStringLiteral("TELO Patient Review"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    resize(660, 500);
    BuildMenus();

    // The navy band on the left; on the right the top band, the pages and the buttons.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMain"));
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(BuildLeftBand(central));
    auto* right = new QWidget(central);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    outer->addWidget(right, 1);
    rightLayout->addWidget(BuildTopBand(right));
    BuildPages(right);
    rightLayout->addWidget(pcPatient, 1);
    rightLayout->addWidget(BuildButtons(right));
    framPtSelect->SetWindowControls({btnNext, btnCancel, btnAgree, lblHeading[pgConfirm]});
    setCentralWidget(central);
    BuildStatusBar();

    // Enter in the lists and drop-down lists presses Next; a list that gets the focus
    // selects its first row.
    for (QWidget* w : {static_cast<QWidget*>(lvOutcome), static_cast<QWidget*>(lvSections),
                       static_cast<QWidget*>(cbxAction), static_cast<QWidget*>(cbxNewReview)})
        w->installEventFilter(this);
    InstallFieldHelp();
}

// File and Help.
void TQELD_frmPtMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    Cancel1 = file->addAction(QStringLiteral("&Cancel"), this, [this] { btnCancelClick(); });
    Cancel1->setObjectName(QStringLiteral("Cancel1"));
    file->addSeparator();
    Exit1 = file->addAction(QStringLiteral("E&xit"), this, [this] { Exit1Click(); });
    Exit1->setObjectName(QStringLiteral("Exit1"));
    SetHelpContext(Exit1, 1505);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    Contents1 =
        help->addAction(QStringLiteral("Table of &Contents"), this, [this] { Contents1Click(); });
    Contents1->setObjectName(QStringLiteral("Contents1"));
    LookupKeywords1 = help->addAction(QStringLiteral("Lookup &Keywords"), this,
                                      [this] { LookupKeywords1Click(); });
    LookupKeywords1->setObjectName(QStringLiteral("LookupKeywords1"));
    FulltextSearch1 = help->addAction(QStringLiteral("Full text &Search"), this,
                                      [this] { FulltextSearch1Click(); });
    FulltextSearch1->setObjectName(QStringLiteral("FulltextSearch1"));
    help->addSeparator();
    WhatsThis1 =
        help->addAction(QStringLiteral("What's this?"), this, [] { EnterWhatsThisMode(); });
    WhatsThis1->setObjectName(QStringLiteral("WhatsThis1"));
    WhatsThis1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    help->addSeparator();
    About1 = help->addAction(QStringLiteral("&About"), this, [this] { About1Click(); });
    About1->setObjectName(QStringLiteral("About1"));
}

QFrame* TQELD_frmPtMain::BuildLeftBand(QWidget* parent) {
    QFrame* left = NavyBand(parent, "pnlLeft");
    left->setFixedWidth(120);
    auto* leftLayout = new QVBoxLayout(left);
    lblTELO = new QLabel(QStringLiteral("TELO"), left);
    lblTELO->setObjectName(QStringLiteral("lblTELO"));
    lblTELO->setFont(BandNameFont(lblTELO->font()));
    lblPatientReview = new FixedTextLabel(QStringLiteral("Patient Review"), left);
    lblPatientReview->setObjectName(QStringLiteral("lblPatientReview"));
    leftLayout->addWidget(lblTELO);
    leftLayout->addWidget(lblPatientReview);
    leftLayout->addStretch(1);
    return left;
}

// The patient line and the help buttons.
QFrame* TQELD_frmPtMain::BuildTopBand(QWidget* parent) {
    QFrame* top = NavyBand(parent, "pnlTop");
    SetHelpContext(top, kBandHelpContext);
    auto* topLayout = new QHBoxLayout(top);
    lblPtDemogs = new QLabel(top);
    lblPtDemogs->setObjectName(QStringLiteral("lblPtDemogs"));
    lblPtDemogs->setTextFormat(Qt::PlainText);
    lblPtDemogs->setFont(BoldFont(lblPtDemogs->font()));
    lblPtDemogs->hide();
    btnWhatsThis = new QToolButton(top);
    btnWhatsThis->setObjectName(QStringLiteral("btnWhatsThis"));
    btnWhatsThis->setText(QStringLiteral("?"));
    SetHint(btnWhatsThis, QStringLiteral("What's this? help"));
    btnWhatsThis->setAccessibleName(QStringLiteral("What's this? help"));
    btnHelpTOC = new QToolButton(top);
    btnHelpTOC->setObjectName(QStringLiteral("btnHelpTOC"));
    btnHelpTOC->setText(QStringLiteral("Help overview"));
    SetHint(btnHelpTOC, QStringLiteral("Help overview"));
    topLayout->addWidget(lblPtDemogs, 1);
    topLayout->addWidget(btnWhatsThis);
    topLayout->addWidget(btnHelpTOC);
    connect(btnWhatsThis, &QToolButton::clicked, this, [] { EnterWhatsThisMode(); });
    connect(btnHelpTOC, &QToolButton::clicked, this, [] { ShowHelpContents(); });
    return top;
}

// The seven pages, each with its heading, then each page's controls.
void TQELD_frmPtMain::BuildPages(QWidget* parent) {
    pcPatient = new QStackedWidget(parent);
    pcPatient->setObjectName(QStringLiteral("pcPatient"));
    connect(pcPatient, &QStackedWidget::currentChanged, pcPatient, &QWidget::updateGeometry);

    static const char* const kNames[7] = {"tsPatient", "tsConfirm",  "tsAction", "tsNewReview",
                                          "tsReviews", "tsSections", "tsReview"};
    static const char* const kHeadings[7] = {
        "Patient Selection Screen",       "Patient Confirmation Screen",
        "Choose An Action Screen",        "Create A New Patient Review Screen",
        "Select A Review Screen",         "Select A Section Screen",
        "Patient Review Responses Screen"};
    for (int i = 0; i < 7; ++i) pcPatient->addWidget(BuildPage(i, kNames[i], kHeadings[i]));
    SetHelpContext(lblHeading[pgConfirm], TQELD_framPtSelect::kHelpContext);

    BuildSelectionPage(pcPatient->widget(pgSelect));
    BuildConfirmationPage(pcPatient->widget(pgConfirm));
    BuildChoicePages();
    BuildReviewListPage(pcPatient->widget(pgReviews));
    BuildSectionListPage(pcPatient->widget(pgSections));
    BuildReviewTextPage(pcPatient->widget(pgText));
}

// Page 0: the patient combo.
void TQELD_frmPtMain::BuildSelectionPage(QWidget* p0) {
    auto* l0 = static_cast<QVBoxLayout*>(p0->layout());
    QLabel* patientPrompt = TextLabel(
        "Enter the patients last name, then select your patient from the list "
        "and press <ENTER> to continue.",
        p0);
    l0->addWidget(patientPrompt);
    cboPatient = new kmq::TLXComboBox(p0);
    // A screen reader names the combo box by the page's prompt.
    patientPrompt->setBuddy(cboPatient);
    cboPatient->setObjectName(QStringLiteral("cboPatient"));
    cboPatient->setFixedSize(217, 195);
    cboPatient->setStyle(kmq::lxcsSimple);
    cboPatient->setLongList(true);
    cboPatient->setSorted(false);
    cboPatient->setPieces(QStringLiteral("2,3"));
    cboPatient->setTabPositions(QStringLiteral("20,25,30"));
    cboPatient->setSynonymChars(QStringLiteral("<>"));
    cboPatient->setItemTipEnable(true);
    cboPatient->setListItemsOnly(false);
    cboPatient->setAutoSelect(true);
    cboPatient->SetAccessibleNames(QStringLiteral("Patient name or number"),
                                   QStringLiteral("Patients"));
    SetHint(cboPatient, QStringLiteral("Enter name or use \"Last 4\" (x1234) format"));
    SetHint(cboPatient->Edit(), cboPatient->toolTip());
    SetHelpContext(cboPatient, kPageHelpContexts[pgSelect]);
    l0->addWidget(cboPatient);
    l0->addWidget(TextLabel("To continue, select a patient and press enter.", p0));
    l0->addStretch(1);
    cboPatient->OnNeedData = [this](QObject* s, const QString& from, int dir, int at) {
        cboPatientNeedData(s, from, dir, at);
    };
    cboPatient->OnChange = [this](QObject*) { cboPatientChange(); };
    cboPatient->OnKeyPause = [this](QObject*) { cboPatientKeyPause(); };
    cboPatient->OnMouseClick = [this](QObject*, QMouseEvent*) { cboPatientMouseClick(); };
    cboPatient->OnDblClick = [this](QObject*) { cboPatientDblClick(); };
    cboPatient->OnKeyUp = [this](QObject*, int& key, Qt::KeyboardModifiers) {
        cboPatientKeyUp(key);
    };
}

// Page 1: the confirmation frame.
void TQELD_frmPtMain::BuildConfirmationPage(QWidget* p1) {
    framPtSelect = new TQELD_framPtSelect(p1);
    static_cast<QVBoxLayout*>(p1->layout())->addWidget(framPtSelect, 1);
}

// Page 2, the action, and page 3, the new review.
void TQELD_frmPtMain::BuildChoicePages() {
    QWidget* p2 = pcPatient->widget(pgAction);
    auto* l2 = static_cast<QVBoxLayout*>(p2->layout());
    l2->addWidget(TextLabel("Select an action and press <Enter> or select Next to continue.", p2));
    cbxAction = new QComboBox(p2);
    cbxAction->setObjectName(QStringLiteral("cbxAction"));
    cbxAction->addItems({QStringLiteral("Create a new Patient Review."),
                         QStringLiteral("Complete or review a completed Patient Review.")});
    SetHelpContext(cbxAction, kPageHelpContexts[pgAction]);
    l2->addWidget(cbxAction);
    l2->addWidget(TextLabel("To continue, select Next.", p2));
    l2->addStretch(1);

    QWidget* p3 = pcPatient->widget(pgNewReview);
    auto* l3 = static_cast<QVBoxLayout*>(p3->layout());
    l3->addWidget(
        TextLabel("***Please note that Pre-rehab and Post-rehab interviews are to be conducted "
                  "concurrently during one contact between a TELO Coordinator and the Veteran "
                  "client.  Select an action and press <Enter> or select Next to continue.",
                  p3));
    cbxNewReview = new QComboBox(p3);
    cbxNewReview->setObjectName(QStringLiteral("cbxNewReview"));
    cbxNewReview->addItems({QStringLiteral("Rehabilitation Review (Pre and Post Rehabilitation)."),
                            QStringLiteral("Annual Review.")});
    SetHelpContext(cbxNewReview, kPageHelpContexts[pgNewReview]);
    l3->addWidget(cbxNewReview);
    l3->addWidget(
        TextLabel("To continue, select Next or press <Enter> while radio button is selected.", p3));
    l3->addStretch(1);
}

// Page 4: the review list.
void TQELD_frmPtMain::BuildReviewListPage(QWidget* p4) {
    auto* l4 = static_cast<QVBoxLayout*>(p4->layout());
    lvOutcome = new QTreeWidget(p4);
    lvOutcome->setObjectName(QStringLiteral("lvOutcome"));
    lvOutcome->setColumnCount(kOutcomeColumns);
    lvOutcome->setHeaderLabels({QString(), QString(), QStringLiteral("Date"),
                                QStringLiteral("Status"), QStringLiteral("Type")});
    const int outcomeWidths[kOutcomeColumns] = {5, 1, 165, 95, 85};
    for (int c = 0; c < kOutcomeColumns; ++c) lvOutcome->setColumnWidth(c, outcomeWidths[c]);
    lvOutcome->setRootIsDecorated(false);
    lvOutcome->setItemsExpandable(false);
    lvOutcome->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvOutcome->setSelectionMode(QAbstractItemView::SingleSelection);
    lvOutcome->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvOutcome->setSortingEnabled(false);
    lvOutcome->header()->setSectionsClickable(true);
    lvOutcome->header()->setStretchLastSection(false);
    // The row caption and the sort date (5 and 1 pixels wide) are keys, not for reading:
    // hidden. The date takes the width the other columns leave.
    lvOutcome->setColumnHidden(0, true);
    lvOutcome->setColumnHidden(1, true);
    lvOutcome->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Status and type at least as wide as their longest texts in the desktop's font.
    const int cellRoom = CellRoom(lvOutcome);
    const QFontMetrics listFont(lvOutcome->font());
    lvOutcome->setColumnWidth(
        3, std::max(outcomeWidths[3],
                    listFont.horizontalAdvance(QStringLiteral("Incomplete")) + cellRoom));
    lvOutcome->setColumnWidth(
        4, std::max(outcomeWidths[4],
                    listFont.horizontalAdvance(QStringLiteral("Pre/Post")) + cellRoom));
    SetHint(lvOutcome, QStringLiteral("Select a Review to continue."));
    lvOutcome->setAccessibleName(QStringLiteral("Reviews"));
    lvOutcome->setAccessibleDescription(
        QStringLiteral("The patient's reviews, newest first: date, status and type."));
    SetHelpContext(lvOutcome, kPageHelpContexts[pgReviews]);
    l4->addWidget(lvOutcome, 1);
    l4->addWidget(TextLabel("To continue, select Next.", p4));
    connect(lvOutcome->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { lvOutcomeColumnClick(c); });
    connect(lvOutcome, &QTreeWidget::itemClicked, this, [this] { lvOutcomeClick(); });
}

// Page 5: the section list.
void TQELD_frmPtMain::BuildSectionListPage(QWidget* p5) {
    auto* l5 = static_cast<QVBoxLayout*>(p5->layout());
    lvSections = new QTreeWidget(p5);
    lvSections->setObjectName(QStringLiteral("lvSections"));
    lvSections->setColumnCount(4);
    lvSections->setHeaderLabels(
        {QStringLiteral("Number"), QString(), QStringLiteral("Section"), QStringLiteral("Status")});
    const int sectionWidths[4] = {0, 25, 200, 95};
    for (int c = 0; c < 4; ++c) lvSections->setColumnWidth(c, sectionWidths[c]);
    lvSections->setColumnHidden(0, true);  // zero pixels wide
    lvSections->setRootIsDecorated(false);
    lvSections->setItemsExpandable(false);
    lvSections->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSections->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSections->header()->setSectionsClickable(false);
    lvSections->header()->setStretchLastSection(false);
    lvSections->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    lvSections->setColumnWidth(
        3,
        std::max(sectionWidths[3],
                 QFontMetrics(lvSections->font()).horizontalAdvance(QStringLiteral("Incomplete")) +
                     CellRoom(lvSections)));
    SetHelpContext(lvSections, kPageHelpContexts[pgSections]);
    lvSections->setAccessibleName(QStringLiteral("Sections"));
    lvSections->setAccessibleDescription(
        QStringLiteral("The sections of the review: number, name and status."));
    l5->addWidget(lvSections, 1);
    l5->addWidget(TextLabel("To continue, select Next.", p5));
}

// Page 6: the review text.
void TQELD_frmPtMain::BuildReviewTextPage(QWidget* p6) {
    memoReview = new QPlainTextEdit(p6);
    memoReview->setObjectName(QStringLiteral("memoReview"));
    memoReview->setReadOnly(true);
    memoReview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoReview->setLineWrapMode(QPlainTextEdit::NoWrap);
    SetHelpContext(memoReview, kPageHelpContexts[pgText]);
    memoReview->setAccessibleName(QStringLiteral("Review text"));
    static_cast<QVBoxLayout*>(p6->layout())->addWidget(memoReview, 1);
    SetReviewBox(memoReview);
    // Print, Save as PDF and the Pre/Post chart, beside the box.
    AttachReviewViewer(p6, memoReview, [this] { return lblPtDemogs->text(); });
}

// Agree, Back, Next and Cancel.
QFrame* TQELD_frmPtMain::BuildButtons(QWidget* parent) {
    auto* bottom = new QFrame(parent);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    btnAgree = new QPushButton(QString::fromLatin1(kAgreeCaption), bottom);
    btnAgree->setObjectName(QStringLiteral("btnAgree"));
    SetHelpContext(btnAgree, TQELD_framPtSelect::kHelpContext);
    btnAgree->hide();
    btnBack = new QPushButton(QStringLiteral("< &Back"), bottom);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    SetHint(btnBack, QStringLiteral("Select to go back."));
    SetHelpContext(btnBack, 1503);
    btnNext = new QPushButton(QStringLiteral("&Next >"), bottom);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    SetHint(btnNext, QStringLiteral("Select to go forward."));
    SetHelpContext(btnNext, 1502);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), bottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    SetHint(btnCancel, QStringLiteral("Select to Cancel"));
    SetHelpContext(btnCancel, 1504);
    for (QPushButton* b : {btnAgree, btnBack, btnNext, btnCancel}) b->setAutoDefault(false);
    btnBack->setEnabled(false);
    btnNext->setEnabled(false);
    btnCancel->setEnabled(false);
    bottomLayout->addWidget(btnAgree);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(btnBack);
    bottomLayout->addWidget(btnNext);
    bottomLayout->addWidget(btnCancel);
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnAgree, &QPushButton::clicked, this, [this] { btnAgreeClick(); });
    return bottom;
}

// Hints, host, user.
void TQELD_frmPtMain::BuildStatusBar() {
    const int widths[3] = {200, 200, 220};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[size_t(i)] = new QLabel(statusBar());
        StatusPanels[size_t(i)]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[size_t(i)]->setFixedWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[size_t(i)]);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
}

QWidget* TQELD_frmPtMain::BuildPage(int page, const char* name, const char* heading) {
    auto* w = new Page;
    w->setObjectName(QLatin1String(name));
    SetHelpContext(w, kPageHelpContexts[size_t(page)]);
    auto* layout = new QVBoxLayout(w);
    auto* h = new QLabel(QString::fromLatin1(heading), w);
    h->setObjectName(QStringLiteral("lblHeading%1").arg(page));
    h->setFont(PageHeadingFont());
    h->setTextFormat(Qt::PlainText);
    h->setFocusPolicy(Qt::TabFocus);  // the page is announced by focusing its heading
    SetHelpContext(h, kPageHelpContexts[size_t(page)]);
    layout->addWidget(h);
    lblHeading[size_t(page)] = h;
    return w;
}

// ---------------------------------------------------------------- pages and objects

int TQELD_frmPtMain::CurrentPage() const { return pcPatient->currentIndex(); }

void TQELD_frmPtMain::ShowPage(int page, bool focusHeading) {
    pcPatient->setCurrentIndex(page);
    if (focusHeading) lblHeading[size_t(page)]->setFocus();
}

TQELD_Outcome* TQELD_frmPtMain::OutcomeOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TQELD_Outcome*>(item->data(0, Qt::UserRole).value<quintptr>())
                : nullptr;
}

TQELD_Patient& TQELD_frmPtMain::Patient() {
    if (!CurrentPatient) {
        m_patients.push_back(std::make_unique<TQELD_Patient>(m_broker));
        CurrentPatient = m_patients.back().get();
    }
    return *CurrentPatient;
}

TQELD_Outcome& TQELD_frmPtMain::Review() {
    if (!CurrentOutcome) {
        m_reviews.push_back(std::make_unique<TQELD_Outcome>(m_broker));
        CurrentOutcome = m_reviews.back().get();
    }
    return *CurrentOutcome;
}

void TQELD_frmPtMain::MakeCurrentReview(TQELD_Outcome* review) {
    if (review == CurrentOutcome) return;
    AdoptFirst(m_reviews, CurrentOutcome, m_firstReview);
    CurrentOutcome = review;
}

void TQELD_frmPtMain::SetDefaultButton(QPushButton* button) {
    if (m_defaultButton) m_defaultButton->setDefault(false);
    m_defaultButton = button;
    if (button) button->setDefault(true);
}

// ---------------------------------------------------------------- creation and activation

void TQELD_frmPtMain::FormCreate() {
    SetApplicationHelpFile(ProgramHelpFile());
    ShowPage(pgSelect, false);
}

void TQELD_frmPtMain::FormActivate() {
    if (!m_broker) return;
    // 1. The seed names go to the top of the list, replacing those of an earlier activation.
    std::vector<std::string> seed;
    GetSeedPatients(*m_broker, seed);
    if (IsErrorReply(seed)) {
        ShowOkMessage(kmq::Piece(seed.front(), 2));
    } else {
        cboPatient->List()->Clear();
        std::vector<std::unique_ptr<TQELD_Patient>> fresh;
        for (const std::string& line : seed) {
            const SeedEntry e = ReadSeedLine(line);
            auto p = std::make_unique<TQELD_Patient>(m_broker);
            p->DFN = e.DFN;
            p->FullName = e.FullName;
            p->FirstName = e.FirstName;
            cboPatient->List()->Add(ToQ(e.Item), p.get());
            fresh.push_back(std::move(p));
        }
        if (!fresh.empty()) {
            AdoptFirst(m_patients, CurrentPatient, m_firstPatient);
            CurrentPatient = fresh.back().get();
        }
        // The earlier seed objects went with their items.
        FreeAllBut(m_patients, CurrentPatient);
        for (auto& p : fresh) m_patients.push_back(std::move(p));
    }
    // 2. The first page of all names from "SMI", placed by the long list below the seed as
    // its first page forward; later pages join on. The list shows from its top.
    kmq::TLXListBox* list = cboPatient->List();
    if (list->Count() > list->ShortListCount()) {
        // The seed failed: the earlier paged names go, the new first page replaces them.
        list->Clear();
    }
    GetPatientPage(kFirstPageStartText, kFirstPageDirection);
    cboPatient->AddPage(m_broker->Results);
    list->SetTopIndex(0);
    // 3. Page 0, status bar, the two drop-down lists on their first item.
    ShowPage(pgSelect);
    StatusPanels[1]->setText(QStringLiteral("Host:  ") + ToQ(m_broker->Server()));
    StatusPanels[2]->setText(QStringLiteral("User:  ") +
                             ToQ(CurrentUser ? CurrentUser->UserName : std::string()));
    cbxAction->setCurrentIndex(0);
    cbxNewReview->setCurrentIndex(0);
}

void TQELD_frmPtMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shown by the program (at start, or by a review window handing back), not restored
    // from the task bar.
    if (!event->spontaneous()) FormActivate();
}

void TQELD_frmPtMain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The entry frees the broker (which closes the connection) once the loop has ended.
    if (event->isAccepted()) QCoreApplication::quit();
}

// ---------------------------------------------------------------- finding a patient

void TQELD_frmPtMain::cboPatientNeedData(QObject*, const QString& StartFrom, int Direction, int) {
    // A number typed for a look-up also restarts the name list at that number; no name
    // sorts there and the look-up rebuilds the list anyway, so that request is not sent.
    const std::string typed = FromQ(cboPatient->Text());
    if (!m_listing && ClassifyTypedText(typed) != TypedTextForm::Name &&
        FromQ(StartFrom) == kmq::lx::Predecessor(kmq::lx::UpperCase(typed)))
        return;
    GetPatientPage(FromQ(StartFrom), Direction);
    if (m_broker) cboPatient->AddPage(m_broker->Results);
}

void TQELD_frmPtMain::cboPatientChange() {
    const std::string typed = FromQ(cboPatient->Text());
    switch (ClassifyTypedText(typed)) {
        case TypedTextForm::Last5:
            ListPtByLast5(*cboPatient->List(), cboPatient->Text());
            break;
        case TypedTextForm::FullSsn:
            ListPtByFullSSN(*cboPatient->List(), cboPatient->Text());
            break;
        case TypedTextForm::Name:
            break;  // the combo's own look-up by name
    }
}

void TQELD_frmPtMain::ListPtByLast5(kmq::TLXListBox& items, const QString& typed) {
    ShowLookupMatches(items, GetPatientsByLast5(FromQ(typed)));
}

void TQELD_frmPtMain::ListPtByFullSSN(kmq::TLXListBox& items, const QString& typed) {
    ShowLookupMatches(items, GetPatientsByFullSSN(FromQ(typed)));
}

void TQELD_frmPtMain::ShowLookupMatches(kmq::TLXListBox& items,
                                        const std::vector<std::string>& lines) {
    m_listing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_listing};
    items.Clear();
    for (const std::string& line : lines) items.Add(ToQ(line));
    Patient().DFN.clear();
    if (items.ShortListCount() > 0) {
        if (items.ShortListCount() == 1) cboPatient->SetItemIndex(0);
        items.Add(QString::fromLatin1(kMatchSeparatorItem));
        items.Add(QString::fromLatin1(kMatchEmptyItem));
    }
    items.InitLongList(QString());
}

void TQELD_frmPtMain::cboPatientKeyPause() {
    if (cboPatient->SelectedID().toString().isEmpty()) Patient().DFN.clear();
}

void TQELD_frmPtMain::cboPatientMouseClick() { cboPatientKeyPause(); }

void TQELD_frmPtMain::cboPatientDblClick() { ChoosePatient(true); }

void TQELD_frmPtMain::cboPatientKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ChoosePatient(false);
}

void TQELD_frmPtMain::ChoosePatient(bool doubleClick) {
    const std::string id = FromQ(cboPatient->SelectedID().toString());
    if (id.empty()) {
        if (doubleClick) ShowOkMessage(kNoPatientSelected);
        return;
    }
    // The chosen record is always confirmed, also when its number is already the patient's:
    // the last seed name, or a patient chosen again after Back, must be selectable.
    TQELD_Patient& patient = Patient();
    patient.DFN = id;
    if (!m_broker) return;
    framPtSelect->ConfirmPatient(*m_broker, patient.DFN);
    LoadPatientCore(*m_broker, patient);
    lblPtDemogs->setText(DisplayText(patient.HeaderText).trimmed());
    if (ReviewWindows().SetPatientLine) ReviewWindows().SetPatientLine(patient.HeaderText);
    lblPtDemogs->show();
    ShowPage(pgConfirm);
    btnBack->setEnabled(true);
    btnCancel->setEnabled(true);
    if (CurrentConfirmation() && CurrentConfirmation()->Restricted) btnNext->setEnabled(false);
}

// ---------------------------------------------------------------- reviews and sections

void TQELD_frmPtMain::LoadReviewList() {
    lvOutcome->clear();
    TQELD_Patient& patient = Patient();
    patient.HasReviews = false;
    if (!m_broker) return;
    GetPatientOutcomes(*m_broker, patient.DFN);
    std::vector<std::unique_ptr<TQELD_Outcome>> fresh;
    TQELD_Outcome* const previous = CurrentOutcome;
    bool sort = true;
    if (!ReplyListsNoReviews(ReplyList)) {
        patient.HasReviews = true;
        for (const std::string& line : ReplyList) {
            auto review = std::make_unique<TQELD_Outcome>(m_broker);
            ReadOutcomeLine(*review, line);
            auto* row = new QTreeWidgetItem(lvOutcome);
            row->setData(0, Qt::UserRole,
                         QVariant::fromValue(reinterpret_cast<quintptr>(review.get())));
            CurrentOutcome = review.get();
            fresh.push_back(std::move(review));
            if (EndsReviewList(*fresh.back())) {
                sort = false;
                break;
            }
            const OutcomeRowTexts texts = OutcomeRow(*fresh.back());
            for (int c = 0; c < kOutcomeColumns; ++c) row->setText(c, ToQ(texts[size_t(c)]));
        }
    }
    // The rows of the earlier list are gone; so are their objects, but the current one.
    if (!fresh.empty()) AdoptFirst(m_reviews, previous, m_firstReview);
    FreeAllBut(m_reviews, CurrentOutcome);
    for (auto& r : fresh) m_reviews.push_back(std::move(r));
    if (sort && lvOutcome->topLevelItemCount() > 1) {
        std::vector<OutcomeRowTexts> rows;
        for (int i = 0; i < lvOutcome->topLevelItemCount(); ++i) {
            OutcomeRowTexts t;
            for (int c = 0; c < kOutcomeColumns; ++c)
                t[size_t(c)] = FromQ(lvOutcome->topLevelItem(i)->text(c));
            rows.push_back(t);
        }
        SortOutcomes(InitialOutcomeOrder(rows));
    }
}

void TQELD_frmPtMain::SortOutcomes(const std::vector<int>& order) {
    QTreeWidgetItem* selected = lvOutcome->currentItem();
    std::vector<QTreeWidgetItem*> items;
    for (int i = 0; i < lvOutcome->topLevelItemCount(); ++i)
        items.push_back(lvOutcome->topLevelItem(i));
    while (lvOutcome->topLevelItemCount() > 0) lvOutcome->takeTopLevelItem(0);
    for (int i : order) lvOutcome->addTopLevelItem(items[size_t(i)]);
    if (selected) lvOutcome->setCurrentItem(selected);
}

void TQELD_frmPtMain::lvOutcomeColumnClick(int column) {
    m_sortColumn = column;
    std::vector<OutcomeRowTexts> rows;
    for (int i = 0; i < lvOutcome->topLevelItemCount(); ++i) {
        OutcomeRowTexts t;
        for (int c = 0; c < kOutcomeColumns; ++c)
            t[size_t(c)] = FromQ(lvOutcome->topLevelItem(i)->text(c));
        rows.push_back(t);
    }
    SortOutcomes(ColumnOutcomeOrder(rows, column));
}

void TQELD_frmPtMain::lvOutcomeClick() {
    QTreeWidgetItem* row = lvOutcome->currentItem();
    if (row && row->isSelected() && OutcomeOf(row)) MakeCurrentReview(OutcomeOf(row));
}

void TQELD_frmPtMain::ShowSections() {
    TQELD_Outcome& review = Review();
    const SectionStatusList list =
        ShowSectionStatusList(review.RecordStatus, review.ListFlag, review.SectionDone);
    if (list.action == SectionStatusList::ShowFullText) {
        ComposeFullReviewText();
        return;
    }
    if (list.action != SectionStatusList::FillRows) return;
    review.CompletedThrough = list.completedThrough;
    lvSections->clear();
    for (const SectionStatusRow& r : list.rows) {
        auto* row = new QTreeWidgetItem(lvSections);
        row->setText(0, QString());
        row->setText(1, ToQ(r.number));
        row->setText(2, ToQ(r.name));
        row->setText(3, ToQ(r.status));
    }
}

// ---------------------------------------------------------------- wizard buttons

// What Next decides on: the page and what its controls show. On the confirmation page the
// review list is loaded first (unless the patient cannot be selected).
NextContext TQELD_frmPtMain::ReadNextContext(TQELD_Outcome** selected) {
    NextContext x;
    x.page = CurrentPage();
    x.cannotSelect = framPtSelect->CannotSelect();
    x.actionIndex = cbxAction->currentIndex();
    x.newReviewIndex = cbxNewReview->currentIndex();
    QTreeWidgetItem* review = lvOutcome->currentItem();
    *selected = review && review->isSelected() ? OutcomeOf(review) : nullptr;
    x.selectedReview = *selected;
    QTreeWidgetItem* section = lvSections->currentItem();
    if (section && section->isSelected()) x.sectionRow = lvSections->indexOfTopLevelItem(section);
    x.currentReview = CurrentOutcome;
    if (x.page == pgConfirm && !x.cannotSelect) {
        LoadReviewList();
        x.hasReviews = Patient().HasReviews;
    }
    return x;
}

void TQELD_frmPtMain::btnNextClick() {
    if (!btnNext->isEnabled()) return;
    TQELD_Outcome* selected = nullptr;
    const NextContext x = ReadNextContext(&selected);
    const NextStep step = DecideNext(x);
    switch (step) {
        case NextStep::OpenPrePost:
        case NextStep::OpenAnnual:
        case NextStep::OpenAnnualSection:
            OpenReviewWindow(step, x.sectionRow);
            break;
        case NextStep::ShowSection:
            ShowStoredSection(x.sectionRow);
            break;
        default:
            StepWithinWindow(step, selected);
            break;
    }
}

// The steps that stay in this window: another page, or back to patient selection.
void TQELD_frmPtMain::StepWithinWindow(NextStep step, TQELD_Outcome* selected) {
    switch (step) {
        case NextStep::ToSelection:
            btnCancelClick();
            break;
        case NextStep::ToAction:
            lblPtDemogs->show();
            ShowPage(pgAction);
            btnAgree->hide();
            btnNext->setEnabled(true);
            btnBack->setEnabled(true);
            btnCancel->setEnabled(true);
            break;
        case NextStep::ToNewReview:
            ShowPage(pgNewReview);
            break;
        case NextStep::ToReviewList:
            LoadReviewList();
            ShowPage(pgReviews);
            btnBack->setEnabled(true);
            break;
        case NextStep::ShowFullReview:
            MakeCurrentReview(selected);
            // Read back in the window, a review always shows the plain name and number.
            Patient().MaskIdentity = false;
            ComposeFullReviewText();
            btnNext->setEnabled(false);
            btnBack->setEnabled(true);
            ShowPage(pgText, false);
            break;
        case NextStep::ToSections:
            MakeCurrentReview(selected);
            CurrentOutcome->SectionTitle = "Annual Patient Review";
            ShowSections();
            ShowPage(pgSections);
            break;
        default:
            break;
    }
}

// A stored section of the current review (section list row `row`) on the text page.
void TQELD_frmPtMain::ShowStoredSection(int row) {
    const AnnualSection* s = FindAnnualSection(row + 1);
    TQELD_Outcome& r = Review();
    r.SectionNumber = std::to_string(s->number);
    r.SectionTitle = s->openTitle;
    ShowSectionText();
    ShowPage(pgText);
    btnNext->setEnabled(false);
}

// A new Pre/Post or Annual review, or the Annual review resumed at section list row
// `row`: the review window takes over from this window.
void TQELD_frmPtMain::OpenReviewWindow(NextStep step, int row) {
    auto handOver = [this](const std::function<void()>& show) {
        if (!show) {
            ShowOkMessage(kNoReviewWindows);
            return;
        }
        show();
        hide();
    };
    TQELD_Outcome& r = Review();
    const auto& showAnnual = ReviewWindows().ShowAnnual;
    if (step == NextStep::OpenPrePost) {
        r.ReviewType = "R";
        r.SectionNumber = "1";
        handOver(ReviewWindows().ShowPrePost);
    } else if (step == NextStep::OpenAnnual) {
        r.SectionNumber = "1";
        r.ReviewType = "A";
        r.SectionTitle = FindAnnualSection(1)->openTitle;
        handOver(showAnnual ? std::function<void()>([showAnnual] { showAnnual(0); })
                            : std::function<void()>());
    } else {
        const AnnualSection* s = FindAnnualSection(row + 1);
        r.SectionNumber = std::to_string(s->number);
        r.SectionTitle = s->openTitle;
        handOver(showAnnual ? std::function<void()>([showAnnual, row] { showAnnual(row); })
                            : std::function<void()>());
    }
}

void TQELD_frmPtMain::btnBackClick() {
    if (!btnBack->isEnabled()) return;
    const int page = CurrentPage();
    const int target =
        BackTarget(page, Patient().HasReviews, CurrentOutcome ? CurrentOutcome->RecordStatus : "");
    if (target < 0) return;
    if (page == pgConfirm) {
        lblPtDemogs->hide();
        btnNext->setEnabled(false);
        btnBack->setEnabled(false);
        btnCancel->setEnabled(false);
        ResetAgreeButton();
        ShowPage(pgSelect);
        EmptyPatientEntry();
        cboPatient->Edit()->setFocus();
        return;
    }
    ShowPage(target);
    if (page == pgText) {
        btnNext->setEnabled(true);
        btnCancel->setEnabled(true);
    }
}

void TQELD_frmPtMain::ResetAgreeButton() {
    btnAgree->setText(QString::fromLatin1(kAgreeCaption));
    btnAgree->setEnabled(true);
    btnAgree->hide();
    if (m_defaultButton == btnAgree) SetDefaultButton(nullptr);
}

void TQELD_frmPtMain::ResetToPatientSelection() {
    btnBack->setEnabled(false);
    btnNext->setEnabled(false);
    btnCancel->setEnabled(false);
    ShowPage(pgSelect);
    ResetAgreeButton();
}

void TQELD_frmPtMain::EmptyPatientEntry() {
    // Writing the empty text runs the combo's look-up, which forgets the last typed text
    // (so that the same name typed again is looked up again); the long list may then have
    // selected a name, and no selection is what an empty entry means.
    cboPatient->setText(QString());
    cboPatient->SetItemIndex(-1);
}

void TQELD_frmPtMain::ClearPatientEntry() {
    EmptyPatientEntry();
    lblPtDemogs->clear();
    lblPtDemogs->hide();
}

void TQELD_frmPtMain::btnCancelClick() {
    if (ReviewWindows().ResetReviewForms)
        ReviewWindows().ResetReviewForms();
    else
        ResetToPatientSelection();
    // Patient selection never shows the last patient's line.
    lblPtDemogs->hide();
    EmptyPatientEntry();
    cboPatient->Edit()->setFocus();
    ResetAgreeButton();
    btnCancel->show();
}

void TQELD_frmPtMain::btnAgreeClick() {
    if (!framPtSelect->btnAgreeClick()) return;
    btnNext->setEnabled(true);
    SetDefaultButton(btnNext);
    SetTabStop(btnNext, true);
    btnCancel->setEnabled(true);
    btnAgree->setEnabled(false);
    btnAgree->setDefault(false);
    SetTabStop(btnAgree, false);
    btnAgree->setText(QString::fromLatin1(kAccessLoggedCaption));
}

// ---------------------------------------------------------------- menus and keys

void TQELD_frmPtMain::Exit1Click() { close(); }

void TQELD_frmPtMain::About1Click() {
    if (!QELD_frmAboutDlg) return;
    QELD_frmAboutDlg->show();
    QELD_frmAboutDlg->raise();
    QELD_frmAboutDlg->activateWindow();
}

void TQELD_frmPtMain::Contents1Click() { ShowHelpContents(); }
void TQELD_frmPtMain::LookupKeywords1Click() { ShowHelpIndex(); }
void TQELD_frmPtMain::FulltextSearch1Click() { ShowHelpSearch(); }

void TQELD_frmPtMain::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_defaultButton &&
        m_defaultButton->isVisible() && m_defaultButton->isEnabled()) {
        m_defaultButton->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TQELD_frmPtMain::event(QEvent* event) {
    // Control hints go to the first status panel.
    if (event->type() == QEvent::StatusTip) {
        StatusPanels[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TQELD_frmPtMain::eventFilter(QObject* watched, QEvent* event) {
    auto* tree = qobject_cast<QTreeWidget*>(watched);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnNext->click();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && tree && tree->topLevelItemCount() > 0) {
        // The current cell goes on a column that shows: the view's key moves select the row
        // under the current cell's centre, which a hidden column does not have.
        int column = 0;
        while (column + 1 < tree->columnCount() && tree->isColumnHidden(column)) ++column;
        tree->setCurrentItem(tree->topLevelItem(0), column);
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace qeld
