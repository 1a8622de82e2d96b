// The sign-on windows without a server: their names and captions, the decisions behind
// them that live in the windows (division items, web addresses; the window-free ones are in
// logic_test.cpp), and the behaviour that needs no call: the division window, the
// verify-code rules as typed, the sign-on dialog's Cancel and its remembered size and
// position.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "broker/BrokerUi.h"
#include "broker/Hash.h"
#include "broker/Kmqut1.h"
#include "broker/Trpcb.h"
#include "signon/Loginfrm.h"
#include "signon/SelDiv.h"
#include "signon/SignOnWindowsQt.h"
#include "signon/VCEdit.h"
#include "signon/frmSignonMessage.h"
#include "tests/support/ModalDriver.h"

using namespace kmq;
using kmqtest::ModalDriver;

using Lines = std::vector<std::string>;
// Test data columns keep their values in a QVariant, so a column of type Lines needs this
// declaration before addColumn<Lines> and QFETCH(Lines, ...) can use it. The macro must stand
// outside any namespace.
Q_DECLARE_METATYPE(Lines)

namespace {

// A division reply: the first line is the count, each further line holds pieces separated by ^.
// The third piece goes in brackets before the second, and a fourth piece of 1 marks the default.
// "2^SOUTH^400^1" thus becomes "(400) SOUTH" and is the default.
const Lines kNorthSouth = {"2", "1^NORTH^500^0", "2^SOUTH^400^1"};

// Finds a control by object name at any depth, and only if it also has type T. Null when the
// window is null or nothing fits. Callers compare the result with the form's own member, which
// proves that the member carries this name and sits inside the window.
template <class T>
T* Child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(name) : nullptr;
}

