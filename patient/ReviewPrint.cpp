/*
 * Lays the review text out on pages, sends them to a printer or a PDF file, and builds the
 * controls that start either job. Both ways take the text through CurrentJob, paint it with
 * PaintReviewPages and end in Report; they differ in the device and in how it is opened and
 * closed. Errors travel as texts, where an empty one means success. A Running object holds
 * m_running for the length of a click, which keeps a second job out, while TextChanged keeps the
 * chart and the buttons in step with the box.
 */
#include "patient/ReviewPrint.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextLayout>
#include <utility>

#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "patient/PrePostChart.h"

namespace qeld {
namespace {

// The body is set in the box's own font family, at a size that keeps the longest stored
// lines (about 90 characters) on one line of a Letter or A4 page.
constexpr qreal kBodyPointSize = 10;

// Runs `on(false)` when it goes out of scope.
class Running {
public:
    explicit Running(std::function<void(bool)> on) : m_on(std::move(on)) { m_on(true); }
    ~Running() { m_on(false); }
    // A copy would call `on(false)` a second time, ending the running state while the job still
    // goes on.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    std::function<void(bool)> m_on;
};

}  // namespace

QString ReviewPdfFileName(const std::string& fullName, std::string_view reviewType,
                          const std::string& reviewDate, const QDate& today) {
    QString last;
    // Only the part before the first comma counts, and the filter below also drops characters that
    // a file name may not hold: "O'BRIEN-LEE,ANN" gives "OBRIEN-LEE".
    const QString name = QString::fromStdString(fullName).section(QLatin1Char(','), 0, 0);
    for (QChar c : name)
        if (c.isLetterOrNumber() || c == QLatin1Char('-')) last += c;
    if (last.isEmpty()) last = QStringLiteral("Review");
    const QString kind = reviewType == "R"   ? QStringLiteral("PrePost")
                         : reviewType == "A" ? QStringLiteral("Annual")
                                             : QStringLiteral("Review");
    QDate date;
    const QString text = QString::fromStdString(reviewDate).trimmed();
    // The four-digit forms are tried first, and the first format that reads the whole text wins.
    // Each failed try leaves `date` invalid, so a text that fits none of them ends at the fallback
    // to today.
    for (const char* format : {"MM/dd/yyyy", "M/d/yyyy", "MM/dd/yy", "M/d/yy"}) {
        date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid()) {
            // A two-digit year is of this century unless that lies in the future.
            if (QLatin1String(format).endsWith(QLatin1String("/yy"))) {
                // Works from the century the parser chose instead of assuming one. With today in
                // June 2025, "03/14/24" read as 1924 moves by 100 * (20 - 19) years to 2024;
                // "03/14/31" first becomes 2031, lies in the future and goes back to 1931.
                date = date.addYears(100 * ((today.year() / 100) - (date.year() / 100)));
                if (date > today) date = date.addYears(-100);
            }
            break;
        }
    }
    if (!date.isValid()) date = today;
    return last + QLatin1Char('-') + kind + QLatin1Char('-') +
           date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QString ReviewPageFooter(int page, int pages, const QDateTime& printed) {
    return QStringLiteral("Page %1 of %2").arg(page).arg(pages) + QStringLiteral("    Printed ") +
           QLocale().toString(printed, QLocale::ShortFormat);
}

// Wraps all lines into rows first, because the footer needs the page count before the first page
// is painted. Each return of 0 needs a text in `error`: the callers hand that text on, and an
// empty one would be taken for success.
int PaintReviewPages(QPagedPaintDevice& device, const ReviewPrintJob& job, QString* error) {
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error) *error = QStringLiteral("The output could not be opened.");
        return 0;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kBodyPointSize);
    // No ligatures: the PDF's text must read, search and copy as the stored words ("ffi"
    // would otherwise become one glyph that text extraction turns into U+FB03).
    font.setStyleStrategy(QFont::PreferNoShaping);
    QFont bold = font;
    bold.setBold(true);
    // Measured for the target device, so the line height is in the same units as its width and
    // height, whatever its resolution. The text layout below gets the same font and device, so
    // rows break where the painted text really fills the page.
    const QFontMetricsF fm(font, &device);
    const qreal line = fm.lineSpacing();
    const qreal width = device.width();
    const qreal headerH = line * 2.5, footerH = line * 2.5;
    // At least one line high, so that a very low page still gets a row and the page count stays
    // finite.
    const qreal bodyH = std::max(line, device.height() - headerH - footerH);

    // Lines are wrapped to the page width and paged here, row by row, so that every row is
    // painted on exactly one page (a PDF keeps clipped text, and its reader would find a
    // row cut at a page break twice).
    QStringList rows;
    for (const QString& text : job.lines) {
        QTextLayout layout(text, font, &device);
        layout.beginLayout();
        bool any = false;
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            // The width must be set before the row's start and length are read, since it decides
            // how much text the row takes and where the next one begins.
            row.setLineWidth(width);
            rows << text.mid(row.textStart(), row.textLength());
            any = true;
        }
        layout.endLayout();
        // Gives each line at least one row, so a blank line in the text keeps its space on the
        // page.
        if (!any) rows << QString();
    }
    const int perPage = std::max(1, int(bodyH / line));
    // Rounds up: with 45 rows to a page, 100 rows give (100 + 44) / 45 = 3 pages. The minimum of 1
    // keeps a successful run apart from the 0 that means failure.
    const int pages = std::max<int>(1, int((rows.size() + perPage - 1) / perPage));

    for (int page = 0; page < pages; ++page) {
        // The device starts on its first page, so a new one is asked for only from the second on;
        // asking each time would put a blank page in front.
        if (page > 0 && !device.newPage()) {
            painter.end();
            if (error) *error = QStringLiteral("A new page could not be started.");
            return 0;
        }
        // Set again on each page, because the page before ended with the regular font.
        painter.setFont(bold);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, width, line * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
                         job.header);
        painter.drawLine(QPointF(0, line * 1.75), QPointF(width, line * 1.75));

        painter.setFont(font);
        const int first = page * perPage;
        const int last = std::min<int>(int(rows.size()), first + perPage);
        // Text drawn at a point sits on its baseline, hence the added ascent; without it the first
        // row would reach up into the header space. With 45 rows to a page and 100 rows, the third
        // page takes rows 90 to 99.
        for (int r = first; r < last; ++r)
            painter.drawText(QPointF(0, headerH + (r - first) * line + fm.ascent()), rows[r]);

        // Taken from the body height and not from the rows painted, so the footer of a half-filled
        // last page stands where it does on the others.
        const qreal footTop = headerH + bodyH;
        painter.drawLine(QPointF(0, footTop + line * 0.75), QPointF(width, footTop + line * 0.75));
        painter.drawText(QRectF(0, footTop + line, width, line * 1.5),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         ReviewPageFooter(page + 1, pages, job.printed));
    }
    if (!painter.end()) {
        if (error) *error = QStringLiteral("The output could not be finished.");
        return 0;
    }
    return pages;
}

