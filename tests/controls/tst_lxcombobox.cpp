// TLXComboBox as a real widget (offscreen): typed-text lookup and completion, the key pause,
// ListItemsOnly, backspace, the drop-down panel, check-box mode and dialog keys.
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "LXTestSupport.h"
#include "controls/LXCtrls.h"

using kmq::TLXComboBox;
using lxtest::Feeder;
using lxtest::NameOf;

namespace {

// The names are sorted, and two of them share "SM", so a third letter is needed to tell SMITH from
// SMYTHE. The number in piece 1 is the ID, which the combo does not show with pieces set to "2".
const QStringList kNames = {QStringLiteral("1^ADAMS,ANN"), QStringLiteral("2^SMITH,JOHN"),
                            QStringLiteral("3^SMYTHE,ANN"), QStringLiteral("4^SNOW,BOB")};

// A window holding one combo and a button after it, shown and active.
struct Fixture {
    // The window is the parent of the combo, the button and the layout, and deletes them when the
    // fixture goes. A test may delete the combo earlier, since a child takes itself off its
    // parent.
    QWidget window;
    TLXComboBox* cbo;
    QPushButton* after;
    int changes = 0;
    int clicks = 0;
    // Stays 0 unless a test sets OnKeyPause itself; the other two counters are wired in the
    // constructor.
    int pauses = 0;

    explicit Fixture(kmq::TLXComboStyle style = kmq::lxcsSimple) {
        auto* layout = new QVBoxLayout(&window);
        cbo = new TLXComboBox(&window);
        cbo->setObjectName(QStringLiteral("cboTest"));
        cbo->setStyle(style);
        cbo->setPieces(QStringLiteral("2"));
        layout->addWidget(cbo);
        after = new QPushButton(QStringLiteral("After"), &window);
        layout->addWidget(after);
        // A failed QCOMPARE returns from this lambda only, so a wrong sender fails the test and
        // also leaves the change uncounted.
        cbo->OnChange = [this](QObject* s) {
            QCOMPARE(s, static_cast<QObject*>(cbo));
            ++changes;
        };
        cbo->OnClick = [this](QObject*) { ++clicks; };
        window.resize(260, 260);
        window.show();
        // A widget gets the keyboard focus only in the active window, so Focus() depends on this.
        window.activateWindow();
    }

    // Gives the edit the focus and lets the combo's posted enter request run.
    bool Focus() {
        cbo->Edit()->setFocus(Qt::OtherFocusReason);
        // The result is a bool because QVERIFY returns without a value and cannot be used here.
        // Callers wrap the call in QVERIFY, so a test stops at once if the focus does not arrive.
        if (!QTest::qWaitFor([&] { return cbo->Edit()->hasFocus(); })) return false;
        QCoreApplication::processEvents();
        return true;
    }
    // What the user typed is the text before the caret; the completion follows it as a selection.
    // For "SMI" completed to "SMITH,JOHN" the caret is at 3 and this gives "SMI".
    QString Typed() const { return cbo->Text().left(cbo->Edit()->cursorPosition()); }
};

}  // namespace

