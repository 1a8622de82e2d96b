/*
 * Runs the Annual review window, a stack of six section page sets followed by a signature page,
 * and the reset shared with the Pre/Post window. Pages are built once, when first needed, and are
 * reached later by object name or through arrays indexed by section minus one. Answer changes and
 * button clicks pass the current page and selections to the review model's rules, and the result
 * is applied to the controls. CurrentOutcome holds the review being written; its SectionNumber,
 * not the visible page, decides which section a signature saves.
 */
#include "review/QELD_uMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uYesNoDlg.h"
#include "patient/AccessibleText.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"

namespace qeld {

TQELD_frmAnnual* QELD_frmAnnual = nullptr;

// The one shared set of hooks into the patient window, created on first use. A hook may be unset,
// so callers test it before calling.
PatientWindowLink& PatientWindowLinks() {
    static PatientWindowLink link;
    return link;
}

void ShowReviewHelpContents() {
    if (const auto& show = PatientWindowLinks().showHelpContents) show();
}

// Returns both review windows to their starting state. A hidden window is skipped, but
// prepareForReset and ReviewSittingEnds run in either case. Each window is hidden before its
// fields are reset, so the user does not see the answers being cleared.
void ResetReviewForms() {
    PatientWindowLink& link = PatientWindowLinks();
    if (link.prepareForReset) link.prepareForReset();
    if (QELD_frmAnnual && QELD_frmAnnual->isVisible()) {
        if (link.showPatientSelection) link.showPatientSelection();
        QELD_frmAnnual->hide();
        QELD_frmAnnual->ResetFields();
    }
    if (QELD_frmPrePost && QELD_frmPrePost->isVisible()) {
        if (link.showPatientSelection) link.showPatientSelection();
        QELD_frmPrePost->hide();
        QELD_frmPrePost->ResetFields();
    }
    ReviewSittingEnds();
}

namespace {

constexpr int kAnswerHelp = 1507;
constexpr const char* kCaption = "TELO Annual Patient Review";

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter.
bool IsEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

const std::vector<std::string>& ItemsOf(const std::string& box) {
    // The starting value stays in force if AnnualBoxScale assigns no scale to the name.
    Scale scale = Scale::MedicalCondition;
    AnnualBoxScale(box, &scale);
    return ScaleItems(scale);
}

// Sections count from 1 and pages from 0: the first page of section 2 gives "sTextSection2Page0".
// The builders and ScreenTitle must use the same form, because titles are found again by this
// name.
QString TitleName(int section, int page) {
    return QString("sTextSection%1Page%2").arg(section).arg(page);
}

// A group of questions under its caption. The caption is a label that wraps inside the
// box (a group box title cannot wrap), named name + "Caption"; the box is announced by it.
// The questions go into the grid answered in *grid.
QGroupBox* MakeGroup(QWidget* parent, const QString& name, const char* caption,
                     QGridLayout** grid) {
    auto* g = new QGroupBox(parent);
    g->setObjectName(name);
    g->setFocusPolicy(Qt::TabFocus);
    // Some captions carry leading blanks, which should neither indent the label nor reach the
    // accessible name.
    const QString text = QString::fromLatin1(caption).trimmed();
    g->setAccessibleName(text);
    QLabel* label = wizard::MakeText(g, name + "Caption", text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    auto* column = new QVBoxLayout(g);
    column->addWidget(label);
    *grid = new QGridLayout;
    column->addLayout(*grid);
    return g;
}

// A question page scrolls when the window is too small for it (a large desktop font).
QScrollArea* ScrollingPage(QWidget* body, const QString& name, wizard::DeferredBodies& bodies) {
    auto* page = new QScrollArea;
    page->setObjectName(name);
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    page->setFocusPolicy(Qt::NoFocus);
    body->setObjectName(name + "Body");
    // The body is handed over for later attachment instead of being set on the scroll area here;
    // setVisible attaches the collected bodies just before the window is shown.
    bodies.add(page, body);
    return page;
}

}  // namespace

// Builds only the frame and the empty page stack. Until EnsurePagesBuilt has run, the section
// arrays and answer controls must not be used, which is why the methods that touch them call it
// first.
TQELD_frmAnnual::TQELD_frmAnnual(QWidget* parent) : QMainWindow(parent) {
    setObjectName("QELD_frmAnnual");
    setWindowTitle(kCaption);
    resize(720, 565);
    setMinimumSize(300, 300);
    m_chrome = wizard::BuildChrome(this, {"btnAnnualBack", "btnAnnualNext", "btnAnnualCancel",
                                          "statusBar1", "Annual Patient Review "});
    lblPtDemogs = m_chrome.lblPtDemogs;
    btnAnnualBack = m_chrome.back;
    btnAnnualNext = m_chrome.next;
    btnAnnualCancel = m_chrome.cancel;
    statusBar1 = m_chrome.statusBar;
    btnAnnualNext->setEnabled(false);

    pageControlMain = new QStackedWidget(m_chrome.pageArea);
    pageControlMain->setObjectName("pageControlMain");
    wizard::SetHelpContext(pageControlMain, 1519);
    m_chrome.pageArea->layout()->addWidget(pageControlMain);

    connect(btnAnnualNext, &QPushButton::clicked, this, &TQELD_frmAnnual::btnAnnualNextClick);
    connect(btnAnnualBack, &QPushButton::clicked, this, &TQELD_frmAnnual::btnAnnualBackClick);
    connect(btnAnnualCancel, &QPushButton::clicked, this, &TQELD_frmAnnual::btnAnnualCancelClick);
    connect(m_chrome.btnAnnualHelpTOC, &QToolButton::clicked, this,
            &TQELD_frmAnnual::btnAnnualHelpTOCClick);
}

void TQELD_frmAnnual::EnsurePagesBuilt() {
    if (m_pagesBuilt) return;
    // Set before the building starts, because PageChanged at the end calls this method again and
    // would otherwise recurse.
    m_pagesBuilt = true;
    // The order fixes the page numbers used everywhere else: section n stands at index n - 1 and
    // the signature page at index 6.
    for (int n = 1; n <= 6; ++n) pageControlMain->addWidget(BuildSectionPage(n));
    pageControlMain->addWidget(BuildSignaturePage());

    // Only answer boxes drive the question rules. The "cbxAnnualReview" boxes share the prefix but
    // are left out, since their choice is read when the user presses Enter or Next.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        if (!box->objectName().startsWith("cbxAnnual") ||
            box->objectName().startsWith("cbxAnnualReview"))
            continue;
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { AnswerBoxChange(box); });
    }
    // Connected after the pages are in place, because adding the first page to a stack already
    // emits currentChanged, when the other pages do not exist yet.
    connect(pageControlMain, &QStackedWidget::currentChanged, this, &TQELD_frmAnnual::PageChanged);
    for (QStackedWidget* pc : PCSection)
        connect(pc, &QStackedWidget::currentChanged, this, &TQELD_frmAnnual::PageChanged);
    // The page's controls first, then the wizard buttons, in reading order.
    EndTabChainWith(this, {btnAnnualBack, btnAnnualNext, btnAnnualCancel});

    // FormCreate: every page control shows its first page.
    for (QStackedWidget* pc : findChildren<QStackedWidget*>()) pc->setCurrentIndex(0);
    // Needed as a direct call: the stacks already stand at index 0, so setting that index again
    // emits no signal.
    PageChanged();
}