QString SaveReviewPdf(const QString& path, const ReviewPrintJob& job) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    QString error;
    {
        // The writer has its own block so that it is gone before the file is committed. Page size
        // and margins are set before painting begins, because PaintReviewPages takes its measures
        // from the device once, at its start.
        QPdfWriter writer(&file);
        writer.setTitle(job.title);
        writer.setCreator(QStringLiteral("TELO Patient Review"));
        writer.setPageSize(QPageSize(QLocale().measurementSystem() == QLocale::MetricSystem
                                         ? QPageSize::A4
                                         : QPageSize::Letter));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        if (PaintReviewPages(writer, job, &error) == 0) {
            // Drops what was written so far; a file that already stood under this name stays as it
            // was, since only a commit replaces it.
            file.cancelWriting();
            return error;
        }
    }
    if (!file.commit()) return file.errorString();
    return {};
}

QString PrintReview(QPrinter& printer, const ReviewPrintJob& job) {
    if (!printer.isValid()) return QStringLiteral("The printer is not available.");
    printer.setDocName(job.title);
    QString error;
    if (PaintReviewPages(printer, job, &error) == 0) return error;
    // Asked after painting, because the painter can finish without complaint although the print
    // job itself failed or was aborted.
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return QStringLiteral("The printer reported an error.");
    return {};
}

// ---------------------------------------------------------------- the viewer's additions

std::function<void(QPrinter&)>& ReviewViewer::PrinterSetup() {
    // One slot for the whole program, shared by all viewers and empty until something is assigned
    // through the returned reference.
    static std::function<void(QPrinter&)> setup;
    return setup;
}

