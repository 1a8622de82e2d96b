// The modal driver against real modal dialogs (offscreen): steps in order through a nested
// loop, a step by class, the failures it names (a window that never comes, one nobody
// expects, a step never reached), a shared dialog answered each time it shows, and which
// steps may answer a window that stays open.

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "tests/support/ModalDriver.h"

using kmqtest::ModalDriver;

namespace {

constexpr int kShortLimitMs = 300;

// A dialog with an object name and a title of its own.
struct Named : QDialog {
    explicit Named(const QString& name) {
        setObjectName(name);
        setWindowTitle("title of " + name);
    }
};

}  // namespace

class ModalDriverTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    // The first window's act opens the second in a nested loop; both are answered, in order.
    void stepsInOrderThroughANestedLoop() {
        Named first("first"), second("second");
        int nestedResult = -1;
        ModalDriver driver;
        driver
            .window("first",
                    [&](QWidget* w) {
                        nestedResult = second.exec();
                        static_cast<QDialog*>(w)->accept();
                    })
            .window("second", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
        QCOMPARE(first.exec(), int(QDialog::Accepted));
        QCOMPARE(nestedResult, int(QDialog::Accepted));
        QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.report()));
        QVERIFY(driver.done());
        QCOMPARE(driver.objectNames(), (QStringList{"first", "second"}));
        QCOMPARE(driver.texts(), (QStringList{"title of first", "title of second"}));
    }

    void messagesAreReadAndClosedWithOk() {
        QMessageBox box(QMessageBox::Warning, "Caption", "The text shown", QMessageBox::Ok);
        box.setObjectName("box");
        ModalDriver driver;
        driver.message("text");
        QCOMPARE(box.exec(), int(QMessageBox::Ok));
        QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.report()));
        QCOMPARE(driver.messages(), QStringList{"The text shown"});
        QCOMPARE(driver.texts(), QStringList{"The text shown"});
    }

    // A step by class takes a window of that class only.
    void stepByClass() {
        Named plain("plain");
        QMessageBox box(QMessageBox::Question, "Caption", "Sure?",
                        QMessageBox::Yes | QMessageBox::No);
        ModalDriver driver(kShortLimitMs);
        driver.windowOfClass("QMessageBox", [](QWidget* w) {
            static_cast<QMessageBox*>(w)->done(QMessageBox::Yes);
        });
        QCOMPARE(plain.exec(), int(QDialog::Rejected));  // another class: dismissed
        QCOMPARE(box.exec(), int(QMessageBox::Yes));
        QCOMPARE(
            driver.problems(),
            QStringList{"unexpected window QDialog 'plain' \"title of plain\" while waiting for "
                        "a window of class QMessageBox"});
        QVERIFY(driver.done());
    }

    // Each failure ends the flow (the shown dialog is dismissed) and is named.
    void failuresAreNamed_data() {
        QTest::addColumn<QString>("expected");  // object name the step waits for
        QTest::addColumn<QString>("shown");     // dialog shown, "" for none
        QTest::addColumn<bool>("stopAtOnce");   // stop before the time limit runs out
        QTest::addColumn<QString>("problem");
        QTest::newRow("window never comes")
            << "wanted"
            << "" << false
            << QString("timed out after %1 ms waiting for wanted, no modal window")
                   .arg(kShortLimitMs);
        QTest::newRow("another window comes")
            << "wanted"
            << "other" << false
            << "unexpected window QDialog 'other' \"title of other\" while waiting for wanted";
        QTest::newRow("stopped before it came") << "wanted"
                                                << "" << true << "never reached: wanted";
        QTest::newRow("a window when no step is left")
            << ""
            << "other" << false << "unexpected window QDialog 'other' \"title of other\"";
    }
    void failuresAreNamed() {
        QFETCH(QString, expected);
        QFETCH(QString, shown);
        QFETCH(bool, stopAtOnce);
        QFETCH(QString, problem);
        ModalDriver driver(kShortLimitMs);
        if (!expected.isEmpty())
            driver.window(expected, [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
        if (!shown.isEmpty()) {
            Named d(shown);
            QCOMPARE(d.exec(), int(QDialog::Rejected));  // dismissed, not accepted
        }
        if (stopAtOnce)
            driver.stop();
        else
            QTRY_VERIFY_WITH_TIMEOUT(!driver.problems().isEmpty(), 5 * kShortLimitMs);
        QCOMPARE(driver.problems().value(0), problem);
        // A timed-out step is dropped; after an unexpected window the step still waits.
        QCOMPARE(driver.done(), expected.isEmpty() || problem.startsWith("timed out"));
    }

    // A dialog shown again after it hid is fresh: the standing answer takes it each time.
    void sharedDialogIsAnsweredEachTimeItShows() {
        Named shared("shared");
        int answers = 0;
        ModalDriver driver;
        driver.always(
            "the shared dialog", [&](QWidget* w) { return w == &shared; },
            [&](QWidget* w) {
                ++answers;
                static_cast<QDialog*>(w)->accept();
            });
        for (int i = 0; i < 3; ++i) QCOMPARE(shared.exec(), int(QDialog::Accepted));
        QCOMPARE(answers, 3);
        QCOMPARE(driver.objectNames(), (QStringList{"shared", "shared", "shared"}));
        QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.report()));
    }

    // A window left open by its act: a step naming it answers it again (another try in the
    // same window); a step for the next window waits for a fresh one instead.
    void windowLeftOpenIsAnsweredAgainOnlyByName_data() {
        QTest::addColumn<bool>("byName");
        QTest::newRow("named step") << true;
        QTest::newRow("next window") << false;
    }
    void windowLeftOpenIsAnsweredAgainOnlyByName() {
        QFETCH(bool, byName);
        Named d("again");
        int acts = 0;
        ModalDriver driver(kShortLimitMs);
        driver.window("again", [&](QWidget*) { ++acts; });  // leaves it open
        auto close = [&](QWidget* w) {
            ++acts;
            static_cast<QDialog*>(w)->accept();
        };
        if (byName)
            driver.window("again", close);
        else
            driver.next(close);
        const int result = d.exec();
        if (byName) {
            QCOMPARE(result, int(QDialog::Accepted));
            QCOMPARE(acts, 2);
            QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.report()));
        } else {
            QCOMPARE(result, int(QDialog::Rejected));  // dismissed at the time limit
            QCOMPARE(acts, 1);
            QVERIFY2(driver.problems().value(0).startsWith(
                         "timed out after 300 ms waiting for the next modal window, active: "
                         "QDialog 'again'"),
                     qPrintable(driver.report()));
        }
    }
};

QTEST_MAIN(ModalDriverTest)
#include "modal_driver_test.moc"
