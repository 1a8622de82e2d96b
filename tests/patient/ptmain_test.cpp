// The patient window against the real devserver: finding a patient by name, by letter and
// last four digits and by full number; the confirmation with its notifications, the
// sensitive record's access log and the record that cannot be selected; the review list's
// order and column sorts; the sections of an unfinished Annual review; the texts of a
// completed review and of a stored section; the hand-over to the review windows; help.

#include <sqlite3.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWhatsThis>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QeldWiring.h"
#include "broker/Hash.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls.h"
#include "patient/HelpViewer.h"
#include "patient/QELD_uFrmPtMain.h"
#include "patient/QELD_uPtSelect.h"
#include "review/QELD_uGetters.h"
#include "tests/support/DbRows.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SignOnRunner.h"

using namespace qeld;

namespace {

// A second connection to the devserver's database file, for what the server stored.
class Database {
public:
    explicit Database(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", path.c_str());
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~Database() { sqlite3_close(m_db); }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            qFatal("%s: %s", sql.c_str(), text.c_str());
        }
    }

    // The first column of every row.
    QStringList Column(const std::string& sql) {
        QStringList out;
        try {
            for (const kmqtest::Row& row : kmqtest::ReadRows(m_db, sql))
                out << QString::fromLatin1(row.at(0).c_str());
        } catch (const std::exception& e) {
            qFatal("%s", e.what());
        }
        return out;
    }

    // The stored block of a review section.
    QStringList Block(int ien, int section) {
        return Column("SELECT text FROM section_lines WHERE ien = " + std::to_string(ien) +
                      " AND section = " + std::to_string(section) + " ORDER BY line_no");
    }

    int ReviewIen(int dfn, const char* type, const char* status) {
        const QStringList v = Column("SELECT ien FROM reviews WHERE dfn = " + std::to_string(dfn) +
                                     " AND type = '" + type + "' AND status = '" + status + "'");
        return v.isEmpty() ? -1 : v.first().toInt();
    }

private:
    sqlite3* m_db = nullptr;
};

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

QStringList ColumnTexts(QTreeWidget* tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(column);
    return out;
}

// The row of the one selected item; -1 for none or several.
int SelectedRow(QTreeWidget* tree) {
    const QList<QTreeWidgetItem*> sel = tree->selectedItems();
    return sel.size() == 1 ? tree->indexOfTopLevelItem(sel.first()) : -1;
}

// Exactly `shown` of the list's columns are visible; they fill its width, at the default
// size and wider, and each shows its texts whole.
void CheckColumnsFill(QTreeWidget* tree, const QList<int>& shown) {
    QWidget* window = tree->window();
    const QSize before = window->size();
    for (int grow : {0, 300}) {
        window->resize(before.width() + grow, before.height());
        QCoreApplication::processEvents();
        int sum = 0;
        for (int c = 0; c < tree->columnCount(); ++c) {
            QCOMPARE(!tree->isColumnHidden(c), shown.contains(c));
            if (tree->isColumnHidden(c)) continue;
            sum += tree->columnWidth(c);
            for (int r = 0; r < tree->topLevelItemCount(); ++r) {
                const QString text = tree->topLevelItem(r)->text(c);
                QVERIFY2(tree->fontMetrics().horizontalAdvance(text) + 8 <= tree->columnWidth(c),
                         qPrintable(text));
            }
        }
        QCOMPARE(sum, tree->viewport()->width());
    }
    window->resize(before);
}

}  // namespace

class TestPatientWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void activationSeedsNamesOnceAndShowsTheFirstPage();
    void findByName();
    void findByNumber_data();
    void findByNumber();
    void activationAsksForTheFirstPageAsNamed();
    void lookUpsLandFromAnyState_data();
    void lookUpsLandFromAnyState();
    void numberLookupAsksTheServerOnce();
    void mnemonicOfADisabledButtonIsNotTyped();
    void doubleClickWithoutPatientSays();
    void confirmationByNotifications_data();
    void confirmationByNotifications();
    void sensitiveRecordIsLoggedBeforeItOpens();
    void unselectableRecordLeadsBackToSelection();
    void patientWithoutReviewsGoesToNewReview();
    void newReviewHandsOver_data();
    void newReviewHandsOver();
    void reviewListNewestFirstAndSortedByColumn_data();
    void reviewListNewestFirstAndSortedByColumn();
    void reviewListFollowsTheKeys_data();
    void reviewListFollowsTheKeys();
    void unfinishedPrePostLeadsNowhere();
    void unfinishedAnnualSectionsAndStoredSectionText();
    void completedReviewsShowTheirWholeText_data();
    void completedReviewsShowTheirWholeText();
    void cancelReturnsToSelection();
    void helpMenuAndFieldHelp();

private:
    QWidget* Page() const { return m_window->pcPatient->currentWidget(); }
    // Types into the patient entry and waits until the key pause has run its look-up.
    void Type(const QString& text);
    // Finds a patient by full number and chooses it with Enter.
    void Choose(const QString& ssn);
    // From a chosen patient on to the review list (page 4).
    void OpenReviewList(const QString& ssn);

    std::unique_ptr<kmqtest::SignOnRunner> m_run;  // the devserver and the broker
    std::unique_ptr<Database> m_db;
    kmq::TRPCBroker* m_broker = nullptr;  // m_run's
    TQELD_frmPtMain* m_window = nullptr;
    std::unique_ptr<kmqtest::ModalDriver> m_modal;
    QStringList m_handOvers;
};

