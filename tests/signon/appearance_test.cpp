// The sign-on window's appearance settings: each value written, deleted when it equals its
// default, and read back by the next sign-on window; the style letters; "Remember" writing
// the position again on every close; the properties window with its question window,
// colour and font dialogs and "&Defaults"; stored values that are not numbers.

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "broker/BrokerUi.h"
#include "broker/Kmqut1.h"
#include "broker/Trpcb.h"
#include "signon/Loginfrm.h"
#include "signon/Sgnoncnf.h"
#include "signon/fSgnonDlg.h"
#include "tests/support/ModalDriver.h"

using namespace kmq;
using kmqtest::ModalDriver;

namespace {

const char* const kSix[] = {"IntroBackClr",   "IntroTextClr", "IntroTextFont",
                            "IntroTextStyle", "SignonPos",    "SignonSiz"};

QString Stored(const char* name) {
    return QString::fromStdString(ReadRegString(RegRoot::CurrentUser, kSignonKey, name));
}

bool Exists(const char* name) {
    std::vector<std::string> names;
    ReadRegValueNames(RegRoot::CurrentUser, kSignonKey, names);
    return std::find(names.begin(), names.end(), name) != names.end();
}

void Store(const char* name, const QString& value) {
    WriteRegString(RegRoot::CurrentUser, kSignonKey, name, value.toStdString());
}

// A family other than the design's, with bold italic faces where one is installed.
QString AnotherFamily(const QString& than) {
    const QStringList families = QFontDatabase::families();
    for (const char* preferred : {"DejaVu Serif", "DejaVu Sans", "Nimbus Roman"})
        if (families.contains(preferred) && than != preferred) return preferred;
    for (const QString& f : families)
        if (f.compare(than, Qt::CaseInsensitive) != 0 && !f.contains('^')) return f;
    return than;
}

void VerifyClean(const ModalDriver& s) {
    QVERIFY2(s.problems().isEmpty(), qPrintable(s.problems().join("; ")));
    QVERIFY(s.done());
}

// What one row of the table changes.
enum class Setting { Background, TextColour, Font, Style, Position, Size };

}  // namespace

Q_DECLARE_METATYPE(Setting)

class SignonAppearanceTest : public QObject {
    Q_OBJECT

