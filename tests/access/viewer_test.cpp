// The review viewer's additions: the Pre/Post values read back from stored lines for the
// chart, the printout and PDF of the lines shown (checked with pdftotext), failed saves
// reported, and the buttons disabled while a job runs.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "app/QELD_uObjects.h"
#include "patient/PrePostChart.h"
#include "patient/ReviewPrint.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"
#include "tests/support/ModalDriver.h"

using namespace qeld;

namespace {

// Answers by question order (cbxPre1, cbxPost1, ... cbxPost13): an item index of the
// Pre/Post assistance scale, -1 for a box never answered.
using Answers = std::vector<int>;

// Builds the block with the program's own composer, so the parser is tested against what the
// program writes. answers[i] belongs to the i-th box of PrePostBoxOrder(), and answers needs an
// entry for each box there: 26 values, the Pre of task t (from 0) at 2t and its Post at 2t+1.
std::vector<std::string> StoredPrePostBlock(const Answers& answers) {
    AnswerSnapshot snapshot;
    const auto& order = PrePostBoxOrder();
    const auto& items = ScaleItems(Scale::PrePostAssistance);
    for (size_t i = 0; i < order.size(); ++i) {
        BoxState box;
        box.index = answers[i];
        // The sign is tested before the cast, because size_t(-1) would index far beyond the scale.
        // An answer of 2 stores items[2]; an answer of -1 leaves the text empty.
        box.text = answers[i] >= 0 ? items[size_t(answers[i])] : std::string();
        box.enabled = true;
        snapshot.boxes[order[i]] = box;
    }
    return ComposePrePostText(snapshot,
                              {"DEMO,USER", "MORVA DEMO CLINIC", "3/14/2024 10:30:00 AM"});
}

// The whole review as the viewer shows it: the patient header and the stored block.
std::vector<std::string> WholePrePostReview(const std::vector<std::string>& block) {
    TQELD_Patient patient(nullptr);
    patient.FullName = "SMITH,JOHN ALBERT";
    patient.SSN = "666-01-1234";
    // The callback ignores which block it is asked for and hands back the same one.
    return ComposeReviewText(patient, "R", [&](const std::string&) { return block; });
}

// What the parser should make of a stored index: 1 to 3 are values, while 0 (no response) and -1
// (never answered) both come back as no value.
std::optional<int> Expected(int index) {
    return index >= 1 && index <= 3 ? std::optional<int>(index) : std::nullopt;
}

// The final "-" sends the text to standard output instead of a file. A missing program, a run of
// more than 60 seconds or an exit code other than 0 gives an empty string, which the callers see
// as a page without lines.
QString PdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Tests that read a PDF back ask this first and skip themselves when the tool is not on the path.
bool HavePdfToText() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// The lines of a page of pdftotext output with their layout blanks removed.
QStringList PageLines(const QString& page) {
    QStringList out;
    for (const QString& l : page.split(QLatin1Char('\n'))) {
        // Runs of blanks inside the line shrink to one as well, so expected texts must be written
        // that way: "PATIENT:  SMITH" is compared as "PATIENT: SMITH".
        const QString t = l.simplified();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Types a path into a file dialog's name entry, as a user would, and accepts it.
void TypeFileName(QFileDialog* dialog, const QString& path) {
    // The folder is set first and only the bare name is typed. The entry is found by the object
    // name it has in Qt's own file dialog; a platform dialog would have no such child and the
    // check below would fail.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QFileInfo(path).fileName());
    // QFileDialog::accept() is protected, but QDialog::accept() is public. The call is virtual, so
    // the file dialog's own handling of the typed name still runs.
    static_cast<QDialog*>(dialog)->accept();
}

}  // namespace

// Lets the vector be a column of a test table and be fetched again. It has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Answers)

class ViewerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void parsesStoredBlock_data();
    void parsesStoredBlock();
    void assistanceValues_data();
    void assistanceValues();
    void onlyPrePostTextIsCharted_data();
    void onlyPrePostTextIsCharted();
    void chartPanelShowsTheSameNumbers();
    void pdfHoldsTheLinesPagedWithHeaderAndFooter();
    void longLinesWrapWithoutLoss();
    void failedSaveLeavesNoFile_data();
    void failedSaveLeavesNoFile();
    void pdfFileNameFromPatientKindAndDate();
    void saveButtonWritesPdfAndIsDisabledWhileRunning();
    void failedSaveByButtonIsReported();
    void printButtonPrintsTheLinesShown();
    void buttonsFollowTheText();

private:
    // The page owns the box as a child widget, so the plain pointers may be used only while this
    // struct keeps the page alive.
    struct Viewer {
        std::unique_ptr<QWidget> page;
        QPlainTextEdit* box = nullptr;
        ReviewViewer* viewer = nullptr;
    };
    static Viewer MakeViewer();
    // Under the test's own temporary folder (made here, for the helper only names it).
    static QString TmpTemplate() {
        // QTemporaryDir replaces the X's with characters of its own, which keeps runs apart, but
        // it does not make missing parent folders.
        const QString root = qEnvironmentVariable("KMQ_TEST_TMP", QDir::tempPath());
        QDir().mkpath(root);
        return QDir(root).filePath(QStringLiteral("viewer-XXXXXX"));
    }
    // Made when the test object is constructed and removed with its contents when that object
    // goes. The test functions share it, so each one that writes uses file names of its own.
    QTemporaryDir m_tmp{TmpTemplate()};
};

void ViewerTest::initTestCase() {
    QVERIFY(m_tmp.isValid());
    // The file dialogs open in the home folder; the test's own keeps them off the real one.
    qputenv("HOME", m_tmp.path().toLocal8Bit());
}

// Runs after each test function and after each row of a data-driven one, also when it failed.
void ViewerTest::cleanup() {
    // The hook outlives the test that set it, and its lambda refers to that test's local path, so
    // it must not stay set for the next one.
    ReviewViewer::PrinterSetup() = nullptr;
    // A dialog still open would be taken for the next test's first dialog.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// Puts a viewer on a page of its own, with a fixed header callback. The page is left hidden: a
// test that asks isVisible() of the chart has to show the page first, since a child of a hidden
// page never counts as visible.
ViewerTest::Viewer ViewerTest::MakeViewer() {
    Viewer v;
    v.page = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(v.page.get());
    layout->addWidget(new QLabel(QStringLiteral("Patient Review Responses Screen")));
    v.box = new QPlainTextEdit(v.page.get());
    v.box->setReadOnly(true);
    layout->addWidget(v.box, 1);
    v.viewer = AttachReviewViewer(v.page.get(), v.box,
                                  [] { return QStringLiteral("Patient:  SMITH,JOHN ALBERT\r"); });
    return v;
}

void ViewerTest::parsesStoredBlock_data() {
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("carriageReturns");
    QTest::addColumn<bool>("wholeReview");
    // Every value of the scale in both columns, including "0--No Response." (index 0).
    const Answers mixed = {2, 3, 1, 2, 2, 3, 1, 1, 0, 3, 2, 2, 3,
                           3, 1, 2, 2, 0, 3, 1, 2, 3, 1, 3, 2, 2};
    // Clears index 4 (Pre of task 3), index 11 (Post of task 6) and index 25 (Post of task 13, the
    // last box). The zeros of mixed at 8 and 17 remain, so the row holds both kinds of missing
    // value.
    Answers someUnanswered = mixed;
    for (int i : {4, 11, 25}) someUnanswered[size_t(i)] = -1;  // stored "-1--Not Required"
    QTest::newRow("stored block") << mixed << false << false;
    QTest::newRow("whole review with header") << mixed << false << true;
    QTest::newRow("lines ending in CR") << mixed << true << true;
    QTest::newRow("not required and no response") << someUnanswered << false << true;
    // Round brackets matter: Answers(26, -1) is 26 entries of -1, two for each of the 13 tasks,
    // while Answers{26, -1} would be a vector of two.
    QTest::newRow("nothing answered") << Answers(26, -1) << false << false;
    QTest::newRow("all no response") << Answers(26, 0) << false << false;
    QTest::newRow("all independent") << Answers(26, 3) << false << true;
}

// A round trip: the answers are composed into stored lines, optionally wrapped in the whole
// review, parsed, and compared with the answers again.
void ViewerTest::parsesStoredBlock() {
    QFETCH(Answers, answers);
    QFETCH(bool, carriageReturns);
    QFETCH(bool, wholeReview);
    std::vector<std::string> lines = StoredPrePostBlock(answers);
    // Counted before the patient header is put in front, so this is the length of the block alone.
    QCOMPARE(lines.size(), size_t(54));
    if (wholeReview) lines = WholePrePostReview(lines);
    // Added last, so the header lines end in CR too.
    if (carriageReturns)
        for (std::string& l : lines) l += "\r";

    const auto tasks = ParsePrePostBlock(lines);
    // Nothing may be read from the result before this check, for the parser can also answer that
    // there is no block.
    QVERIFY(tasks);
    QCOMPARE(int(tasks->size()), kPrePostTaskCount);
    const auto& model = PrePostTasks();
    for (int t = 0; t < kPrePostTaskCount; ++t) {
        const PrePostTaskValues& got = (*tasks)[size_t(t)];
        const QByteArray where = "task " + QByteArray::number(t + 1);
        // Pre and Post alternate in the answers. For the third task t is 2, so Pre is answers[4]
        // and Post is answers[5]; in the row with unanswered boxes these are -1 and 3, expected as
        // no value and 3.
        QCOMPARE(got.pre, Expected(answers[size_t(2 * t)]));
        QCOMPARE(got.post, Expected(answers[size_t(2 * t + 1)]));
        // The task and area names come from the stored lines themselves.
        QCOMPARE(QString::fromStdString("TASK: " + got.task).simplified(),
                 QString::fromLatin1(model[size_t(t)].taskLine).simplified());
        // The model's page number is the index of the task's area, so a task listed under the
        // wrong heading fails here.
        const int page = model[size_t(t)].page;
        QVERIFY2(got.area == PrePostAreas()[size_t(page)].heading, where.constData());
        // The value alone cannot tell "not required" from "no response", since both are empty; the
        // stored text can.
        if (answers[size_t(2 * t)] == -1) QCOMPARE(got.preText, std::string(kNotRequired));
    }
}

void ViewerTest::assistanceValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");  // 0 for no value
    const auto& items = ScaleItems(Scale::PrePostAssistance);
    // The index of an item is also the value expected from its text, so the scale's texts must
    // begin with their own index. Item 0 falls in with the column's meaning of 0, no value.
    for (size_t i = 0; i < items.size(); ++i)
        QTest::newRow(items[i].c_str()) << QString::fromStdString(items[i]) << int(i);
    QTest::newRow("not required") << QStringLiteral("-1--Not Required") << 0;
    // Differs from the Pre/Post scale's text for 0 by the missing full stop.
    QTest::newRow("Annual no response") << QStringLiteral("0--No Response") << 0;
    QTest::newRow("beyond the scale") << QStringLiteral("4--On a weekly basis.") << 0;
    // Must be refused as a whole, not read as 1 or as 2. The rows after it vary the same form: a
    // single digit has to come first and the dashes have to follow it.
    QTest::newRow("two digits") << QStringLiteral("12--a little assistance.") << 0;
    QTest::newRow("no code") << QStringLiteral("--a little assistance.") << 0;
    QTest::newRow("no dashes") << QStringLiteral("2 a little assistance.") << 0;
    QTest::newRow("letters") << QStringLiteral("x2--a little assistance.") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void ViewerTest::assistanceValues() {
    QFETCH(QString, text);
    QFETCH(int, value);
    const std::optional<int> got = AssistanceValue(text.toStdString());
    QCOMPARE(got, value == 0 ? std::nullopt : std::optional<int>(value));
}

void ViewerTest::onlyPrePostTextIsCharted_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("charted");
    QStringList prePost;
    for (const std::string& l : WholePrePostReview(StoredPrePostBlock(Answers(26, 2))))
        prePost << QString::fromStdString(l);
    QTest::newRow("Pre/Post review") << prePost << true;
    // Has a TASK line and a numbered answer with a code, as a Pre/Post block does, so these alone
    // must not bring up the chart.
    QTest::newRow("Annual section") << QStringList{"^",
                                                   "",
                                                   "TELO Coordinator:  DEMO,USER",
                                                   "Completed:  1/2/2025",
                                                   "",
                                                   "Living Skills",
                                                   "",
                                                   "TASK: Communicated in writing",
                                                   "1. 3--About once a month."}
                                    << false;
    QTest::newRow("empty") << QStringList{} << false;
    // The heading without its tasks is not enough either.
    QTest::newRow("heading only") << QStringList{"PRE/POST REHABILITATION INTERVIEW"} << false;
}

void ViewerTest::onlyPrePostTextIsCharted() {
    QFETCH(QStringList, lines);
    QFETCH(bool, charted);
    Viewer v = MakeViewer();
    // Shown before the text is set, or isVisible() would be false for charted rows as well.
    v.page->show();
    v.box->setPlainText(lines.join('\n'));
    QCOMPARE(v.viewer->chartPanel->isVisible(), charted);
    // Text that is not charted must leave the table without rows, not just hide the panel.
    QCOMPARE(v.viewer->chartPanel->tblPrePost->rowCount(), charted ? kPrePostTaskCount : 0);
    // Charted, the panel scrolls in its area beside the text.
    auto* area = v.page->findChild<QScrollArea*>(QStringLiteral("scrollPrePostChart"));
    QVERIFY(area);
    QCOMPARE(area->isVisible(), charted);
    if (charted) QCOMPARE(area->widget(), static_cast<QWidget*>(v.viewer->chartPanel));
    // The panel follows the text: an Annual section after a Pre/Post review hides it again.
    v.box->setPlainText(QStringLiteral("Other Health Problems"));
    // Checked without waiting, so the panel has to be updated within setPlainText() itself.
    QVERIFY(!v.viewer->chartPanel->isVisible());
}

// Follows the same answers into the table, the chart's data and the spoken description. Table row
// t holds the task's name, its Pre and its Post, so answers[1] appears at row 0, column 2, and
// answers[2] at row 1, column 1.
void ViewerTest::chartPanelShowsTheSameNumbers() {
    Answers answers(26, 3);
    answers[0] = 1;   // Pre 1
    answers[1] = 0;   // Post "0--No Response."
    answers[2] = -1;  // Pre "-1--Not Required"
    Viewer v = MakeViewer();
    v.page->show();
    QStringList text;
    for (const std::string& l : WholePrePostReview(StoredPrePostBlock(answers)))
        text << QString::fromStdString(l);
    v.box->setPlainText(text.join('\n'));
    QTableWidget* table = v.viewer->chartPanel->tblPrePost;
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Communicated in writing"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("1, a great deal of assistance"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("no value"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("no value"));
    // The last box, answers[25], which kept the 3 the vector was filled with.
    QCOMPARE(table->item(12, 2)->text(), QStringLiteral("3, no assistance or independently"));
    const auto& drawn = v.viewer->chartPanel->chart->Tasks();
    QCOMPARE(int(drawn.size()), kPrePostTaskCount);
    QCOMPARE(drawn[0].pre, std::optional<int>(1));
    QVERIFY(!drawn[0].post);
    QVERIFY(!drawn[1].pre);
    // The picture says the same to a screen reader.
    const QString description = v.viewer->chartPanel->chart->accessibleDescription();
    // Only the first task is compared; the "; " at the end shows that the next one follows.
    QVERIFY2(description.startsWith(QStringLiteral(
                 "Communicated in writing: Pre 1, a great deal of assistance, Post no value; ")),
             qPrintable(description));
    QVERIFY(!table->accessibleName().isEmpty());
    // Painting with the data does not fail at any size.
    for (const QSize size : {QSize(40, 40), QSize(400, 500), QSize(1200, 300)}) {
        v.viewer->chartPanel->chart->resize(size);
        // The picture is never looked at. The sizes, from tiny to very wide, only have to be drawn
        // without a crash.
        QImage image(size, QImage::Format_ARGB32);
        v.viewer->chartPanel->chart->render(&image);
    }
}

void ViewerTest::pdfHoldsTheLinesPagedWithHeaderAndFooter() {
    if (!HavePdfToText()) QSKIP("pdftotext (poppler-utils) is not installed");
    QVERIFY(m_tmp.isValid());
    // A whole Pre/Post review and enough numbered lines after it to need several pages.
    ReviewPrintJob job;
    for (const std::string& l : WholePrePostReview(StoredPrePostBlock(Answers(26, 2))))
        job.lines << QString::fromStdString(l);
    for (int i = 1; i <= 120; ++i) job.lines << QStringLiteral("Line %1 of the check").arg(i);
    job.header = QStringLiteral("Patient:  SMITH,JOHN ALBERT");
    // A fixed time, so that the footer can be computed again below.
    job.printed = QDateTime(QDate(2026, 12, 22), QTime(14, 35));
    job.title = QStringLiteral("Patient Review Responses");
    const QString path = m_tmp.filePath(QStringLiteral("review.pdf"));
    // An empty string means the save succeeded; otherwise the string is the error.
    QCOMPARE(SaveReviewPdf(path, job), QString());

    const QString text = PdfText(path);
    QVERIFY(!text.isEmpty());
    // pdftotext ends each page with a form feed, so the split leaves an empty piece after the last
    // page, which the loop below drops.
    QStringList pages = text.split(QLatin1Char('\f'));
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    // Three pages give at least one that is neither first nor last.
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    // A locale's short format may contain unusual blanks; they are reduced here as they are in the
    // lines of the page.
    const QString date = QLocale().toString(job.printed, QLocale::ShortFormat).simplified();

    QStringList body;
    for (int p = 0; p < pages.size(); ++p) {
        QStringList lines = PageLines(pages[p]);
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines.first(), job.header.simplified());
        const QString footer = lines.last();
        // Pages are counted from 1 in the footer, and the total must be that of the finished
        // document.
        QCOMPARE(footer, ReviewPageFooter(p + 1, int(pages.size()), job.printed).simplified());
        // The expected footer comes from the program's own function, so the date is looked for
        // separately.
        QVERIFY(footer.contains(date));
        // Drops the header and the footer: of 5 lines, the 3 from index 1 stay.
        body << lines.mid(1, lines.size() - 2);
    }
    // Exactly the lines of the job, in order (pdftotext drops empty ones).
    QStringList expected;
    for (const QString& l : job.lines)
        if (!l.simplified().isEmpty()) expected << l.simplified();
    // Comparing the joined pages as one list shows a line lost, repeated or moved at a page break.
    QCOMPARE(body, expected);
}