void TestPatientWindow::initTestCase() {
    // Load-test names make the list longer than its seed, so a look-up by name pages.
    m_run = std::make_unique<kmqtest::SignOnRunner>(std::vector<std::string>{"--patients", "2000"});
    m_db = std::make_unique<Database>(m_run->server().dbPath());
    // More reviews for ADAMS,HELEN LOUISE (2): their dates sort differently as dates and as
    // texts.
    m_db->Exec(
        "INSERT INTO reviews(dfn, type, status, created_at, created_by) VALUES "
        "(2, 'R', 'P', '2023-07-04 08:00:00', 101), (2, 'A', 'I', '2025-01-15 16:45:00', 101), "
        "(2, 'A', 'C', '2025-03-20 09:15:00', 101)");

    QELD_frmOkMsgDlg = new TQELD_frmOkMsgDlg;
    m_broker = &m_run->broker();
    QCOMPARE(m_run->Silently(), std::string());
    QVERIFY(m_broker->CreateContext(kAppContext));
    SetProcessObjects(m_broker);
    std::vector<std::string> user;
    QVERIFY(CallServer(*m_broker, "QELD TQELDUSER", {"SIGNON", ""}, nullptr, &user));
    QVERIFY(user.size() >= 2);
    CurrentUser->UserName = user[1];
    // The entry's first objects; the window takes them over when it replaces them.
    CreateWorkObjects(m_broker);
}

void TestPatientWindow::cleanupTestCase() {
    delete CurrentPatient;
    CurrentPatient = nullptr;
    FreeCurrentOutcome();
    delete CurrentUser;
    CurrentUser = nullptr;
    SetProcessBroker(nullptr);
    m_run.reset();
    m_broker = nullptr;
    delete QELD_frmOkMsgDlg;
    QELD_frmOkMsgDlg = nullptr;
    delete HelpViewerWindow();
}

void TestPatientWindow::init() {
    m_modal = std::make_unique<kmqtest::ModalDriver>();
    m_handOvers.clear();
    // Like the Pre/Post window, which starts the review in an object of its own that the
    // process keeps.
    ReviewWindows().ShowPrePost = [this] {
        m_handOvers << "Pre/Post";
        TQELD_Outcome* made = NewOutcome(m_broker);
        made->ReviewType = CurrentOutcome->ReviewType;
        made->SectionNumber = CurrentOutcome->SectionNumber;
        made->SectionTitle = CurrentOutcome->SectionTitle;
        CurrentOutcome = made;
    };
    ReviewWindows().ShowAnnual = [this](int page) {
        m_handOvers << QString("Annual %1").arg(page);
    };
    ReviewWindows().SetPatientLine = [this](const std::string& line) {
        m_handOvers << "line " + QString::fromStdString(line).trimmed();
    };
    m_window = new TQELD_frmPtMain(m_broker);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestPatientWindow::cleanup() {
    delete m_window;
    m_window = nullptr;
    ReviewWindows() = {};
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(m_modal->problems().isEmpty(), qPrintable(m_modal->problems().join("; ")));
    m_modal.reset();
    QVERIFY(CurrentPatient);
    QVERIFY(CurrentOutcome);
}

void TestPatientWindow::Type(const QString& text) {
    kmq::TLXComboBox* cbo = m_window->cboPatient;
    cbo->Edit()->setFocus();
    QTest::keyClicks(cbo->Edit(), text);
    QTRY_VERIFY(!cbo->KeyTimerRunning());
}

void TestPatientWindow::Choose(const QString& ssn) {
    Type(ssn);
    QVERIFY2(!m_window->cboPatient->SelectedID().toString().isEmpty(), qPrintable(ssn));
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
}

void TestPatientWindow::OpenReviewList(const QString& ssn) {
    Choose(ssn);
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgAction));
    m_window->cbxAction->setCurrentIndex(1);
    QTest::keyClick(m_window->cbxAction, Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgReviews));
}

// ---------------------------------------------------------------- finding a patient

void TestPatientWindow::activationSeedsNamesOnceAndShowsTheFirstPage() {
    kmq::TLXListBox* list = m_window->cboPatient->List();
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    QCOMPARE(m_window->StatusPanels[1]->text(), QString("Host:  127.0.0.1"));
    QCOMPARE(m_window->StatusPanels[2]->text(), QString("User:  DEMO,USER"));
    QCOMPARE(m_window->windowTitle(), QString("TELO Patient Review"));
    QVERIFY(!m_window->btnNext->isEnabled() && !m_window->btnBack->isEnabled() &&
            !m_window->btnCancel->isEnabled());

    // The seed: the first 44 names as "DFN^LAST, FIRST", each with its own patient object,
    // the patient reference on the last one.
    const QStringList firstNames =
        m_db->Column("SELECT dfn || '^' || name FROM patients ORDER BY name, dfn LIMIT 44");
    QCOMPARE(list->ShortListCount(), 44);
    QCOMPARE(list->Strings(0), QString("1^ABBOTT, WILLIAM HENRY"));
    const QString last = firstNames.last();
    QCOMPARE(QString::fromStdString(CurrentPatient->DFN), last.section('^', 0, 0));
    QCOMPARE(list->Objects(43), static_cast<void*>(CurrentPatient));
    QCOMPARE(QString::fromStdString(CurrentPatient->FullName),
             last.section('^', 1).section(',', 0, 0));
    // The combo keeps its 217 by 195 pixels on the page, its list showing rows below the
    // edit.
    kmq::TLXComboBox* cbo = m_window->cboPatient;
    QCOMPARE(cbo->size(), QSize(217, 195));
    QVERIFY(list->isVisible());
    QCOMPARE(list->geometry().bottom(), cbo->height() - 1);
    QVERIFY(list->viewport()->height() >= 5 * list->ItemHeight());
    // A screen reader meets a combo box named by the page's prompt.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(cbo);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Name),
             QString("Enter the patients last name, then select your patient from the list and "
                     "press <ENTER> to continue."));
    // Then the long list from "SMI" on.
    QVERIFY(list->Count() > 44);
    QCOMPARE(list->Strings(44), QString("29^SMITH,JOHN ALBERT^09/09/1940"));

    // Shown again (a review window handing back): the seed replaces itself.
    TQELD_Patient* before = CurrentPatient;
    m_window->hide();
    m_window->show();
    QCOMPARE(list->ShortListCount(), 44);
    QCOMPARE(list->Strings(0), QString("1^ABBOTT, WILLIAM HENRY"));
    QCOMPARE(list->Strings(44), QString("29^SMITH,JOHN ALBERT^09/09/1940"));
    QVERIFY(CurrentPatient != before);
    QCOMPARE(list->Objects(43), static_cast<void*>(CurrentPatient));

    // A modal dialog closing over the window does not activate it again.
    const int count = list->Count();
    list->Delete(count - 1);
    m_modal->accept();
    ShowOkMessage("over the window");
    QCOMPARE(list->Count(), count - 1);
}

