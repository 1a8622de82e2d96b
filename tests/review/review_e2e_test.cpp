// Recording reviews against the real devserver: the signature replies, a Pre/Post review
// signed, stored, mailed and completed, a failed store that keeps everything for signing
// again, an Annual review over two sittings, resuming section 1 into its own record, a
// completion the server refuses, and the mail recipient setting. Stored blocks, statuses
// and the outbox are read from the devserver's SQLite file.

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QeldWiring.h"
#include "broker/Hash.h"
#include "broker/Kmqut1.h"
#include "broker/MFunStr.h"
#include "broker/Trpcb.h"
#include "patient/QELD_uFrmPtMain.h"
#include "review/QELD_uGetters.h"
#include "review/QELD_uMain.h"
#include "review/QELD_uMsgTxFer.h"
#include "review/QELD_uPrePost.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"
#include "tests/review/ReviewTestSupport.h"
#include "tests/support/DevServer.h"

using namespace qeld;
using reviewtest::Choose;
using reviewtest::Db;
using reviewtest::Dialogs;
using reviewtest::Shown;
using reviewtest::SignedOn;

namespace {

// ---- the stories' answers ----

// Who signs on, and the signatures typed.
const std::string kCodes = "DEMO1234;DEMO1234!";
// Signs on a user for whom the signature check answers "not found", whatever is typed; the "not
// found" row of signatureReplies uses it.
const std::string kCodesWithoutSignature = "NOSIG123;NOSIG123!";
const QString kSignature = "DEMOSIG1";
// Typed where a refusal is wanted. The tests then look for the same text still in the entry and
// selected.
const QString kWrongSignature = "WRONGSIG";
const QString kUnknownSignature = "ANYSIG12";
const std::string kUserName = "DEMO,USER";

// Patients of the seeded database.
const std::string kPatient = "1";             // the reviews are recorded for
const std::string kRefusedPatient = "23";     // cannot be selected: no review may be created
const std::string kUnfinishedPatient = "30";  // an unfinished Annual review, sections 1 and 2

// What the windows say.
const QString kCompleted = "The Patient Review has been updated to complete.";
const QString kIncorrect = "The Electronic Signature is incorrect";
const QString kNotFound = "The Electronic Signature was not found";
// Holds a carriage return, so it is passed through Shown before it is compared with a dialog's
// text. The messages above without a line break are compared as they stand.
const std::string kEnterSignature = "Please enter your Electronic Signature\rto continue?";
// The reason for a refused creation. The dialog is expected to show it directly after
// kNotCreatedText.
const std::string kUnselectable = "This patient record cannot be selected.";
const std::string kClosedElsewhere = "The review is complete; its text cannot be changed.";
// Follows kNotCompletedText in one message; the leading carriage return puts the list of sections
// on a line of its own.
const std::string kSectionsMissing = "\rSections not stored yet: 3, 4, 5.";
// The question after a stored section.
QString NextSectionQuestion(const std::string& section) {
    // Heading and question are joined first and go through Shown as one text, because the dialog
    // shows them as one message.
    return reviewtest::Shown(section +
                             " is complete.\rWould you like to continue with the next section");
}

// Pre/Post: every Pre box answered 1, every Post box 2.
constexpr int kPreCode = 1, kPostCode = 2;
// rfind from position 0 is a prefix test: "cbxPre4" gives 1, "cbxPost4" gives 2. A name with any
// other beginning also gives 2, so pass only names of the question boxes.
int PrePostCode(const std::string& box) {
    return box.rfind("cbxPre", 0) == 0 ? kPreCode : kPostCode;
}

// The Pre/Post block stored: its length and lines by index (1 to 3: coordinator, division,
// date, checked against the signed-on user).
constexpr size_t kPrePostBlockLines = 54;
const std::vector<std::pair<size_t, std::string>> kPrePostBlock = {
    {0, "^"},
    {4, ""},
    {5, "PRE/POST REHABILITATION INTERVIEW"},
    {8, "Living Skills"},
    {9, "TASK: Communicated in writing"},
    {10, "1. Pre: 1--a great deal of assistance."},
    {11, "2. Post: 2--a little assistance."},
    {18, ""},
    {41, "Manual Skills"},
    {53, "8. Post: 2--a little assistance."},
};

// An Annual task without a skip: items 1 to 5.
constexpr int kTaskCodes[] = {3, 2, 2, 1, 3};

// Annual section 1 of the first sitting, page by page.
using BoxAnswers = std::vector<std::pair<std::string, int>>;
// The number is the position chosen in the box and comes back as the code in the stored line: 2
// here is stored as "1. 2--Yes". This answer also calls for the description typed after it.
const std::pair<std::string, int> kHealthProblem = {"cbxAnnual1a", 2};
const QStringList kHealthDescription = {"heart condition", "since 2001"};
// Answered in this order, items 1 to 5 of the task. Item 1 is not 1 (N/A) and item 2 is not 1 (not
// important), so no item is skipped and five real answers are stored.
const BoxAnswers kOralMedication = {{"cbxAnnual1b", 5},
                                    {"cbxAnnual1c", 2},
                                    {"cbxAnnual1d", 2},
                                    {"cbxAnnual1e", 1},
                                    {"cbxAnnual1f", 3}};
// One answer completes the whole task: item 1 is stored as "1. 1--N/A" and items 2 to 5 as
// "-1--Not Required".
const std::pair<std::string, int> kInjectableNotApplicable = {"cbxAnnual1g", 1};  // skips the task
// The second answer, 1, means "not important" and takes item 4 out, so there is no entry for
// cbxAnnual1o. Item 5 is still asked: the stored task reads 4, 1, 3, -1, 4.
const BoxAnswers kBloodSugar = {
    {"cbxAnnual1l", 4}, {"cbxAnnual1m", 1}, {"cbxAnnual1n", 3}, {"cbxAnnual1p", 4}};
const std::string kBloodSugarSkippedBox = "cbxAnnual1o";  // not asked after "not important"
// Section 2: the internet task (page 3) not applicable, the others as kTaskCodes.
constexpr int kInternetPage = 3;
// Box p is the sixteenth of the section: three tasks of five boxes come before it, so it is item 1
// of the fourth task, on page 3 counted from 0.
const std::pair<std::string, int> kInternetNotApplicable = {"cbxAnnual2p", 1};
// Section 6.
const std::pair<std::string, int> kPriorTraining = {"cbxAnnual6a", 1};
// Set in the date picker and expected again in SectionSixTail, there in the regional short format.
const QDate kTrainingDate(2021, 9, 9);
const std::pair<std::string, int> kTrainingType = {"cbxAnnual6b", 2};

// What the Annual review stores.
const std::vector<std::string> kSectionOneTail = {  // from line 4 on
    "",
    "ANNUAL OUTCOME INTERVIEW",
    "",
    "",
    "Other Health Problems",
    "",
    "1. 2--Yes",
    "1a. Description: ",
    "heart condition",
    "since 2001",
    "",
    "TASK: Can Veteran self-administer oral medications",
    "1. 5--On a daily basis.",
    "2. 2--Y--is important.",
    "3. 2--a little assistance.",
    "4. 1--V--due to visual ability.",
    "5. 3--satisfied.",
    "",
    "TASK:  Can Veteran self-administer injectable medications",
    "1. 1--N/A",
    "2. -1--Not Required",
    "3. -1--Not Required",
    "4. -1--Not Required",
    "5. -1--Not Required",
    "",
    "TASK:  Can Veteran monitor blood sugar",
    "1. 4--About once a week.",
    "2. 1--N--not important.",
    "3. 3--no assistance, or independently.",
    "4. -1--Not Required",
    "5. 4--completely satisfied."};
// Six lines up to and including the heading, then seven for each of the five tasks (an empty line,
// the task line, five items): 6 + 5 * 7 = 41. A skipped item still has its line, so the N/A task
// does not shorten the block.
constexpr size_t kSectionTwoLines = 41;
// Zero-based indexes into the stored block. The fourth task begins after 6 + 3 * 7 = 27 lines: 27
// is its empty line, 28 the task line, 29 and 30 its first two items.
const std::vector<std::pair<size_t, std::string>> kSectionTwo = {
    {1, ""}, {5, "Living Skills"}, {29, "1. 1--N/A"}, {30, "2. -1--Not Required"}};
// The same layout with three tasks: 6 + 3 * 7 = 27.
constexpr size_t kSectionFourLines = 27;
// A function, so the date text is formed when the check runs and not during static initialization.
std::vector<std::string> SectionSixTail() {  // from line 4 on
    return {"",
            "Blind Rehabilitation Experience",
            "",
            "1. Prior NX blind rehab. training:1--NX",
            "2. Date: " + RegionalShortDate(kTrainingDate),
            "3. Type of training2--CAT"};
}
// Resuming section 1 of a record made for it, and the refused completion's section 6.
constexpr size_t kResumedSectionOneLines = 32;
// Four header lines and the six lines of SectionSixTail's layout. The date and type lines are
// counted although that test answers neither.
constexpr size_t kRefusedSectionSixLines = 10;

// Reads one stored block in line order; without ORDER BY SQLite promises no order. A Pre/Post
// review has its whole block under section 1. The ien goes into the statement unquoted, so it must
// be a number: check that it is not empty before calling.
std::vector<std::string> StoredLines(Db& db, const std::string& ien, int section) {
    return db.Column("SELECT text FROM section_lines WHERE ien = " + ien +
                     " AND section = " + std::to_string(section) + " ORDER BY line_no");
}

// Turns stored lines into a QStringList, for which QCOMPARE reports the first entry that differs.
QStringList Q(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& l : lines) out << ToQ(l);
    return out;
}

}  // namespace