ReviewViewer::ReviewViewer(QWidget* page, QPlainTextEdit* reviewBox,
                           std::function<QString()> patientHeader)
    : QObject(page), m_box(reviewBox), m_header(std::move(patientHeader)) {
    setObjectName(QStringLiteral("ReviewViewer"));
    auto* layout = qobject_cast<QBoxLayout*>(page->layout());
    // Looked up before the splitter takes the box, since that removes it from the page's layout
    // and its position would be lost. It is -1 when the box is not directly in a box layout.
    const int at = layout ? layout->indexOf(reviewBox) : -1;

    auto* split = new QSplitter(Qt::Horizontal, page);
    split->setObjectName(QStringLiteral("splitReview"));
    split->setChildrenCollapsible(false);
    // The chart and its table scroll together beside the text; the window keeps its size.
    auto* chartScroll = new QScrollArea(split);
    chartScroll->setObjectName(QStringLiteral("scrollPrePostChart"));
    chartScroll->setWidgetResizable(true);
    chartScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chartScroll->setFocusPolicy(Qt::NoFocus);
    // The panel goes into its area when first charted: an area measures its widget at once
    // (the word-wrapped texts and the table), which at start-up nobody may ever look at.
    // Until then it is a hidden child of the area, found by name.
    chartPanel = new PrePostChartPanel(chartScroll);
    chartScroll->hide();
    // The first time the panel is shown it moves into the area, which owns it from then on; later
    // signals only show or hide the area. Connected before the TextChanged call at the end of the
    // constructor, so that a signal raised there is not missed.
    connect(chartPanel, &PrePostChartPanel::Shown, chartScroll, [chartScroll, this](bool on) {
        if (on && chartScroll->widget() != chartPanel) chartScroll->setWidget(chartPanel);
        chartScroll->setVisible(on);
    });
    // The chart area already belongs to the splitter as its child; adding it again after the box
    // moves it to the second place. The stretch factors go by position and so must follow both
    // calls.
    split->addWidget(reviewBox);
    split->addWidget(chartScroll);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* buttons = new QHBoxLayout;
    btnPrint = new QPushButton(QStringLiteral("&Print..."), page);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setToolTip(QStringLiteral("Print the review text shown."));
    btnPrint->setStatusTip(btnPrint->toolTip());
    btnPrint->setAccessibleDescription(
        QStringLiteral("Prints the lines shown, with the patient header and page numbers."));
    btnSavePdf = new QPushButton(QStringLiteral("Save as P&DF..."), page);
    btnSavePdf->setObjectName(QStringLiteral("btnSavePdf"));
    btnSavePdf->setToolTip(QStringLiteral("Save the review text shown as a PDF file."));
    btnSavePdf->setStatusTip(btnSavePdf->toolTip());
    btnSavePdf->setAccessibleDescription(
        QStringLiteral("Saves the lines shown as a PDF file, with the patient header and "
                       "page numbers."));
    for (QPushButton* b : {btnPrint, btnSavePdf}) {
        // Keeps Enter in a dialog from pressing one of these buttons merely because it has the
        // focus or comes first.
        b->setAutoDefault(false);
        b->setEnabled(false);
    }
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnSavePdf);
    if (layout && at >= 0) {
        // The splitter takes the place the box had and the buttons come directly below it, so
        // widgets further down the page keep their order.
        layout->insertWidget(at, split, 1);
        layout->insertLayout(at + 1, buttons);
    } else if (layout) {
        layout->addWidget(split, 1);
        layout->addLayout(buttons);
    }
    // Each pair starts where the one before ended, which makes a single chain: box, chart table,
    // Print, Save.
    QWidget::setTabOrder(reviewBox, chartPanel->tblPrePost);
    QWidget::setTabOrder(chartPanel->tblPrePost, btnPrint);
    QWidget::setTabOrder(btnPrint, btnSavePdf);

    connect(btnPrint, &QPushButton::clicked, this, &ReviewViewer::btnPrintClick);
    connect(btnSavePdf, &QPushButton::clicked, this, &ReviewViewer::btnSavePdfClick);
    connect(reviewBox, &QPlainTextEdit::textChanged, this, &ReviewViewer::TextChanged);
    // The signal reports later changes only; this call picks up text that is already in the box.
    TextChanged();
}

