#pragma once
// Printing and saving as PDF the review text shown on "Patient Review Responses Screen", and
// the additions that sit beside its read-only box: the buttons "&Print..." and
// "Save as &PDF..." under it and the Pre/Post chart beside it.
//
// A printout holds exactly the lines of the box, paged, each page headed by the patient
// header and closed by a footer with "Page n of m" and the print date. A save that fails is
// reported in the message dialog; a PDF is written through QSaveFile, so a failed save never
// leaves a partial file. Both buttons are disabled while a job (its dialog included) runs.
// GUI thread only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class QPagedPaintDevice;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QWidget;

namespace qeld {

class PrePostChartPanel;

struct ReviewPrintJob {
    QStringList lines;  // the text, one line each
    QString header;     // the patient header, on top of every page
    QDateTime printed;  // the print date in the footer
    QString title;      // the document title (PDF metadata)
};

// Paints the job on the paged device from its first page on. Answers the number of pages,
// or 0 when the device could not be painted on (`error` says why).
int PaintReviewPages(QPagedPaintDevice& device, const ReviewPrintJob& job, QString* error);

// Writes the job as a PDF file; answers an empty text, or what went wrong.
QString SaveReviewPdf(const QString& path, const ReviewPrintJob& job);

// Prints the job on a printer that is set up; answers an empty text, or what went wrong.
QString PrintReview(QPrinter& printer, const ReviewPrintJob& job);

// The suggested name of a saved review: the patient's last name (the part of `fullName`
// before the first ","; letters, digits and "-" kept, other characters dropped), the
// review's kind ("PrePost" for "R", "Annual" for "A", "Review" otherwise) and its date as
// yyyy-MM-dd: "SMITH-PrePost-2024-03-14.pdf". `reviewDate` is the review list's date
// (MM/DD/YYYY, also with one-digit month or day or a two-digit year); a date that does not
// read as one gives `today`. No name gives "Review-<kind>-<date>.pdf".
QString ReviewPdfFileName(const std::string& fullName, std::string_view reviewType,
                          const std::string& reviewDate, const QDate& today);

// The footer line of page `page` (1-based) of `pages`.
QString ReviewPageFooter(int page, int pages, const QDateTime& printed);

// The viewer's additions. Built into the page that holds the review box: the box and the
// chart side by side, the two buttons below them.
class ReviewViewer : public QObject {
    Q_OBJECT
public:
    // `patientHeader` answers the patient header to print (the window's patient line).
    ReviewViewer(QWidget* page, QPlainTextEdit* reviewBox, std::function<QString()> patientHeader);

    QPushButton* btnPrint;
    QPushButton* btnSavePdf;
    PrePostChartPanel* chartPanel;

    void btnPrintClick();
    void btnSavePdfClick();
    // The job for the text now shown.
    ReviewPrintJob CurrentJob() const;
    bool JobRunning() const { return m_running; }

    // Test seam: called with the printer before the print dialog opens (a test points it at
    // a PDF file). Unset in the program.
    static std::function<void(QPrinter&)>& PrinterSetup();

signals:
    // A job ended: the file or printer name and the error text (empty when it succeeded).
    // A saved PDF is then reported in the message dialog with the folder and file name.
    void JobFinished(const QString& target, const QString& error);

private:
    void TextChanged();
    void SetRunning(bool on);
    void Report(const QString& what, const QString& target, const QString& error);

    QPlainTextEdit* m_box;
    std::function<QString()> m_header;
    bool m_running = false;
};

// Builds the viewer's additions into `page` around `reviewBox` (which must already be in the
// page's layout); owned by the page.
ReviewViewer* AttachReviewViewer(QWidget* page, QPlainTextEdit* reviewBox,
                                 std::function<QString()> patientHeader);

}  // namespace qeld