// Drives the two review windows by mouse and keyboard, then checks what arrived in the database.
// Each test that signs has its own SignedOn, which brings a server and a broker, and a Db opened
// on that server's file. The windows and globals such as CurrentOutcome, CurrentPatient and
// ReplyList outlive a test, so a test sets what it depends on and cleanup puts the windows back.
// Qt runs the slots in the order of their declaration.
class ReviewEndToEnd : public QObject {
    Q_OBJECT

    TQELD_frmPrePost* pp = nullptr;
    // Both pointers copy the global window pointers and do not own the windows. The last test
    // deletes and recreates the windows and has to set both again.
    TQELD_frmAnnual* an = nullptr;

    // Takes the window as an argument because both review windows are searched by box name. The
    // result is null when no box has that name.
    QComboBox* Box(QWidget* w, const std::string& name) {
        return w->findChild<QComboBox*>(ToQ(name));
    }
    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // A failed check marks the test as failed but returns from this helper only; the calling test
    // goes on with its next statement.
    void Answer(QWidget* w, const std::pair<std::string, int>& a) {
        QVERIFY2(Choose(Box(w, a.first), a.second), a.first.c_str());
    }
    // Keeps the order of the list. It matters, since an earlier answer decides whether a later box
    // is enabled.
    void Answer(QWidget* w, const BoxAnswers& answers) {
        for (const auto& a : answers) Answer(w, a);
    }
    // Replaces whatever the entry holds, types the signature and presses Return, which runs the
    // whole signing before the call comes back. The messages appear during that key press, so the
    // caller must have its Dialogs object in place first. Tests of a retry press Return without
    // this helper, to show that the signature kept in the entry is enough.
    void Sign(QLineEdit* entry, const QString& signature = kSignature) {
        entry->clear();
        QTest::keyClicks(entry, signature);
        QTest::keyClick(entry, Qt::Key_Return);
    }

    // Pre/Post answered (kPreCode, kPostCode), on the signature page.
    void PrePostToSignature() {
        pp->OpenNewReview();
        // The boxes of a page are answered in chain order, as each answer enables the next box.
        // The click then leaves the completed page, so after four rounds the completion page
        // shows.
        for (int page = 0; page < 4; ++page) {
            for (const std::string& name : PrePostPageBoxes(page))
                QVERIFY2(Choose(Box(pp, name), PrePostCode(name)), name.c_str());
            Click(pp->btnNextMain);
        }
        // Leaves the completion page. Its choice still stands at position 0, which means sign, so
        // Next goes to the signature page and not back to page 0.
        Click(pp->btnNextMain);
        QCOMPARE(pp->pageControlMain->currentIndex(), 5);
    }