// Answers 0, which is no valid section, when there is no current review or its SectionNumber is
// not a number.
int TQELD_frmAnnual::CurrentSectionNumber() const {
    return CurrentOutcome ? StrToIntDef(CurrentOutcome->SectionNumber, 0) : 0;
}

void TQELD_frmAnnual::PageChanged() {
    EnsurePagesBuilt();
    const int main = pageControlMain->currentIndex();
    const QStackedWidget* pc = CurrentSectionPages();
    const int page = pc ? pc->currentIndex() : 0;
    const int section = main + 1;
    // On the signature page pc is null and section is 7, so the section table is not consulted and
    // the title is looked up by its own name.
    QWidget* title = pc ? ScreenTitle(section, page) : findChild<QLabel*>("sTextSignatureTitle");
    // The preview is composed anew on each arrival at the finish page, so it reflects answers
    // changed after going back.
    if (pc && page == FindAnnualSection(section)->finishPage())
        wizard::ShowStoredText(
            memoStoredText[main],
            ComposeAnnualSectionText(section, wizard::Snapshot(this), CurrentBlockHeader()));
    wizard::ShowPlace(this, m_chrome, kCaption, AnnualPlace(main, page, CurrentSectionNumber()),
                      title);
}

bool TQELD_frmAnnual::MayDiscard() {
    return wizard::MayDiscardAnswers(kReviewAnnual, CurrentSectionNumber(), this);
}