class TestLXComboBox : public QObject {
    Q_OBJECT

private:
    QStringList m_reported;

private slots:
    void initTestCase() {
        // Errors the controls report go into m_reported in place of the default reporter, so a
        // test can read them as data.
        kmq::SetLXErrorReporter(
            [this](QWidget*, const QString& message) { m_reported << message; });
        kmq::lx::SyntheticNames::Million();
    }
    // Runs before each test and each data row, so reports do not carry over from one to the next.
    void init() { m_reported.clear(); }
    void cleanup() {
        // A test that provokes an error on purpose must clear the list itself, or it fails here.
        QCOMPARE(m_reported, QStringList());
        // The fixtures are local to the tests and gone by now, so a window still visible is one
        // that outlived its combo, such as a drop panel. The item tip is exempt.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("ItemTip"))
                QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        }
    }

    void defaultsAndNames() {
        TLXComboBox cbo;
        QCOMPARE(cbo.size(), QSize(121, 97));
        QCOMPARE(cbo.Style(), kmq::lxcsSimple);
        QCOMPARE(cbo.DropDownCount(), 8);
        cbo.setDropDownCount(0);
        // A count of 0 is refused and the old value stays, so the panel cannot end up without
        // rows.
        QCOMPARE(cbo.DropDownCount(), 8);
        QCOMPARE(cbo.Edit()->objectName(), QStringLiteral("edtCombo"));
        QCOMPARE(cbo.List()->objectName(), QStringLiteral("lstCombo"));
        cbo.SetAccessibleNames(QStringLiteral("Patient name"), QStringLiteral("Patients"));
        QCOMPARE(cbo.Edit()->accessibleName(), QStringLiteral("Patient name"));
        QCOMPARE(cbo.List()->accessibleName(), QStringLiteral("Patients"));
        cbo.setStyle(kmq::lxcsDropDown);
        // The button and the panel are looked up after the change of style, by object names that
        // have to stay stable for such lookups.
        QVERIFY(cbo.findChild<QToolButton*>(QStringLiteral("btnDropDown")));
        QVERIFY(cbo.findChild<kmq::TLXDropPanel*>(QStringLiteral("pnlDrop")));
        // Closed, a drop-down combo is just as high as its edit, the font height plus 8, and the
        // larger default height no longer applies.
        QCOMPARE(cbo.height(), cbo.fontMetrics().height() + 8);
    }

    // A simple-style combo inside a layout keeps the size its owner gives it, through resizes,
    // a font change and a style round trip, and its list fills the rest below the edit with
    // as many whole rows as fit; without a size from its owner it still shows rows.
    void simpleStyleKeepsItsSize_data() {
        QTest::addColumn<QSize>("fixed");  // invalid: the owner sets no size
        QTest::addColumn<QString>("change");
        // Each of the three changes runs once with a size from the owner and once without, six
        // rows in all.
        for (const char* change : {"resize", "font", "style round trip"}) {
            QTest::addRow("217x195, %s", change) << QSize(217, 195) << change;
            QTest::addRow("no size, %s", change) << QSize() << change;
        }
    }
    void simpleStyleKeepsItsSize() {
        QFETCH(QSize, fixed);
        QFETCH(QString, change);
        Fixture f;
        QStringList names;
        for (int i = 0; i < 40; ++i)
            names << QString("%1^NAME %2").arg(i).arg(i, 2, 10, QChar('0'));
        f.cbo->setItems(names);
        if (fixed.isValid()) f.cbo->setFixedSize(fixed);
        // Like the patient page: room to spare below the controls.
        static_cast<QVBoxLayout*>(f.window.layout())->addStretch(1);
        // Sizes are final only once the window is exposed and the layout has run, so the change
        // must come after this.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        if (change == QLatin1String("resize")) {
            f.window.resize(400, 500);
        } else if (change == QLatin1String("font")) {
            QFont big = f.cbo->font();
            big.setPointSizeF(big.pointSizeF() * 1.5);
            f.cbo->setFont(big);
        } else {
            // The height is checked between the two style changes to show that the combo really
            // collapsed; otherwise the round trip would prove nothing.
            f.cbo->setStyle(kmq::lxcsDropDown);
            QCoreApplication::processEvents();
            QCOMPARE(f.cbo->height(), f.cbo->fontMetrics().height() + 8);
            f.cbo->setStyle(kmq::lxcsSimple);
        }
        // One more resize forces the layout to run again, which would bring out a size that held
        // only until the next pass.
        f.window.resize(f.window.width() + 1, f.window.height() + 1);
        QCoreApplication::processEvents();
        if (fixed.isValid()) QCOMPARE(f.cbo->size(), fixed);
        // The font is read after the change, so the expected height follows the larger font in
        // that row.
        const int editH = f.cbo->fontMetrics().height() + 8;
        QCOMPARE(f.cbo->Edit()->height(), editH);
        kmq::TLXListBox* list = f.cbo->List();
        QVERIFY(list->isVisible());
        // The list starts right under the edit, has the full width and takes all the height that
        // is left, with no gap and no overlap.
        QCOMPARE(list->geometry(), QRect(0, editH, f.cbo->width(), f.cbo->height() - editH));
        // Every row that fits in the list is shown, and at least three fit.
        const int fit = list->viewport()->height() / list->ItemHeight();
        QVERIFY2(fit >= 3, qPrintable(QString("%1 rows fit").arg(fit)));
        // Each probe is one pixel below the top of a row, so a list that is scrolled, or whose
        // rows differ in height from ItemHeight, gives a wrong index. The division above leaves
        // out a row that fits only in part.
        for (int r = 0; r < fit; ++r)
            QCOMPARE(list->indexAt(QPoint(5, r * list->ItemHeight() + 1)).row(), r);
    }

    // A screen reader meets a combo box named by its label (or its own accessible name),
    // whose value is the edit's text; its children are the edit and the list, whose rows
    // show (are not invisible) while the list is, and read without tab characters.
    void accessibleInterface_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("ownName");
        QTest::addColumn<QString>("name");
        QTest::newRow("simple, by its label") << int(kmq::lxcsSimple) << ""
                                              << "Patient name";
        QTest::newRow("simple, its own name") << int(kmq::lxcsSimple) << "Patients by name"
                                              << "Patients by name";
        QTest::newRow("drop-down, by its label") << int(kmq::lxcsDropDown) << ""
                                                 << "Patient name";
    }
    void accessibleInterface() {
        QFETCH(int, style);
        QFETCH(QString, ownName);
        QFETCH(QString, name);
        const bool drop = style == kmq::lxcsDropDown;
        Fixture f{kmq::TLXComboStyle(style)};
        // The ampersand marks the shortcut letter and must not be part of the accessible name. The
        // name comes through the buddy link, so it applies only while the combo has none of its
        // own.
        auto* label = new QLabel(QStringLiteral("&Patient name"), &f.window);
        label->setBuddy(f.cbo);
        f.cbo->setAccessibleName(ownName);
        f.cbo->setPieces(QStringLiteral("2,3"));
        f.cbo->setTabPositions(QStringLiteral("20"));
        // The third item is a separator line of underscores; a reader should hear a blank for it
        // and not a run of characters.
        f.cbo->setItems({QStringLiteral("1^ADAMS,ANN^01/01/1950"),
                         QStringLiteral("2^SMITH,JOHN^09/09/1940"),
                         QStringLiteral("3^____________"), QStringLiteral("4^SNOW,BOB")});
        if (!drop) f.cbo->setFixedSize(217, 195);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.cbo);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(f.Focus());
        // The focus is really in the edit, but the combo reports it as its own, since a reader
        // sees the two as one control.
        QVERIFY(iface->state().focused);
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("sm"));
        // The pieces are joined by a blank in the value although tab positions are set, because
        // tabs are used for the list rows and not for the edit.
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("SMITH,JOHN 09/09/1940"));

        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->role(), QAccessible::EditableText);
        QAccessibleInterface* list = iface->child(1);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->object(), static_cast<QObject*>(f.cbo->List()));
        QCOMPARE(iface->indexOfChild(list), 1);
        if (drop) {
            // The list of a drop-down combo is still a child while closed; only the state tells a
            // reader that it is folded away.
            QVERIFY(iface->state().collapsed && !iface->state().expanded);
            QVERIFY(iface->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::showMenuAction()));
            // Opening goes through the accessibility action, the way a reader does it, and not
            // through the combo's own method.
            iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
            QVERIFY(f.cbo->DroppedDown());
            QVERIFY(iface->state().expanded);
            QVERIFY(QTest::qWaitForWindowExposed(f.cbo->DropPanel()));
        }
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 4);
        // A tab between pieces becomes a comma and a blank when read. The last item has no third
        // piece and gets no trailing comma.
        const QStringList spoken = {"ADAMS,ANN, 01/01/1950", "SMITH,JOHN, 09/09/1940", " ",
                                    "SNOW,BOB"};
        for (int r = 0; r < 4; ++r) {
            QAccessibleInterface* cell = table->cellAt(r, 0);
            QVERIFY(cell);
            QCOMPARE(cell->text(QAccessible::Name), spoken[r]);
            QVERIFY2(!cell->state().invisible, qPrintable(spoken[r]));
        }
        if (drop) {
            f.cbo->SetDroppedDown(false);
            // Closing the panel has to hide the list from the reader as well, though the object
            // itself lives on.
            QVERIFY(list->state().invisible);
        }
    }

    // Choosing an item by index in a long list selects, focuses and shows that one item,
    // even when focusing it pages the list (Enter picks the focused item).
    void itemIndexInALongListFocusesThatItem() {
        QFETCH(int, index);
        QFETCH(int, shortItems);
        Fixture f;
        Feeder feeder;
        f.cbo->setLongList(true);
        f.cbo->OnNeedData = feeder.Handler(f.cbo);
        // Loads the first page, so there are paged items before the short ones are added.
        f.cbo->InitLongList(QString());
        // Program-added records (the patient window's recent patients) form the short list;
        // the window is tall enough that focusing pages the long part below them.
        for (int i = 0; i < shortItems; ++i)
            f.cbo->List()->Add(QString("%1^RECENT,PATIENT %1").arg(900 + i));
        f.cbo->setMinimumHeight(700);
        f.window.resize(260, 900);
        QCoreApplication::processEvents();
        QVERIFY(f.cbo->List()->Count() > index);
        // The text is noted first because selecting can fetch a page, and that may move the item
        // to another index. The checks below therefore compare texts and not the index passed in.
        const QString wanted = f.cbo->List()->Items().at(index);
        f.cbo->SetItemIndex(index);
        kmq::TLXListBox* list = f.cbo->List();
        QVERIFY(list->ItemIndex() >= 0);
        // Selection and focus must name the same item. If they parted, Enter would pick an item
        // other than the one shown.
        QCOMPARE(list->FocusIndex(), list->ItemIndex());
        QCOMPARE(list->Items().at(list->ItemIndex()), wanted);
        QCOMPARE(f.cbo->Text(), list->ShownTextOf(list->ItemIndex()));
    }
    void itemIndexInALongListFocusesThatItem_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shortItems");
        // With 30 short items, index 28 is near the end of the short list and 43 is in the paged
        // part. With 40, index 43 is just past the border; with none, all four are paged.
        for (int shortItems : {0, 30, 40})
            for (int i : {0, 5, 28, 43})
                QTest::addRow("%d of %d short", i, shortItems) << i << shortItems;
    }

    // Typing into a long list asks the server once, after the pause, not once per key.
    void threeLettersOneRequest() {
        Fixture f;
        Feeder feeder;
        f.cbo->setLongList(true);
        f.cbo->setPieces(QStringLiteral("2,3"));
        f.cbo->setTabPositions(QStringLiteral("20"));
        f.cbo->OnNeedData = feeder.Handler(f.cbo);
        f.cbo->OnKeyPause = [&](QObject*) { ++f.pauses; };
        f.cbo->InitLongList(QString());
        QVERIFY(f.Focus());
        // Loading the list has made its own request, which must not be counted with those caused
        // by typing.
        feeder.requests.clear();
        f.changes = 0;
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("smi"));
        // No request goes out while the keys arrive; they only start the timer, which is seen
        // running on the next line.
        QCOMPARE(int(feeder.requests.size()), 0);
        QVERIFY(f.cbo->KeyTimerRunning());
        QTRY_COMPARE_WITH_TIMEOUT(int(feeder.requests.size()), 1, 5000);
        QTRY_VERIFY(!f.cbo->KeyTimerRunning());
        // Counted again once the timer has stopped, so that a second request from the same pause
        // would show up.
        QCOMPARE(int(feeder.requests.size()), 1);
        // The start is the predecessor of the typed text: names after "SMH~" begin with the first
        // SMI name.
        QCOMPARE(feeder.requests[0].startFrom, QStringLiteral("SMH~"));
        QCOMPARE(feeder.requests[0].direction, 1);
        QCOMPARE(feeder.senders[0], static_cast<QObject*>(f.cbo));
        QCOMPARE(f.pauses, 1);
        // Three keys give one change because the lookup runs once. In a short list each key looks
        // up and reports by itself.
        QCOMPARE(f.changes, 1);
        // The edit completes the first SMI name; the completion is selected after the caret.
        QVERIFY(f.cbo->Text().startsWith(QStringLiteral("SMI")));
        QCOMPARE(f.Typed(), QStringLiteral("SMI"));
        // The selection covers all but the three typed letters, so the next key replaces the
        // completion and not the typed part.
        QCOMPARE(f.cbo->SelLength(), int(f.cbo->Text().size()) - 3);
        QVERIFY(
            NameOf(f.cbo->List()->Strings(f.cbo->ItemIndex())).startsWith(QStringLiteral("SMI")));
        // Return runs a pending lookup at once, without waiting for the pause.
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("t"));
        // The letter has just restarted the pause, so without the flush on Return the item would
        // still be the one for "SMI".
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Return);
        QVERIFY(
            NameOf(f.cbo->List()->Strings(f.cbo->ItemIndex())).startsWith(QStringLiteral("SMIT")));
        // The chosen item shows whole, selected, the caret at its start.
        QCOMPARE(f.cbo->Text().left(4), QStringLiteral("SMIT"));
        QCOMPARE(f.cbo->SelLength(), int(f.cbo->Text().size()));
        QCOMPARE(f.cbo->Edit()->cursorPosition(), 0);
    }

    void shortListLooksUpAtOnce() {
        Fixture f;
        f.cbo->setItems(kNames);
        QVERIFY(f.Focus());
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("s"));
        // The first item with the prefix wins, and the typed letter takes the case of the item:
        // "s" shows as "S".
        QCOMPARE(f.cbo->Text(), QStringLiteral("SMITH,JOHN"));
        QCOMPARE(f.Typed(), QStringLiteral("S"));
        QCOMPARE(f.cbo->Edit()->selectedText(), QStringLiteral("MITH,JOHN"));
        QCOMPARE(f.cbo->ItemIndex(), 1);
        // The ID is piece 1 of the chosen record, "2^SMITH,JOHN", even though only piece 2 is
        // shown.
        QCOMPARE(f.cbo->SelectedID().toString(), QStringLiteral("2"));
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("my"));  // replaces the completion
        QCOMPARE(f.cbo->Text(), QStringLiteral("SMYTHE,ANN"));
        // One change for each key: "S" finds SMITH, "SM" stays on it, and "SMY" goes to SMYTHE.
        // The middle key counts although the item stays the same.
        QCOMPARE(f.changes, 3);
    }

    void listItemsOnly_data() {
        QTest::addColumn<bool>("only");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("itemIndex");
        // No name begins with "SMX". With list items only, the x is refused and the completion for
        // "SM" stays. Otherwise the x stays in its own case, the completion goes, and no item is
        // chosen.
        QTest::newRow("refused") << true << "SMITH,JOHN"
                                 << "ITH,JOHN" << 1;
        QTest::newRow("free text") << false << "SMx"
                                   << "" << -1;
    }
    void listItemsOnly() {
        QFETCH(bool, only);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(int, itemIndex);
        Fixture f;
        f.cbo->setItems(kNames);
        f.cbo->setListItemsOnly(only);
        QVERIFY(f.Focus());
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("smx"));
        QCOMPARE(f.cbo->Text(), text);
        QCOMPARE(f.cbo->Edit()->selectedText(), selected);
        // The caret shows whether the x was taken: two characters stand before it when refused,
        // three when kept.
        QCOMPARE(f.Typed(), text.left(only ? 2 : 3));
        QCOMPARE(f.cbo->ItemIndex(), itemIndex);
    }

    void backspaceOverCompletion_data() {
        QTest::addColumn<bool>("longList");
        QTest::newRow("short list") << false;
        QTest::newRow("long list") << true;
    }
    void backspaceOverCompletion() {
        QFETCH(bool, longList);
        Fixture f;
        Feeder feeder;
        if (longList) {
            f.cbo->setLongList(true);
            f.cbo->OnNeedData = feeder.Handler(f.cbo);
        } else {
            f.cbo->setItems(kNames);
        }
        QVERIFY(f.Focus());
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("smi"));
        // A long list looks up after the pause, so the upper-case text appears with a delay; a
        // short list has it at once. QTRY covers both.
        QTRY_COMPARE(f.Typed(), QStringLiteral("SMI"));
        // The selection must be there before the key is pressed. A plain edit would then delete
        // only the selection and leave "SMI", which is the very behaviour this test rules out.
        QTRY_VERIFY(f.cbo->SelLength() > 0);
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Backspace);
        // The completion and one character are gone (the lookup may complete "SM" anew).
        QTRY_COMPARE(f.Typed(), QStringLiteral("SM"));
        // Backspace starts a lookup too. The caret is checked again after it, since a late
        // completion must not move it or bring the deleted letter back.
        QTRY_VERIFY(!f.cbo->KeyTimerRunning());
        QVERIFY(f.cbo->Text().startsWith(QStringLiteral("SM")));
        QCOMPARE(f.Typed(), QStringLiteral("SM"));
    }

    void dropDownRows_data() {
        QTest::addColumn<bool>("longList");
        QTest::addColumn<int>("dropDownCount");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("rows");
        // A long list gets at least three rows even when one is asked for and it holds no items
        // yet. A short list is only as high as its items, up to the count: 2 of 8 gives 2, and 4
        // limited to 3 gives 3.
        QTest::newRow("long list, 1 row asked") << true << 1 << 0 << 3;
        QTest::newRow("2 items") << false << 8 << 2 << 2;
        QTest::newRow("many items") << false << 3 << 4 << 3;
    }
    void dropDownRows() {
        QFETCH(bool, longList);
        QFETCH(int, dropDownCount);
        QFETCH(int, items);
        QFETCH(int, rows);
        Fixture f(kmq::lxcsDropDown);
        Feeder feeder;
        f.cbo->setLongList(longList);
        if (longList) f.cbo->OnNeedData = feeder.Handler(f.cbo);
        f.cbo->setItems(kNames.mid(0, items));
        f.cbo->setDropDownCount(dropDownCount);
        int opened = 0, closed = 0;
        f.cbo->OnDropDown = [&](QObject*) { ++opened; };
        f.cbo->OnDropDownClose = [&](QObject*) { ++closed; };
        QVERIFY(f.Focus());
        QTest::keyClick(f.cbo->Edit(), Qt::Key_F4);
        QVERIFY(f.cbo->DroppedDown());
        QVERIFY(f.cbo->DropPanel()->isVisible());
        // The list is as high as its rows plus 5 pixels, so the height shows how many rows were
        // granted.
        QCOMPARE(f.cbo->List()->height(), rows * f.cbo->ItemHeight() + 5);
        QCOMPARE(f.cbo->DropPanel()->width(), f.cbo->width());
        // The panel is a window of its own, so its place is in screen coordinates: the lower left
        // corner of the edit.
        QCOMPARE(f.cbo->DropPanel()->pos(),
                 f.cbo->Edit()->mapToGlobal(QPoint(0, f.cbo->Edit()->height())));
        QTest::keyClick(f.cbo->Edit(), Qt::Key_F4);
        QVERIFY(!f.cbo->DroppedDown());
        QVERIFY(!f.cbo->DropPanel()->isVisible());
        // F4 opens and closes, and each event is reported once, although hiding the panel might
        // also be noticed as a close of its own.
        QCOMPARE(opened, 1);
        QCOMPARE(closed, 1);
    }

    void dropDownChoosesByKeyAndMouse() {
        Fixture f(kmq::lxcsDropDown);
        f.cbo->setItems(kNames);
        QVERIFY(f.Focus());
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Down);  // opens and moves to the first item
        QVERIFY(f.cbo->DroppedDown());
        QCOMPARE(f.cbo->ItemIndex(), 0);
        QCOMPARE(f.cbo->Text(), QStringLiteral("ADAMS,ANN"));
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Down);
        QCOMPARE(f.cbo->Text(), QStringLiteral("SMITH,JOHN"));
        // A click on an item chooses it; the release closes the panel.
        kmq::TLXListBox* list = f.cbo->List();
        const QRect r = list->visualRect(list->model()->index(3, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(f.cbo->Text(), QStringLiteral("SNOW,BOB"));
        QVERIFY(!f.cbo->DroppedDown());
        // Two moves by key and one by mouse each count as a click. The check is a lower bound, so
        // more calls are allowed.
        QVERIFY(f.clicks >= 3);
        // A press outside closes it too.
        QTest::keyClick(f.cbo->Edit(), Qt::Key_F4);
        QVERIFY(f.cbo->DroppedDown());
        // The press lands on the button beside the combo, outside both the edit and the panel.
        QTest::mouseClick(f.after, Qt::LeftButton);
        QVERIFY(!f.cbo->DroppedDown());
    }

    // In a drop-down check-box combo, Escape puts back the checks of the moment the list
    // opened, without OnChange; Return keeps them and reports the change once.
    void dropDownCheckBoxKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("states");
        QTest::addColumn<int>("changes");
        // Check states are one digit for each item. The list opens with "0100", and the keys
        // change that to "1000" before the final one, so Escape must give back the first value and
        // Return keep the second.
        QTest::newRow("escape") << int(Qt::Key_Escape) << "0100" << 0;
        QTest::newRow("return") << int(Qt::Key_Return) << "1000" << 1;
    }
    void dropDownCheckBoxKeys() {
        QFETCH(int, key);
        QFETCH(QString, states);
        QFETCH(int, changes);
        Fixture f(kmq::lxcsDropDown);
        f.cbo->setItems(kNames);
        f.cbo->setCheckBoxes(true);
        // Check boxes bring two other settings with them: only list items are allowed, and
        // automatic selection is off.
        QVERIFY(f.cbo->ListItemsOnly());
        QVERIFY(!f.cbo->AutoSelect());
        f.cbo->List()->setCheckStates(QStringLiteral("0100"));
        QCOMPARE(f.cbo->Text(), QStringLiteral("SMITH,JOHN"));
        QVERIFY(f.Focus());
        // Checking an item by program may already have reported a change, so counting starts after
        // the setup.
        f.changes = 0;
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Down);
        QVERIFY(f.cbo->DroppedDown());
        QVERIFY(f.cbo->DropPanel()->OKButton()->isVisible());
        // The height is four rows plus 5 for the list and the band that holds the OK and Cancel
        // buttons.
        QCOMPARE(f.cbo->DropPanel()->height(),
                 4 * f.cbo->ItemHeight() + 5 + kmq::TLXDropPanel::kBandHeight);
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Space);  // item 0 on
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Down);
        QTest::keyClick(f.cbo->Edit(), Qt::Key_Space);  // item 1 off
        QCOMPARE(f.cbo->List()->CheckStates(), QStringLiteral("1000"));
        // The text follows the checks while the panel is open, but OnChange waits for the close.
        // That is why Escape has to restore the text as well as the checks.
        QCOMPARE(f.cbo->Text(), QStringLiteral("ADAMS,ANN"));
        QCOMPARE(f.changes, 0);
        QTest::keyClick(f.cbo->Edit(), Qt::Key(key));
        QVERIFY(!f.cbo->DroppedDown());
        QVERIFY(!f.cbo->DropPanel()->isVisible());
        QCOMPARE(f.cbo->List()->CheckStates(), states);
        QCOMPARE(f.changes, changes);
        QCOMPARE(f.cbo->Text(), states == QLatin1String("0100") ? QStringLiteral("SMITH,JOHN")
                                                                : QStringLiteral("ADAMS,ANN"));
    }

    void panelCancelButton() {
        Fixture f(kmq::lxcsDropDown);
        f.cbo->setItems(kNames);
        f.cbo->setCheckBoxes(true);
        QVERIFY(f.Focus());
        f.cbo->SetDroppedDown(true);
        kmq::TLXListBox* list = f.cbo->List();
        const QRect r = list->visualRect(list->model()->index(2, 0));
        // x = 6 lies in the check column at the left of the row, and the height is the middle of
        // item 2.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(6, r.center().y()));
        QCOMPARE(list->CheckStates(), QStringLiteral("0010"));
        QVERIFY(f.cbo->DroppedDown());  // a press on an item keeps a check-box panel open
        QTest::mouseClick(f.cbo->DropPanel()->CancelButton(), Qt::LeftButton);
        QVERIFY(!f.cbo->DroppedDown());
        // Cancel works like Escape: it returns to the checks held at opening, here none, so the
        // text is empty and no change is reported.
        QCOMPARE(list->CheckStates(), QStringLiteral("0000"));
        QCOMPARE(f.cbo->Text(), QString());
        QCOMPARE(f.changes, 0);
    }

    void checkedItemsText() {
        Fixture f;
        f.cbo->setItems(kNames);
        f.cbo->setCheckBoxes(true);
        // With check boxes a panel takes the place of the plain edit for the text, and it exists
        // only in that mode.
        QVERIFY(f.cbo->findChild<kmq::TLXComboPanelEdit*>(QStringLiteral("pnlEdit")));
        f.cbo->List()->setCheckStates(QStringLiteral("1011"));
        QCOMPARE(f.cbo->Text(), QStringLiteral("ADAMS,ANN, SMYTHE,ANN, SNOW,BOB"));
        QCOMPARE(f.changes, 3);  // simple style reports each check change
        // The handler gets the number of checked items and may replace the text through the
        // reference. Its sender is the inner list and not the combo.
        f.cbo->OnCheckedText = [&](QObject* sender, int n, QString& text) {
            QCOMPARE(sender, static_cast<QObject*>(f.cbo->List()));
            text = QStringLiteral("%1 chosen").arg(n);
        };
        // State 2 is grayed. The states go from "1011" to "2011", which leaves two checked items.
        f.cbo->List()->setCheckState(0, 2);  // grayed is not checked
        QCOMPARE(f.cbo->Text(), QStringLiteral("2 chosen"));
        // Check boxes need the list-items-only rule, so lifting that rule ends the mode and
        // removes the panel at once, without waiting for the event loop.
        f.cbo->setListItemsOnly(false);  // turns check boxes off
        QVERIFY(!f.cbo->CheckBoxes());
        QVERIFY(!f.cbo->findChild<kmq::TLXComboPanelEdit*>(QStringLiteral("pnlEdit")));
    }

    void itemIndexAndClick() {
        Fixture f;
        f.cbo->setItems(kNames);
        f.cbo->SetItemIndex(2);
        QCOMPARE(f.cbo->Text(), QStringLiteral("SMYTHE,ANN"));
        QCOMPARE(f.cbo->Edit()->selectedText(), f.cbo->Text());
        QCOMPARE(f.cbo->List()->FocusIndex(), 2);
        // An index of -1 clears the text, the selection and the list's focus together, so no stale
        // focused item is left for Enter to pick.
        f.cbo->SetItemIndex(-1);
        QCOMPARE(f.cbo->Text(), QString());
        QCOMPARE(f.cbo->ItemIndex(), -1);
        QCOMPARE(f.cbo->List()->FocusIndex(), -1);
        f.changes = f.clicks = 0;
        kmq::TLXListBox* list = f.cbo->List();
        const QRect r = list->visualRect(list->model()->index(3, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(f.cbo->Text(), QStringLiteral("SNOW,BOB"));
        QCOMPARE(f.cbo->Edit()->selectedText(), QStringLiteral("SNOW,BOB"));
        // The click lands in the list, but typing should go on in the edit. The focus may come
        // back with a delay, so the check waits for it.
        QTRY_VERIFY(f.cbo->Edit()->hasFocus());
        QCOMPARE(f.clicks, 1);
        QCOMPARE(f.changes, 1);
    }

    // Tab, Return and Escape in the edit still work the dialog.
    void dialogKeysReachTheParent() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* cbo = new TLXComboBox(&dialog);
        cbo->setItems(kNames);
        cbo->setPieces(QStringLiteral("2"));
        layout->addWidget(cbo);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        layout->addWidget(ok);
        int okClicks = 0, keyDowns = 0;
        connect(ok, &QPushButton::clicked, &dialog, [&] { ++okClicks; });
        // The handler gets the key by reference and leaves it as it is, so it goes on to the
        // dialog. Setting it here would change what the dialog sees.
        cbo->OnKeyDown = [&](QObject*, int&, Qt::KeyboardModifiers) { ++keyDowns; };
        dialog.show();
        dialog.activateWindow();
        cbo->Edit()->setFocus();
        QTRY_VERIFY(cbo->Edit()->hasFocus());
        // The list is closed and no lookup is pending, so the edit has no use for Return and it
        // presses the default button.
        QTest::keyClick(cbo->Edit(), Qt::Key_Return);
        QCOMPARE(okClicks, 1);
        QTest::keyClick(cbo->Edit(), Qt::Key_Tab);
        QTRY_VERIFY(ok->hasFocus());
        cbo->Edit()->setFocus();
        QTRY_VERIFY(cbo->Edit()->hasFocus());
        QTest::keyClick(cbo->Edit(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The combo's handler saw Return, Tab and Escape before the dialog acted on them.
        QCOMPARE(keyDowns, 3);
    }

    void keyPressHandlerCanChangeTheCharacter() {
        Fixture f;
        f.cbo->setItems(kNames);
        f.cbo->OnKeyPress = [](QObject*, QChar& key) {
            if (key == u'x')
                key = QChar();  // refused
            else if (key == u'q')
                key = QChar(u'n');  // replaced
        };
        QVERIFY(f.Focus());
        // The x is dropped, s finds SMITH, and q becomes n. "SN" then finds SNOW, so the lookup
        // works with the replaced letter and not with the key that was pressed.
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("xsq"));
        QCOMPARE(f.Typed(), QStringLiteral("SN"));
        QCOMPARE(f.cbo->Text(), QStringLiteral("SNOW,BOB"));
    }

    void dragOverAndDrop_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void dragOverAndDrop() {
        QFETCH(bool, accept);
        Fixture f;
        f.cbo->setItems(kNames);
        QPoint over, dropped;
        int drops = 0;
        f.cbo->OnDragOver = [&](QObject* sender, QObject*, int x, int y, bool& ok) {
            QCOMPARE(sender, static_cast<QObject*>(f.cbo));
            over = QPoint(x, y);
            ok = accept;
        };
        f.cbo->OnDragDrop = [&](QObject*, QObject*, int x, int y) {
            dropped = QPoint(x, y);
            ++drops;
        };
        QMimeData data;
        data.setText(QStringLiteral("dragged"));
        // The events go to the inner viewport, while the handlers get coordinates of the whole
        // combo. The expected points are therefore mapped from one to the other.
        QWidget* viewport = f.cbo->List()->viewport();
        const QPoint at(10, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QCOMPARE(enter.isAccepted(), accept);
        QCOMPARE(over, viewport->mapTo(f.cbo, at));
        // A refused drag does not drop.
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drop is sent in both rows, so in the refused one it is the combo itself that has to
        // hold it back.
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(drops, accept ? 1 : 0);
        if (accept) QCOMPARE(dropped, viewport->mapTo(f.cbo, at));
        QCOMPARE(f.cbo->Text(), QString());  // the program decides what a drop does
    }

    // A combo destroyed while it has the focus and its panel is open goes quietly.
    void destroyWhileFocusedAndOpen_data() {
        QTest::addColumn<bool>("checkBoxes");
        QTest::newRow("plain") << false;
        QTest::newRow("check boxes") << true;
    }
    void destroyWhileFocusedAndOpen() {
        QFETCH(bool, checkBoxes);
        // Declared outside the block because the handler still refers to it while the combo and
        // the window are destroyed.
        int exits = 0;
        {
            Fixture f(kmq::lxcsDropDown);
            f.cbo->setItems(kNames);
            f.cbo->setCheckBoxes(checkBoxes);
            f.cbo->OnExit = [&](QObject*) { ++exits; };
            QVERIFY(f.Focus());
            QTest::keyClick(f.cbo->Edit(), Qt::Key_Down);
            QVERIFY(f.cbo->DroppedDown());
            QPointer<kmq::TLXDropPanel> panel = f.cbo->DropPanel();
            // The combo goes before its window, with the focus inside and the panel open. The
            // QPointer turns null only if the panel was destroyed with it and not left for later.
            delete f.cbo;
            QVERIFY(panel.isNull());
        }
        // Losing the focus through destruction must not call OnExit, because the handler would be
        // given a combo that is half gone.
        QCOMPARE(exits, 0);
    }

    // An exception from the program's paging handler at the key pause is reported.
    void needDataExceptionAtThePause() {
        Fixture f;
        f.cbo->setLongList(true);
        // The handler is called from the timer, so no caller in the program could catch the error.
        // Exceptions must not pass through Qt's event loop, so the combo has to catch it and
        // report the message.
        f.cbo->OnNeedData = [](QObject*, const QString&, int, int) {
            throw kmq::ELXListError("server gone");
        };
        QVERIFY(f.Focus());
        QTest::keyClicks(f.cbo->Edit(), QStringLiteral("ab"));
        QTRY_COMPARE(m_reported, QStringList{QStringLiteral("server gone")});
        // The fetching mark must be cleared on the way out of the exception too, or the list would
        // look busy from then on.
        QVERIFY(!f.cbo->List()->Fetching());
        // Without this the check in cleanup would fail the test for the very report it asked for.
        m_reported.clear();
    }
};

// Creates the QApplication that widgets need and runs the private slots in turn. The include after
// it is needed because the test class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestLXComboBox)
#include "tst_lxcombobox.moc"