    // Answers a task without a skip (items 1 to 5: kTaskCodes) and steps on.
    void AnswerTask(const AnnualTask& t) {
        // Items count from 1 and the codes from 0: item 4 takes kTaskCodes[3], which is 1. The
        // codes for items 1 and 2 must stay clear of the answers that skip items, or a later box
        // would be disabled and Choose would fail.
        for (int item = 1; item <= 5; ++item)
            QVERIFY2(Choose(Box(an, AnnualTaskBox(t, item)), kTaskCodes[item - 1]),
                     AnnualTaskBox(t, item).c_str());
        Click(an->btnAnnualNext);
    }
    // Answers every task of a plain section (3 to 5) and steps to the signature page.
    void AnswerPlainSection(int section) {
        // Sections count from 1 and the pages of the outer control from 0, so section 3 must be
        // showing as page 2. The check stops a wrong start here instead of at a missing box.
        QCOMPARE(an->pageControlMain->currentIndex(), section - 1);
        for (const AnnualTask* t : AnnualTasksOf(section)) AnswerTask(*t);
        // Next on the last task leads to the section's finish page. One more Next leads from there
        // to the signature page, which is the same page for every section.
        QCOMPARE(an->PCSection[section - 1]->currentIndex(),
                 FindAnnualSection(section)->finishPage());
        Click(an->btnAnnualNext);
        QCOMPARE(an->pageControlMain->currentIndex(), kAnnualSignaturePage);
    }
    // The current patient's review as the patient window lists it.
    TQELD_Outcome* Listed(SignedOn& s, const std::string& ien) {
        // For the patient signed on with. The overload below takes the patient's number when a
        // test wants to name it.
        return Listed(s, ien, CurrentPatient->DFN);
    }
    // Asks the server anew on every call, so the object returned shows the record as it is now,
    // not as CurrentOutcome remembers it. The ien is the second piece of a reply line. Returns
    // null when the patient's list does not have it, which callers must check.
    TQELD_Outcome* Listed(SignedOn& s, const std::string& ien, const std::string& dfn) {
        GetPatientOutcomes(s.broker(), dfn);
        // ReplyList is a shared global that GetOutcomeText fills as well, so it is read straight
        // after the request.
        for (const std::string& line : ReplyList)
            if (kmq::Piece(line, 2) == ien) {
                auto* o = NewOutcome(&s.broker());  // owned for the run, like the windows' own
                ReadOutcomeLine(*o, line);
                return o;
            }
        return nullptr;
    }
    // Expects exactly one message in the outbox. That check comes first because the lines are then
    // read without choosing a message; with two messages their lines would be mixed.
    void CheckMail(Db& db, const std::vector<std::string>& body, const std::string& recipient) {
        QCOMPARE(db.Value("SELECT count(*) FROM mail_outbox"), std::string("1"));
        QCOMPARE(db.Value("SELECT subject FROM mail_outbox"),
                 "COMPLETED PATIENT REVIEW " + RegionalShortDate(QDate::currentDate()));
        QCOMPARE(db.Value("SELECT recipients FROM mail_outbox"), recipient);
        const std::vector<std::string> mail =
            db.Column("SELECT text FROM mail_lines ORDER BY line_no");
        QCOMPARE(Q(mail), Q(body));
    }
    // The mail's header lines: the identity masked, and plain nowhere in the message.
    std::vector<std::string> MaskedHeader(Db& db) {
        // Returns the three header lines expected in the mail, or an empty list if the masking
        // does not hold. Callers compare the size with 3 before they build on it.
        const std::vector<std::string> mail =
            db.Column("SELECT text FROM mail_lines ORDER BY line_no");
        if (mail.size() < 3) return {};
        // Cuts the label off by its length, two spaces included, so that only the masked value is
        // decrypted.
        const std::string name = mail[0].substr(std::string("PATIENT:  ").size());
        const std::string ssn = mail[1].substr(std::string("SSN:  ").size());
        if (kmq::Decrypt(name) != CurrentPatient->FullName ||
            kmq::Decrypt(ssn) != CurrentPatient->SSN)
            return {};
        // Looks through the whole message, the stored block too, for the plain name or number. An
        // empty name would be found in every line, which is why prePostSignedStoredMailedCompleted
        // first checks that both are filled.
        for (const std::string& line : mail)
            if (line.find(CurrentPatient->FullName) != std::string::npos ||
                line.find(CurrentPatient->SSN) != std::string::npos)
                return {};
        // The masked lines are handed back as the mail has them. Their content was proved by
        // decrypting, so no masked text has to be predicted.
        return {mail[0], mail[1], ""};
    }

private slots:
    void initTestCase() {
        reviewtest::CreateWindows();
        // Can be taken only after CreateWindows, which makes the windows the globals point to.
        pp = QELD_frmPrePost;
        an = QELD_frmAnnual;
    }

    // Qt calls this after every test and data row, also after a failed one. A window left open
    // with answers is reset here, or the next test would start on a half-filled wizard.
    void cleanup() {
        if (pp->isVisible() || an->isVisible()) ResetReviewForms();
        QVERIFY(!QApplication::activeModalWidget());
        // The setting is stored outside the process state of one test. Left in place, it would
        // redirect the mail of the tests that expect kDemoRecipient.
        kmq::DeleteRegValue(kmq::RegRoot::LocalMachine, kRecipientKey, kRecipientValue);
    }