// The section must be 1 to 6, as the table entry is used without a test. Question pages are added
// first and the finish page last, so a section with two question pages has its finish page at
// index 2.
QWidget* TQELD_frmAnnual::BuildSectionPage(int section) {
    const AnnualSection& info = *FindAnnualSection(section);
    auto* page = new QWidget;
    page->setObjectName(QString("tabSection%1").arg(section));
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    QStackedWidget* pc = new QStackedWidget(page);
    pc->setObjectName(info.pageControl);
    wizard::SetHelpContext(pc, 1511);
    PCSection[section - 1] = pc;
    l->addWidget(pc);
    for (int p = 0; p < info.questionPages; ++p) pc->addWidget(BuildTaskPage(section, p));
    pc->addWidget(BuildFinishPage(section));
    return page;
}

QWidget* TQELD_frmAnnual::BuildTaskPage(int section, int pageIndex) {
    const AnnualSection& info = *FindAnnualSection(section);
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->addWidget(wizard::MakeTitle(
        page, TitleName(section, pageIndex),
        wizard::Caption(pageIndex == 0 ? info.screenTitle : info.continuedTitle)));

    // Adds one question: text in column 0, drop-down in column 1. Both are enabled or disabled
    // together, so a question that must wait for an earlier answer also looks inactive.
    auto addRow = [](QGroupBox* group, QGridLayout* grid, int row, const std::string& box,
                     const QString& text, bool enabled) {
        QLabel* label = wizard::MakeText(group, ToQ(QuestionTextName(box)), text);
        QComboBox* combo = wizard::MakeDropDown(group, box, ItemsOf(box), kAnswerHelp);
        LabelControl(label, combo, ScaleDescription(combo));
        label->setEnabled(enabled);
        combo->setEnabled(enabled);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1, Qt::AlignTop);
    };
    // The questions keep a readable width: when the window is wider the boxes stay beside
    // their questions and the room is left empty on the right.
    const int readable = page->fontMetrics().averageCharWidth() * 110;

    if (section == 1 && pageIndex == 0) {
        QGridLayout* grid = nullptr;
        QGroupBox* screening = MakeGroup(
            page, "grpScreening",
            "Is there a medical condition that occupies the Veteran's attention more than "
            "blindness?  Respond Below.",
            &grid);
        // Must come before the look-up below, which uses the box without testing for null.
        addRow(screening, grid, 0, kScreeningBox, "'e.g. cancer, heart condition'.", true);
        // The question is the group's caption; the label beside the box only gives examples.
        page->findChild<QComboBox*>(kScreeningBox)
            ->setAccessibleName(screening->accessibleName() + " 'e.g. cancer, heart condition'.");
        QLabel* describe = wizard::MakeText(screening, ToQ(QuestionTextName(kDescriptionEntry)),
                                            "Please describe the condition(s) in the following "
                                            "edit box:");
        describe->setEnabled(false);
        // Spans all three columns, including the empty third one that takes the spare width, so
        // the description uses the full width of the group.
        grid->addWidget(describe, 1, 0, 1, 3);
        memoAnnual1a = new QPlainTextEdit(screening);
        memoAnnual1a->setObjectName(kDescriptionEntry);
        memoAnnual1a->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves on to the next control instead of entering a tab character, so keyboard users
        // can leave the box.
        memoAnnual1a->setTabChangesFocus(true);
        memoAnnual1a->setFixedHeight(60);
        memoAnnual1a->setEnabled(false);
        LabelControl(describe, memoAnnual1a);
        grid->addWidget(memoAnnual1a, 2, 0, 1, 3);
        // The examples are short: the box stands right after them, the room goes after it.
        grid->setColumnStretch(2, 1);
        screening->setMaximumWidth(readable);
        l->addWidget(screening);
    }
    // Section 6 has its own set of questions instead of a task group. The first page of section 1
    // continues into the task branch as well and so holds two groups.
    if (section == 6) {
        QGridLayout* grid = nullptr;
        QGroupBox* group = MakeGroup(page, "grpSection6", "  Respond to questions below.", &grid);
        addRow(group, grid, 0, kPriorTrainingBox, "1. Prior NX blind rehabilitation training?",
               true);
        QLabel* dateText = wizard::MakeText(
            group, ToQ(QuestionTextName(kTrainingDatePicker)),
            "2. Date of most recent training (formatted as 09/09/9999):  Enter the date in the "
            "Date picker.");
        // The date and the training type start disabled; only the question about prior training
        // can be answered at first.
        dateText->setEnabled(false);
        DateTimePickerAnnual = new QDateEdit(QDate::currentDate(), group);
        DateTimePickerAnnual->setObjectName(kTrainingDatePicker);
        DateTimePickerAnnual->setCalendarPopup(true);
        // Four-digit years, as the question asks ("09/09/9999").
        DateTimePickerAnnual->setDisplayFormat("MM/dd/yyyy");
        DateTimePickerAnnual->setEnabled(false);
        LabelControl(dateText, DateTimePickerAnnual, "The date of the most recent training.");
        grid->addWidget(dateText, 1, 0);
        grid->addWidget(DateTimePickerAnnual, 1, 1, Qt::AlignTop);
        addRow(group, grid, 2, kTrainingTypeBox, "3. Type of most recent training:", false);
        grid->setColumnStretch(0, 1);
        group->setMaximumWidth(readable);
        l->addWidget(group);
    } else if (const AnnualTask* task = AnnualTaskOnPage(section, pageIndex)) {
        QGridLayout* grid = nullptr;
        // substr(9) drops "cbxAnnual" from the frequency box's name, so a box called "cbxAnnualX"
        // would give the group the name "grpTaskX".
        QGroupBox* group =
            MakeGroup(page, ToQ("grpTask" + AnnualTaskBox(*task, kFrequency).substr(9)),
                      task->groupCaption, &grid);
        // The oral-medication task waits for the screening answer.
        const bool firstEnabled = !(section == 1 && pageIndex == 0);
        // Items 1 to 5 go into rows 0 to 4. At most the first starts enabled; AnswerBoxChange
        // applies the rules that open the others.
        for (int item = 1; item <= 5; ++item)
            addRow(group, grid, item - 1, AnnualTaskBox(*task, item),
                   ToQ(AnnualQuestionText(*task, item)), item == 1 && firstEnabled);
        grid->setColumnStretch(0, 1);
        group->setMaximumWidth(readable);
        l->addWidget(group);
    }
    l->addStretch(1);
    return ScrollingPage(page, QString("tabSection%1Page%2").arg(section).arg(pageIndex), m_bodies);
}