void TestPatientWindow::findByName() {
    // ZIMMERMAN lies beyond the seed: the long list restarts at the typed text.
    Type("ZIMM");
    QCOMPARE(m_window->cboPatient->SelectedID().toString(), QString("40"));
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
    QCOMPARE(m_window->lblHeading[pgConfirm]->text(), QString("Confirm Patient Selection"));
    QVERIFY(m_window->lblPtDemogs->isVisible());
    QCOMPARE(m_window->lblPtDemogs->text(), QString("Patient:  ZIMMERMAN,LOIS"));
    QCOMPARE(CurrentPatient->DFN, std::string("40"));
    QCOMPARE(CurrentPatient->SSN, std::string("666-01-0040"));
    QCOMPARE(CurrentPatient->HeaderText, std::string("Patient:  ZIMMERMAN,LOIS\r"));
    QVERIFY(m_handOvers.contains("line Patient:  ZIMMERMAN,LOIS"));
    QVERIFY(m_window->btnNext->isEnabled() && m_window->btnBack->isEnabled() &&
            m_window->btnCancel->isEnabled());

    // Back, then the same patient again: it is confirmed again although its number is
    // already the patient's.
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    QVERIFY(!m_window->lblPtDemogs->isVisible());
    QCOMPARE(m_window->cboPatient->Text(), QString());
    Type("ZIMM");
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
}

void TestPatientWindow::findByNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("matches");  // DFN^name^shown piece 3, in reply order
    QTest::addColumn<QString>("selected");
    const QString john = "29^SMITH,JOHN ALBERT^09/09/1940   ^09/09/1940";
    const QString grace = "28^SMALLWOOD,GRACE^03/03/1944   ^03/03/1944";
    // Four digits match in the whole file (a load-test patient as well), in name order.
    const QStringList lastFour = m_db->Column(
        "SELECT dfn || '^' || name || '^' || dob || '   ^' || dob FROM patients "
        "WHERE last4 = '1234' ORDER BY name, dfn");
    QVERIFY(lastFour.contains(grace) && lastFour.contains(john));
    QTest::newRow("last four") << "1234" << lastFour << "";
    QTest::newRow("letter and last four") << "s1234" << QStringList{grace, john} << "";
    QTest::newRow("letter without match") << "A1234" << QStringList{} << "";
    QTest::newRow("nine digits") << "666011234" << QStringList{john} << "29";
    QTest::newRow("with dashes") << "666-01-1234" << QStringList{john} << "29";
    QTest::newRow("pseudo number, small p")
        << "666010022p" << QStringList{"22^NGUYEN,ANH^10/10/1960   ^10/10/1960"} << "22";
    QTest::newRow("dashed pseudo number")
        << "666-01-0022P" << QStringList{"22^NGUYEN,ANH^10/10/1960   ^10/10/1960"} << "22";
    QTest::newRow("sensitive record masked in the list")
        << "666010014" << QStringList{"14^JACKSON,BETTY JO^*SENSITIVE*   ^*SENSITIVE*"} << "14";
}

void TestPatientWindow::findByNumber() {
    QFETCH(QString, typed);
    QFETCH(QStringList, matches);
    QFETCH(QString, selected);
    Type(typed);
    kmq::TLXListBox* list = m_window->cboPatient->List();
    QStringList expected = matches;
    if (!matches.isEmpty())
        expected << "^____________________________________________________________________________"
                 << "^ ";
    QStringList shortList;
    for (int i = 0; i < list->ShortListCount(); ++i) shortList << list->Strings(i);
    QCOMPARE(shortList, expected);
    QCOMPARE(m_window->cboPatient->SelectedID().toString(), selected);
    QCOMPARE(CurrentPatient->DFN, std::string());
    // All names follow below the matches, from the start of the alphabet.
    QVERIFY(list->Count() > list->ShortListCount());
    QCOMPARE(list->Strings(list->ShortListCount()).section('^', 0, 1),
             QString("1^ABBOTT,WILLIAM HENRY"));
    if (!selected.isEmpty()) {
        QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
        QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
        QCOMPARE(QString::fromStdString(CurrentPatient->DFN), selected);
    }
}

// Each activation asks for the first page with the text "SMI" and the number 1, and the
// list places that page below the seed as its first page forward; a later page joins on.
void TestPatientWindow::activationAsksForTheFirstPageAsNamed() {
    kmq::TLXListBox* list = m_window->cboPatient->List();
    for (int round = 0; round < 2; ++round) {
        std::ostringstream trace;
        std::streambuf* const old = std::cerr.rdbuf(trace.rdbuf());
        DebugFlag = true;
        m_window->hide();
        m_window->show();
        DebugFlag = false;
        std::cerr.rdbuf(old);
        const QStringList lines = QString::fromStdString(trace.str()).split('\n');
        QStringList calls;
        for (int i = 0; i + 4 < lines.size(); ++i)
            if (lines[i].startsWith("QELD "))
                calls << lines[i] + " " + lines[i + 3].section('\t', 1) + " " +
                             lines[i + 4].section('\t', 1);
        QCOMPARE(calls, (QStringList{"QELD GET PTALL AA@~ 1", "QELD GET PTALL SMI 1"}));
        QCOMPARE(list->ShortListCount(), 44);
        QCOMPARE(list->Strings(44), QString("29^SMITH,JOHN ALBERT^09/09/1940"));
        QCOMPARE(list->TopIndex(), 0);
        QCOMPARE(list->PagingPosition(), 0);
        for (int i = 45; i < list->Count(); ++i)
            QVERIFY(list->ShownTextOf(i - 1).compare(list->ShownTextOf(i), Qt::CaseInsensitive) <
                    0);
        // The next page forward joins on after the first.
        const int count = list->Count();
        const QString last = list->Strings(count - 1);
        for (int i = 0; i < 30 && list->Count() == count; ++i)
            list->ScrollLongList(kmq::lx::ScrollCode::PageDown);
        QVERIFY(list->Count() > count);
        QCOMPARE(list->Strings(count - 1), last);
        QVERIFY(list->ShownTextOf(count - 1).compare(list->ShownTextOf(count),
                                                     Qt::CaseInsensitive) < 0);
    }
}