    void signatureReplies_data() {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QStringList>("messages");
        const QString codes = ToQ(kCodes);
        QTest::newRow("verified") << codes << kSignature << true << QStringList{};
        QTest::newRow("incorrect") << codes << "DEMOSIG2" << false << QStringList{kIncorrect};
        // A different sign-on from the other rows: the reply depends on the user having no
        // signature, not on the text typed.
        QTest::newRow("not found")
            << ToQ(kCodesWithoutSignature) << kUnknownSignature << false << QStringList{kNotFound};
        QTest::newRow("empty") << codes << "" << false << QStringList{Shown(kEnterSignature)};
    }
    void signatureReplies() {
        QFETCH(QString, codes);
        QFETCH(QString, signature);
        SignedOn s(FromQ(codes));
        // A marker. If the broker still has this name afterwards, no call was made; a signature
        // check replaces it with its own procedure name.
        s.broker().SetRemoteProcedure("KMQ IM HERE");
        Dialogs dialogs;
        QTEST(CheckElectronicSignature(FromQ(signature)), "verified");
        QTEST(dialogs.texts(), "messages");
        if (signature.isEmpty()) {
            QCOMPARE(s.broker().RemoteProcedure(), std::string("KMQ IM HERE"));  // no call
        } else {
            QCOMPARE(s.broker().RemoteProcedure(), std::string("QELD TQELDUSER"));
            // The signature travels as a call parameter, so the list must be empty again after the
            // call. The next checks look for it in the reply and in what the server wrote to
            // stderr.
            QCOMPARE(s.broker().Param.Count(), 0);  // nothing of it left behind
            for (const std::string& r : s.broker().Results)
                QVERIFY(r.find(FromQ(signature)) == std::string::npos);
            QVERIFY(s.server().stderrText().find(FromQ(signature)) == std::string::npos);
        }
    }

    // The full path of a Pre/Post review: signature refused, signature accepted, record created,
    // block stored, review completed, mail sent. Each stage is read back from the database.
    void prePostSignedStoredMailedCompleted() {
        SignedOn s;
        // MaskedHeader compares and searches with these two values; empty ones would make its
        // result meaningless.
        QVERIFY(!CurrentPatient->FullName.empty() && !CurrentPatient->SSN.empty());
        Db db(s.server().dbPath());
        const std::string reviewsOfPatient = "SELECT count(*) FROM reviews WHERE dfn = " + kPatient;
        PrePostToSignature();
        {
            // A wrong signature first: refused, kept and selected, nothing created.
            Dialogs dialogs;
            // The refused text stays and is selected, so typing the right signature replaces it at
            // once.
            Sign(pp->edtEnterES, kWrongSignature);
            QCOMPARE(dialogs.texts(), QStringList{kIncorrect});
            QCOMPARE(pp->edtEnterES->text(), kWrongSignature);
            QCOMPARE(pp->edtEnterES->selectedText(), kWrongSignature);
            QCOMPARE(pp->focusWidget(), pp->edtEnterES);
            // A record is created only after the signature is accepted; a refusal must not leave
            // an empty one.
            QCOMPARE(db.Value(reviewsOfPatient), std::string("0"));
        }
        Dialogs dialogs;
        Sign(pp->edtEnterES);
        QCOMPARE(dialogs.texts(), QStringList{kCompleted});
        QVERIFY(dialogs.problems().isEmpty());
        QVERIFY(!pp->isVisible());
        QVERIFY(pp->edtEnterES->text().isEmpty());
        // The mail carries the identity masked, but the patient object must not stay in that mode
        // when signing is done.
        QVERIFY(!CurrentPatient->MaskIdentity);
        QCOMPARE(db.Value(reviewsOfPatient), std::string("1"));
        const std::string ien = db.Value("SELECT ien FROM reviews WHERE dfn = " + kPatient);
        // Type and status joined in one value: "R" for Pre/Post and "C" for complete give "RC".
        QCOMPARE(db.Value("SELECT type || status FROM reviews WHERE ien = " + ien),
                 std::string("RC"));
        QCOMPARE(CurrentOutcome->RecordIen, ien);
        const std::vector<std::string> block = StoredLines(db, ien, 1);
        QCOMPARE(block.size(), kPrePostBlockLines);
        QCOMPARE(block[1], "TELO Coordinator:  " + CurrentUser->UserName);
        QCOMPARE(block[1], "TELO Coordinator:  " + kUserName);
        QCOMPARE(block[2], "Division:  " + CurrentUser->Division);
        // Only the beginning is compared, up to the date; what the line has after it is left open.
        QCOMPARE(block[3].rfind("Completed:  " + RegionalShortDate(QDate::currentDate()), 0), 0u);
        for (const auto& [index, line] : kPrePostBlock) QCOMPARE(block[index], line);
        // The viewer reads the same block back.
        GetOutcomeText(s.broker(), kPatient, ien);
        // GetOutcomeText puts its reply in ReplyList, which must match the rows read directly from
        // the database line by line.
        QCOMPARE(Q(ReplyList), Q(block));
        // The mail: the identity masked, an empty line, an empty line, the block.
        std::vector<std::string> body = MaskedHeader(db);
        QCOMPARE(body.size(), size_t(3));
        body.emplace_back();
        body.insert(body.end(), block.begin(), block.end());
        CheckMail(db, body, kDemoRecipient);
        QVERIFY(CurrentOutcome->TextLines.empty());
    }