QWidget* TQELD_frmAnnual::BuildFinishPage(int section) {
    const AnnualSection& info = *FindAnnualSection(section);
    auto* page = new QWidget;
    wizard::SetHelpContext(page, 1520);
    auto* l = new QVBoxLayout(page);
    l->addWidget(wizard::MakeTitle(page, TitleName(section, info.finishPage()),
                                   wizard::Caption(info.completionTitle)));
    QLabel* instruction =
        wizard::MakeText(page, QString("lblFinishInstruction%1").arg(section),
                         "Choose one of the following options and press <Enter> or click Next.");
    wizard::SetHelpContext(instruction, 1517);
    l->addWidget(instruction);
    // Kept by section so that PageChanged can fill the preview of the section being shown.
    memoStoredText[section - 1] =
        wizard::AddStoredTextPreview(page, QString("memoStoredText%1").arg(section));
    QComboBox* choice = wizard::MakeDropDown(page, "cbxAnnualReview" + std::to_string(section),
                                             ReviewChoiceItems(), 1518);
    // Lets eventFilter see Enter on the choice box, which then acts on the choice without a click
    // on Next.
    choice->installEventFilter(this);
    instruction->setBuddy(choice);
    choice->setAccessibleName("Review choice");
    choice->setAccessibleDescription(instruction->text());
    cbxAnnualReview[section - 1] = choice;
    // The whole choice shows; with a large font the page scrolls sideways to it.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    l->addWidget(choice);
    // The text to be stored takes the room left (no stretch below it).
    QScrollArea* scroll = ScrollingPage(page, QString("tabSection%1Finish").arg(section), m_bodies);
    wizard::SetHelpContext(scroll, 1520);
    return scroll;
}

