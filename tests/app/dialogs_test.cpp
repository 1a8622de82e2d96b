// The shared message and question dialogs, the about box, the splash, the linked controls
// of TVersionInfo, and the application object that keeps exceptions out of the event loop.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>
#include <memory>

#include "app/QELD_uAPI.h"
#include "app/QELD_uAboutDlg.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uSplash.h"
#include "app/QELD_uVersion.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldApplication.h"
#include "broker/Rpcberr.h"
#include "broker/fRPCBErrMsg.h"
#include "signon/SignOnWindowsQt.h"
#include "tests/support/ModalDriver.h"

using namespace qeld;

namespace {

// The checksum bit by bit, independent of zlib: register 0, reflected polynomial.
QString ReferenceChecksum(const QByteArray& bytes) {
    quint32 reg = 0;
    // Read as unsigned, so that bytes from 128 up do not change the upper bits of the register.
    for (unsigned char b : bytes) {
        reg ^= b;
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ ((reg & 1) ? 0xEDB88320u : 0u);
    }
    // Padded with zeros to eight digits. QString writes hex digits in lower case, hence the
    // conversion to match the form the about box shows.
    return QString("%1").arg(~reg, 8, 16, QChar('0')).toUpper();
}

// Throws from its event handler, as a window's slot might.
class Thrower : public QObject {
public:
    // Two event types give two kinds of exception: one derived from std::exception, with a text,
    // and a plain int, which only a catch-all handler can take. Other events go to the base class
    // as usual.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("boom\rsecond line");
        if (e->type() == QEvent::User + 1) throw 42;
        return QObject::event(e);
    }
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in "_data" is no
// test; it supplies the rows for the slot of the same name.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each data row. A modal dialog left open would swallow the input
    // meant for the next one.
    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    void okDialogAnswersOkOnly();
    void yesNoAnswersYesOnly_data();
    void yesNoAnswersYesOnly();
    void aboutBoxValues();
    void aboutBoxHelpFileHint();
    void aboutBoxCredits();
    void splashShowsVersionValues();
    void splashComputerPictureIsTheStyles();
    void versionInfoLinkedControls();
    void exceptionsLeavingHandlersAreShown();
    void errorWindowShowsAdviceForBrokerErrors();
};