// Call it after the script's stop(). A failing check is recorded for the running test but leaves
// only this helper, so the caller carries on with its own checks.
void VerifyClean(const ModalDriver& s) {
    QVERIFY2(s.problems().isEmpty(), qPrintable(s.problems().join("; ")));
    QVERIFY(s.done());
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of its "_data" partner. What the tests share is the SignOnGlobals() object, the application's
// exception handler and the registry values under kSignonKey. A test that changes anything
// cleanup() does not reset has to put it back itself.
class SignonWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test.
    void initTestCase() {
        InstallBrokerUi();
        InstallSignOnWindows();
    }

    // Runs after every test and every data row, including those that failed.
    void cleanup() {
        // No window of a test may stay up for the next one.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
        // Tests put the address of a local broker here, and that broker is gone by the time
        // cleanup runs.
        SignOnGlobals().SignOnBroker = nullptr;
        SignOnGlobals().ChosenDivision.clear();
        // The dialog takes its opening size and position from these values, so a value left behind
        // would change the next row. The "nothing stored" row depends on both being absent.
        for (const char* name : {"SignonPos", "SignonSiz"})
            DeleteRegValue(RegRoot::CurrentUser, kSignonKey, name);
    }

    // ---- decisions (the window-free ones are in logic_test.cpp) ----

    void divisionItems_data() {
        // The index in the last column counts in the sorted list, not in the reply, and is -1 when
        // no listed division is marked as the default.
        QTest::addColumn<Lines>("reply");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("defaultIndex");
        // The items are sorted by caption: SOUTH is second in the reply, but (400) comes before
        // (500), so the default ends up at index 0.
        QTest::newRow("north and south")
            << kNorthSouth << 2 << QStringList{"(400) SOUTH", "(500) NORTH"} << 0;
        QTest::newRow("no default")
            << Lines{"2", "1^B^2^0", "2^A^1^0"} << 2 << QStringList{"(1) A", "(2) B"} << -1;
        // The count may promise more than the reply holds; the list then ends with the reply
        // instead of reading past it.
        QTest::newRow("count beyond the reply")
            << Lines{"5", "1^EAST^600^1"} << 5 << QStringList{"(600) EAST"} << 0;
        // The count also limits the list. WEST is beyond it, so its default mark is ignored and
        // the index stays -1, although "(100) WEST" would have sorted first.
        QTest::newRow("count below the reply")
            << Lines{"1", "1^EAST^600^0", "2^WEST^100^1"} << 1 << QStringList{"(600) EAST"} << -1;
        // A plain byte comparison would give A, C, b, because capitals come before small letters.
        // Ignoring case puts b in the middle and the default C at index 2.
        QTest::newRow("letter case ignored first")
            << Lines{"3", "1^N^b^0", "2^N^A^0", "3^N^C^1"} << 3
            << QStringList{"(A) N", "(b) N", "(C) N"} << 2;
        QTest::newRow("nothing to choose") << Lines{"0"} << 0 << QStringList{} << -1;
    }
    // The captions are copied to a QStringList so that a failed comparison can print the item that
    // differs.
    void divisionItems() {
        QFETCH(Lines, reply);
        QFETCH(int, count);
        QFETCH(QStringList, items);
        QFETCH(int, defaultIndex);
        const DivisionItems d = BuildDivisionItems(reply, count);
        QStringList got;
        for (const std::string& s : d.items) got << QString::fromStdString(s);
        QCOMPARE(got, items);
        QCOMPARE(d.defaultIndex, defaultIndex);
    }

    // Each row gives the addresses in the order they occur and exactly as written in the text.
    void webAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // The full stop that ends the sentence is not part of the address.
        QTest::newRow("sentence end") << "See https://www.example.org/morva-demo."
                                      << QStringList{"https://www.example.org/morva-demo"};
        QTest::newRow("bare www") << "Go to www.example.org/a?b=1 now"
                                  << QStringList{"www.example.org/a?b=1"};
        // A closing bracket whose opening one stands before the address does not belong to it. In
        // the next row the opening bracket is inside the address, so the closing one is kept.
        QTest::newRow("in brackets") << "(http://h.example/x) and [ftp://f.example/y]"
                                     << QStringList{"http://h.example/x", "ftp://f.example/y"};
        QTest::newRow("bracket inside")
            << "http://w.example/Thing_(x)" << QStringList{"http://w.example/Thing_(x)"};
        // These schemes need no "//". The comma after the first address ends it.
        QTest::newRow("mail and news") << "mailto:help@example.org, news:comp.lang"
                                       << QStringList{"mailto:help@example.org", "news:comp.lang"};
        QTest::newRow("no address") << "Demo codes: DEMO1234 / DEMO1234!" << QStringList{};
        // A scheme followed by a space is ordinary text, even for http.
        QTest::newRow("scheme alone") << "mailto: nobody, http: nothing" << QStringList{};
        QTest::newRow("capital scheme")
            << "HTTP://EXAMPLE.ORG" << QStringList{"HTTP://EXAMPLE.ORG"};
        // An address must begin at the start of a word: neither the "http" after an x nor the
        // "www" after "not" counts.
        QTest::newRow("not inside a word") << "xhttp://a.b notwww.c.d" << QStringList{};
    }
    void webAddresses() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QCOMPARE(TKMQRichEdit::FindWebAddresses(text), found);
    }

    // ---- windows ----

    void richEditOpensLinksOnPress() {
        TKMQRichEdit edit;
        QList<QUrl> opened;
        // Replacing OpenUrl records each address instead of opening it, so the test can count how
        // often a press asks for one.
        edit.OpenUrl = [&](const QUrl& u) { opened << u; };
        edit.resize(500, 200);
        edit.SetURLDetect(true);
        edit.SetLines({"Intro line", "About: www.example.org/demo and more"});
        edit.show();
        // cursorRect and anchorAt work on the laid-out text, so the window has to be up before any
        // point is taken from them.
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QCOMPARE(edit.toPlainText(), QString("Intro line\nAbout: www.example.org/demo and more"));

        // The address is an anchor; the rest of the line is not.
        const int at = edit.toPlainText().indexOf("www.");
        QTextCursor c(edit.document());
        // Position at + 3 lies between "www" and the dot, well inside the link, so the middle of
        // the cursor rectangle there is a point on the address.
        c.setPosition(at + 3);
        const QPoint onLink = edit.cursorRect(c).center();
        QCOMPARE(edit.anchorAt(onLink), QString("http://www.example.org/demo"));
        c.setPosition(2);
        const QPoint offLink = edit.cursorRect(c).center();
        QVERIFY(edit.anchorAt(offLink).isEmpty());

        // Over the link the cursor is the pointing hand.
        QTest::mouseMove(edit.viewport(), onLink);
        // The shape changes while the move event is handled, so the check is repeated until it
        // holds or times out.
        QTRY_COMPARE(edit.viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(edit.viewport(), offLink);
        QTRY_VERIFY(edit.viewport()->cursor().shape() != Qt::PointingHandCursor);

        QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, offLink);
        QVERIFY(opened.isEmpty());
        // Press and release are sent separately to show that the press alone opens the link. The
        // count after the release shows that it does not open it a second time.
        QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, onLink);
        QCOMPARE(opened, QList<QUrl>{QUrl("http://www.example.org/demo")});
        QCOMPARE(edit.textCursor().selectedText(), QString("www.example.org/demo"));
        QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, onLink);
        QCOMPARE(opened.size(), 1);

        // Off: the same text has no links and a press opens nothing.
        edit.SetURLDetect(false);
        // Switching detection off removes the links from text that is already there; SetLines is
        // not called again.
        QVERIFY(edit.anchorAt(onLink).isEmpty());
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, onLink);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(edit.Text(), edit.toPlainText());
    }

    void signonMessageWindow() {
        TfrmSignonMsg w;
        QCOMPARE(w.objectName(), QString("frmSignonMsg"));
        QCOMPARE(w.windowTitle(), QString("Signon Message"));
        QVERIFY(Child<TKMQRichEdit>(&w, "mmoMsg") == w.mmoMsg);
        QVERIFY(w.mmoMsg->URLDetect());
        QVERIFY(w.mmoMsg->isReadOnly());
        QVERIFY(w.mmoMsg->font().bold());
        QCOMPARE(w.mmoMsg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(Child<QPushButton>(&w, "BitBtn1") == w.BitBtn1);
        QCOMPARE(w.BitBtn1->text(), QString("&Close"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The button stays centred in its band when the window is resized.
        for (int width : {600, 900}) {  // 560 is the least width
            w.resize(width, 360);
            QTRY_COMPARE(w.width(), width);
            // Two pixels of rounding are allowed: at width 600 the middle of the button may lie
            // anywhere from 298 to 302.
            const int mid = w.BitBtn1->geometry().center().x();
            QVERIFY2(qAbs(mid - w.width() / 2) <= 2, qPrintable(QString::number(mid)));
        }
        // Close counts as accepting the dialog, so the result is Accepted and not Rejected.
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void signonDialogControls() {
        TfrmSignon d;
        QCOMPARE(d.objectName(), QString("frmSignon"));
        QCOMPARE(d.windowTitle(), QString("MORVA Sign-on"));
        QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(d.property("helpContext").toInt(), 1);
        QVERIFY(Child<TKMQRichEdit>(&d, "introText") == d.introText);
        QVERIFY(d.introText->URLDetect());
        QVERIFY(d.introText->isReadOnly());
        QVERIFY(d.introText->font().bold());
        // The text box must hold something even before any server has supplied an introduction.
        QVERIFY(!d.introText->Text().isEmpty());  // the placeholder
        for (const char* name : {"lblServer", "lblVolume", "lblUCI", "lblPort"}) {
            QLabel* l = Child<QLabel>(&d, name);
            QVERIFY2(l, name);
            // The server labels stay empty until SetServerInfo fills them, as it does at the end
            // of this test.
            QVERIFY(l->text().isEmpty());
            QVERIFY(l->font().bold());
        }
        QVERIFY(Child<QLineEdit>(&d, "accessCode") == d.accessCode);
        QVERIFY(Child<QLineEdit>(&d, "verifyCode") == d.verifyCode);
        QVERIFY(Child<QPushButton>(&d, "btnOk") == d.btnOk);
        QVERIFY(Child<QPushButton>(&d, "btnCancel") == d.btnCancel);
        QVERIFY(Child<QCheckBox>(&d, "cbxChangeVerifyCode") == d.cbxChangeVerifyCode);
        QCOMPARE(d.btnOk->text(), QString("&OK"));
        QVERIFY(d.btnOk->isDefault());
        QCOMPARE(d.btnCancel->text(), QString("&Cancel"));
        QCOMPARE(d.cbxChangeVerifyCode->text(), QString("Change Verify Code"));
        QVERIFY(!d.cbxChangeVerifyCode->isChecked());
        // Both code fields turn letters into capitals, whether they are typed or set by the
        // program. text() returns the real content although the Password echo mode hides it on
        // screen.
        for (QLineEdit* e : {d.accessCode, d.verifyCode}) {
            QCOMPARE(e->echoMode(), QLineEdit::Password);
            QTest::keyClicks(e, "demo1234!x");
            QCOMPARE(e->text(), QString("DEMO1234!X"));
            e->setText("pasted");
            QCOMPARE(e->text(), QString("PASTED"));
        }
        // The server labels are what the sequence reads back.
        d.SetServerInfo("MORVA DEMO SERVER", "DEMO", "MRV", "9200");
        QCOMPARE(d.lblPort->text(), QString("9200"));
        QCOMPARE(d.ServerLabel(), std::string("MORVA DEMO SERVER"));
        // Design() keeps the size and font the window was created with. Nothing has resized it
        // here, so both still agree with the live window.
        QCOMPARE(d.Design().width, d.width());
        QCOMPARE(d.Design().introFont, d.introText->font());
    }

    // Cancel (button or Escape) names the reason; any other close leaves it alone.
    void signonDialogCancel_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("Cancel button") << "button"
                                       << "User Cancelled Login Process";
        QTest::newRow("Escape key") << "escape"
                                    << "User Cancelled Login Process";
        QTest::newRow("window closed") << "close"
                                       << "";
    }
    void signonDialogCancel() {
        QFETCH(QString, how);
        QFETCH(QString, errorText);
        // The dialog is not given this broker directly. Cancel finds it through SignOnGlobals()
        // and writes the reason into its LogIn().ErrorText.
        TRPCBroker broker;
        SignOnGlobals().SignOnBroker = &broker;
        TfrmSignon d;
        // A value set beforehand, so that the last check can tell an untouched tag from one that
        // was written.
        d.Tag = 1;
        if (how == "button")
            d.btnCancel->click();
        else if (how == "escape")
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.done(QDialog::Rejected);
        QCOMPARE(QString::fromStdString(broker.LogIn().ErrorText), errorText);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.Tag, 1);  // only OK sets the tag
    }

    // The offscreen screen is 800 pixels wide: a large scheme opens the window maximised
    // with the font for that width; another scheme keeps the design font.
    void signonDialogAppearanceScheme_data() {
        // The scheme counts as large when its name contains "large" in any letter case, at the end
        // or in brackets.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("large") << "Windows Standard (large)" << true;
        QTest::newRow("Large, other case") << "High Contrast Large" << true;
        QTest::newRow("standard") << "Windows Standard" << false;
        QTest::newRow("none") << "" << false;
    }
    void signonDialogAppearanceScheme() {
        QFETCH(QString, scheme);
        QFETCH(bool, maximized);
        // The font size expected below holds only for this screen width, so a different screen
        // fails here with a clear cause.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().width(), 800);
        // The dialog reads the scheme in its constructor, so the value must be written first. It
        // is deleted right after construction and before the checks, because a failed check leaves
        // the function and cleanup() does not remove this value.
        WriteRegString(RegRoot::CurrentUser, "Control Panel\\Appearance", "Current",
                       scheme.toStdString());
        TfrmSignon d;
        DeleteRegValue(RegRoot::CurrentUser, "Control Panel\\Appearance", "Current");
        QCOMPARE(bool(d.windowState() & Qt::WindowMaximized), maximized);
        // The large font is set in points and the design font in pixels. Qt reports -1 for the
        // unit that was not used, so each branch asks for its own.
        if (maximized) {
            QCOMPARE(d.introText->font().pointSize(), 11);
        } else {
            QCOMPARE(d.introText->font().pixelSize(), 15);
        }
        QVERIFY(d.introText->font().bold());
        // The defaults of the appearance settings are the font the window opened with.
        QCOMPARE(d.Design().introFont, d.introText->font());
    }

    // The first piece is the mode: 2 uses the stored values and saves new ones on closing, 1 uses
    // them but saves nothing, and a position of 0 centres the window. Size continues with width
    // and height, position with top and then left, so "2^40^30" opens at x 30, y 40.
    void signonDialogRemembersSizeAndPosition_data() {
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("positionText");
        QTest::addColumn<QSize>("openSize");
        QTest::addColumn<QPoint>("openAt");  // (-1,-1): centred
        QTest::addColumn<QString>("sizeAfter");
        QTest::addColumn<QString>("positionAfter");
        const QPoint centred(-1, -1);
        QTest::newRow("remember both")
            << "2^700^500"
            << "2^40^30" << QSize(700, 500) << QPoint(30, 40) << "2^610^420"
            << "2^25^15";
        // With mode 1 the window is still moved and resized by the test, yet both values must come
        // back unchanged.
        QTest::newRow("current: opens there, not stored")
            << "1^700^500"
            << "1^40^30" << QSize(700, 500) << QPoint(30, 40) << "1^700^500"
            << "1^40^30";
        // Without stored values the window opens centred at its design size of 640 by 460, and
        // closing it creates no values.
        QTest::newRow("nothing stored") << ""
                                        << "" << QSize(640, 460) << centred << ""
                                        << "";
        // A width that is not a number discards the whole size, including the good height, and the
        // design size is used. The mode is still 2, so the new size is saved over the bad text.
        QTest::newRow("centre, remember size") << "2^abc^500"
                                               << "0" << QSize(640, 460) << centred << "2^610^420"
                                               << "0";
    }
    void signonDialogRemembersSizeAndPosition() {
        QFETCH(QString, sizeText);
        QFETCH(QString, positionText);
        QFETCH(QSize, openSize);
        QFETCH(QPoint, openAt);
        QFETCH(QString, sizeAfter);
        QFETCH(QString, positionAfter);
        // An empty column means that the value is absent, not that it is stored as an empty text.
        if (!sizeText.isEmpty())
            WriteRegString(RegRoot::CurrentUser, kSignonKey, "SignonSiz", sizeText.toStdString());
        if (!positionText.isEmpty())
            WriteRegString(RegRoot::CurrentUser, kSignonKey, "SignonPos",
                           positionText.toStdString());
        TRPCBroker broker;
        SignOnGlobals().SignOnBroker = &broker;
        TfrmSignon d;
        QCOMPARE(d.size(), openSize);
        if (openAt == QPoint(-1, -1)) {
            const QRect s = QGuiApplication::primaryScreen()->geometry();
            // At the design width of 640 on a screen of 800 the left edge is (800 - 640) / 2 = 80.
            QCOMPARE(d.pos(), QPoint((s.width() - openSize.width()) / 2,
                                     (s.height() - openSize.height()) / 2));
        } else {
            QCOMPARE(d.pos(), openAt);
        }
        // This size and position differ from those in every row, so any saving on close shows in
        // the stored text. The move to x 15, y 25 is saved top first, as "2^25^15".
        d.resize(610, 420);
        d.move(15, 25);
        // Leaving by Cancel saves the geometry too; it is not tied to a successful sign-on.
        d.btnCancel->click();
        auto stored = [](const char* name) {
            return QString::fromStdString(ReadRegString(RegRoot::CurrentUser, kSignonKey, name));
        };
        QCOMPARE(stored("SignonSiz"), sizeAfter);
        QCOMPARE(stored("SignonPos"), positionAfter);
    }

    void divisionWindow() {
        TSelDivForm w(kNorthSouth, 2);
        QCOMPARE(w.objectName(), QString("SelDivForm"));
        QCOMPARE(w.windowTitle(), QString("Select Division"));
        QCOMPARE(w.lblSelect->text(), QString("Must Select Division To Continue Signon!"));
        QVERIFY(Child<QListWidget>(&w, "DivListBox") == w.DivListBox);
        QCOMPARE(w.btnOK->text(), QString("&OK"));
        QVERIFY(w.btnOK->isDefault());
        QCOMPARE(w.btnCancel->text(), QString("&Cancel"));
        QVERIFY(Child<QPushButton>(&w, "btnHelp"));
        QCOMPARE(w.DivListBox->count(), 2);
        // SOUTH comes first by sorting and is also the one selected on opening, because the reply
        // marks it as the default.
        QCOMPARE(w.DivListBox->item(0)->text(), QString("(400) SOUTH"));
        QCOMPARE(w.DivListBox->item(1)->text(), QString("(500) NORTH"));
        QCOMPARE(w.DivListBox->selectedItems().size(), 1);
        QCOMPARE(w.DivListBox->selectedItems().first()->text(), QString("(400) SOUTH"));
    }

    // What the sequence gets back from the division window for each way of leaving it.
    void divisionChoice_data() {
        QTest::addColumn<Lines>("reply");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("chosen");
        // Tells the script that OK will bring up a message instead of closing the window, so that
        // it expects one more step.
        QTest::addColumn<bool>("okRefused");
        QTest::addColumn<QStringList>("messages");
        const QString help =
            "Select a division from the list and click OK.  A division must be selected in "
            "order to continue with your signon.  To abort process click on Cancel but signon "
            "will NOT be completed.";
        // The same two divisions with neither marked as default, so that the window opens with
        // nothing selected.
        const Lines noDefault = {"2", "1^NORTH^500^0", "2^SOUTH^400^0"};
        QTest::newRow("OK takes the default") << kNorthSouth << "ok"
                                              << "(400) SOUTH" << false << QStringList{};
        QTest::newRow("double-click is OK") << kNorthSouth << "double-click north"
                                            << "(500) NORTH" << false << QStringList{};
        QTest::newRow("OK without a selection, then Cancel")
            << noDefault << "ok, cancel"
            << "" << true << QStringList{"A Division was not selected!"};
        QTest::newRow("Help, then OK") << kNorthSouth << "help, ok"
                                       << "(400) SOUTH" << false << QStringList{help};
        QTest::newRow("Cancel") << kNorthSouth << "cancel"
                                << "" << false << QStringList{};
    }
    void divisionChoice() {
        QFETCH(Lines, reply);
        QFETCH(QString, how);
        QFETCH(QString, chosen);
        QFETCH(bool, okRefused);
        QFETCH(QStringList, messages);
        // A leftover from an earlier sign-on. It makes the emptiness check inside the window
        // meaningful and shows that Cancel returns an empty text rather than the old choice.
        SignOnGlobals().ChosenDivision = "(1) LEFT OVER";
        ModalDriver script;
        // Each action is a window step of its own, since a message box may come between two of
        // them. "ok, cancel" becomes window, message, window.
        for (const QString& action : how.split(", ")) {
            // The action is captured by value, because the step runs later, inside SelectDivision,
            // when this loop is over.
            script.window("SelDivForm", [action](QWidget* w) {
                auto* form = static_cast<TSelDivForm*>(w);
                QCOMPARE(SignOnGlobals().ChosenDivision, std::string());  // emptied on creation
                if (action == "ok") form->btnOK->click();
                if (action == "cancel") form->btnCancel->click();
                if (action == "help") form->btnHelp->click();
                if (action == "double-click north") {
                    QListWidget* list = form->DivListBox;
                    const QRect r = list->visualItemRect(list->item(1));
                    // The view takes a double-click only on the item it was pressed on.
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
                }
            });
            // Help brings up a message every time, OK only when it is refused. The wording is not
            // checked here but at the end, against messages().
            if (action == "help" || (action == "ok" && okRefused)) script.message();
        }
        SignOnWindowsQt windows;
        // This call returns only when the window has closed, so the whole script has to be queued
        // before it.
        const std::string got = windows.SelectDivision(reply, 2);
        script.stop();
        VerifyClean(script);
        QCOMPARE(QString::fromStdString(got), chosen);
        // The choice is returned and also left in the globals; both must agree, including the
        // empty text after Cancel.
        QCOMPARE(QString::fromStdString(SignOnGlobals().ChosenDivision), chosen);
        QCOMPARE(script.messages(), messages);
    }

    // The change window's own rules, typed into the window: no call is made for these.
    void verifyCodeWindowRules() {
        // The change window allows three mismatches that end in "Try again"; the fourth gives the
        // final text without it and clears both fields.
        const QString notChanged = "Your VERIFY code was not changed.\n";
        const QString again = notChanged + "The confirmation code does not match.  Try again.\n";
        const QString final = notChanged + "The confirmation code does not match.\n";
        // Builds a step that fills in the codes and presses OK. With retypeNew false the new code
        // is left as it stands. Keys are sent straight to each field without moving the focus, so
        // the new code field is never "left", which matters for the count of mismatches.
        auto press = [](const char* newCode, const char* confirm, bool retypeNew) {
            return [=](QWidget* w) {
                auto* f = static_cast<TfrmVCEdit*>(w);
                if (retypeNew) {
                    f->edtNewVC->clear();
                    QTest::keyClicks(f->edtNewVC, newCode);
                }
                f->edtConfirmVC->clear();
                QTest::keyClicks(f->edtConfirmVC, confirm);
                f->btnOK->click();
            };
        };
        // After each message: which fields still hold text, and where the focus is.
        auto fields = [](bool newKept, bool focusOnConfirm) {
            return [=](QWidget* w) {
                auto* f = static_cast<TfrmVCEdit*>(w);
                QCOMPARE(f->edtNewVC->text().isEmpty(), !newKept);
                QVERIFY(f->edtConfirmVC->text().isEmpty());
                // The window's own focusWidget() names the field that has or would get the focus,
                // so this holds even while the window is not active.
                QCOMPARE(f->focusWidget(), focusOnConfirm ? f->edtConfirmVC : f->edtNewVC);
            };
        };
        ModalDriver script;
        script
            .window("frmVCEdit",
                    [](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        QCOMPARE(f->windowTitle(), QString("Change MORVA Verify Code"));
                        QCOMPARE(f->lblOldVC->text(), QString("&Old verify code:"));
                        QCOMPARE(f->lblNewVC->text(), QString("&New verify code:"));
                        QCOMPARE(f->lblConfirmVC->text(), QString("Con&firm new verify code:"));
                        QCOMPARE(f->btnOK->text(), QString("&OK"));
                        QCOMPARE(f->btnCancel->text(), QString("&Cancel"));
                        QVERIFY(Child<QPushButton>(f, "btnHelp"));
                        for (QLineEdit* e : {f->edtOldVC, f->edtNewVC, f->edtConfirmVC})
                            QCOMPARE(e->echoMode(), QLineEdit::Password);
                        // The known old code is shown and locked.
                        QCOMPARE(f->edtOldVC->text(), QString("OLD1234!"));
                        QVERIFY(!f->edtOldVC->isEnabled());
                        // OK is the default only when all three fields hold something.
                        QVERIFY(!f->btnOK->isDefault());
                        // The new code is made equal to the old one on purpose: the confirmation
                        // matches, so the refusal can only come from the code being unchanged.
                        QTest::keyClicks(f->edtNewVC, "OLD1234!");
                        QVERIFY(!f->btnOK->isDefault());
                        QTest::keyClicks(f->edtConfirmVC, "OLD1234!");
                        QVERIFY(f->btnOK->isDefault());
                        f->btnOK->click();
                    })
            .message(notChanged + "The new code is the same as the current one.\n")
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        fields(false, false)(w);
                        // Unlike the sign-on dialog, these fields do not turn letters into
                        // capitals; if they did, the two codes would match. This is the first
                        // mismatch.
                        press("new1234!", "NEW1234!", true)(w);  // letter case counts
                    })
            .message(again)
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        fields(true, true)(w);
                        press("", "x", false)(w);
                    })
            .message(again)
            .window("frmVCEdit", press("", "y", false))
            .message(again)
            .window("frmVCEdit", press("", "z", false))
            .message(final)
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        fields(false, false)(w);
                        // The final message did not reset the count. The new code was typed, but
                        // the focus never moved away from it, so this mismatch gives the final
                        // text again.
                        press("NEW1234!", "q", true)(w);  // typed but never left: still counting
                    })
            .message(final)
            .window("frmVCEdit",
                    [&](QWidget* w) {
                        auto* f = static_cast<TfrmVCEdit*>(w);
                        // Editing the new code and leaving the field starts afresh. (The
                        // offscreen platform does not give activation back after a message
                        // box; a window manager does.)
                        f->activateWindow();
                        // Leaving a field is noticed only if the focus really moves, so the test
                        // waits for activation and for each change of focus before going on.
                        QTRY_VERIFY(f->isActiveWindow());
                        QTRY_COMPARE(QApplication::focusWidget(), f->edtNewVC);
                        QTest::keyClicks(f->edtNewVC, "NEW1234!");
                        f->edtConfirmVC->setFocus();
                        QTRY_COMPARE(QApplication::focusWidget(), f->edtConfirmVC);
                        // The count has started again, so this mismatch is a first one and the
                        // message offers another try.
                        press("", "r", false)(w);
                    })
            .message(again)
            .window("frmVCEdit",
                    [](QWidget* w) { static_cast<TfrmVCEdit*>(w)->btnCancel->click(); });
        TVCEdit change;
        // Runs the window until the last step cancels it. Because the old code is passed in, the
        // window shows it locked instead of asking for it.
        const bool changed = change.ChangeVerifyCode("OLD1234!");
        script.stop();
        VerifyClean(script);
        QVERIFY(!changed);
        // One message for the unchanged code, three with "Try again", two final ones, and one more
        // "Try again" after the fresh start.
        QCOMPARE(script.messages().size(), 7);
        QVERIFY(change.OldCode.empty());  // not kept after the window closed
    }

    void exceptionBoxWhileSignOnIsUp() {
        SignOnWindowsQt windows;
        // A reference to the application's handler itself, so assigning to it replaces the handler
        // and calling it runs whichever one is installed at that moment.
        ExceptionHandler& handler = ApplicationExceptionHandler();
        int earlier = 0;
        handler = [&](const std::exception&) { ++earlier; };
        // Installs the sign-on's box and returns a function that puts the earlier handler back.
        std::function<void()> restore = windows.InstallExceptionBox();
        QVERIFY(handler);
        ModalDriver script;
        script.message("boom");
        // The call waits until the script has closed the box, so the expected message has to be
        // queued first.
        handler(std::runtime_error("boom"));  // the sign-on's "Error Encountered" window
        script.stop();
        VerifyClean(script);
        // The box replaces the earlier handler and does not pass the exception on to it; only
        // after restore() does the count go up.
        QCOMPARE(earlier, 0);
        restore();
        handler(std::runtime_error("again"));
        QCOMPARE(earlier, 1);
        // Without an earlier handler the sign-on's box stays.
        handler = nullptr;
        // Installs and restores in one go. There was no handler to go back to, so the restore
        // leaves the box in place.
        windows.InstallExceptionBox()();
        QVERIFY(handler);
        // cleanup() does not touch the handler, so it is emptied here for the tests that follow.
        handler = nullptr;
    }

    void signOnBrokerForgottenWhenItGoes() {
        SignOnWindowsQt windows;
        // Created with new so that the test can delete it at a chosen moment, while the dialog
        // still exists.
        auto* broker = new TRPCBroker;
        std::unique_ptr<SignOnDialog> d = windows.CreateSignOnDialog(*broker);
        SignOnGlobals().SignOnBroker = broker;
        QCOMPARE(&static_cast<TfrmSignon*>(d.get())->Broker(), broker);
        delete broker;
        // Deleting the broker clears the global pointer as well, so nothing can reach the broker
        // through it afterwards.
        QCOMPARE(SignOnGlobals().SignOnBroker, nullptr);
    }
};

// Supplies main() with the QApplication that the windows need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SignonWindowsTest)
#include "windows_test.moc"