QWidget* TQELD_frmAnnual::BuildSignaturePage() {
    const wizard::SignaturePage s = wizard::BuildSignaturePage(
        {"tabSignature", "sTextSignatureTitle", "Enter Electronic Signature:"}, this);
    edtEnterES = s.entry;
    return s.page;
}

// Opens the window at the first page of a section, for a new review or, with resume, for the one
// already in CurrentOutcome. An unknown section returns before a new review is started, and
// resuming without a current review returns before the window is shown.
void TQELD_frmAnnual::OpenAtSection(int section, bool resume) {
    EnsurePagesBuilt();
    const AnnualSection* info = FindAnnualSection(section);
    if (!info) return;
    if (!resume) StartNewReview(kReviewAnnual);
    if (!CurrentOutcome) return;
    CurrentOutcome->ReviewType = std::string(kReviewAnnual);
    CurrentOutcome->SectionNumber = std::to_string(section);
    CurrentOutcome->SectionTitle = info->openTitle;
    show();
    // Must follow show(), which for a hidden window runs FormShow and so begins the sitting before
    // the resumed record is reported. If the window is already visible, show() sends no event and
    // FormShow does not run.
    if (resume) ReviewRecordResumed(CurrentOutcome->RecordIen);
    pageControlMain->setCurrentIndex(section - 1);
    PCSection[section - 1]->setCurrentIndex(0);
    ScreenTitle(section, 0)->setFocus();
    // Called directly because the indexes may not have changed: reopening at section 1 while its
    // first page is showing emits no signal, yet the place shown depends on the new SectionNumber.
    PageChanged();
    raise();
    activateWindow();
}

QLabel* TQELD_frmAnnual::ScreenTitle(int section, int page) const {
    return findChild<QLabel*>(TitleName(section, page));
}

// Null on the signature page, so callers must test the result before using it.
QStackedWidget* TQELD_frmAnnual::CurrentSectionPages() const {
    const int page = pageControlMain->currentIndex();
    return page >= 0 && page < 6 ? PCSection[page] : nullptr;
}

// The pages have to exist before the base call, which leads to showEvent and from there to
// FormShow, where the controls are used directly.
void TQELD_frmAnnual::setVisible(bool visible) {
    if (visible) {
        EnsurePagesBuilt();
        m_bodies.attach();  // before the window's layout is settled
    }
    QMainWindow::setVisible(visible);
}

void TQELD_frmAnnual::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They must not reset the review choices or begin another sitting.
    if (event->spontaneous()) return;
    // Done once only, so a position the user has chosen survives later openings.
    if (!m_centred) {
        wizard::CenterOnScreen(this);
        m_centred = true;
    }
    FormShow();
    FormActivate();
}