void TestDialogs::okDialogAnswersOkOnly() {
    TQELD_frmOkMsgDlg shared;
    // ShowOkMessage finds the shared dialog through this global pointer. The dialog lives on the
    // stack, so the pointer is cleared again before the function ends.
    QELD_frmOkMsgDlg = &shared;
    bool focusOnText = false;
    kmqtest::ModalDriver driver;
    // Queued before the dialog opens, because ShowOkMessage does not return until the dialog is
    // closed.
    driver.next([&](QWidget* w) {
        // Kept in a variable and checked later: a QVERIFY in here would leave only the lambda, not
        // the test. The focus belongs on the text, not on the button.
        focusOnText = w->focusWidget() == w->findChild<QLabel*>("sTextMessage");
        QTest::mouseClick(w->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    QVERIFY(ShowOkMessage("Line one\rLine two\r\nLine three"));
    QVERIFY(focusOnText);
    // A lone carriage return and a pair of return and line feed each become one line feed.
    // Converting both characters of the pair would add an empty line.
    QCOMPARE(driver.texts(), QStringList{"Line one\nLine two\nLine three"});
    QCOMPARE(driver.objectNames(), QStringList{"QELD_frmOkMsgDlg"});

    driver.reject();  // the close box
    QVERIFY(!ShowOkMessage("Again"));
    // value() gives an empty text when no second dialog was seen, so the comparison fails instead
    // of reading past the list.
    QCOMPARE(driver.texts().value(1), QString("Again"));
    QELD_frmOkMsgDlg = nullptr;

    // Without the shared instance a dialog of its own still shows the message.
    driver.accept();
    QVERIFY(ShowOkMessage("Before start"));
    QCOMPARE(driver.texts().value(2), QString("Before start"));
    QVERIFY(driver.problems().isEmpty());
}

void TestDialogs::yesNoAnswersYesOnly_data() {
    // Either the object name of a button or one of the words "Enter", "Escape" and "close", which
    // the test handles first.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << "btnYes" << true;
    // The key goes to the dialog, not to a button, so this row holds only while Yes is the default
    // button.
    QTest::newRow("Enter on the default") << "Enter" << true;
    QTest::newRow("No") << "btnNo" << false;
    QTest::newRow("Cancel") << "btnCancel" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("close box") << "close" << false;
}

void TestDialogs::yesNoAnswersYesOnly() {
    // The name and type must match the column added in the data slot, or the fetch fails.
    QFETCH(QString, how);
    QFETCH(bool, answer);
    TQELD_frmYesNoDlg shared;
    QELD_frmYesNoDlg = &shared;
    bool focusOnText = false;
    kmqtest::ModalDriver driver;
    driver.next([&](QWidget* w) {
        focusOnText = w->focusWidget() == w->findChild<QLabel*>("StaticText1");
        if (how == "Enter")
            QTest::keyClick(w, Qt::Key_Return);
        else if (how == "Escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else if (how == "close")
            w->close();
        else
            QTest::mouseClick(w->findChild<QPushButton*>(how), Qt::LeftButton);
    });
    // Only Yes counts as agreement: No, Cancel, Escape and the close box all come back as false,
    // and the caller cannot tell them apart.
    QCOMPARE(AskYesNo("Continue with\rthe next section?"), answer);
    QVERIFY(driver.problems().isEmpty());
    QCOMPARE(driver.texts(), QStringList{"Continue with\nthe next section?"});
    QVERIFY(focusOnText);
    QCOMPARE(shared.btnCancel->property("helpContext").toInt(), 1504);
    // The next data row creates a dialog of its own, so the pointer must not keep the address of
    // this one.
    QELD_frmYesNoDlg = nullptr;
}

void TestDialogs::aboutBoxValues() {
    TVersionInfo version;
    TQELD_frmAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("About TELO Patient Review"));
    QCOMPARE(about.lblProductNameInset->text(), QString("TELO Patient Review"));
    QCOMPARE(about.lblProductNameShadow->text(), QString("TELO Patient Review"));
    QCOMPARE(about.lblClientVersion->text(), ToQ(version.GetValue(viFileVersion)));
    QCOMPARE(about.lblServerVersion->text(), QString("1.0"));
    QCOMPARE(about.lblReleaseDate->text(), ToQ(version.GetValue(viNXReleaseDate)));
    QCOMPARE(about.lblCopyright->text(), ToQ(version.GetValue(viLegalCopyRight)));
    QCOMPARE(about.lblComments->text(), ToQ(version.GetValue(viComments)));
    QVERIFY(!about.lblComments->text().isEmpty());
    // The file version has no third part above 0: no patch.
    QCOMPARE(about.lblPatch->text(), QString());
    QVERIFY(about.lblPatchCaption->isHidden());
    // Stays open until the checksum is compared further down, where the same file is read in full.
    QFile exe(QCoreApplication::applicationFilePath());
    QVERIFY(exe.open(QIODevice::ReadOnly));
    // The compile date shown is the time the executable was last changed, in the short form of the
    // user's locale. Copying or touching the file can therefore alter it.
    QCOMPARE(about.lblCompileDate->text(),
             QLocale().toString(QFileInfo(exe).lastModified(), QLocale::ShortFormat));
    QCOMPARE(about.btnOK->property("helpContext").toInt(), 92);
    QVERIFY(about.btnOK->isDefault());
    // The checksum reads the whole executable: not at creation (start-up), when shown.
    QCOMPARE(about.lblCrcValue->text(), QString());

    // Shown without blocking, so the test can go on and look at the labels.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The reference is computed from the running program itself, so no fixed value has to be kept
    // up to date with each build.
    QCOMPARE(about.lblCrcValue->text(), ReferenceChecksum(exe.readAll()));
    QTest::mouseClick(about.btnOK, Qt::LeftButton);
    QVERIFY(about.isHidden());
}

void TestDialogs::aboutBoxHelpFileHint() {
    TQELD_frmAboutDlg about;
    // A path that fits is shown whole and needs no tool tip; only a shortened one gets it.
    about.ShowHelpFile("/opt/pr.hlp");
    QCOMPARE(about.lblHelpFile->text(), QString("/opt/pr.hlp"));
    QCOMPARE(about.lblHelpFile->toolTip(), QString());
    // 105 characters, with two folder names of 40 each.
    const QString longPath =
        "/opt/" + QString(40, 'a') + "/" + QString(40, 'b') + "/patient-review.hlp";
    about.ShowHelpFile(longPath);
    // Only the dots and the smaller length are checked, not the exact place of the cut. The full
    // path must remain readable in the tool tip.
    QVERIFY(about.lblHelpFile->text().contains("..."));
    QVERIFY(about.lblHelpFile->text().size() < longPath.size());
    QCOMPARE(about.lblHelpFile->toolTip(), "Help file name: " + longPath);
}

void TestDialogs::aboutBoxCredits() {
    TQELD_frmAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Taken before the credits replace the text, to compare with what comes back afterwards.
    const QString comments = about.lblComments->text();
    QTest::mouseClick(about.lblComments, Qt::RightButton, Qt::ShiftModifier);
    QVERIFY(!about.CreditsRunning());  // Shift alone does nothing
    // The credits need the right button with both Shift and Ctrl held.
    QTest::mouseClick(about.lblComments, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
    QVERIFY(about.CreditsRunning());
    QCOMPARE(about.lblComments->text(), TQELD_frmAboutDlg::CreditsText());
    // The credits start at 40, lower than the resting place of the comments at 4, and move up from
    // there.
    QCOMPARE(about.lblComments->y(), 40);
    QCOMPARE(about.lblComments->width(), about.pnlComments->width() - 8);
    // The movement needs a running event loop, which this macro provides while it keeps testing
    // the condition.
    QTRY_VERIFY(about.lblComments->y() < 40);  // moving up
    // It scrolls until it has left the panel, then the comments come back at the top.
    QTRY_VERIFY_WITH_TIMEOUT(!about.CreditsRunning(), 60000);
    QCOMPARE(about.lblComments->text(), comments);
    QCOMPARE(about.lblComments->y(), 4);
    QVERIFY(about.lblComments->alignment() & Qt::AlignLeft);
}

void TestDialogs::splashShowsVersionValues() {
    TVersionInfo version;
    TQELD_frmSplash splash;
    // The constructor shows the window by itself; nothing here calls show().
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.size(), QSize(274, 155));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash.lblVersion->text(), QString("Version: 1.0"));
    QCOMPARE(splash.lblInset->text(), QString("TELO Patient Review"));
    QCOMPARE(splash.lblReleaseDate->text(), ToQ(version.GetValue(viNXReleaseDate)));
    QVERIFY(splash.pnlPatch->isHidden());  // no build number, no patch
    QCOMPARE(splash.lblpatch->text(), QString());
    splash.SetMessage("Connecting to Morva....");
    QCOMPARE(splash.lblMessage->text(), QString("Connecting to Morva...."));
}

// The splash reads the computer picture itself; it must be the style's icon pixel for pixel.
void TestDialogs::splashComputerPictureIsTheStyles() {
    for (const char* name : {"fusion", "windows"}) {
        // The factory hands over ownership, and it returns null for a style it does not know,
        // which the next line catches.
        std::unique_ptr<QStyle> style(QStyleFactory::create(name));
        QVERIFY2(style, name);
        const QImage expected =
            style->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32).toImage();
        const QImage read = TQELD_frmSplash::ComputerPicture(style.get()).toImage();
        QVERIFY2(!read.isNull(), name);
        // Size and format come first, so that a failure says what differs before the pixels are
        // compared.
        QCOMPARE(read.size(), expected.size());
        QCOMPARE(read.format(), expected.format());
        QVERIFY2(read == expected, name);
    }
    // The loop tests the reading alone; this checks that the window really uses it, with the style
    // in force.
    TQELD_frmSplash splash;
    QCOMPARE(splash.imgApp->pixmap().toImage(),
             TQELD_frmSplash::ComputerPicture(splash.style()).toImage());
}

void TestDialogs::versionInfoLinkedControls() {
    TVersionInfo info;
    // Created on the heap because the test deletes it while the link still exists.
    auto* label = new QLabel("design");
    QLineEdit edit;
    // Linking a control fills it at once with the current value.
    info.SetCtlProductName(label);
    QCOMPARE(label->text(), QString("TELO Patient Review"));
    label->setText("changed");
    info.SetCtlFileVersion(&edit);  // setting any link refreshes them all
    QCOMPARE(label->text(), QString("TELO Patient Review"));
    QCOMPARE(edit.text(), ToQ(info.GetValue(viFileVersion)));
    // The version object must notice that a linked control is gone; otherwise the next refresh
    // would write to a deleted label.
    delete label;
    QCOMPARE(info.Ctl(viProductName), nullptr);
    info.SetFileName("/etc/hostname");  // no version values: linked controls go empty
    QCOMPARE(edit.text(), QString());
    // The button is a child of the edit field, which deletes it. Its "x" must vanish, since the
    // file now in use supplies no company name.
    info.SetCtlCompanyName(new QPushButton("x", &edit));
    QCOMPARE(qobject_cast<QPushButton*>(info.Ctl(viCompanyName))->text(), QString());
}

void TestDialogs::exceptionsLeavingHandlersAreShown() {
    QStringList shown;
    const auto saved = QeldApplication::ShowException;
    QeldApplication::ShowException = [&](const QString& m) { shown << m; };
    Thrower thrower;
    // Posted and not sent directly, so the exception is thrown while the application delivers the
    // event; that is the place where it must be caught.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 1)));
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QString("boom\nsecond line"));
    // An int carries no message, so a general sentence takes its place.
    QCOMPARE(shown[1], QString("An unexpected error occurred."));

    // While the sign-on has its own exception box installed, that one reports.
    QStringList signOnBox;
    kmq::ApplicationExceptionHandler() = [&](const std::exception& e) { signOnBox << e.what(); };
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(signOnBox.size(), 1);
    kmq::ApplicationExceptionHandler() = nullptr;
    // Still two: the third exception went to the sign-on's box alone and was not reported twice.
    QCOMPARE(shown.size(), 2);
    QeldApplication::ShowException = saved;
}