void ViewerTest::longLinesWrapWithoutLoss() {
    if (!HavePdfToText()) QSKIP("pdftotext (poppler-utils) is not installed");
    ReviewPrintJob job;
    QStringList words;
    for (int i = 1; i <= 80; ++i) words << QStringLiteral("word%1").arg(i);
    job.lines = {QStringLiteral("1a. Description: "), words.join(' '), QStringLiteral("After.")};
    job.header = QStringLiteral("Patient:  SMITH,JOHN ALBERT");
    job.printed = QDateTime::currentDateTime();
    const QString path = m_tmp.filePath(QStringLiteral("long.pdf"));
    QCOMPARE(SaveReviewPdf(path, job), QString());
    QStringList lines = PageLines(PdfText(path));
    // Header, footer and the two short lines make 4, so more than 5 means that the long line took
    // at least two.
    QVERIFY(lines.size() > 5);  // header, the lines with the long one wrapped, footer
    lines = lines.mid(1, lines.size() - 2);
    QCOMPARE(lines.first(), QStringLiteral("1a. Description:"));
    QCOMPARE(lines.last(), QStringLiteral("After."));
    QVERIFY(lines.size() > 3);
    // Joined with single blanks, the pieces must give back the 80 numbered words in order, so a
    // word cut in two would show as well as a lost one.
    QCOMPARE(lines.mid(1, lines.size() - 2).join(' '), words.join(' '));
}