    TRPCBroker m_broker;  // the embedded broker is never made: nothing calls the server here

private slots:
    void initTestCase() {
        InstallBrokerUi();
        InstallSignonAppearance();
        SignOnGlobals().SignOnBroker = &m_broker;
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().width(), 800);
    }

    void init() {
        for (const char* n : kSix) DeleteRegValue(RegRoot::CurrentUser, kSignonKey, n);
        DeleteRegValue(RegRoot::CurrentUser, "Control Panel\\Appearance", "Current");
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left open"));
    }

    // A changed value is written, read back by Load and by the next sign-on window; chosen
    // equal to its default again, it is deleted, not written.
    void saveWritesReadsAndDeletes_data() {
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The window sits at left 30, top 40, 700 x 500 when OK is pressed.
        QTest::newRow("background colour") << Setting::Background << "IntroBackClr"
                                           << QString::number(0x302010);  // blue 0x30 high
        QTest::newRow("text colour") << Setting::TextColour << "IntroTextClr"
                                     << "200";
        QTest::newRow("font") << Setting::Font << "IntroTextFont"
                              << "FAMILY^14";
        QTest::newRow("style") << Setting::Style << "IntroTextStyle"
                               << "IU";
        QTest::newRow("position remembered") << Setting::Position << "SignonPos"
                                             << "2^40^30";
        QTest::newRow("size as it is") << Setting::Size << "SignonSiz"
                                       << "1^700^500";
    }
    void saveWritesReadsAndDeletes() {
        QFETCH(Setting, setting);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QByteArray valueName = name.toLatin1();
        TfrmSignon d;
        const QString family = AnotherFamily(d.Design().introFont.family());
        expected.replace("FAMILY", family);
        d.move(30, 40);
        d.resize(700, 500);

        TSignonConfiguration c;
        c.Dialog = &d;
        c.Load();
        const TSignonValues defaults = SignonDefaults();
        auto chooseCurrent = [&] {
            const TSignonValues& cur = SignonCurrent();
            c.ChosenBackColor = cur.BackColor;
            c.ChosenTextColor = cur.TextColor;
            c.ChosenFontText = cur.FontText;
            c.ChosenStyleText = cur.StyleText;
            c.ChosenPositionMode = c.ChosenSizeMode = 0;
        };
        chooseCurrent();
        switch (setting) {
            case Setting::Background:
                c.ChosenBackColor = QColor(0x10, 0x20, 0x30);
                break;
            case Setting::TextColour:
                c.ChosenTextColor = QColor(200, 0, 0);
                break;
            case Setting::Font:
                c.ChosenFontText = (family + "^14").toStdString();
                break;
            case Setting::Style:
                c.ChosenStyleText = "IU";
                break;
            case Setting::Position:
                c.ChosenPositionMode = 2;
                break;
            case Setting::Size:
                c.ChosenSizeMode = 1;
                break;
        }
        c.Save();
        QCOMPARE(Stored(valueName), expected);
        for (const char* other : kSix)
            if (name != other) QVERIFY2(Stored(other).isEmpty(), other);  // nothing else written

        // Read back: by Load, and by the next sign-on window.
        TSignonConfiguration again;
        again.Load();
        const TSignonValues& cur = SignonCurrent();
        TfrmSignon next;
        const QFont intro = next.introText->font();
        const QPalette pal = next.introText->palette();
        switch (setting) {
            case Setting::Background:
                QCOMPARE(cur.BackColor, QColor(0x10, 0x20, 0x30));
                QCOMPARE(pal.color(QPalette::Base), QColor(0x10, 0x20, 0x30));
                break;
            case Setting::TextColour:
                QCOMPARE(cur.TextColor, QColor(200, 0, 0));
                QCOMPARE(pal.color(QPalette::Text), QColor(200, 0, 0));
                break;
            case Setting::Font:
                QCOMPARE(cur.Font.family(), family);
                QCOMPARE(intro.family(), family);
                QCOMPARE(intro.pointSize(), 14);
                QVERIFY(intro.bold());  // the styles stay the design's
                break;
            case Setting::Style:
                QVERIFY(intro.italic() && intro.underline() && !intro.bold() && !intro.strikeOut());
                break;
            case Setting::Position:
                QCOMPARE(cur.Top, 40);
                QCOMPARE(cur.Left, 30);
                QCOMPARE(next.pos(), QPoint(30, 40));
                break;
            case Setting::Size:
                QCOMPARE(cur.Width, 700);
                QCOMPARE(cur.Height, 500);
                QCOMPARE(next.size(), QSize(700, 500));
                break;
        }

        // Back to the default: the value goes.
        TSignonConfiguration back;
        back.Dialog = &next;
        back.Load();
        c = back;
        chooseCurrent();
        switch (setting) {
            case Setting::Background:
                c.ChosenBackColor = defaults.BackColor;
                break;
            case Setting::TextColour:
                c.ChosenTextColor = defaults.TextColor;
                break;
            case Setting::Font:
                c.ChosenFontText = defaults.FontText;
                break;
            case Setting::Style:
                c.ChosenStyleText = defaults.StyleText;
                break;
            case Setting::Position:
            case Setting::Size:
                break;  // "Center" and "Normal" are the defaults
        }
        c.Save();
        QVERIFY2(!Exists(valueName), qPrintable(name + " = " + Stored(valueName)));
        QCOMPARE(QString::fromStdString(SignonProcessTexts().positionText), QString("0"));
    }

    // The letters in any order give the same styles; a font gives them in the order B I U S.
    void styleLetters_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("bold italic") << "BI"
                                     << "BI";
        QTest::newRow("italic bold") << "IB"
                                     << "BI";
        QTest::newRow("all, backwards") << "SUIB"
                                        << "BIUS";
        QTest::newRow("strike-out only") << "S"
                                         << "S";
        QTest::newRow("no style (stored as 0)") << "0"
                                                << "";
    }
    void styleLetters() {
        QFETCH(QString, stored);
        QFETCH(QString, canonical);
        Store("IntroTextStyle", stored);
        TfrmSignon d;
        const QFont f = d.introText->font();
        QCOMPARE(f.bold(), canonical.contains('B'));
        QCOMPARE(f.italic(), canonical.contains('I'));
        QCOMPARE(f.underline(), canonical.contains('U'));
        QCOMPARE(f.strikeOut(), canonical.contains('S'));
        QCOMPARE(QString::fromStdString(StyleLetters(f)), canonical);
    }

    // A plain font (no style letters) survives a save and a new window; an empty value
    // would read as "not set" and bring the design's bold back.
    void plainFontIsRemembered() {
        TfrmSignon d;
        TSignonConfiguration c;
        c.Dialog = &d;
        c.Load();
        c.ChosenBackColor = SignonCurrent().BackColor;
        c.ChosenTextColor = SignonCurrent().TextColor;
        c.ChosenFontText = SignonCurrent().FontText;
        c.ChosenStyleText = "";
        c.Save();
        QVERIFY(Exists("IntroTextStyle"));
        TfrmSignon next;
        QVERIFY(!next.introText->font().bold());
    }

    // "Remember" chosen in the properties window writes the position on OK, and the window
    // writes it again each time it closes.
    void rememberRewritesPositionOnClose() {
        TfrmSignon d;
        d.move(50, 60);
        ModalDriver script;
        script.window("frmSignonConfig", [](QWidget* w) {
            auto* f = static_cast<TfrmSignonConfig*>(w);
            QCOMPARE(f->rgrWindowPosition->ItemIndex(), 0);  // nothing stored: "Center"
            f->rgrWindowPosition->Button(2)->click();
            f->OKBtn->click();
        });
        d.ShowProperties();
        script.stop();
        VerifyClean(script);
        QCOMPARE(Stored("SignonPos"), QString("2^60^50"));
        QCOMPARE(d.pos(), QPoint(50, 60));  // "Remember" leaves the window where it is

        d.move(70, 80);
        d.done(QDialog::Rejected);
        QCOMPARE(Stored("SignonPos"), QString("2^80^70"));
        TfrmSignon next;
        QCOMPARE(next.pos(), QPoint(70, 80));
        next.move(90, 100);
        next.done(QDialog::Rejected);
        QCOMPARE(Stored("SignonPos"), QString("2^100^90"));
    }

    // The window's controls, its start from the stored texts, and Cancel writing nothing.
    void propertiesWindowStartsFromStoredValues() {
        Store("SignonPos", "1^10^20");
        Store("SignonSiz", "2^650^470");
        TfrmSignon d;
        const QVariant helpBefore = qApp->property("helpFile");
        ModalDriver script;
        script.window("frmSignonConfig", [&](QWidget* w) {
            auto* f = static_cast<TfrmSignonConfig*>(w);
            QCOMPARE(f->windowTitle(), QString("Sign-on Properties"));
            QCOMPARE(f->property("helpContext").toInt(), 2);
            QVERIFY(f->windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(f->rgrWindowPosition->title(), QString("Window Position"));
            QCOMPARE(f->rgrWindowPosition->Button(0)->text(), QString("Center"));
            QCOMPARE(f->rgrWindowSize->Button(0)->text(), QString("Normal"));
            QCOMPARE(f->rgrIntroBackClr->Button(1)->text(), QString("Select New"));
            QCOMPARE(f->rgrWindowPosition->ItemIndex(), 1);
            QCOMPARE(f->rgrWindowSize->ItemIndex(), 2);
            QCOMPARE(f->rgrIntroBackClr->ItemIndex(), 0);
            QVERIFY(f->CancelBtn->isDefault());
            QCOMPARE(f->btnDefaults->text(), QString("&Defaults"));
            QCOMPARE(f->btnDefaults->property("helpContext").toInt(), 4);
            QVERIFY(qApp->property("helpFile").toString().endsWith("tirlo.hlp"));
            f->rgrWindowSize->Button(0)->click();
            f->CancelBtn->click();
        });
        d.ShowProperties();
        script.stop();
        VerifyClean(script);
        QCOMPARE(qApp->property("helpFile"), helpBefore);
        QCOMPARE(Stored("SignonSiz"), QString("2^650^470"));
        QCOMPARE(Stored("SignonPos"), QString("1^10^20"));
        for (const char* n : {"IntroBackClr", "IntroTextClr", "IntroTextFont", "IntroTextStyle"})
            QVERIFY2(Stored(n).isEmpty(), n);
    }

    // "Select New" asks whether to take the window colour; NO opens the colour dialog.
    // "Change Font" asks whether to take the default font; NO opens the font dialog.
    void colourAndFontChoices() {
        TfrmSignon d;
        const QString family = AnotherFamily(d.Design().introFont.family());
        QStringList questions;
        ModalDriver script;
        auto answer = [&](bool ok) {
            return [&, ok](QWidget* w) {
                auto* q = static_cast<TfrmSignonDialog*>(w);
                QCOMPARE(q->windowTitle(), QString("Configuration Selection Question"));
                questions << q->lblQuestion->text();
                (ok ? q->btnOK : q->btnNO)->click();
            };
        };
        script
            .window("frmSignonConfig",
                    [&](QWidget* w) {
                        auto* f = static_cast<TfrmSignonConfig*>(w);
                        f->rgrIntroBackClr->Button(1)->click();  // NO, then a colour
                        f->btnChangeFont->click();               // NO, then a font
                        f->OKBtn->click();
                    })
            .window("frmSignonDialog", answer(false))
            .window("ColorDialog1",
                    [](QWidget* w) {
                        auto* c = static_cast<QColorDialog*>(w);
                        c->setCurrentColor(QColor(0x40, 0x50, 0x60));
                        c->accept();
                    })
            .window("frmSignonDialog", answer(false))
            .window("FontDialog1", [&](QWidget* w) {
                auto* f = static_cast<TSignonFontDialog*>(w);
                QFont font(family);
                font.setPointSize(13);
                font.setItalic(true);
                font.setBold(true);
                f->fontPanel->setCurrentFont(font);
                f->cboColor->setCurrentIndex(f->cboColor->findText("Navy"));
                f->btnOK->click();
            });
        d.ShowProperties();
        script.stop();
        VerifyClean(script);
        QCOMPARE(questions, (QStringList{TfrmSignonDialog::kBackgroundQuestion,
                                         TfrmSignonDialog::kFontQuestion}));
        QCOMPARE(Stored("IntroBackClr"), QString::number(0x605040));
        QCOMPARE(Stored("IntroTextFont"), family + "^13");
        QCOMPARE(Stored("IntroTextStyle"), QString("BI"));
        QCOMPARE(Stored("IntroTextClr"), QString::number(0x800000));  // navy: blue 0x80
        // Apply put them on the open window.
        QCOMPARE(d.introText->palette().color(QPalette::Base), QColor(0x40, 0x50, 0x60));
        QCOMPARE(d.introText->font().family(), family);
        QVERIFY(d.introText->font().italic());

        // OK to both questions: the window colour and the default font, so the stored
        // values go again.
        ModalDriver back;
        back.window("frmSignonConfig",
                    [&](QWidget* w) {
                        auto* f = static_cast<TfrmSignonConfig*>(w);
                        f->rgrIntroBackClr->Button(1)->click();
                        f->btnChangeFont->click();
                        f->OKBtn->click();
                    })
            .window("frmSignonDialog", answer(true))
            .window("frmSignonDialog", answer(true));
        d.ShowProperties();
        back.stop();
        VerifyClean(back);
        QVERIFY(!Exists("IntroTextFont"));
        QVERIFY(!Exists("IntroTextStyle"));
        QVERIFY(!Exists("IntroTextClr"));
        QVERIFY(!Exists("IntroBackClr"));  // the window colour is the design's
        QCOMPARE(d.introText->font().family(), d.Design().introFont.family());
    }

    // "&Defaults" asks first; Yes deletes all six values and puts the design back, No
    // keeps everything.
    void defaultsReset_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void defaultsReset() {
        QFETCH(bool, yes);
        Store("IntroBackClr", QString::number(0x00FF00));
        Store("IntroTextClr", "255");
        Store("IntroTextFont", AnotherFamily("Courier New") + "^20");
        Store("IntroTextStyle", "U");
        Store("SignonPos", "2^10^20");
        Store("SignonSiz", "2^700^500");
        TfrmSignon d;
        QCOMPARE(d.introText->palette().color(QPalette::Base), QColor(0, 0xFF, 0));
        QString warning;
        ModalDriver script;
        script
            .window("frmSignonConfig",
                    [](QWidget* w) { static_cast<TfrmSignonConfig*>(w)->btnDefaults->click(); })
            .window("msgResetDefaults", [&](QWidget* w) {
                auto* box = static_cast<QMessageBox*>(w);
                warning = box->text();
                QCOMPARE(box->icon(), QMessageBox::Warning);
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        d.ShowProperties();
        script.stop();
        VerifyClean(script);
        QCOMPARE(warning,
                 QString("Are you sure you want to reset all settings to their defaults?"));
        for (const char* n : kSix) QCOMPARE(Exists(n), !yes);
        if (yes) {
            QCOMPARE(QString::fromStdString(SignonProcessTexts().positionText), QString("0"));
            QCOMPARE(QString::fromStdString(SignonProcessTexts().sizeText), QString("0"));
            QCOMPARE(d.introText->font(), d.Design().introFont);
            QCOMPARE(d.introText->palette().color(QPalette::Base), d.Design().introBackground);
            QCOMPARE(d.size(), QSize(d.Design().width, d.Design().height));
            QCOMPARE(d.pos(), QPoint(d.Design().left, d.Design().top));
        } else {
            QCOMPARE(Stored("IntroTextStyle"), QString("U"));
            QCOMPARE(d.introText->palette().color(QPalette::Base), QColor(0, 0xFF, 0));
        }
    }

    // "Center" and "Normal" saved put the window back in its design place; "Current" keeps
    // it where the user has it.
    void applyKeepsTheChosenPlace() {
        TfrmSignon d;
        d.move(11, 22);
        d.resize(690, 480);
        TSignonConfiguration c;
        c.Dialog = &d;
        c.Load();
        c.ChosenBackColor = SignonCurrent().BackColor;
        c.ChosenTextColor = SignonCurrent().TextColor;
        c.ChosenFontText = SignonCurrent().FontText;
        c.ChosenStyleText = SignonCurrent().StyleText;
        c.ChosenPositionMode = 1;
        c.ChosenSizeMode = 0;
        c.Save();
        QCOMPARE(Stored("SignonPos"), QString("1^22^11"));
        QCOMPARE(d.pos(), QPoint(11, 22));
        QCOMPARE(d.size(), QSize(d.Design().width, d.Design().height));
        c.ChosenPositionMode = 0;
        c.Save();
        QVERIFY(!Exists("SignonPos"));
        QCOMPARE(d.pos(), QPoint(d.Design().left, d.Design().top));
    }

    // Hand-edited values that are not numbers do not stop the window from opening: the
    // window colour, the design size and a centred place stand in.
    void unreadableValuesFallBack() {
        Store("IntroBackClr", "blue");
        Store("IntroTextClr", "12x");
        Store("IntroTextFont", "^big");
        Store("SignonSiz", "2^wide^tall");
        Store("SignonPos", "2^^");
        TfrmSignon d;
        QCOMPARE(d.introText->palette().color(QPalette::Base), WindowColor());
        QCOMPARE(d.introText->palette().color(QPalette::Text), WindowTextColor());
        QCOMPARE(d.introText->font(), d.Design().introFont);
        QCOMPARE(d.size(), QSize(d.Design().width, d.Design().height));
        QCOMPARE(d.pos(), QPoint(d.Design().left, d.Design().top));
        // Black (0) is no background of its own either.
        Store("IntroBackClr", "0");
        TfrmSignon black;
        QCOMPARE(black.introText->palette().color(QPalette::Base), WindowColor());
    }

    // A large appearance scheme sizes the font by the screen; a stored font keeps its face
    // then, not its size.
    void largeSchemeKeepsTheScreenFontSize() {
        const QString family = AnotherFamily("Courier New");
        Store("IntroTextFont", family + "^30");
        WriteRegString(RegRoot::CurrentUser, "Control Panel\\Appearance", "Current",
                       "Windows Standard (large)");
        TfrmSignon d;
        QVERIFY(d.windowState() & Qt::WindowMaximized);
        QCOMPARE(d.introText->font().family(), family);
        QCOMPARE(d.introText->font().pointSize(), IntroFontSizeForScreenWidth(800));
        DeleteRegValue(RegRoot::CurrentUser, "Control Panel\\Appearance", "Current");
        TfrmSignon normal;
        QCOMPARE(normal.introText->font().pointSize(), 30);
    }
};

QTEST_MAIN(SignonAppearanceTest)
#include "appearance_test.moc"