// "Error Encountered" keeps the failure's text and adds beneath it, for a broker failure,
// the sentence for its code and a Help button that opens the page for that code; a plain
// text gets neither.
void TestDialogs::errorWindowShowsAdviceForBrokerErrors() {
    std::vector<std::pair<int, std::string>> opened;
    const auto saved = kmq::ErrorHelpOpener();
    // Replaces the opening of a help page with a note of the code and step it was asked for.
    kmq::ErrorHelpOpener() = [&](QWidget*, int code, const std::string& action) {
        opened.emplace_back(code, action);
    };
    QString text, advice;
    bool help = false, below = false;
    kmqtest::ModalDriver driver;
    // Two windows are expected, in this order: first the broker error, then the plain text.
    driver
        .next([&](QWidget* w) {
            auto* dlg = qobject_cast<kmq::TfrmErrMsg*>(w);
            QVERIFY(dlg);
            text = dlg->mmoErrorMessage->toPlainText();
            // Visibility has to be read while the window is open; after closing, isVisible() would
            // be false in any case.
            advice = dlg->lblAdvice->isVisible() ? dlg->lblAdvice->text() : QString();
            help = dlg->btnHelp->isVisible();
            below = dlg->lblAdvice->y() >= dlg->mmoErrorMessage->geometry().bottom();
            // Help is clicked before the button that closes the window and must leave the window
            // open for it.
            QTest::mouseClick(dlg->btnHelp, Qt::LeftButton);
            dlg->Button1->click();
        })
        .next([&](QWidget* w) {
            auto* dlg = qobject_cast<kmq::TfrmErrMsg*>(w);
            QVERIFY(dlg);
            QVERIFY(!dlg->lblAdvice->isVisible());
            QVERIFY(!dlg->btnHelp->isVisible());
            dlg->Button1->click();
        });
    try {
        // Set directly before raising: the exception takes its code from the last socket error,
        // and the zero passed below does not replace it.
        kmq::SetLastSocketError(10061);
        kmq::RaiseBrokerError("connect", 0);
    } catch (const kmq::EBrokerError& e) {
        kmq::ShowExceptionBox(e);
    }
    kmq::ShowErrorText("RPCBroker Version is 1.1", "About RPCBroker");
    kmq::ErrorHelpOpener() = saved;
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
    QCOMPARE(text,
             QString("\nError encountered.\nFunction was: connect\nError was: WSAECONNREFUSED"));
    // This is the wording for signing on. The one for a call would say that the answers are kept.
    QVERIFY2(advice.startsWith("The server could not be reached: check the server name and port"),
             qPrintable(advice));
    QVERIFY(help);
    QVERIFY(below);
    // Exactly one entry, with code and step as they were raised; the second window offered no Help
    // button and added nothing.
    QCOMPARE(opened, (std::vector<std::pair<int, std::string>>{{10061, "connect"}}));
}

// The application object must be a QeldApplication, since the exception test relies on its event
// delivery, and it must exist before the first widget. The exit code is the number of failed
// tests.
int main(int argc, char** argv) {
    QeldApplication app(argc, argv);
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