void TestPatientWindow::lookUpsLandFromAnyState_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("downs");  // Down presses after typing (a choice among matches)
    QTest::addColumn<QString>("dfn");
    auto firstNamed = [this](const char* prefix) {
        return m_db
            ->Column(std::string("SELECT dfn FROM patients WHERE name LIKE '") + prefix +
                     "%' ORDER BY name, dfn LIMIT 1")
            .value(0);
    };
    for (const char* state :
         {"fresh", "shown again", "after a review", "after a number", "after the end"}) {
        for (const char* name : {"ADAMS", "BAKER", "SMITH,J", "ZIMM"})
            QTest::addRow("%s: %s", state, name) << state << name << 0 << firstNamed(name);
        QTest::addRow("%s: S1234, Down", state) << state << "S1234" << 1 << "28";
        QTest::addRow("%s: S1234, Down Down", state) << state << "S1234" << 2 << "29";
        QTest::addRow("%s: full number", state) << state << "666011234" << 0 << "29";
    }
}

// Every look-up form lands on its patient whatever the list showed before: right after
// activation, shown again by a review window, after a number look-up emptied again, after
// paging to the end of the list. The edit shows the chosen item whole, from its first
// character, and Enter confirms it.
void TestPatientWindow::lookUpsLandFromAnyState() {
    QFETCH(QString, state);
    QFETCH(QString, typed);
    QFETCH(int, downs);
    QFETCH(QString, dfn);
    kmq::TLXComboBox* cbo = m_window->cboPatient;
    if (state == "shown again") {
        m_window->hide();
        m_window->show();
    } else if (state == "after a review") {
        OpenReviewList("666010002");
        m_handOvers.clear();
        m_window->Cancel1->trigger();
        m_window->hide();
        m_window->show();
    } else if (state == "after a number") {
        Type("S1234");
        QTest::keyClick(cbo->Edit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(cbo->Edit(), Qt::Key_Backspace);
        QTRY_VERIFY(!cbo->KeyTimerRunning());
    } else if (state == "after the end") {
        cbo->Edit()->setFocus();
        QTest::keyClick(cbo->Edit(), Qt::Key_PageDown);
        cbo->List()->ScrollLongList(kmq::lx::ScrollCode::SetPosition, 100);
        cbo->SetItemIndex(-1);
        cbo->setText(QString());
    }
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    Type(typed);
    for (int i = 0; i < downs; ++i) QTest::keyClick(cbo->Edit(), Qt::Key_Down);
    QCOMPARE(cbo->SelectedID().toString(), dfn);
    // The whole shown text, its pieces apart by a blank (an edit has no tab positions).
    QCOMPARE(
        cbo->Text(),
        cbo->List()->ShownTextOf(cbo->ItemIndex()).replace(QLatin1Char('\t'), QLatin1Char(' ')));
    // The edit shows the text from its first character.
    QLineEdit* edit = cbo->Edit();
    const int caretX = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    const int textStart =
        caretX - edit->fontMetrics().horizontalAdvance(edit->text().left(edit->cursorPosition()));
    // (A scrolled edit would put the start far to the left of the frame.)
    QVERIFY2(textStart > -5 && textStart < 10, qPrintable(QString::number(textStart)));
    QTest::keyClick(cbo->Edit(), Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
    QCOMPARE(QString::fromStdString(CurrentPatient->DFN), dfn);
}

void TestPatientWindow::numberLookupAsksTheServerOnce() {
    // The call trace lists every typed-argument call: procedure, " ", rule, parameters.
    std::ostringstream trace;
    std::streambuf* const old = std::cerr.rdbuf(trace.rdbuf());
    DebugFlag = true;
    Type("1234");
    DebugFlag = false;
    std::cerr.rdbuf(old);
    const QStringList lines = QString::fromStdString(trace.str()).split('\n');
    QStringList calls;
    for (int i = 0; i + 3 < lines.size(); ++i)
        if (lines[i].startsWith("QELD ")) calls << lines[i] + " " + lines[i + 3].section('\t', 1);
    // One look-up after the key pause, then all names from the start; no name page at
    // the typed digits, none per key.
    QCOMPARE(calls, (QStringList{"QELD GET PTLAST5 1234", "QELD GET PTALL "}));
}

// Alt+N while Next is disabled neither presses Next nor types "n" into the patient box;
// Alt with the mnemonic of an enabled button still presses it.
void TestPatientWindow::mnemonicOfADisabledButtonIsNotTyped() {
    kmq::TLXComboBox* cbo = m_window->cboPatient;
    Type("ADAMS");
    const QString before = cbo->Text();
    QVERIFY(!m_window->btnNext->isEnabled());
    QApplication::setActiveWindow(m_window);
    for (Qt::Key key : {Qt::Key_N, Qt::Key_B, Qt::Key_Q}) {
        QTest::keyClick(cbo->Edit(), key, Qt::AltModifier);
        QTRY_VERIFY(!cbo->KeyTimerRunning());
        QCOMPARE(cbo->Text(), before);
        QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    }
    QTest::keyClick(cbo->Edit(), Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(m_window->CurrentPage(), int(pgSelect));
}

void TestPatientWindow::doubleClickWithoutPatientSays() {
    m_modal->accept();
    m_window->cboPatientDblClick();
    QCOMPARE(m_modal->texts(),
             QStringList{"A patient has not been selected.\nNo Patient Selected"});
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    // Enter without a selection does nothing at all.
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
    QCOMPARE(m_modal->texts().size(), 1);
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    // A double click on a listed name chooses it.
    kmq::TLXListBox* list = m_window->cboPatient->List();
    list->scrollToTop();
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
    QCOMPARE(CurrentPatient->DFN, std::string("2"));
}

// ---------------------------------------------------------------- confirmation

void TestPatientWindow::confirmationByNotifications_data() {
    QTest::addColumn<QString>("ssn");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("message");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("panelHeight");
    QTest::newRow("no notifications") << "666010001"
                                      << "Confirm Patient Selection"
                                      << "" << QStringList{""} << true << false << true << 20;
    QTest::newRow("information") << "666010005"
                                 << "**Please read notifications carefully**"
                                 << "MLINFO"
                                 << QStringList{"Hearing impaired.",
                                                "Use the amplifier at the front desk."}
                                 << true << false << true << 120;
    QTest::newRow("warning") << "666010011"
                             << "**Please read notifications carefully**"
                             << "MLWARNING"
                             << QStringList{"Patient has a behavioural flag.",
                                            "Meet the patient with a second staff member present."}
                             << true << false << true << 120;
    QTest::newRow("information then warning")
        << "666010020"
        << "**Please read notifications carefully**"
        << "MLWARNING"
        << QStringList{"Patient prefers large print.", "Send written material in 18 point type.",
                       "Allergy warning.", "Latex allergy recorded."}
        << true << false << true << 120;
    QTest::newRow("sensitive record")
        << "666010014"
        << "**Please read notifications carefully**"
        << "MLSECURITY"
        << QStringList{"***RESTRICTED RECORD***", "This record is flagged as sensitive.",
                       "Every access is logged with your name, the date and the time.",
                       "Access only what you need for this patient's care."}
        << false << true << true << 120;
    QTest::newRow("cannot be selected")
        << "666010023"
        << "**Unable to select this record**"
        << "MLERROR"
        << QStringList{"Unable to select this patient.",
                       "This record was entered in error and has been inactivated.",
                       "Choose another patient or contact the registration office."}
        << true << false << false << 120;
}

void TestPatientWindow::confirmationByNotifications() {
    QFETCH(QString, ssn);
    QFETCH(QString, heading);
    QFETCH(QString, picture);
    QFETCH(QStringList, message);
    QFETCH(bool, next);
    QFETCH(bool, agree);
    QFETCH(bool, cancel);
    QFETCH(int, panelHeight);
    Choose(ssn);
    TQELD_framPtSelect* frame = m_window->framPtSelect;
    QCOMPARE(m_window->lblHeading[pgConfirm]->text(), heading);
    QCOMPARE(QString::fromStdString(frame->ShownPicture()), picture);
    QCOMPARE(frame->Image1->isVisible(), !picture.isEmpty());
    QCOMPARE(Lines(frame->sTextAMessage->text()), message);
    QCOMPARE(frame->pnlPtMsg->height(), panelHeight);
    QCOMPARE(frame->pnlPtMsg->isEnabled(), panelHeight == 120);
    QCOMPARE(m_window->btnNext->isEnabled(), next);
    QCOMPARE(m_window->btnAgree->isVisible(), agree);
    QCOMPARE(m_window->btnCancel->isVisible(), cancel);
    // Identifying lines in mixed case; a sensitive record shows its restricted values.
    const QStringList patient = Lines(frame->sTextAPatient->text());
    QCOMPARE(patient.size(), 4);
    QVERIFY(patient[0].startsWith("Name:  "));
    QCOMPARE(patient[1], agree ? QString("Social Security Number:  *SENSITIVE*")
                               : "Social Security Number:  " + ssn.left(3) + "-" + ssn.mid(3, 2) +
                                     "-" + ssn.mid(5));
}

void TestPatientWindow::sensitiveRecordIsLoggedBeforeItOpens() {
    const QString logged = "SELECT count(*) FROM access_log WHERE dfn = 14";
    const int before = m_db->Column(logged.toStdString()).first().toInt();
    Choose("666010014");
    QVERIFY(!m_window->btnNext->isEnabled());
    m_window->btnNextClick();  // locked: nothing happens
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));

    QVERIFY(m_window->btnAgree->isVisible());
    QCOMPARE(m_window->btnAgree->text(), QString("&I understand the security issues"));
    QTest::mouseClick(m_window->btnAgree, Qt::LeftButton);
    // The server logged this user's access, with the caller's tag.
    QCOMPARE(m_db->Column(logged.toStdString()).first().toInt(), before + 1);
    QCOMPARE(
        m_db->Column(
            "SELECT duz || ' ' || source FROM access_log WHERE dfn = 14 ORDER BY id DESC LIMIT 1"),
        QStringList{"101 RPCCALL^QELD LogSec"});
    QCOMPARE(m_window->btnAgree->text(), QString("Access has been logged"));
    QVERIFY(m_window->btnAgree->isVisible());
    QVERIFY(!m_window->btnAgree->isEnabled());
    QVERIFY(m_window->btnNext->isEnabled());
    QCOMPARE(m_window->DefaultButton(), m_window->btnNext);
    QVERIFY(m_window->framPtSelect->sTextAPatient->hasFocus());
    QCOMPARE(Lines(m_window->framPtSelect->sTextAPatient->text())[1],
             QString("Social Security Number:  666-01-0014"));
    QVERIFY(!CurrentConfirmation()->Restricted);

    // Enter presses the default button: the reviews of the record now open.
    QTest::keyClick(m_window->framPtSelect->sTextAPatient, Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgAction));
    QVERIFY(!m_window->btnAgree->isVisible());
    // Back to selection resets the button for the next patient.
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    QCOMPARE(m_window->btnAgree->text(), QString("&I understand the security issues"));
    QVERIFY(m_window->btnAgree->isEnabled());
    QVERIFY(!m_window->btnAgree->isVisible());
}