    // Lets the review be created but its text be refused, then signs again. It protects two rules:
    // nothing the user entered is lost, and the retry uses the record already made.
    void failedStoreKeepsEverythingAndSignsIntoTheSameRecord() {
        SignedOn s;
        Db db(s.server().dbPath());
        // The trigger aborts inserts into section_lines only. The row in reviews is still written,
        // which gives the state wanted here: a record without text.
        QVERIFY(
            db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON section_lines "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        PrePostToSignature();
        {
            Dialogs dialogs;
            Sign(pp->edtEnterES);
            // Two messages in a fixed order: first the broker's error, then the window's own
            // notice that nothing was saved.
            QCOMPARE(dialogs.texts().size(), 2);
            QVERIFY(dialogs.texts()[0].startsWith("Error encountered retrieving Morva data."));
            QCOMPARE(dialogs.texts()[1], Shown(kNotSavedText));
        }
        QVERIFY(pp->isVisible());
        QCOMPARE(pp->pageControlMain->currentIndex(), 5);
        QCOMPARE(pp->edtEnterES->text(), kSignature);
        for (const std::string& name : PrePostBoxOrder())
            QCOMPARE(Box(pp, name)->currentIndex(), PrePostCode(name));
        QCOMPARE(
            db.Value("SELECT count(*) FROM reviews WHERE dfn = " + kPatient + " AND status = 'I'"),
            std::string("1"));
        QCOMPARE(db.Value("SELECT count(*) FROM section_lines WHERE ien IN "
                          "(SELECT ien FROM reviews WHERE dfn = " +
                          kPatient + ")"),
                 std::string("0"));
        QCOMPARE(db.Value("SELECT count(*) FROM mail_outbox"), std::string("0"));

        QVERIFY(db.Exec("DROP TRIGGER refuse"));
        Dialogs dialogs;
        // Return alone, without typing: the signature kept in the entry must be accepted now that
        // the store works.
        QTest::keyClick(pp->edtEnterES, Qt::Key_Return);
        QCOMPARE(dialogs.texts(), QStringList{kCompleted});
        // One record, not an empty one left behind.
        QCOMPARE(db.Value("SELECT count(*) FROM reviews WHERE dfn = " + kPatient),
                 std::string("1"));
        const std::string ien = db.Value("SELECT ien FROM reviews WHERE dfn = " + kPatient);
        QCOMPARE(db.Value("SELECT status FROM reviews WHERE ien = " + ien), std::string("C"));
        QCOMPARE(StoredLines(db, ien, 1).size(), kPrePostBlockLines);
    }

    void refusedRecordCreationIsShownAndNothingStored() {
        // A patient who cannot be selected: the server refuses a review for it.
        SignedOn s(kCodes, kRefusedPatient);
        Db db(s.server().dbPath());
        PrePostToSignature();
        Dialogs dialogs;
        Sign(pp->edtEnterES);
        QCOMPARE(dialogs.texts(), QStringList{Shown(kNotCreatedText + kUnselectable)});
        QVERIFY(pp->isVisible());
        QCOMPARE(pp->pageControlMain->currentIndex(), 5);
        // No record was made, so there must be no number that a later signing could store under.
        QVERIFY(CurrentOutcome->RecordIen.empty());
        QCOMPARE(db.Value("SELECT count(*) FROM reviews WHERE dfn = " + kRefusedPatient),
                 std::string("0"));
        QCOMPARE(db.Value("SELECT count(*) FROM mail_outbox"), std::string("0"));
    }

    // One Annual review from its first section to its mail, interrupted twice: by the user after
    // section 2, and by a status change in the database during section 4. Everything goes into one
    // record, whose ien is kept from the first signing and used in all later checks.
    void annualOverTwoSittings() {
        SignedOn s;
        Db db(s.server().dbPath());
        // ---- first sitting: sections 1 and 2, then stop ----
        an->OpenAtSection(1, false);
        Answer(an, kHealthProblem);
        an->memoAnnual1a->setFocus();
        for (const QString& line : kHealthDescription) {
            // Return goes in front of every line but the first, so two lines give one line break
            // and two stored lines. The test is by value: a later line equal to the first would
            // get no break.
            if (line != kHealthDescription.first())
                QTest::keyClick(an->memoAnnual1a, Qt::Key_Return);
            QTest::keyClicks(an->memoAnnual1a, line);
        }
        Answer(an, kOralMedication);
        Click(an->btnAnnualNext);
        Answer(an, kInjectableNotApplicable);
        Click(an->btnAnnualNext);
        Answer(an, kBloodSugar);
        // The box must be disabled by the answer "not important", not just left empty.
        QVERIFY(!Box(an, kBloodSugarSkippedBox)->isEnabled());
        // The first click goes from the last task to the finish page, the second from there to the
        // signature page.
        Click(an->btnAnnualNext);
        Click(an->btnAnnualNext);
        QCOMPARE(an->pageControlMain->currentIndex(), kAnnualSignaturePage);
        {
            Dialogs dialogs({Dialogs::Yes});
            Sign(an->edtEnterES);
            QCOMPARE(dialogs.texts(), QStringList{NextSectionQuestion("1. OTHER HEALTH PROBLEMS")});
        }
        QCOMPARE(an->pageControlMain->currentIndex(), 1);
        QCOMPARE(an->PCSection[1]->currentIndex(), 0);
        // Section 1 is stored, so Back must not lead into it; Next waits for the first answers of
        // section 2.
        QVERIFY(!an->btnAnnualBack->isEnabled());
        QVERIFY(!an->btnAnnualNext->isEnabled());
        QVERIFY(an->edtEnterES->text().isEmpty());
        QCOMPARE(an->focusWidget(), an->findChild<QWidget*>("sTextSection2Page0"));
        QCOMPARE(CurrentOutcome->SectionNumber, std::string("2"));
        QCOMPARE(CurrentOutcome->SectionTitle, std::string("2. Living Skills"));
        const std::string ien = CurrentOutcome->RecordIen;
        QVERIFY(!ien.empty());

        for (int page = 0; page < 5; ++page) {
            if (page == kInternetPage) {
                Answer(an, kInternetNotApplicable);
                Click(an->btnAnnualNext);
            } else {
                AnswerTask(*AnnualTaskOnPage(2, page));
            }
        }
        // The loop's last click has already reached the finish page, so one click is enough here.
        Click(an->btnAnnualNext);
        {
            Dialogs dialogs({Dialogs::No});
            Sign(an->edtEnterES);
            QCOMPARE(dialogs.texts(), QStringList{NextSectionQuestion("2. Living Skills")});
        }
        QVERIFY(!an->isVisible());
        // "A" for Annual and "I" for incomplete: two of six sections do not complete the review.
        QCOMPARE(db.Value("SELECT type || status FROM reviews WHERE ien = " + ien),
                 std::string("AI"));
        QCOMPARE(db.Value("SELECT group_concat(section) FROM review_sections WHERE ien = " + ien),
                 std::string("1,2"));
        const std::vector<std::string> one = StoredLines(db, ien, 1);
        // The four header lines are left out, as they depend on the user and the time of signing.
        // The rest is compared whole.
        const std::vector<std::string> oneTail(one.begin() + 4, one.end());
        QCOMPARE(Q(oneTail), Q(kSectionOneTail));
        QCOMPARE(one[2], "Division:  " + CurrentUser->Division);
        const std::vector<std::string> two = StoredLines(db, ien, 2);
        QCOMPARE(two.size(), kSectionTwoLines);
        for (const auto& [index, line] : kSectionTwo) QCOMPARE(two[index], line);

        // ---- second sitting: the patient window lists the review and resumes it ----
        TQELD_Outcome* listed = Listed(s, ien);
        QVERIFY(listed);
        const SectionStatusList rows =
            ShowSectionStatusList(listed->RecordStatus, listed->ListFlag, listed->SectionDone);
        QCOMPARE(rows.completedThrough, 2);
        QCOMPARE(rows.rows.back().status, std::string("Incomplete"));
        // Has to be set before the window opens: signing stores into the record of CurrentOutcome,
        // and this is what leads section 3 into the record of the first sitting.
        CurrentOutcome = listed;
        // The section after the last completed one: 2 + 1 = 3, shown as page 2. The flag true
        // marks a resumed review; the first sitting opened with false.
        an->OpenAtSection(rows.completedThrough + 1, true);
        QCOMPARE(an->pageControlMain->currentIndex(), 2);
        QVERIFY(!an->btnAnnualBack->isEnabled());
        AnswerPlainSection(3);
        {
            Dialogs dialogs({Dialogs::Yes});
            Sign(an->edtEnterES);
            QCOMPARE(dialogs.texts().size(), 1);
            QVERIFY(dialogs.texts()[0].startsWith("3. ORIENTATION AND MOBILITY is complete."));
        }
        // Section 4 while the record was closed elsewhere: not saved, everything kept.
        AnswerPlainSection(4);
        // Changed directly in the database, so the window knows nothing of it and the refusal has
        // to come from the server.
        QVERIFY(db.Exec("UPDATE reviews SET status = 'C' WHERE ien = " + ien));
        {
            Dialogs dialogs;
            Sign(an->edtEnterES);
            QCOMPARE(dialogs.texts(), QStringList{Shown(kNotSavedText + kClosedElsewhere)});
        }
        QCOMPARE(an->pageControlMain->currentIndex(), kAnnualSignaturePage);
        QCOMPARE(an->edtEnterES->text(), kSignature);
        // Section 4 has three tasks of five boxes, a to o, so this is the last answer given: item
        // 5, code 3. It must survive the refused store.
        QCOMPARE(Box(an, "cbxAnnual4o")->currentIndex(), 3);
        // Opens the record again, so the same signature and answers can be stored by pressing
        // Return once more.
        QVERIFY(db.Exec("UPDATE reviews SET status = 'I' WHERE ien = " + ien));
        {
            Dialogs dialogs({Dialogs::Yes});
            QTest::keyClick(an->edtEnterES, Qt::Key_Return);
            QCOMPARE(dialogs.texts(), QStringList{NextSectionQuestion("4. Visual Skills")});
        }
        AnswerPlainSection(5);
        {
            Dialogs dialogs({Dialogs::Yes});
            Sign(an->edtEnterES);
            QCOMPARE(dialogs.texts().size(), 1);
        }
        QCOMPARE(CurrentOutcome->SectionTitle, std::string("6. Blind Rehabilitation Experience"));
        QCOMPARE(an->pageControlMain->currentIndex(), 5);
        Answer(an, kPriorTraining);
        // This answer asks for more details, so Next stays off until they are given.
        QVERIFY(!an->btnAnnualNext->isEnabled());
        an->DateTimePickerAnnual->setDate(kTrainingDate);
        Answer(an, kTrainingType);
        Click(an->btnAnnualNext);
        Click(an->btnAnnualNext);
        {
            // A refused signature, then the right one: stored once, with the date entered
            // before the refusal.
            Dialogs dialogs;
            Sign(an->edtEnterES, kWrongSignature);
            QCOMPARE(dialogs.texts(), QStringList{kIncorrect});
            QCOMPARE(an->edtEnterES->selectedText(), kWrongSignature);
            QCOMPARE(an->pageControlMain->currentIndex(), kAnnualSignaturePage);
        }
        {
            Dialogs dialogs;
            Sign(an->edtEnterES);
            QCOMPARE(dialogs.texts(), QStringList{kCompleted});
            QVERIFY(dialogs.problems().isEmpty());
        }
        QVERIFY(!an->isVisible());
        QVERIFY(!CurrentPatient->MaskIdentity);
        QCOMPARE(db.Value("SELECT count(*) FROM reviews WHERE dfn = " + kPatient),
                 std::string("1"));
        QCOMPARE(db.Value("SELECT status FROM reviews WHERE ien = " + ien), std::string("C"));
        const std::vector<std::string> six = StoredLines(db, ien, 6);
        QCOMPARE(Q(std::vector<std::string>(six.begin() + 4, six.end())), Q(SectionSixTail()));
        QCOMPARE(StoredLines(db, ien, 4).size(), kSectionFourLines);
        TQELD_Outcome* done = Listed(s, ien);
        QVERIFY(done);
        // Listed has read the record again, so these flags come from the server and not from the
        // window.
        for (const std::string& flag : done->SectionDone) QCOMPARE(flag, std::string("1"));
        // The mail: masked header, then the six blocks with one empty line between them.
        std::vector<std::string> body = MaskedHeader(db);
        QCOMPARE(body.size(), size_t(3));
        // The empty line goes between blocks, not after the last, hence the test for 6. Unlike the
        // Pre/Post mail, no second empty line stands between header and first block.
        for (int n = 1; n <= 6; ++n) {
            const std::vector<std::string> block = StoredLines(db, ien, n);
            body.insert(body.end(), block.begin(), block.end());
            if (n < 6) body.emplace_back();
        }
        CheckMail(db, body, kDemoRecipient);
    }

    // A record that exists but has no section yet: signing section 1 must fill it and not create a
    // second review.
    void resumingSectionOneSignsIntoItsRecord() {
        SignedOn s;
        Db db(s.server().dbPath());
        std::vector<std::string> reply;
        QVERIFY(
            CallServer(s.broker(), "QELD CREATE OUTCOME", {kPatient, "I", "A"}, nullptr, &reply));
        // The new record's ien is the second piece of the reply line. at(0) throws on an empty
        // reply, where [0] would be undefined.
        const std::string ien = kmq::Piece(reply.at(0), 2);
        CurrentOutcome = Listed(s, ien);
        QVERIFY(CurrentOutcome);
        an->OpenAtSection(1, true);
        // Each task is closed by its first box: position 1 is N/A, which skips the other four
        // items, so Next works after one answer.
        QVERIFY(Choose(Box(an, "cbxAnnual1a"), 1));
        QVERIFY(Choose(Box(an, "cbxAnnual1b"), 1));
        Click(an->btnAnnualNext);
        QVERIFY(Choose(Box(an, "cbxAnnual1g"), 1));
        Click(an->btnAnnualNext);
        QVERIFY(Choose(Box(an, "cbxAnnual1l"), 1));
        Click(an->btnAnnualNext);
        Click(an->btnAnnualNext);
        Dialogs dialogs({Dialogs::No});
        Sign(an->edtEnterES);
        QCOMPARE(dialogs.texts().size(), 1);
        QCOMPARE(db.Value("SELECT count(*) FROM reviews WHERE dfn = " + kPatient),
                 std::string("1"));
        // Ten lines down to the section's opening, one for the health question without a
        // description, and three tasks of seven lines: 10 + 1 + 3 * 7 = 32.
        QCOMPARE(StoredLines(db, ien, 1).size(), kResumedSectionOneLines);
    }

    void refusedCompletionIsReported() {
        // A patient with an unfinished Annual review, sections 1 and 2 stored.
        SignedOn s(kCodes, kUnfinishedPatient);
        Db db(s.server().dbPath());
        const std::string ien =
            db.Value("SELECT ien FROM reviews WHERE dfn = " + kUnfinishedPatient +
                     " AND type = 'A' AND status <> 'C'");
        QVERIFY(!ien.empty());
        CurrentOutcome = Listed(s, ien);
        QVERIFY(CurrentOutcome);
        // Opened directly at section 6 while sections 3 to 5 are not stored, so storing succeeds
        // and completing is refused.
        an->OpenAtSection(6, true);
        QVERIFY(Choose(Box(an, "cbxAnnual6a"), 3));
        Click(an->btnAnnualNext);
        Click(an->btnAnnualNext);
        Dialogs dialogs;
        Sign(an->edtEnterES);
        QCOMPARE(dialogs.texts(), QStringList{Shown(kNotCompletedText + kSectionsMissing)});
        QCOMPARE(db.Value("SELECT status FROM reviews WHERE ien = " + ien), std::string("I"));
        // The signed section is kept although the completion failed, and the window closes. After
        // a failed store, by contrast, it stays open for another try.
        QCOMPARE(StoredLines(db, ien, 6).size(), kRefusedSectionSixLines);
        QVERIFY(!an->isVisible());
    }

    void mailRecipientSetting_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("recipients");  // empty: nothing reaches the outbox
        QTest::newRow("demo default") << "" << kDemoRecipient;
        QTest::newRow("configured") << "coordinator@site.example"
                                    << "coordinator@site.example";
        QTest::newRow("refused address") << "not an address"
                                         << "";
    }
    void mailRecipientSetting() {
        QFETCH(QString, setting);
        QFETCH(QString, recipients);
        // Written before sign-on and signing. The default row writes nothing, as it tests what
        // applies without a setting.
        if (!setting.isEmpty())
            kmq::WriteRegString(kmq::RegRoot::LocalMachine, kRecipientKey, kRecipientValue,
                                FromQ(setting));
        QCOMPARE(ToQ(CompletedReviewRecipient()),
                 setting.isEmpty() ? QString(kDemoRecipient) : setting);
        SignedOn s;
        Db db(s.server().dbPath());
        PrePostToSignature();
        Dialogs dialogs;
        Sign(pp->edtEnterES);
        // A refused step is no broker failure: the review is completed all the same.
        QCOMPARE(dialogs.texts(), QStringList{kCompleted});
        QCOMPARE(db.Value("SELECT status FROM reviews WHERE dfn = " + kPatient), std::string("C"));
        // With no mail in the outbox group_concat gives NULL, expected here as an empty text; with
        // one mail it gives that mail's recipient.
        QCOMPARE(ToQ(db.Value("SELECT group_concat(recipients) FROM mail_outbox")), recipients);
    }

