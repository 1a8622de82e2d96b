// TLXListBox as a real widget (offscreen): shown texts, properties, errors, long-list paging
// over the synthetic million, keyboard, check boxes, synonyms and the item tip.
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "LXTestSupport.h"
#include "controls/LXCtrls.h"

using kmq::TLXListBox;
using kmq::lx::ScrollCode;
using kmq::lx::SyntheticNames;
using lxtest::Feeder;
using lxtest::NameOf;

// Drives TLXListBox through its properties, its paging calls and simulated key, mouse and wheel
// events, and compares what it shows with the records it was given. Qt Test runs the private slots
// in turn; a slot ending in _data fills a table, and its partner runs once for each row. The lists
// come from MakeList or MakeLongList; in the long form a Feeder answers OnNeedData and logs the
// requests, so a test can check both what was asked for and what arrived. Lists and feeders are
// local to a test. The shared state is m_reported, filled by the reporter that initTestCase
// installs and emptied by init before the next run.
class TestLXListBox : public QObject {
    Q_OBJECT

private:
    // Messages the error reporter has received since the current test row began. Tests compare it
    // with an exact list, so a leftover from an earlier row would make them fail.
    QStringList m_reported;

    // Builds a shown, empty list. The wait matters because TopIndex, PageStep and the mouse
    // positions used by the tests depend on a laid-out window. A missed exposure only warns:
    // QVERIFY needs a function returning void, so it can't be used in this helper.
    std::unique_ptr<TLXListBox> MakeList(int height = 200) {
        auto list = std::make_unique<TLXListBox>();
        list->resize(240, height);
        list->show();
        if (!QTest::qWaitForWindowExposed(list.get())) qWarning("list not exposed");
        return list;
    }

    // A long list paged from the synthetic million through feeder, with short-list records.
    std::unique_ptr<TLXListBox> MakeLongList(Feeder& feeder, const QStringList& shortList = {},
                                             int height = 200) {
        // The order of the steps matters. Setting the pieces rebuilds the items and drops the
        // short list count to 0, as rebuildKeepsObjectsAndValues shows, so the short records are
        // added last, when the list is already long. Callers declare the feeder before the list,
        // so the list is destroyed first and its handler doesn't outlive the feeder.
        auto list = MakeList(height);
        list->setLongList(true);
        list->setPieces(QStringLiteral("2,3"));
        list->setTabPositions(QStringLiteral("20"));
        list->OnNeedData = feeder.Handler(list.get());
        for (const QString& s : shortList) list->Add(s);
        return list;
    }

    // Index in the synthetic million of the record at row i.
    static long long SourceIndex(const TLXListBox& list, int i) {
        // The first piece of a record is its number counted from 1, so "1^..." gives index 0. Text
        // that is no number converts to 0 and gives -1. A short-list record has a made-up number,
        // so the result means something only for paged rows.
        return list.Strings(i).section(QLatin1Char('^'), 0, 0).toLongLong() - 1;
    }

private slots:
    void initTestCase() {
        // The reporter stays installed for the whole run and captures this, which is why it writes
        // to a member and not to a local of some test.
        kmq::SetLXErrorReporter(
            [this](QWidget*, const QString& message) { m_reported << message; });
        SyntheticNames::Million();  // build once, outside the timed parts of the tests
    }
    // Qt Test calls this before each test function, and again before each row of a data-driven
    // one.
    void init() { m_reported.clear(); }