void TestPatientWindow::unselectableRecordLeadsBackToSelection() {
    Choose("666010023");
    QVERIFY(m_window->framPtSelect->CannotSelect());
    QVERIFY(!m_window->btnCancel->isVisible());
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    QVERIFY(!m_window->btnNext->isEnabled() && !m_window->btnBack->isEnabled() &&
            !m_window->btnCancel->isEnabled());
    QVERIFY(!m_window->lblPtDemogs->isVisible());
    QCOMPARE(m_window->cboPatient->Text(), QString());
    // The next patient is an ordinary one again.
    Choose("666010001");
    QVERIFY(!m_window->framPtSelect->CannotSelect());
    QVERIFY(m_window->btnCancel->isVisible());
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgNewReview));
}

// ---------------------------------------------------------------- choosing what to do

void TestPatientWindow::patientWithoutReviewsGoesToNewReview() {
    Choose("666010001");  // ABBOTT has no reviews: "0^0"
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgNewReview));
    QVERIFY(!CurrentPatient->HasReviews);
    QCOMPARE(m_window->lvOutcome->topLevelItemCount(), 0);
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
}

void TestPatientWindow::newReviewHandsOver_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("handOver");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::newRow("Pre/Post") << 0 << "Pre/Post"
                              << "R"
                              << "";
    QTest::newRow("Annual") << 1 << "Annual 0"
                            << "A"
                            << "1. OTHER HEALTH PROBLEMS";
}