    void handOverBetweenThePatientWindowAndTheReviewWindows() {
        SignedOn s;
        // Owned by this test and deleted at its end, after the last use of the links that lead to
        // it.
        auto* pt = new TQELD_frmPtMain(&s.broker());
        ConnectReviewWindows(*pt);
        pt->show();
        // A new Pre/Post review from the new-review page.
        pt->ShowPage(pgNewReview);
        ReviewWindows().ShowPrePost();
        QVERIFY(pp->isVisible());
        QCOMPARE(CurrentOutcome->ReviewType, std::string("R"));
        QVERIFY(CurrentOutcome->RecordIen.empty());
        // The trailing carriage return must not reach the labels, and both windows get the line,
        // whichever of them is showing.
        ReviewWindows().SetPatientLine("Patient:  ABBOTT,WILLIAM\r");
        QCOMPARE(pp->lblPtDemogs->text(), QString("Patient:  ABBOTT,WILLIAM"));
        QCOMPARE(an->lblPtDemogs->text(), QString("Patient:  ABBOTT,WILLIAM"));
        // Nothing has been answered, so Cancel leaves without the discard question and no Dialogs
        // object is needed.
        Click(pp->btnCancelMain);
        QVERIFY(!pp->isVisible());
        QVERIFY(pt->isVisible());
        QCOMPARE(pt->CurrentPage(), int(pgSelect));
        QVERIFY(!pt->btnNext->isEnabled());
        // From the section list the listed review is resumed at the chosen section.
        auto* listed = NewOutcome(&s.broker());
        listed->ReviewType = "A";
        listed->RecordIen = "5";
        CurrentOutcome = listed;
        pt->ShowPage(pgSections);
        // The argument counts from 0: 2 opens section 3. Coming from the section list, the call
        // keeps the listed outcome and does not make a new one.
        ReviewWindows().ShowAnnual(2);
        QVERIFY(an->isVisible());
        QCOMPARE(CurrentOutcome, listed);
        QCOMPARE(CurrentOutcome->SectionNumber, std::string("3"));
        QCOMPARE(an->pageControlMain->currentIndex(), 2);
        an->close();
        QVERIFY(!an->isVisible());
        QVERIFY(pt->isVisible());
        // From the new-review page an Annual review starts with a review of its own.
        pt->ShowPage(pgNewReview);
        // The same call from the new-review page must replace CurrentOutcome; otherwise the new
        // review would be stored into the record listed before.
        ReviewWindows().ShowAnnual(0);
        QVERIFY(CurrentOutcome != listed);
        QVERIFY(CurrentOutcome->RecordIen.empty());
        QCOMPARE(CurrentOutcome->SectionTitle, std::string("1. OTHER HEALTH PROBLEMS"));
        Click(an->btnAnnualCancel);
        QVERIFY(pt->isVisible());
        delete pt;
        // ConnectReviewWindows made these links lead to pt. They are emptied once pt is deleted,
        // so that a later reset or a later test cannot reach it through them.
        PatientWindowLinks() = PatientWindowLink{};
        ReviewWindows() = ReviewWindowLinks{};
    }