ReviewPrintJob ReviewViewer::CurrentJob() const {
    ReviewPrintJob job;
    // Splits at the stored line breaks, not where the box wraps on screen, since the painter wraps
    // again for the page width. "A\n\nB" gives three lines, the middle one empty.
    job.lines = m_box->toPlainText().split(QLatin1Char('\n'));
    job.header = m_header ? m_header().trimmed() : QString();
    job.printed = QDateTime::currentDateTime();
    job.title = QStringLiteral("Patient Review Responses");
    return job;
}

void ReviewViewer::TextChanged() {
    const QString text = m_box->toPlainText();
    std::vector<std::string> lines;
    for (const QString& l : text.split(QLatin1Char('\n'))) lines.push_back(l.toStdString());
    chartPanel->ShowLines(lines);
    // While a job runs the chart still follows the text, but the buttons stay off;
    // SetRunning(false) looks at the text again when the job ends, so a change made meanwhile is
    // not lost.
    if (!m_running) {
        btnPrint->setEnabled(!text.isEmpty());
        btnSavePdf->setEnabled(!text.isEmpty());
    }
}

void ReviewViewer::SetRunning(bool on) {
    m_running = on;
    const bool enable = !on && !m_box->toPlainText().isEmpty();
    btnPrint->setEnabled(enable);
    btnSavePdf->setEnabled(enable);
}

void ReviewViewer::Report(const QString& what, const QString& target, const QString& error) {
    // Sent for success and failure alike, before any message is shown. A cancelled dialog never
    // gets here, so it sends no signal.
    emit JobFinished(target, error);
    if (error.isEmpty()) return;
    ShowOkMessage(
        (what + QStringLiteral("\r") + target + QStringLiteral("\r") + error).toStdString());
}

void ReviewViewer::btnPrintClick() {
    // The disabled button stops clicks, but the method is public and can also be called directly.
    if (m_running) return;
    // Lives until the method returns, the error message included, so each way out, a cancelled
    // dialog too, ends the running state and sets the buttons again.
    Running running([this](bool on) { SetRunning(on); });
    QPrinter printer(QPrinter::HighResolution);
    // Runs before the dialog is built, so the dialog opens with the settings made here.
    if (PrinterSetup()) PrinterSetup()(printer);
    QPrintDialog dialog(&printer, m_box->window());
    dialog.setWindowTitle(QStringLiteral("Print Review"));
    if (dialog.exec() != QDialog::Accepted) return;
    // Read after the dialog, where the user may have chosen another printer or a file; a file name
    // goes first, as the output then goes there.
    const QString target =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    // The job is built only now, so its print time is that of the accepted dialog and not of the
    // click.
    Report(QStringLiteral("The review could not be printed."), target,
           PrintReview(printer, CurrentJob()));
}

void ReviewViewer::btnSavePdfClick() {
    if (m_running) return;
    Running running([this](bool on) { SetRunning(on); });
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be unknown or not exist yet; the home folder then stands in, so
    // that the dialog does not start in a missing place.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    // Without a patient and an outcome all three texts are empty, and the suggestion becomes
    // "Review-Review-" with today's date.
    const QString suggested = QDir(folder).filePath(ReviewPdfFileName(
        CurrentPatient ? CurrentPatient->FullName : std::string(),
        CurrentOutcome ? CurrentOutcome->ReviewType : std::string(),
        CurrentOutcome ? CurrentOutcome->ReviewDate : std::string(), QDate::currentDate()));
    QString path = QFileDialog::getSaveFileName(m_box->window(), QStringLiteral("Save as PDF"),
                                                suggested, QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty()) return;
    // Only a name without a suffix is completed: "march" becomes "march.pdf", while "march.txt"
    // stays as typed.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    const QString error = SaveReviewPdf(path, CurrentJob());
    Report(QStringLiteral("The review could not be saved as PDF."), path, error);
    // Report has already shown a failure, so just the success message is left to do here. It reads
    // the folder and name from the final path, with an added ".pdf" included.
    if (error.isEmpty()) {
        const QFileInfo saved(path);
        ShowOkMessage((QStringLiteral("The review was saved as PDF.\rFolder: ") +
                       QDir::toNativeSeparators(saved.absolutePath()) + QStringLiteral("\rFile: ") +
                       saved.fileName())
                          .toStdString());
    }
}

ReviewViewer* AttachReviewViewer(QWidget* page, QPlainTextEdit* reviewBox,
                                 std::function<QString()> patientHeader) {
    return new ReviewViewer(page, reviewBox, std::move(patientHeader));
}

}  // namespace qeld