void TestPatientWindow::newReviewHandsOver() {
    QFETCH(int, choice);
    QFETCH(QString, handOver);
    QFETCH(QString, type);
    QFETCH(QString, title);
    Choose("666010004");  // BAKER has a completed Annual review
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgAction));
    QTest::keyClick(m_window->cbxAction, Qt::Key_Return);  // "Create a new Patient Review."
    QCOMPARE(m_window->CurrentPage(), int(pgNewReview));
    CurrentOutcome->SectionTitle.clear();
    m_window->cbxNewReview->setCurrentIndex(choice);
    m_handOvers.clear();
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_handOvers, QStringList{handOver});
    QVERIFY(!m_window->isVisible());
    QCOMPARE(QString::fromStdString(CurrentOutcome->ReviewType), type);
    QCOMPARE(CurrentOutcome->SectionNumber, std::string("1"));
    QCOMPARE(QString::fromStdString(CurrentOutcome->SectionTitle), title);
    // The review window hands back by showing this window again; the next list replaces the
    // review the review window made, which stays the process's.
    m_window->ClearPatientEntry();
    m_window->show();
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    TQELD_Outcome* handedOver = CurrentOutcome;
    OpenReviewList("666010004");
    if (type == "R") {  // still alive: the window did not free what it does not own
        QVERIFY(CurrentOutcome != handedOver);
        QCOMPARE(handedOver->ReviewType, std::string("R"));
    }
}

// ---------------------------------------------------------------- the review list

void TestPatientWindow::reviewListNewestFirstAndSortedByColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("shownColumn");
    QTest::addColumn<QStringList>("shown");
    const QStringList newestFirst{"03/20/2025@09:15", "01/15/2025@16:45", "08/05/2024@08:50",
                                  "07/04/2023@08:00"};
    QTest::newRow("row caption keeps the order") << 0 << 2 << newestFirst;
    QTest::newRow("sort date ascending")
        << 1 << 1
        << QStringList{"20230704.080000", "20240805.085000", "20250115.164500", "20250320.091500"};
    QTest::newRow("date as text, not as date")
        << 2 << 2
        << QStringList{"01/15/2025@16:45", "03/20/2025@09:15", "07/04/2023@08:00",
                       "08/05/2024@08:50"};
    QTest::newRow("status") << 3 << 3
                            << QStringList{"Complete", "Complete", "Incomplete", "Partial"};
    QTest::newRow("type") << 4 << 4 << QStringList{"Annual", "Annual", "Pre/Post", "Pre/Post"};
}

void TestPatientWindow::reviewListNewestFirstAndSortedByColumn() {
    QFETCH(int, column);
    QFETCH(int, shownColumn);
    QFETCH(QStringList, shown);
    OpenReviewList("666010002");
    QTreeWidget* lv = m_window->lvOutcome;
    QCOMPARE(ColumnTexts(lv, 2), (QStringList{"03/20/2025@09:15", "01/15/2025@16:45",
                                              "08/05/2024@08:50", "07/04/2023@08:00"}));
    QCOMPARE(ColumnTexts(lv, 3), (QStringList{"Complete", "Incomplete", "Complete", "Partial"}));
    QCOMPARE(ColumnTexts(lv, 4), (QStringList{"Annual", "Annual", "Pre/Post", "Pre/Post"}));
    QCOMPARE(ColumnTexts(lv, 0), (QStringList{"", "", "", ""}));
    // Only the texts for reading show, and they fill the list.
    CheckColumnsFill(lv, {2, 3, 4});
    // Each row carries its own review.
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        const TQELD_Outcome* r = TQELD_frmPtMain::OutcomeOf(lv->topLevelItem(i));
        QVERIFY(r);
        QCOMPARE(QString::fromStdString(r->SortDate), lv->topLevelItem(i)->text(1));
    }

    QHeaderView* header = lv->header();
    if (header->isSectionHidden(column)) {
        m_window->lvOutcomeColumnClick(column);  // no header to click: the sort itself
    } else {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(m_window->SortColumn(), column);
    QCOMPARE(ColumnTexts(lv, shownColumn), shown);
}