    // Straight after start-up the review windows have no pages yet: a listed review resumed
    // at section 3 from the patient window is answered, signed and stored whole.
    void resumingRightAfterStartUpStoresTheSection() {
        // Made afresh as at start-up, not shown.
        delete QELD_frmAnnual;
        // The globals are cleared before CreateReviewWindows, so they do not point to deleted
        // windows in between.
        QELD_frmAnnual = nullptr;
        delete QELD_frmPrePost;
        QELD_frmPrePost = nullptr;
        CreateReviewWindows();
        // cleanup reads both pointers after this test, so they must lead to the new windows.
        an = QELD_frmAnnual;
        pp = QELD_frmPrePost;
        QVERIFY(!an->PagesBuilt() && !pp->PagesBuilt());
        SignedOn s;
        Db db(s.server().dbPath());
        std::vector<std::string> reply;
        QVERIFY(CallServer(s.broker(), "QELD CREATE OUTCOME", {"1", "I", "A"}, nullptr, &reply));
        const std::string ien = kmq::Piece(reply.at(0), 2);
        TQELD_Outcome* resumed = Listed(s, ien);
        QVERIFY(resumed);
        auto* pt = new TQELD_frmPtMain(&s.broker());
        ConnectReviewWindows(*pt);
        QCOMPARE(QELD_frmAnnual, an);
        // Connecting must leave the same windows in place and still not build their pages, or the
        // case tested here would be gone.
        QVERIFY(!an->PagesBuilt() && !pp->PagesBuilt());
        pt->show();
        CurrentOutcome = resumed;
        // Given before the pages are built, and expected on the label once the window is open.
        ReviewWindows().SetPatientLine("Patient:  ABBOTT,WILLIAM\r");
        pt->ShowPage(pgSections);
        ReviewWindows().ShowAnnual(2);
        QVERIFY(an->isVisible());
        QCOMPARE(an->lblPtDemogs->text(), QString("Patient:  ABBOTT,WILLIAM"));
        QCOMPARE(an->focusWidget(), an->findChild<QWidget*>("sTextSection3Page0"));
        AnswerPlainSection(3);
        {
            Dialogs dialogs({Dialogs::No});
            Sign(an->edtEnterES, "DEMOSIG1");
            QCOMPARE(dialogs.texts(),
                     QStringList{Shown("3. ORIENTATION AND MOBILITY is complete.\rWould you like "
                                       "to continue with the next section")});
        }
        QVERIFY(!an->isVisible());
        QVERIFY(pt->isVisible());
        // Section 3 stands alone: a section can be stored while the ones before it are missing.
        QCOMPARE(db.Value("SELECT group_concat(section) FROM review_sections WHERE ien = " + ien),
                 std::string("3"));
        const std::vector<std::string> three = StoredLines(db, ien, 3);
        QVERIFY(three.size() > 6);
        QCOMPARE(three[2], "TELO Coordinator:  " + CurrentUser->UserName);
        QCOMPARE(three[5], std::string(FindAnnualSection(3)->storedHeading));
        // Every task with the answers given (3, 2, 2, 1, 3).
        const char* const answered[] = {"1. 3--", "2. 2--", "3. 2--", "4. 1--", "5. 3--"};
        for (const AnnualTask* t : AnnualTasksOf(3)) {
            const auto at = std::find(three.begin(), three.end(), std::string(t->taskLine));
            // at + 1 to at + 5 are read below, so at least six lines must remain from the task
            // line on.
            QVERIFY2(at != three.end() && three.end() - at > 5, t->taskLine);
            for (int item = 1; item <= 5; ++item)
                QVERIFY2(at[item].rfind(answered[item - 1], 0) == 0, at[item].c_str());
        }
        // The patient window's list reads the section back as stored.
        TQELD_Outcome* listed = Listed(s, ien, "1");
        QVERIFY(listed);
        // The flags count from 0, so section 3 is at index 2.
        QCOMPARE(listed->SectionDone[2], std::string("1"));
        delete pt;
        PatientWindowLinks() = PatientWindowLink{};
        ReviewWindows() = ReviewWindowLinks{};
    }
};

// Supplies main. The moc output is included after it because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(ReviewEndToEnd)
#include "review_e2e_test.moc"