// Prepares the buttons, review choices and training date for a new showing. The answers are not
// touched here; ResetFields clears them.
void TQELD_frmAnnual::FormShow() {
    EnsurePagesBuilt();
    btnAnnualBack->setEnabled(false);
    btnAnnualNext->setEnabled(false);
    for (QComboBox* choice : cbxAnnualReview) {
        const QSignalBlocker quiet(choice);
        choice->setCurrentIndex(kChoiceSign);
    }
    DateTimePickerAnnual->setDate(QDate::currentDate());
    ReviewSittingBegins();
}

void TQELD_frmAnnual::FormActivate() { wizard::WriteStatusPanels(m_chrome); }

// The signal arrives after the index has changed, so the selections gathered here already include
// the new answer. AnnualBoxChanged works out the consequences and Apply carries them out on the
// controls and the Next button.
void TQELD_frmAnnual::AnswerBoxChange(QComboBox* box) {
    EnsurePagesBuilt();
    wizard::Apply(
        this,
        AnnualBoxChanged(FromQ(box->objectName()), box->currentIndex(), wizard::Selections(this)),
        btnAnnualNext);
}

// Carries out a step from the model; parts that are not set leave the controls as they are. The
// main page turns first because the section stack is looked up from it: with mainPage 1 and
// sectionPage 0, it is section 2 that goes to its first page, not the section being left.
void TQELD_frmAnnual::ApplyStep(const WizardStep& step) {
    EnsurePagesBuilt();
    if (step.mainPage) pageControlMain->setCurrentIndex(*step.mainPage);
    QStackedWidget* pc = CurrentSectionPages();
    if (step.sectionPage && pc) pc->setCurrentIndex(*step.sectionPage);
    if (step.next) btnAnnualNext->setEnabled(*step.next);
    if (step.back) btnAnnualBack->setEnabled(*step.back);
    QWidget* focus = nullptr;
    const int section = pageControlMain->currentIndex() + 1;
    switch (step.focus) {
        case WizardStep::NoFocus:
            break;
        case WizardStep::SignatureTitle:
            focus = findChild<QLabel*>("sTextSignatureTitle");
            break;
        case WizardStep::PageTitle:
        // The completion title is the title of the finish page, so once the page has turned both
        // cases find it by the current index.
        case WizardStep::CompletionTitle:
            if (pc) focus = ScreenTitle(section, pc->currentIndex());
            break;
        case WizardStep::TaskGroup:
            if (pc) focus = pc->currentWidget()->findChild<QGroupBox*>();
            break;
    }
    if (focus) focus->setFocus();
}

void TQELD_frmAnnual::btnAnnualNextClick() {
    EnsurePagesBuilt();
    const QStackedWidget* pc = CurrentSectionPages();
    const int section = pageControlMain->currentIndex() + 1;
    // On the signature page section is 7, which would index past the six choice boxes, so -1 is
    // passed instead.
    const int choice = section <= 6 && pc ? cbxAnnualReview[section - 1]->currentIndex() : -1;
    ApplyStep(AnnualForward(pageControlMain->currentIndex(), pc ? pc->currentIndex() : 0, choice,
                            wizard::Selections(this)));
}

void TQELD_frmAnnual::btnAnnualBackClick() {
    EnsurePagesBuilt();
    const QStackedWidget* pc = CurrentSectionPages();
    // The signature page serves all six sections, so its index does not tell which one is being
    // signed. For section 3 the model receives main page 6 and current section 3.
    const int current = CurrentOutcome ? StrToIntDef(CurrentOutcome->SectionNumber, 0) : 0;
    ApplyStep(AnnualBack(pageControlMain->currentIndex(), pc ? pc->currentIndex() : 0, current,
                         wizard::Selections(this)));
}

void TQELD_frmAnnual::btnAnnualCancelClick() {
    if (MayDiscard()) ResetReviewForms();
}

void TQELD_frmAnnual::btnAnnualHelpTOCClick() { ShowReviewHelpContents(); }