void TestPatientWindow::reviewListFollowsTheKeys_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("row");
    QTest::newRow("Down") << QList<int>{Qt::Key_Down} << 1;
    QTest::newRow("Down Down Up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1;
    QTest::newRow("End") << QList<int>{Qt::Key_End} << 3;
    QTest::newRow("End Home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("Page Down") << QList<int>{Qt::Key_PageDown} << 3;
    QTest::newRow("Page Down Page Up") << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp} << 0;
    QTest::newRow("Down Down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
}

// Arrow keys, Home, End, Page Up and Page Down move the selected row, and Enter then opens
// that row's review (ADAMS: 03/2025 Annual complete, 01/2025 Annual open, 08/2024 Pre/Post
// complete, 07/2023 Pre/Post partial).
void TestPatientWindow::reviewListFollowsTheKeys() {
    QFETCH(QList<int>, keys);
    QFETCH(int, row);
    OpenReviewList("666010002");
    QTreeWidget* lv = m_window->lvOutcome;
    QTest::keyClick(m_window->lblHeading[pgReviews], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(lv));
    QCOMPARE(SelectedRow(lv), 0);  // entering the list selects its first row
    for (int key : keys) QTest::keyClick(lv, Qt::Key(key));
    QCOMPARE(SelectedRow(lv), row);
    QCOMPARE(lv->currentItem(), lv->topLevelItem(row));
    const TQELD_Outcome* chosen = TQELD_frmPtMain::OutcomeOf(lv->topLevelItem(row));
    QTest::keyClick(lv, Qt::Key_Return);
    const int expected[4] = {pgText, pgSections, pgText, pgReviews};
    QCOMPARE(m_window->CurrentPage(), expected[row]);
    if (expected[row] != pgReviews) QCOMPARE(CurrentOutcome, chosen);
    const char* const types[4] = {"A", "A", "R", "R"};
    QCOMPARE(chosen->ReviewType, std::string(types[row]));
    if (expected[row] == pgText) QVERIFY(!m_window->memoReview->toPlainText().isEmpty());
}

void TestPatientWindow::unfinishedPrePostLeadsNowhere() {
    OpenReviewList("666010007");  // CHEN: one Pre/Post record without text
    QTreeWidget* lv = m_window->lvOutcome;
    QCOMPARE(ColumnTexts(lv, 3), QStringList{"Incomplete"});
    lv->setFocus();  // entering the list selects its first row
    QVERIFY(lv->topLevelItem(0)->isSelected());
    QTest::keyClick(lv, Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgReviews));
    QVERIFY(m_handOvers.filter("Annual").isEmpty() && !m_handOvers.contains("Pre/Post"));
}

void TestPatientWindow::unfinishedAnnualSectionsAndStoredSectionText() {
    Choose("666010030");  // SMITH,MARY ELLEN: an information notice, an Annual review open after
                          // section 2
    QCOMPARE(m_window->lblHeading[pgConfirm]->text(),
             QString("**Please read notifications carefully**"));
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    m_window->cbxAction->setCurrentIndex(1);
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgReviews));
    QTreeWidget* lv = m_window->lvOutcome;
    QCOMPARE(ColumnTexts(lv, 4), QStringList{"Annual"});
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {},
                      lv->visualItemRect(lv->topLevelItem(0)).center());
    QCOMPARE(CurrentOutcome, TQELD_frmPtMain::OutcomeOf(lv->topLevelItem(0)));
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);

    // Sections 1 and 2 stored, 3 next.
    QCOMPARE(m_window->CurrentPage(), int(pgSections));
    QCOMPARE(CurrentOutcome->SectionTitle, std::string("Annual Patient Review"));
    QCOMPARE(CurrentOutcome->CompletedThrough, 2);
    QTreeWidget* sections = m_window->lvSections;
    QCOMPARE(ColumnTexts(sections, 1), (QStringList{"1.", "2.", "3."}));
    QCOMPARE(ColumnTexts(sections, 2),
             (QStringList{"Other Health Problems", "Living Skills", "Orientation and Mobility"}));
    QCOMPARE(ColumnTexts(sections, 3), (QStringList{"Complete", "Complete", "Incomplete"}));
    CheckColumnsFill(sections, {1, 2, 3});

    // A stored section shows its block as the server holds it.
    const int ien = m_db->ReviewIen(30, "A", "I");
    QTest::keyClick(m_window->lblHeading[pgSections], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sections));
    QCOMPARE(SelectedRow(sections), 0);
    QTest::keyClick(sections, Qt::Key_End);
    QCOMPARE(SelectedRow(sections), 2);
    QTest::keyClick(sections, Qt::Key_Up);
    QCOMPARE(SelectedRow(sections), 1);
    QTest::keyClick(sections, Qt::Key_Return);
    QCOMPARE(m_window->CurrentPage(), int(pgText));
    QCOMPARE(CurrentOutcome->SectionNumber, std::string("2"));
    QCOMPARE(CurrentOutcome->SectionTitle, std::string("2. LIVING SKILLS"));
    QCOMPARE(Lines(m_window->memoReview->toPlainText()), m_db->Block(ien, 2));
    QVERIFY(m_db->Block(ien, 2).size() > 20);
    QVERIFY(!m_window->btnNext->isEnabled());

    // Back to the sections; the open section hands over to the Annual window at its page.
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgSections));
    QVERIFY(m_window->btnNext->isEnabled() && m_window->btnCancel->isEnabled());
    sections->setCurrentItem(sections->topLevelItem(2));
    m_handOvers.clear();
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_handOvers, QStringList{"Annual 2"});
    QVERIFY(!m_window->isVisible());
    QCOMPARE(CurrentOutcome->SectionNumber, std::string("3"));
    QCOMPARE(CurrentOutcome->SectionTitle, std::string("3. ORIENTATION AND MOBILITY"));
}

void TestPatientWindow::completedReviewsShowTheirWholeText_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("type");
    QTest::newRow("Annual") << 0 << "A";    // 2025, newest first
    QTest::newRow("Pre/Post") << 1 << "R";  // 2024
}