void ViewerTest::failedSaveLeavesNoFile_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("folder missing") << QStringLiteral("missing/folder/review.pdf");
    QTest::newRow("a folder by that name") << QStringLiteral("taken");
}

void ViewerTest::failedSaveLeavesNoFile() {
    QFETCH(QString, relative);
    // Runs for both rows; mkpath() also succeeds when the folder is already there.
    QVERIFY(QDir(m_tmp.path()).mkpath(QStringLiteral("taken")));
    const QString path = m_tmp.filePath(relative);
    ReviewPrintJob job;
    job.lines = {QStringLiteral("PATIENT:  SMITH,JOHN ALBERT")};
    const QString error = SaveReviewPdf(path, job);
    QVERIFY(!error.isEmpty());
    // Asks for a file rather than for existence, because in the second row the path does exist, as
    // a folder.
    QVERIFY(!QFileInfo(path).isFile());
}

// The current day is passed in, so the rows that fall back on it have a fixed result.
void ViewerTest::pdfFileNameFromPatientKindAndDate() {
    const QDate today(2026, 12, 25);
    struct Row {
        const char* name;
        const char* type;
        const char* date;
        const char* file;
    };
    // The name is the part before the comma without blanks and apostrophes, but with its hyphen,
    // or "Review" when empty. R gives PrePost, A gives Annual, another type Review. A year of 99
    // becomes 1999 and 24 becomes 2024; an empty or impossible date such as 13/45/2024 gives
    // today's.
    const Row rows[] = {
        {"SMITH,JOHN ALBERT", "R", "03/14/2024", "SMITH-PrePost-2024-03-14.pdf"},
        {"SMITH,JOHN ALBERT", "A", "03/14/2024", "SMITH-Annual-2024-03-14.pdf"},
        {"O'BRIEN-SMYTH,MARY", "A", "3/4/2024", "OBRIEN-SMYTH-Annual-2024-03-04.pdf"},
        {"VAN DYKE,DICK", "R", "11/02/99", "VANDYKE-PrePost-1999-11-02.pdf"},
        {"SMITH,JOHN", "R", "11/02/24", "SMITH-PrePost-2024-11-02.pdf"},
        // Characters a file name cannot hold never reach it.
        {"../ETC/PASSWD,X", "R", "01/01/2020", "ETCPASSWD-PrePost-2020-01-01.pdf"},
        {"", "A", "01/01/2020", "Review-Annual-2020-01-01.pdf"},
        {"SMITH,JOHN", "X", "", "SMITH-Review-2026-12-25.pdf"},
        {"SMITH,JOHN", "R", "not a date", "SMITH-PrePost-2026-12-25.pdf"},
        {"SMITH,JOHN", "R", "13/45/2024", "SMITH-PrePost-2026-12-25.pdf"},
    };
    for (const Row& r : rows)
        QCOMPARE(ReviewPdfFileName(r.name, r.type, r.date, today), QString(r.file));
}