    // With no tab positions the chosen pieces are joined by a space, with at least one by a tab
    // character. The order in the pieces setting is the order shown, so "3,1" turns "a^b^c" into
    // "c a". An empty pieces setting shows the record with its carets, and a piece the record
    // lacks leaves no trailing separator.
    void shownText_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two pieces, space") << "1^SMITH,JOHN^x1234"
                                           << "2,3"
                                           << ""
                                           << "SMITH,JOHN x1234";
        QTest::newRow("two pieces, tab") << "1^SMITH,JOHN^x1234"
                                         << "2,3"
                                         << "20"
                                         << "SMITH,JOHN\tx1234";
        QTest::newRow("whole record") << "1^SMITH,JOHN^x1234"
                                      << ""
                                      << ""
                                      << "1^SMITH,JOHN^x1234";
        QTest::newRow("missing piece") << "1^SMITH,JOHN"
                                       << "2,3"
                                       << "20,25"
                                       << "SMITH,JOHN";
        QTest::newRow("reordered") << "a^b^c"
                                   << "3,1"
                                   << ""
                                   << "c a";
        QTest::newRow("8-bit text") << QString::fromLatin1("1^M\xdcLLER,J\xc9^x") << "2"
                                    << "" << QString::fromLatin1("M\xdcLLER,J\xc9");
    }
    // The record goes in at index 1, behind another one, so a lookup that mixed up the rows would
    // show the wrong text.
    void shownText() {
        QFETCH(QString, record);
        QFETCH(QString, pieces);
        QFETCH(QString, tabs);
        QFETCH(QString, shown);
        auto list = MakeList();
        list->Add(QStringLiteral("first^one^two"));
        list->Add(record);
        // Settings changed after the items were added rebuild them.
        list->setPieces(pieces);
        list->setTabPositions(tabs);
        QCOMPARE(list->ShownTextOf(1), shown);
        QCOMPARE(list->item(1)->text(), shown);  // what the native list holds
        QCOMPARE(list->Strings(1), record);      // the whole record comes back
        QCOMPARE(list->StringLength(1), int(record.size()));
    }

    // Pieces that are zero, negative or not a number are dropped: "0,-3,2" reads back as "2". Tab
    // positions drop zeros but keep the sign, and the order is judged on the size without it:
    // "10,-15" is accepted, while "10,-5" and "5,5" raise the error because 5 doesn't exceed 10 or
    // 5.
    void piecesAndTabsProperties_data() {
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<QString>("piecesBack");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<bool>("tabError");
        QTest::addColumn<QString>("tabsBack");
        QTest::newRow("zero, negative and 2") << "0,-3,2"
                                              << "2"
                                              << "20,25,30" << false << "20,25,30";
        QTest::newRow("spaces and junk") << " 2 , x, 3"
                                         << "2,3"
                                         << " 10 ,0, -15" << false << "10,-15";
        QTest::newRow("10 then -5") << "2"
                                    << "2"
                                    << "10,-5" << true << "4,8";
        QTest::newRow("equal") << "2"
                               << "2"
                               << "5,5" << true << "4,8";
        QTest::newRow("descending") << "2"
                                    << "2"
                                    << "30,20" << true << "4,8";
    }
    void piecesAndTabsProperties() {
        QFETCH(QString, pieces);
        QFETCH(QString, piecesBack);
        QFETCH(QString, tabs);
        QFETCH(bool, tabError);
        QFETCH(QString, tabsBack);
        auto list = MakeList();
        list->Add(QStringLiteral("1^A^B"));
        // A known valid setting goes in first, so the error rows can show that a rejected value
        // leaves "4,8" in place and isn't half applied.
        list->setTabPositions(QStringLiteral("4,8"));
        list->setPieces(pieces);
        QCOMPARE(list->Pieces(), piecesBack);
        if (tabError) {
            try {
                list->setTabPositions(tabs);
                QFAIL("no error raised");
            } catch (const kmq::ELXListError& e) {
                QCOMPARE(QString::fromLatin1(e.what()),
                         QStringLiteral("Tab positions must be in ascending order"));
            }
        } else {
            list->setTabPositions(tabs);
        }
        QCOMPARE(list->TabPositions(), tabsBack);  // unchanged after the error
        // A tab character shows up only when there is a tab position and more than one piece to
        // separate. For "1^A^B" with pieces "2,3" the text is A, tab, B; with piece "2" alone it
        // is just "A", even though tabs are set.
        QCOMPARE(list->ShownTextOf(0).contains(QLatin1Char('\t')),
                 !tabsBack.isEmpty() && piecesBack.contains(QLatin1Char(',')));
    }

    // Tab positions count in average character widths until setTabPosInPixels is on. The average
    // comes from the width of the 52 letters in the list's own font, so the expected values are
    // worked out from it and not written as fixed pixels. The minus sign survives the conversion:
    // -25 becomes -25 * avg.
    void tabPositionsInPixels() {
        auto list = MakeList();
        const QFontMetrics fm(list->font());
        const int avg = kmq::lx::AverageCharWidth(fm.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")));
        QCOMPARE(list->AverageCharWidth(), avg);
        list->setTabPositions(QStringLiteral("20,-25"));
        QCOMPARE(list->PixelTabPositions(), (std::vector<int>{20 * avg, -25 * avg}));
        list->setTabPosInPixels(true);
        list->setTabPositions(QStringLiteral("100,150"));
        QCOMPARE(list->TabPositions(), QStringLiteral("100,150"));
        QCOMPARE(list->PixelTabPositions(), (std::vector<int>{100, 150}));
    }

    // Changing the pieces rebuilds the rows from their records. Object pointers and item values
    // must move over to the new rows, but the short list count falls from 2 to 0, so code that
    // needs a short list has to set the pieces before adding it.
    void rebuildKeepsObjectsAndValues() {
        Feeder feeder;
        auto list =
            MakeLongList(feeder, {QStringLiteral("7^ZED,ANN^x1"), QStringLiteral("8^YOU,BO^x2")});
        int a = 1, b = 2;
        list->SetObjects(0, &a);
        list->SetObjects(1, &b);
        list->setItemValue(1, QStringLiteral("v"));
        QCOMPARE(list->ShortListCount(), 2);
        list->setPieces(QStringLiteral("3"));
        QCOMPARE(list->ShownTextOf(0), QStringLiteral("x1"));
        QCOMPARE(list->Objects(0), static_cast<void*>(&a));
        QCOMPARE(list->Objects(1), static_cast<void*>(&b));
        QCOMPARE(list->ItemValue(1).toString(), QStringLiteral("v"));
        QCOMPARE(list->ShortListCount(), 0);
    }

    // The kind column picks the action in the switch of errors(). The synchronization error covers
    // rows whose native text no longer matches the record, and rows that have no record at all.
    void errors_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("read, native text changed") << 0 << "Error in Listbox data synchronization";
        QTest::newRow("delete, native text changed")
            << 1 << "Error in Listbox data synchronization";
        QTest::newRow("read, row without record") << 2 << "Error in Listbox data synchronization";
        QTest::newRow("value outside the items") << 3 << "List Index Out of Bounds";
        QTest::newRow("value at -1") << 4 << "List Index Out of Bounds";
        QTest::newRow("hide synonyms, short list")
            << 5 << "Hide Synonyms only allowed on Long Lists";
    }
    void errors() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        auto list = MakeList();
        list->Add(QStringLiteral("1^A"));
        list->Add(QStringLiteral("2^B"));
        // Stays empty when nothing is thrown, so a missing error fails the comparison below with
        // the expected message in the output.
        QString raised;
        try {
            switch (kind) {
                case 0:
                    list->item(1)->setText(QStringLiteral("other"));
                    list->Strings(1);
                    break;
                case 1:
                    list->item(0)->setText(QStringLiteral("other"));
                    list->Delete(0);
                    break;
                case 2:
                    // The qualified call goes straight to the Qt base class, so row 2 exists in
                    // the native list without a record behind it.
                    list->QListWidget::addItem(QStringLiteral("plain row"));
                    list->Strings(2);
                    break;
                case 3:
                    // With two items, 2 is the first index past the end.
                    list->setItemValue(2, 5);
                    break;
                case 4:
                    list->setItemValue(-1, 5);
                    break;
                case 5:
                    list->setHideSynonyms(true);
                    break;
            }
        } catch (const kmq::ELXListError& e) {
            raised = QString::fromLatin1(e.what());
        }
        QCOMPARE(raised, message);
        if (kind == 1) QCOMPARE(list->Count(), 2);  // nothing deleted
        if (kind == 5) QVERIFY(!list->HideSynonyms());
    }

    // In a long list an empty prefix means no search: the result is -1 and neither the selection
    // nor the focus moves. The same call on the same items gives 0 once the list is plain.
    void emptyPrefixSelectsNothingInALongList() {
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->InitLongList(QString());
        QVERIFY(list->Count() > 0);
        QCOMPARE(list->SelectByPrefix(QString()), -1);
        QCOMPARE(list->ItemIndex(), -1);
        QCOMPARE(list->FocusIndex(), -1);
        list->setLongList(false);
        QCOMPARE(list->SelectByPrefix(QString()), 0);  // every item of a plain list begins so
    }

    void shortListSurvivesPaging() {
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->InitLongList(QString());
        const int before = list->Count();
        // Added after paging has begun, the item still goes to index 0, ahead of the paged names,
        // because it is the first of the short list.
        const int at = list->Add(QStringLiteral("99^PROGRAM,ADDED^x9"));
        QCOMPARE(at, 0);
        QCOMPARE(list->ShortListCount(), 1);
        QCOMPARE(list->Count(), before + 1);
        // 300 pages down and then 100 up make the list fetch in both directions. The short item
        // must stay at row 0 after each move, not just at the end.
        for (int step = 0; step < 400; ++step) {
            list->ScrollLongList(step < 300 ? ScrollCode::PageDown : ScrollCode::PageUp);
            QCOMPARE(list->Strings(0), QStringLiteral("99^PROGRAM,ADDED^x9"));
            QCOMPARE(list->ShortListCount(), 1);
        }
        // The jumps load a new paged part, the second one from the end of the names, and must
        // leave the short item standing too.
        list->ScrollLongList(ScrollCode::SetPosition, 60);
        list->ScrollLongList(ScrollCode::SetPosition, 100);
        QCOMPARE(list->Strings(0), QStringLiteral("99^PROGRAM,ADDED^x9"));
        // Deleting a paged item leaves the short list alone; deleting the short item ends it.
        list->Delete(list->Count() - 1);
        QCOMPARE(list->ShortListCount(), 1);
        list->Delete(0);
        QCOMPARE(list->ShortListCount(), 0);
    }

    // The text is put in upper case, cut to 64 characters and turned into a start just before the
    // first match: "smi" becomes "SMH~", as the last letter steps back one and the tilde sorts
    // after the letters. The row of 100 letters "a" asks from 64 letters "A" with no step back.
    // Empty text asks from the very start and shows the top of the list, short items included.
    void initLongList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("startFrom");
        QTest::addColumn<int>("topIndex");  // -1: the short list count
        QTest::newRow("smi") << "smi"
                             << "SMH~" << -1;
        QTest::newRow("empty") << ""
                               << "" << 0;
        QTest::newRow("cut to 64")
            << QString(100, QLatin1Char('a')) << QString(64, QLatin1Char('A')) << -1;
    }
    void initLongList() {
        QFETCH(QString, text);
        QFETCH(QString, startFrom);
        QFETCH(int, topIndex);
        Feeder feeder;
        auto list = MakeLongList(
            feeder, {QStringLiteral("9001^AAA,SHORT^"), QStringLiteral("9002^BBB,SHORT^")});
        list->InitLongList(QStringLiteral("K"));  // some paged items to be emptied
        QVERIFY(list->Count() > list->ShortListCount());
        // Forget the request made by the first InitLongList, so the count of 1 below belongs to
        // the call under test.
        feeder.requests.clear();
        list->InitLongList(text);
        QCOMPARE(int(feeder.requests.size()), 1);
        const lxtest::Request r = feeder.requests[0];
        QCOMPARE(r.direction, 1);
        QCOMPARE(r.startFrom, startFrom);
        QCOMPARE(r.insertAt, list->ShortListCount());
        // The feeder noted how many items the list held when it was asked: 2, the short ones. Had
        // the old paged names still been there, the new batch would have been mixed with them.
        QCOMPARE(r.held, 2);  // the paged part was emptied first
        QCOMPARE(list->TopIndex(), topIndex < 0 ? list->ShortListCount() : topIndex);
        // Two short items and one batch of 44 names. One batch fills the view at this height,
        // hence the single request.
        QCOMPARE(list->Count(), 2 + 44);
        if (text == QLatin1String("smi"))
            QVERIFY(NameOf(list->Strings(2)).startsWith(QStringLiteral("SMI")));
        if (text.isEmpty())
            QCOMPARE(list->Strings(2), QString::fromStdString(feeder.names().Record(0)));
    }

    // Letting go at 100 fetches backward with an empty start, which here means from the last name
    // of all. The batch holds the last 44 names, so row 0 is the record at size - 44 and the last
    // row the one at size - 1.
    void dragToEndShowsTheEnd() {
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->InitLongList(QString());
        feeder.requests.clear();
        QScrollBar* bar = list->PagingScrollBar();
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("sbPaging"));
        // Drag the thumb to the bottom and let go.
        bar->setSliderDown(true);
        bar->setSliderPosition(100);
        QVERIFY(feeder.requests.empty());  // nothing happens while dragging
        // Releasing the thumb is what commits the position; the moves before it must not load
        // data.
        bar->setSliderDown(false);
        QCOMPARE(int(feeder.requests.size()), 1);
        QCOMPARE(feeder.requests[0].direction, -1);
        QCOMPARE(feeder.requests[0].startFrom, QString());
        const auto& names = feeder.names();
        QCOMPARE(list->Strings(list->Count() - 1),
                 QString::fromStdString(names.Record(names.size() - 1)));
        QCOMPARE(list->Strings(0), QString::fromStdString(names.Record(names.size() - 44)));
        // TopIndex + PageStep is the last row in view, so it has to reach Count - 1.
        QVERIFY(list->TopIndex() + list->PageStep() >= list->Count() - 1);  // the end is in view
        QCOMPARE(bar->value(), 100);
        QCOMPARE(list->PagingPosition(), 100);
    }

    // Each position is an index into AlphaTable, and the row names are the first three letters
    // found there. The ends, 0 and 100, are left out since they ask for the start and the end of
    // the names instead of a letter.
    void setPositionJumpsToLetter_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("ACE") << 2;
        QTest::newRow("MET") << 58;
        QTest::newRow("SMO") << 85;
        QTest::newRow("ZYM") << 99;
    }
    void setPositionJumpsToLetter() {
        QFETCH(int, position);
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->ScrollLongList(ScrollCode::SetPosition, position);
        const QString row = QString::fromLatin1(kmq::lx::AlphaTable()[size_t(position)].data(), 3);
        QCOMPARE(feeder.requests.back().startFrom, row);
        QCOMPARE(feeder.requests.back().direction, 1);
        // A jump may bring in nothing when no name follows the letters, and then there is no top
        // item to check.
        if (list->Count() > 0) {
            QCOMPARE(list->TopIndex(), 0);
            QVERIFY(NameOf(list->Strings(0)) > row);
            QCOMPARE(list->FocusIndex(), 0);
            // After the jump the position comes from the name that landed on top, not from the
            // number passed in, so the two can differ when names are sparse.
            QCOMPARE(list->PagingPosition(),
                     kmq::lx::AlphaPosition(false, NameOf(list->Strings(0)).toStdString()));
        }
    }

    // A line, page or wheel move away from the top or the end leaves the paging scroll bar
    // at the position of the new top item, not stuck at 0 or 100; a prefix search then
    // looks past the short list.
    void movesAwayFromTheEndsFollowTheTopItem_data() {
        QTest::addColumn<int>("start");  // paging position the list starts at
        QTest::addColumn<int>("code");   // ScrollCode, or -1 for a wheel notch down
        QTest::addColumn<int>("times");
        QTest::newRow("5 line-downs from the top") << 0 << int(ScrollCode::LineDown) << 5;
        QTest::newRow("page down from the top") << 0 << int(ScrollCode::PageDown) << 1;
        QTest::newRow("wheel down from the top") << 0 << -1 << 1;
        QTest::newRow("5 line-ups from the end") << 100 << int(ScrollCode::LineUp) << 5;
        QTest::newRow("page up from the end") << 100 << int(ScrollCode::PageUp) << 1;
    }
    void movesAwayFromTheEndsFollowTheTopItem() {
        QFETCH(int, start);
        QFETCH(int, code);
        QFETCH(int, times);
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->ScrollLongList(ScrollCode::SetPosition, start);
        QCOMPARE(list->PagingPosition(), start);
        const int topBefore = list->TopIndex();
        // The wheel case sends a real event to the viewport, with -120 as one notch towards the
        // user. The other codes go directly to ScrollLongList.
        for (int i = 0; i < times; ++i) {
            if (code < 0) {
                QWheelEvent down(QPointF(20, 20), list->viewport()->mapToGlobal(QPointF(20, 20)),
                                 QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                 Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->viewport(), &down);
            } else {
                list->ScrollLongList(ScrollCode(code));
            }
        }
        // Makes sure the view moved at all; otherwise the position checks below would say nothing
        // about a move.
        QVERIFY(list->TopIndex() != topBefore);
        const int pos = list->PagingPosition();
        QCOMPARE(pos,
                 kmq::lx::AlphaPosition(false, list->ShownTextOf(list->TopIndex()).toStdString()));
        QVERIFY2(pos > 0 && pos < 100, qPrintable(QString::number(pos)));
        QCOMPARE(list->PagingScrollBar()->value(), pos);
    }

    // The list has to sort out the order of a batch by itself: AddPage gets the same names
    // ascending or descending, for both directions of fetching, and the rows must end up
    // ascending.
    void addPageOrder_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("descending");
        QTest::newRow("backward, descending batch") << -1 << true;
        QTest::newRow("backward, ascending batch") << -1 << false;
        QTest::newRow("forward, ascending batch") << 1 << false;
        QTest::newRow("forward, descending batch") << 1 << true;
    }
    void addPageOrder() {
        QFETCH(int, direction);
        QFETCH(bool, descending);
        const auto& names = SyntheticNames::Million();
        auto list = MakeList();
        list->setLongList(true);
        list->setPieces(QStringLiteral("2"));
        list->Add(QStringLiteral("1^SHORT,ONE"));
        // This handler replaces the Feeder so the batch can be turned round before AddPage sees
        // it. It holds references to the local list and names, which is fine because both last
        // until the test ends.
        list->OnNeedData = [&](QObject*, const QString& start, int dir, int) {
            std::vector<std::string> batch = names.Fetch(start.toStdString(), dir);
            // The source gives direction 1 ascending and -1 descending; flip on request.
            const bool isDescending = dir < 0;
            if (isDescending != descending) std::reverse(batch.begin(), batch.end());
            list->AddPage(batch);
        };
        list->InitLongList(QStringLiteral("M"));                      // forward fetch from "L~"
        if (direction < 0) list->ScrollLongList(ScrollCode::LineUp);  // backward from the first
        // One short item plus one batch of 44, or two batches, 88 names, once the line up at the
        // first paged name has fetched the ones before it.
        QCOMPARE(list->Count(), 1 + (direction < 0 ? 88 : 44));
        QCOMPARE(list->Strings(0), QStringLiteral("1^SHORT,ONE"));
        // Starts at 2 because row 0 is the short item, whose number says nothing about the names.
        // The first pair compared is rows 1 and 2. A gap or a repeat where the two batches meet
        // would break the step of exactly one.
        for (int i = 2; i < list->Count(); ++i)
            QVERIFY2(SourceIndex(*list, i) == SourceIndex(*list, i - 1) + 1,
                     qPrintable(QStringLiteral("row %1 out of order").arg(i)));
    }

    // The list never holds much more than 1000 items, however far it pages.
    void memoryFlatOverTheMillion() {
        Feeder feeder;
        auto list = MakeLongList(feeder, {QStringLiteral("1^SHORT,ONE^x")}, 900);
        // A batch is inserted whole, so the count may pass the limit by up to one batch.
        const int bound = kmq::lx::kMaxHeldItems + int(SyntheticNames::kBatch);
        list->InitLongList(QString());
        QScrollBar* bar = list->PagingScrollBar();
        long long last = -1;
        int steps = 0, still = 0;
        // Pages down through the scroll bar, as a user would, until the top name has stayed the
        // same for three steps in a row; one equal step isn't taken as the end. The cap on steps
        // turns a list that keeps moving without arriving into a failure and not an endless run.
        while (still < 3) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            ++steps;
            QVERIFY2(list->Count() <= bound, qPrintable(QString::number(list->Count())));
            QCOMPARE(list->Strings(0), QStringLiteral("1^SHORT,ONE^x"));
            const long long top = SourceIndex(*list, list->TopIndex());
            QVERIFY(top >= last);  // always forward, never a jump back
            still = top == last ? still + 1 : 0;
            last = top;
            QVERIFY(steps < 200000);
        }
        const auto& names = feeder.names();
        QCOMPARE(list->Strings(list->Count() - 1),
                 QString::fromStdString(names.Record(names.size() - 1)));
        // And back by letters.
        for (int p = 99; p >= 1; p -= 7) {
            list->ScrollLongList(ScrollCode::SetPosition, p);
            QVERIFY(list->Count() <= bound);
            for (int k = 0; k < 30; ++k) {
                list->ScrollLongList(ScrollCode::PageUp);
                QVERIFY(list->Count() <= bound);
            }
        }
        QVERIFY(list->MaxHeld() <= bound);
    }

    // Keyboard paging over the long list walks item by item: fetched and dropped items never
    // make the focus skip or repeat an item.
    void keyboardPagingFollowsItems_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 400;
        QTest::newRow("down") << int(Qt::Key_Down) << 1500;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 400;
        QTest::newRow("up") << int(Qt::Key_Up) << 1500;
    }
    void keyboardPagingFollowsItems() {
        QFETCH(int, key);
        QFETCH(int, presses);
        Feeder feeder;
        auto list = MakeLongList(feeder, {QStringLiteral("1^SHORT,ONE^x")});
        list->ScrollLongList(ScrollCode::SetPosition, 50);
        const bool down = key == Qt::Key_PageDown || key == Qt::Key_Down;
        const int step = (key == Qt::Key_PageDown || key == Qt::Key_PageUp) ? list->PageStep() : 1;
        // The expected place is kept as an index into the source, not as a row, because rows shift
        // when names are fetched above the focus or dropped. With a PageStep of 10, for example,
        // 400 page downs must land exactly 4000 names further on.
        long long expected = SourceIndex(*list, list->FocusIndex());
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(list.get(), Qt::Key(key));
            expected += down ? step : -step;
            QCOMPARE(SourceIndex(*list, list->FocusIndex()), expected);
            const int top = list->TopIndex();
            // The focused row must also stay in view after each key, between the top row and a
            // page below it.
            QVERIFY(list->FocusIndex() >= top && list->FocusIndex() <= top + list->PageStep());
            QVERIFY(list->Count() <= kmq::lx::kMaxHeldItems + int(SyntheticNames::kBatch));
        }
        QCOMPARE(list->ItemIndex(), -1);  // moving the focus selects nothing
        QTest::keyClick(list.get(), Qt::Key_Return);
        QCOMPARE(list->ItemIndex(), list->FocusIndex());
        // Errors inside key handling go to the reporter and don't fail a test by themselves, so it
        // has to be checked for silence.
        QCOMPARE(m_reported, QStringList());
    }

    // Focus and selection are separate: Down, Page Down, Home and End move only the focus, while
    // Space selects the focused item and raises OnChange once. The first Down starts from no focus
    // at all and lands on row 0.
    void keyboardShortList() {
        auto list = MakeList();
        for (int i = 0; i < 40; ++i)
            list->Add(QStringLiteral("%1^NAME%2").arg(i).arg(i, 2, 10, QLatin1Char('0')));
        int changes = 0;
        list->OnChange = [&](QObject* sender) {
            // A failed comparison returns from the lambda only, before the count goes up, so the
            // checks on changes fail as well.
            QCOMPARE(sender, static_cast<QObject*>(list.get()));
            ++changes;
        };
        QTest::keyClick(list.get(), Qt::Key_Down);
        QCOMPARE(list->FocusIndex(), 0);
        QTest::keyClick(list.get(), Qt::Key_PageDown);
        QCOMPARE(list->FocusIndex(), list->PageStep());
        QCOMPARE(list->ItemIndex(), -1);
        QCOMPARE(changes, 0);
        QTest::keyClick(list.get(), Qt::Key_Space);
        QCOMPARE(list->ItemIndex(), list->PageStep());
        QCOMPARE(changes, 1);
        QTest::keyClick(list.get(), Qt::Key_End);
        QCOMPARE(list->FocusIndex(), 39);
        QVERIFY(list->TopIndex() <= 39 && list->TopIndex() + list->PageStep() >= 39);
        QTest::keyClick(list.get(), Qt::Key_Home);
        QCOMPARE(list->FocusIndex(), 0);
        QCOMPARE(list->TopIndex(), 0);
        // Each record starts with its own row number, so the ID of the selected item equals
        // PageStep. Home and End have moved the focus since, but the selection stayed.
        QCOMPARE(list->SelectedID().toString(), QString::number(list->PageStep()));
    }

    void selectByPrefix_data() {
        QTest::addColumn<bool>("longList");
        QTest::newRow("short list") << false;
        QTest::newRow("long list") << true;
    }
    void selectByPrefix() {
        QFETCH(bool, longList);
        Feeder feeder;
        std::unique_ptr<TLXListBox> list;
        if (longList) {
            list = MakeLongList(feeder);
            list->InitLongList(QString());
        } else {
            list = MakeList();
            list->setPieces(QStringLiteral("2"));
            // Takes 60 names spread 16000 apart, up to index 944000, so the plain list covers the
            // alphabet without loading it all.
            for (size_t i = 0; i < 60; ++i)
                list->Add(QString::fromStdString(feeder.names().Record(i * 16000)));
        }
        const int n = list->SelectByPrefix(QStringLiteral("smi"));
        QVERIFY(n >= 0);
        QVERIFY(NameOf(list->Strings(n)).startsWith(QStringLiteral("SMI")));
        QCOMPARE(list->ItemIndex(), n);
        QCOMPARE(list->FocusIndex(), n);
        // The match is put at the top of the view, unless it is so near the end that a full page
        // no longer fits below it; then the top is the last one possible.
        QCOMPARE(list->TopIndex(), std::min(n, list->Count() - 1 - list->PageStep()));
        if (longList) {
            QCOMPARE(feeder.requests.back().startFrom, QStringLiteral("SMH~"));
            // The row before the match must sort below "SMI", which shows that the first match was
            // found and not just one of them.
            QVERIFY(n == 0 || NameOf(list->Strings(n - 1)) < QStringLiteral("SMI"));
            const size_t requests = feeder.requests.size();
            // Within the loaded names: no new request.
            QVERIFY(list->SelectByPrefix(NameOf(list->Strings(n + 3))) == n + 3);
            QCOMPARE(feeder.requests.size(), requests);
        }
        // A prefix that matches nothing also clears the earlier selection, and with it SelectedID.
        QCOMPARE(list->SelectByPrefix(QStringLiteral("QQQQQ")), -1);
        QCOMPARE(list->ItemIndex(), -1);
        QCOMPARE(list->SelectedID().toString(), QString());
    }

    // With the paging scroll bar at the top, a prefix that a short-list item matches and
    // the paged part does not still selects that item, and the keys go on from it.
    void selectByPrefixInTheShortList() {
        Feeder feeder;
        auto list = MakeLongList(
            feeder, {QStringLiteral("900^ADAMS,ANN^x"), QStringLiteral("901^SMITH,JOHN^x")});
        list->InitLongList(QString());  // the paged part from the start of the alphabet
        QCOMPARE(list->PagingPosition(), 0);
        // Matching ignores case and spans the comma: "smith,j" finds "SMITH,JOHN" in row 1. Down
        // then crosses from the last short item to row 2, the first paged name.
        const int n = list->SelectByPrefix(QStringLiteral("smith,j"));
        QCOMPARE(n, 1);
        QCOMPARE(list->SelectedID().toString(), QStringLiteral("901"));
        QCOMPARE(list->FocusIndex(), 1);
        QTest::keyClick(list.get(), Qt::Key_Down);
        QCOMPARE(list->FocusIndex(), 2);
    }

    // The digits are the states after successive clicks on an unchecked item. With grayed allowed
    // the cycle is 0, 2, 1, 0; without it, 0, 1, 0, 1.
    void checkToggles_data() {
        QTest::addColumn<bool>("allowGrayed");
        QTest::addColumn<QString>("states");  // after each of three clicks
        QTest::newRow("grayed") << true << "210";
        QTest::newRow("two states") << false << "101";
    }
    void checkToggles() {
        QFETCH(bool, allowGrayed);
        QFETCH(QString, states);
        auto list = MakeList();
        list->setCheckBoxes(true);
        list->setAllowGrayed(allowGrayed);
        list->SetItems({QStringLiteral("a"), QStringLiteral("b")});
        // Turning on the check boxes has changed the drawing style as well.
        QCOMPARE(list->Style(), kmq::lbOwnerDrawFixed);
        QList<int> notified;
        list->OnClickCheck = [&](QObject*, int index) { notified << index; };
        const QRect row = list->visualRect(list->model()->index(1, 0));
        for (int i = 0; i < 3; ++i) {
            // x = 6 lies in the check column and x = 60 beyond it. Only row 1 is clicked, so the
            // state string keeps a "0" in front for row 0.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(6, row.center().y()));
            QCOMPARE(list->CheckState(1), states[i].digitValue());
            QCOMPARE(list->CheckStates(), QStringLiteral("0") + states[i]);
        }
        QCOMPARE(notified, (QList<int>{1, 1, 1}));
        // Past the check column a click only selects, unless the whole line toggles.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(60, row.center().y()));
        QCOMPARE(list->CheckStates(), QStringLiteral("0") + states[2]);
        list->setCheckEntireLine(true);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(60, row.center().y()));
        QVERIFY(list->CheckStates() != QStringLiteral("0") + states[2]);
        // One digit for each item, and a character that is no digit counts as unchecked, so "2x"
        // reads back as "20". The grayed state is accepted here even in the row where clicks can't
        // reach it. With the boxes off the string is empty.
        list->setCheckStates(QStringLiteral("2x"));
        QCOMPARE(list->CheckStates(), QStringLiteral("20"));
        list->setCheckBoxes(false);
        QCOMPARE(list->CheckStates(), QString());
    }

    void synonymsHidden() {
        Feeder feeder;
        auto list = MakeLongList(feeder);
        // Hiding synonyms needs a long list, but this test wants just its own three items, so
        // nothing may be fetched. The pieces are cleared because these records have no carets.
        list->OnNeedData = nullptr;
        list->setPieces(QString());
        list->Add(QStringLiteral("ALPHA"));
        list->Add(QStringLiteral("ALPHA <BETA>"));
        list->Add(QStringLiteral("GAMMA"));
        list->setHideSynonyms(true);
        QCOMPARE(list->Style(), kmq::lbOwnerDrawVariable);
        QVERIFY(!list->isRowHidden(0));
        QVERIFY(list->isRowHidden(1));
        QVERIFY(!list->isRowHidden(2));
        list->MoveFocus(1);  // a hidden target moves on to the next shown item
        QCOMPARE(list->FocusIndex(), 2);
        // The handler has the last word: it sets the flag to false for "ALPHA <BETA>", which comes
        // back into view, and to true for "GAMMA", which the brackets alone wouldn't hide.
        list->OnSynonymCheck = [](QObject*, const QString& text, bool& synonym) {
            synonym = text == QStringLiteral("GAMMA");
        };
        // Setting the characters makes the list judge its rows again, now through the handler.
        list->setSynonymChars(QStringLiteral("<>"));
        QVERIFY(!list->isRowHidden(1));
        QVERIFY(list->isRowHidden(2));
        // Choosing another style ends the hiding and brings the hidden rows back.
        list->setStyle(kmq::lbOwnerDrawFixed);
        QVERIFY(!list->HideSynonyms());
        QVERIFY(!list->isRowHidden(2));
    }

    // An exception from the program's handler inside an event reaches the reporter, not the
    // event loop, and the list is left usable.
    void handlerExceptionIsReported() {
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->InitLongList(QString());
        // End has to fetch the last names, so this handler throws in the middle of a fetch started
        // by a key event.
        list->OnNeedData = [](QObject*, const QString&, int, int) {
            throw std::runtime_error("server gone");
        };
        QTest::keyClick(list.get(), Qt::Key_End);
        QCOMPARE(m_reported, QStringList{QStringLiteral("server gone")});
        // Had the fetching flag stayed set or the updates stayed off, the list would be stuck. The
        // second End, with a working handler, shows that it loads again and reports nothing new.
        QVERIFY(!list->Fetching());
        QVERIFY(list->updatesEnabled());
        list->OnNeedData = feeder.Handler(list.get());
        QTest::keyClick(list.get(), Qt::Key_End);
        QCOMPARE(m_reported.size(), 1);
        QVERIFY(list->Count() > 0);
    }

    void wheelPagesTheLongList() {
        Feeder feeder;
        auto list = MakeLongList(feeder);
        list->InitLongList(QString());
        const long long before = SourceIndex(*list, list->TopIndex());
        // One event carries -360, three notches of 120. At 3 lines a notch that is 9 rows an event
        // and 180 rows after 20 events, well past the first batch of 44, so more than one request
        // is needed.
        const int lines = 3 * QApplication::wheelScrollLines();  // three notches
        QWheelEvent down(QPointF(20, 20), list->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                         QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        for (int i = 0; i < 20; ++i) QApplication::sendEvent(list->viewport(), &down);
        QCOMPARE(SourceIndex(*list, list->TopIndex()), before + 20 * lines);
        QVERIFY(feeder.requests.size() > 1);
        // The wheel over the paging scroll bar does the same.
        QWheelEvent up(QPointF(2, 20), list->PagingScrollBar()->mapToGlobal(QPointF(2, 20)),
                       QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                       false);
        QApplication::sendEvent(list->PagingScrollBar(), &up);
        // A single notch back up is a third of lines: in the example above the top goes from 180
        // to 177 rows past the start.
        QCOMPARE(SourceIndex(*list, list->TopIndex()), before + 20 * lines - lines / 3);
    }

    // Row 0 is selected beforehand. With the option off a right click leaves it so; with it on,
    // the click selects the row under the mouse, or clears the selection to -1 in the empty space
    // under the last item.
    void rightClickSelect_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("row");  // -1: below the last item
        QTest::addColumn<int>("selected");
        QTest::newRow("off") << false << 1 << 0;
        QTest::newRow("on, item") << true << 1 << 1;
        QTest::newRow("on, below the items") << true << -1 << -1;
    }
    void rightClickSelect() {
        QFETCH(bool, enabled);
        QFETCH(int, row);
        QFETCH(int, selected);
        auto list = MakeList();
        list->SetItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        list->setRightClickSelect(enabled);
        list->SetItemIndex(0);
        // Three rows don't fill a list 200 pixels high, so a point 3 pixels above the bottom edge
        // hits no item.
        const QPoint at = row >= 0 ? list->visualRect(list->model()->index(row, 0)).center()
                                   : QPoint(20, list->viewport()->height() - 3);
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(list->ItemIndex(), selected);
    }

    void itemTipShowsTheWholeText() {
        auto list = MakeList();
        list->setPieces(QStringLiteral("2"));
        // Eighty wide letters can't fit a list 240 pixels across, so the tip has a reason to
        // appear and has to grow beyond the viewport.
        const QString wide = QStringLiteral("1^") + QString(80, QLatin1Char('W'));
        list->Add(wide);
        list->Add(QStringLiteral("2^__separator"));
        kmq::TItemTip* tip = kmq::TItemTip::Instance();
        QVERIFY(tip);
        QCOMPARE(tip->objectName(), QStringLiteral("ItemTip"));
        // The tip is expected only while the application is active, so the test activates the
        // window and waits, rather than failing on a slow start.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
            list->activateWindow();
            QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        }
        const QRect r0 = list->visualRect(list->model()->index(0, 0));
        QTest::mouseMove(list->viewport(), r0.center());
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(tip->Text(), QString(80, QLatin1Char('W')));
        QVERIFY(tip->width() > list->viewport()->width());  // widened to the text
        const QRect r1 = list->visualRect(list->model()->index(1, 0));
        QTest::mouseMove(list->viewport(), r1.center());
        // The check waits for the text to change, because the tip is already up from the first row
        // and its visibility alone wouldn't show that it followed the mouse.
        QTRY_COMPARE(tip->Text(), QStringLiteral(" "));  // "__" shows as a blank
        QTest::keyClick(list.get(), Qt::Key_A);
        QVERIFY(!tip->isVisible());  // any key press hides it
    }

    // With hints on (the list has a tool tip), the tip waits for the hint delay: it is not
    // up when the mouse has just moved over an item, and it comes for that item after.
    void itemTipWaitsForTheHintDelay() {
        auto list = MakeList();
        list->setPieces(QStringLiteral("2"));
        list->Add(QStringLiteral("1^") + QString(80, QLatin1Char('W')));
        list->Add(QStringLiteral("2^") + QString(80, QLatin1Char('M')));
        // Setting a tool tip is what turns ShowHint on, and clearing it at the end turns it off
        // again.
        list->setToolTip(QStringLiteral("Pick a name"));
        QVERIFY(list->ShowHint());
        QVERIFY(list->HintDelay() > 0);
        kmq::TItemTip* tip = kmq::TItemTip::Instance();
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
            list->activateWindow();
            QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        }
        for (int row : {0, 1}) {
            QTest::mouseMove(list->viewport(),
                             list->visualRect(list->model()->index(row, 0)).center());
            // Must come directly after the move, before the event loop has run out the delay. In
            // the second round it also shows that the tip for row 0 went away when the mouse moved
            // on to row 1.
            QVERIFY(!tip->isVisible());
            QTRY_VERIFY(tip->isVisible());
            QCOMPARE(tip->Text(), QString(80, QLatin1Char(row == 0 ? 'W' : 'M')));
        }
        list->setToolTip(QString());
        QVERIFY(!list->ShowHint());
    }
};

// Creates the QApplication that widgets need and runs the test slots. The moc output is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestLXListBox)
#include "tst_lxlistbox.moc"