void TestPatientWindow::completedReviewsShowTheirWholeText() {
    QFETCH(int, row);
    QFETCH(QString, type);
    OpenReviewList("666011234");  // SMITH,JOHN ALBERT: a completed Annual and a completed Pre/Post
    // Even right after a masked composition, the window shows the plain identity.
    CurrentPatient->MaskIdentity = true;
    QTreeWidget* lv = m_window->lvOutcome;
    lv->setCurrentItem(lv->topLevelItem(row));
    QTest::mouseClick(m_window->btnNext, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgText));
    QCOMPARE(QString::fromStdString(CurrentOutcome->ReviewType), type);

    const int ien = m_db->ReviewIen(29, type.toLatin1().constData(), "C");
    QStringList expected{"PATIENT:  SMITH,JOHN ALBERT", "SSN:  666-01-1234", ""};
    if (type == "R") {
        expected << "" << m_db->Block(ien, 1);
    } else {
        for (int s = 1; s <= 6; ++s) {
            expected << m_db->Block(ien, s);
            if (s < 6) expected << "";
        }
    }
    QCOMPARE(Lines(m_window->memoReview->toPlainText()), expected);
    QStringList textLines;
    for (const std::string& l : CurrentOutcome->TextLines) textLines << QString::fromStdString(l);
    QCOMPARE(textLines, expected);
    QVERIFY(!m_window->btnNext->isEnabled());
    QVERIFY(m_window->btnBack->isEnabled());
    // Back from a completed review's text goes to the review list.
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);
    QCOMPARE(m_window->CurrentPage(), int(pgReviews));
    QVERIFY(m_window->btnNext->isEnabled() && m_window->btnCancel->isEnabled());
}

void TestPatientWindow::cancelReturnsToSelection() {
    OpenReviewList("666010004");
    m_window->Cancel1->trigger();  // the File menu's Cancel
    QCOMPARE(m_window->CurrentPage(), int(pgSelect));
    QVERIFY(!m_window->btnNext->isEnabled() && !m_window->btnBack->isEnabled() &&
            !m_window->btnCancel->isEnabled());
    QVERIFY(!m_window->lblPtDemogs->isVisible());
    QVERIFY(!m_window->btnAgree->isVisible());
    QCOMPARE(m_window->cboPatient->Text(), QString());
    QVERIFY(m_window->cboPatient->Edit()->hasFocus());
}

// ---------------------------------------------------------------- help

void TestPatientWindow::helpMenuAndFieldHelp() {
    // Every help context the window's controls carry has its page.
    QList<QWidget*> all = m_window->findChildren<QWidget*>();
    all << m_window;
    int withContext = 0;
    for (QWidget* w : all) {
        const int n = w->property("helpContext").toInt();
        if (n <= 0) continue;
        ++withContext;
        QVERIFY2(HasHelpPage(n), qPrintable(QString("%1 %2").arg(w->objectName()).arg(n)));
        QVERIFY(!HelpTopicOf(n).title.isEmpty());
    }
    QVERIFY(withContext >= 15);

    m_window->Contents1->trigger();
    THelpViewer* help = HelpViewerWindow();
    QVERIFY(help->isVisible());
    QCOMPARE(help->tabHelp->currentIndex(), int(THelpViewer::tabContents));
    QCOMPARE(help->ShownContext(), 0);
    // The tasks come first, then the screens, starting with this window's first page.
    QCOMPARE(help->lstContents->item(0)->text(), QString("Signing on"));
    QCOMPARE(help->lstContents->item(int(AllHelpTasks().size()))->text(),
             QString("Patient Selection Screen"));
    QCOMPARE(help->lstContents->count(), int(HelpTopics().size()));

    // F1 on the patient entry opens the page of its help context.
    m_window->activateWindow();
    m_window->cboPatient->Edit()->setFocus();
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_F1);
    QCOMPARE(help->ShownContext(), 1510);
    QVERIFY(help->browserHelp->toPlainText().contains("last four digits"));

    m_window->LookupKeywords1->trigger();
    QCOMPARE(help->tabHelp->currentIndex(), int(THelpViewer::tabIndex));
    QTest::keyClicks(help->edtKeyword, "sensitive");
    QVERIFY(help->lstKeywords->count() >= 2);
    for (int i = 0; i < help->lstKeywords->count(); ++i)
        QVERIFY(help->lstKeywords->item(i)->text().startsWith("sensitive", Qt::CaseInsensitive));
    QTest::keyClick(help->edtKeyword, Qt::Key_Return);
    QVERIFY(help->ShownContext() == 1512 || help->ShownContext() == 1514);

    m_window->FulltextSearch1->trigger();
    QCOMPARE(help->tabHelp->currentIndex(), int(THelpViewer::tabSearch));
    QTest::keyClicks(help->edtSearch, "access LOGGED");
    QTest::mouseClick(help->btnSearch, Qt::LeftButton);
    QStringList found;
    for (int i = 0; i < help->lstSearchResults->count(); ++i)
        found << help->lstSearchResults->item(i)->text();
    QVERIFY2(found.contains("Sensitive record") && found.contains("Patient confirmation"),
             qPrintable(found.join(",")));
    help->hide();

    // "What's this?" of a control is its help page's first paragraph; a right click on a
    // control without a menu of its own shows it.
    QVERIFY(m_window->lvOutcome->whatsThis().contains("newest first"));
    m_window->ShowPage(pgReviews);
    QWidget* viewport = m_window->lvOutcome->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            viewport->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(viewport, &click);
    auto shownWhatsThis = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QWhatsThat")
                return true;
        return false;
    };
    QTRY_VERIFY(shownWhatsThis());
    QWhatsThis::hideText();
    QTRY_VERIFY(!shownWhatsThis());

    // Any other window's control needs only its help context: "What's this?" mode and F1.
    QWidget other;
    other.setProperty("helpContext", 1507);
    auto* box = new QComboBox(&other);
    other.show();
    QHelpEvent query(QEvent::QueryWhatsThis, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
    query.ignore();
    QApplication::sendEvent(box, &query);
    QVERIFY(query.isAccepted());
    QHelpEvent whatsThis(QEvent::WhatsThis, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(box, &whatsThis);
    QTRY_VERIFY(shownWhatsThis());
    QWhatsThis::hideText();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F1);
    QCOMPARE(help->ShownContext(), 1507);
    help->hide();
    m_window->WhatsThis1->trigger();
    QVERIFY(QWhatsThis::inWhatsThisMode());
    QWhatsThis::leaveWhatsThisMode();
}

QTEST_MAIN(TestPatientWindow)
#include "ptmain_test.moc"