// Moves the open window to another section's first page and keeps the answers. Unlike
// OpenAtSection it does not change CurrentOutcome, so a caller that wants signing to follow must
// set SectionNumber itself.
void TQELD_frmAnnual::TurnToSection(int section) {
    EnsurePagesBuilt();
    if (!FindAnnualSection(section)) return;
    pageControlMain->setCurrentIndex(section - 1);
    PCSection[section - 1]->setCurrentIndex(0);
    ScreenTitle(section, 0)->setFocus();
    btnAnnualBack->setEnabled(false);
    btnAnnualNext->setEnabled(false);
    PageChanged();
}

void TQELD_frmAnnual::closeEvent(QCloseEvent* event) {
    // A hidden window closes without a question. A visible one asks first, and a refusal keeps it
    // open with its answers; otherwise the reset hides it and clears the fields before the close
    // is accepted.
    if (isVisible()) {
        if (!MayDiscard()) {
            event->ignore();
            return;
        }
        ResetReviewForms();
    }
    event->accept();
}

// Only Escape without a modifier counts as Cancel; other keys go on to the base class.
void TQELD_frmAnnual::keyPressEvent(QKeyEvent* event) {
    // An Escape no control took (an open list closes itself first) acts as Cancel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnAnnualCancelClick();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TQELD_frmAnnual::cbxAnnualReviewKeyUp(int section) {
    ApplyStep(AnnualChoiceEnter(cbxAnnualReview[section - 1]->currentIndex()));
}

// Handles each key pressed in the signature entry. Enter tries to sign the current section; other
// keys only make sure the entry is enabled.
void TQELD_frmAnnual::edtEnterESKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        edtEnterES->setEnabled(true);
        return;
    }
    // An Enter that closed the message box must not sign again.
    const bool okShowing = QELD_frmOkMsgDlg && QELD_frmOkMsgDlg->isVisible();
    const bool yesNoShowing = QELD_frmYesNoDlg && QELD_frmYesNoDlg->isVisible();
    // An OK message on screen blocks signing unless the yes/no box is visible too. m_signing turns
    // away a second Enter that arrives while a save is still running.
    if ((okShowing && !yesNoShowing) || m_signing || !CurrentOutcome) return;
    const int section = StrToIntDef(CurrentOutcome->SectionNumber, 0);
    if (!FindAnnualSection(section)) return;
    m_signing = true;
    SaveAnnualSection(*this, section);
    m_signing = false;
}

bool TQELD_frmAnnual::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Acts when Enter is released and ignores the releases produced by auto-repeat, so holding
        // the key down applies the choice once.
        for (int n = 1; n <= 6; ++n)
            if (watched == cbxAnnualReview[n - 1] && IsEnter(key) && !key->isAutoRepeat()) {
                cbxAnnualReviewKeyUp(n);
                return true;
            }
    } else if (event->type() == QEvent::KeyPress && watched == edtEnterES) {
        auto* key = static_cast<QKeyEvent*>(event);
        edtEnterESKeyDown(key->key());
        // Enter stops here, while other keys continue to the entry so that the typed characters
        // arrive.
        if (IsEnter(key)) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Clears the answers and returns each page stack to its first page. CurrentOutcome is not changed,
// and the training date is left to FormShow.
void TQELD_frmAnnual::ResetFields() {
    EnsurePagesBuilt();
    for (QStackedWidget* pc : findChildren<QStackedWidget*>()) pc->setCurrentIndex(0);
    for (QComboBox* box : findChildren<QComboBox*>()) {
        wizard::ClearSelection(box);
        // Disables the review choice boxes too, which is why they are enabled again at the end.
        box->setEnabled(false);
    }
    edtEnterES->clear();
    memoAnnual1a->clear();
    // Reopens the boxes that can be answered at the start. This must follow the loop that disables
    // them all, and each listed name must belong to an existing box, as the result is used
    // untested.
    for (const std::string& name : AnnualResetEnabledBoxes())
        findChild<QComboBox*>(ToQ(name))->setEnabled(true);
    for (QComboBox* choice : cbxAnnualReview) {
        choice->setEnabled(true);
        // Blocks the box's signals, so restoring the default is not announced as a choice made by
        // the user.
        const QSignalBlocker quiet(choice);
        choice->setCurrentIndex(kChoiceSign);
    }
}

}  // namespace qeld