void ViewerTest::saveButtonWritesPdfAndIsDisabledWhileRunning() {
    if (!HavePdfToText()) QSKIP("pdftotext (poppler-utils) is not installed");
    Viewer v = MakeViewer();
    v.page->show();
    v.box->setPlainText(
        QStringLiteral("PATIENT:  SMITH,JOHN ALBERT\nSSN:  666-01-1234\n\nThe end."));
    TQELD_Patient patient(nullptr);
    patient.FullName = "SMITH,JOHN ALBERT";
    TQELD_Outcome review(nullptr);
    review.ReviewType = "R";
    review.ReviewDate = "03/14/2024";
    // The suggested file name is made from these globals, which point at locals of this test and
    // so must be cleared before it ends.
    CurrentPatient = &patient;
    CurrentOutcome = &review;
    const QString path = m_tmp.filePath(QStringLiteral("by-button"));  // ".pdf" is added
    // Starts as true, so the test fails if the step that reads the buttons never runs.
    bool enabledDuring = true;
    QString suggested, message;
    kmqtest::ModalDriver driver;
    // Both answers are queued before the click, in the order the windows open: the file dialog,
    // then the message about the result.
    driver
        .next([&](QWidget* w) {
            enabledDuring = v.viewer->btnPrint->isEnabled() || v.viewer->btnSavePdf->isEnabled();
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Read before TypeFileName() overwrites the suggestion.
            suggested = name ? name->text() : QString();
            TypeFileName(dialog, path);
        })
        .next([&](QWidget* w) {
            message = kmqtest::ModalDriver::TextOf(w);
            qobject_cast<QDialog*>(w)->accept();
        });
    // Connected before the click, or the signal could be missed. Its first argument is the file
    // written, its second the error, empty on success.
    QSignalSpy finished(v.viewer, &ReviewViewer::JobFinished);
    QTest::mouseClick(v.viewer->btnSavePdf, Qt::LeftButton);
    QTRY_VERIFY(driver.done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    CurrentPatient = nullptr;
    CurrentOutcome = nullptr;
    QCOMPARE(finished.count(), 1);
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QVERIFY(!enabledDuring);
    QCOMPARE(suggested, QStringLiteral("SMITH-PrePost-2024-03-14.pdf"));
    QCOMPARE(finished.at(0).at(0).toString(), path + ".pdf");
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    // Where it was saved.
    QCOMPARE(message, QStringLiteral("The review was saved as PDF.\nFolder: ") +
                          QDir::toNativeSeparators(QFileInfo(path).absolutePath()) +
                          QStringLiteral("\nFile: by-button.pdf"));
    QVERIFY(v.viewer->btnPrint->isEnabled() && v.viewer->btnSavePdf->isEnabled());
    const QStringList lines = PageLines(PdfText(path + ".pdf"));
    // The header, three lines of text and the footer; the blank line of the text is dropped by
    // PageLines().
    QVERIFY(lines.size() >= 5);
    QCOMPARE(lines.mid(1, 3),
             (QStringList{"PATIENT: SMITH,JOHN ALBERT", "SSN: 666-01-1234", "The end."}));
    QCOMPARE(lines.first(), QStringLiteral("Patient: SMITH,JOHN ALBERT"));
}

void ViewerTest::failedSaveByButtonIsReported() {
    Viewer v = MakeViewer();
    v.page->show();
    v.box->setPlainText(QStringLiteral("PATIENT:  SMITH,JOHN ALBERT"));
    // The name is free when the dialog takes it; a folder of that name appears before the
    // save (as root no folder refuses a new file, so the failure is made this way).
    const QString path = m_tmp.filePath(QStringLiteral("became-a-folder.pdf"));
    QString message;
    bool enabledDuringMessage = true;
    kmqtest::ModalDriver driver;
    driver
        .next([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            TypeFileName(dialog, path);
            // Comes after the dialog has accepted the name and before this step returns, so the
            // dialog sees a free name and the save finds a folder.
            QVERIFY(QDir().mkpath(path));
        })
        .next([&](QWidget* w) {
            message = kmqtest::ModalDriver::TextOf(w);
            // The job counts as running until its message is answered, so the button must still be
            // disabled here.
            enabledDuringMessage = v.viewer->btnSavePdf->isEnabled();
            qobject_cast<QDialog*>(w)->accept();
        });
    QSignalSpy finished(v.viewer, &ReviewViewer::JobFinished);
    QTest::mouseClick(v.viewer->btnSavePdf, Qt::LeftButton);
    QTRY_VERIFY(driver.done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!finished.at(0).at(1).toString().isEmpty());
    QVERIFY2(message.startsWith(QStringLiteral("The review could not be saved as PDF.")),
             qPrintable(message));
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY(!enabledDuringMessage);
    QVERIFY(!QFileInfo(path).isFile());
    // The folder now stands at the path itself, so it is also checked that nothing was written
    // into it.
    QVERIFY(QDir(path).isEmpty());
    QVERIFY(v.viewer->btnSavePdf->isEnabled());
}

void ViewerTest::printButtonPrintsTheLinesShown() {
    if (!HavePdfToText()) QSKIP("pdftotext (poppler-utils) is not installed");
    Viewer v = MakeViewer();
    v.page->show();
    v.box->setPlainText(QStringLiteral(
        "PATIENT:  SMITH,JOHN ALBERT\nTASK:  Read mail\n5. Pre: 2--a little assistance."));
    const QString path = m_tmp.filePath(QStringLiteral("printed.pdf"));
    // Sends the job to a PDF file, so no real printer is needed and the output can be read back.
    ReviewViewer::PrinterSetup() = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
    };
    bool enabledDuring = true;
    kmqtest::ModalDriver driver;
    driver.next([&](QWidget* w) {
        enabledDuring = v.viewer->btnPrint->isEnabled();
        QVERIFY(qobject_cast<QPrintDialog*>(w));
        auto* pd = qobject_cast<QPrintDialog*>(w);
        // Shows that the hook was applied before the dialog opened, to the same printer the dialog
        // works on.
        QCOMPARE(pd->printer()->outputFileName(), path);
        qobject_cast<QDialog*>(w)->accept();
    });
    QSignalSpy finished(v.viewer, &ReviewViewer::JobFinished);
    QTest::mouseClick(v.viewer->btnPrint, Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(!enabledDuring);
    const QStringList lines = PageLines(PdfText(path));
    QCOMPARE(lines.mid(0, 4),
             (QStringList{"Patient: SMITH,JOHN ALBERT", "PATIENT: SMITH,JOHN ALBERT",
                          "TASK: Read mail", "5. Pre: 2--a little assistance."}));
    // The time is that of the run, so only the part before it is compared.
    QVERIFY(lines.last().startsWith(QStringLiteral("Page 1 of 1 Printed ")));
}

// The page can stay hidden here, because isEnabled() does not depend on being shown.
void ViewerTest::buttonsFollowTheText() {
    Viewer v = MakeViewer();
    QVERIFY(!v.viewer->btnPrint->isEnabled());
    QVERIFY(!v.viewer->btnSavePdf->isEnabled());
    v.box->setPlainText(QStringLiteral("PATIENT:  SMITH,JOHN ALBERT"));
    QVERIFY(v.viewer->btnPrint->isEnabled());
    QVERIFY(v.viewer->btnSavePdf->isEnabled());
    v.box->clear();
    QVERIFY(!v.viewer->btnPrint->isEnabled());
    // Keyboard routes: the captions carry mnemonics.
    QCOMPARE(v.viewer->btnPrint->text(), QStringLiteral("&Print..."));
    // D is the key because P already belongs to the print button beside it.
    QCOMPARE(v.viewer->btnSavePdf->text(), QStringLiteral("Save as P&DF..."));
}

// Makes the application object and runs the private slots as tests. The class is declared in a
// .cpp file, so its moc output has to be included below.
QTEST_MAIN(ViewerTest)
#include "viewer_test.moc"
