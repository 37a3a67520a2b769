/*
 * Tests a scrolling grid that asks a source for cells, places them in centred slots and reuses
 * those that scroll out of view. ItemSource names its items by text and labels the cells with it,
 * so a test can follow an item through moves, deletions and reuse; SelectionLog writes down the
 * delegate's calls. setUp() gives the grid its size, header and source and then loads it. For
 * batched changes the source's list is altered first and the grid told afterwards, since the two
 * must agree. Animations have zero duration except where a test needs one running.
 */
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "UI/Animator.h"
#include "UI/GridView.h"
#include "UI/GridViewCell.h"
#include "support/TestFolders.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

// Cells are pooled by identifier, so a tile of one kind is not handed out for the other.
const QString ItemIdentifier = QStringLiteral("Item");
const QString MoreIdentifier = QStringLiteral("More");

// Items named by text; each cell carries the name of the item it was made for as its object name.
// With a "more" tile the last item is a cell of a second kind, as the paged lists have.
class ItemSource : public QObject, public GridViewDataSource {
public:
    explicit ItemSource(int count = 0)
    {
        // Names start out equal to the index, so after an edit a name still tells where the item
        // stood at first.
        for (int i = 0; i < count; ++i)
            items.append(QString::number(i));
    }

    int numberOfItemsInGridView(GridView *) override { return items.size() + (moreTile ? 1 : 0); }

    GridViewCell *cellForItemAtIndex(GridView *grid, int index) override
    {
        asked.append(index);
        // One past the last name is the more tile; numberOfItemsInGridView() announces that index
        // when moreTile is set.
        const bool more = index >= items.size();
        const QString identifier = more ? MoreIdentifier : ItemIdentifier;
        // Null when the pool has no cell of this kind. Then one is made and counted, so created
        // tells how well cells are reused.
        GridViewCell *cell = grid->dequeueReusableCellWithIdentifier(identifier);
        if (!cell) {
            // The cell is 200 wide in a slot of at least 210, which leaves the margins that
            // cellFrameIn() computes.
            cell = new GridViewCell(QRect(0, 0, 200, 200), identifier);
            cell->setSelectionStyle(style);
            auto *label = new QLabel(cell->contentView());
            label->setGeometry(10, 10, 180, 180);
            label->setFrameShape(QFrame::Box);
            label->setAlignment(Qt::AlignCenter);
            ++created;
        }
        const QString name = more ? QStringLiteral("more") : items.at(index);
        // Set for new and reused cells alike, as a reused one still bears its former item's name
        // and text.
        cell->setObjectName(name);
        cell->contentView()->findChild<QLabel *>()->setText(name);
        // Hidden before it is returned. The grid must respect this, yet show the cell again when
        // it is reused, because nothing here calls show().
        if (name == hiddenItem)
            cell->hide();
        return cell;
    }

    QSize portraitGridCellSizeForGridView(GridView *) override { return slot; }

    QStringList items;
    bool moreTile = false;
    QString hiddenItem;
    // The smallest slot: the height holds as it is, while the width is stretched so that the
    // columns share the grid's width.
    QSize slot{210, 210};
    GridViewCell::SelectionStyle style = GridViewCell::SelectionStyle::BlueGray;
    int created = 0;
    QList<int> asked;
};

class SelectionLog : public QObject, public GridViewDelegate {
public:
    void didSelectItemAtIndex(GridView *, int index) override { calls.append(QStringLiteral("select %1").arg(index)); }
    void didDeselectItemAtIndex(GridView *, int index) override
    {
        calls.append(QStringLiteral("deselect %1").arg(index));
    }
    void scrollViewDidScroll(ScrollView *) override { ++scrolls; }

    QStringList calls;
    int scrolls = 0;
};

// A view whose "highlighted" the cell sets while it is lit.
class Lamp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted)

public:
    using QWidget::QWidget;
    bool isHighlighted() const { return m_highlighted; }
    // The cell cannot know this type, which is local to the test, so it writes the flag by its
    // property name.
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

private:
    bool m_highlighted = false;
};

QStringList shownNames(const GridView &grid)
{
    QStringList names;
    for (GridViewCell *cell : grid.visibleCells())
        names.append(cell->objectName());
    return names;
}

void tap(GridView &grid, int index)
{
    GridViewCell *cell = grid.cellForItemAtIndex(index);
    // Returns from tap() only: the test is marked as failed, but its later lines still run. A null
    // cell means that the index is out of view.
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(100, 100));
}

void waitForUpdates(GridView &grid)
{
    // Runs the event loop while waiting, without which no animation would advance.
    QTRY_VERIFY_WITH_TIMEOUT(!grid.isAnimatingUpdates(), kTimeout);
}

// Where a 200-point cell stands: in the middle of its slot.
QRect cellFrameIn(const QRect &slot)
{
    // For a 256 by 210 slot at 0,230 the margins are 28 and 5, so the cell stands at 28,235.
    return QRect(slot.x() + (slot.width() - 200) / 2, slot.y() + (slot.height() - 200) / 2, 200, 200);
}

enum class Shown { No, Yes };

// The grid at the given width, 1024 points high, over the source, with a header when headerHeight
// is not 0; loaded, and shown when asked (taps need it).
void setUp(GridView &grid, ItemSource *source, int width, int headerHeight, Shown shown = Shown::No)
{
    // Size, header and source come before the load, so one reload sees the final columns and the
    // header's height.
    grid.resize(width, 1024);
    if (headerHeight > 0) {
        auto *header = new QWidget;
        // The width of 700 does not last: the grid stretches the header to its own width and uses
        // the height.
        header->resize(700, headerHeight);
        grid.setGridHeaderView(header);
    }
    grid.setDataSource(source);
    if (shown == Shown::Yes)
        grid.show();
    grid.reloadData();
}

} // namespace

class TestGridView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Zero durations let the waits end fast; tests that need a running animation switch real ones
    // on for a moment.
    void initTestCase() { Animator::setDurationsZero(true); }

    // The arrows move the current tile by tiles and rows and keep it in view, Return and Space
    // select it as a tap would; a tile is read by its label.
    void keysMoveTheCurrentTileAndSelectIt()
    {
        ItemSource source(30);
        SelectionLog log;
        GridView grid;
        grid.setDelegate(&log);
        setUp(grid, &source, 768, 0, Shown::Yes);
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus(Qt::TabFocusReason);
        QCOMPARE(grid.currentItem(), -1);
        // With no current tile the first arrow goes to tile 0, not to the one right of it.
        QTest::keyClick(&grid, Qt::Key_Right);
        QCOMPARE(grid.currentItem(), 0);
        QTest::keyClick(&grid, Qt::Key_Right);
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.currentItem(), 4); // three columns
        QTest::keyClick(&grid, Qt::Key_Left);
        QCOMPARE(grid.currentItem(), 3);
        QTest::keyClick(&grid, Qt::Key_Up);
        QTest::keyClick(&grid, Qt::Key_Up);
        QCOMPARE(grid.currentItem(), 0); // no row above the first
        QCOMPARE(grid.focusRingRect(), grid.rectForItemAtIndex(0));
        // Nine rows of three: 0 + 9 * 3 = 27, the first tile of the last row of 30.
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.currentItem(), 27);
        // The visible part in content coordinates, the ones rectForItemAtIndex() uses. Tile 27
        // starts at 9 * 210 = 1890, far below the first 1024 points, so the grid must have
        // scrolled.
        const QRectF shown(grid.contentOffset(), QSizeF(grid.size()));
        QVERIFY(shown.contains(grid.rectForItemAtIndex(27)));
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.currentItem(), 27); // no row below the last
        QTest::keyClick(&grid, Qt::Key_Return);
        QTest::keyClick(&grid, Qt::Key_Right);
        QTest::keyClick(&grid, Qt::Key_Space);
        // Return selects 27 and Space 28, and the earlier selection is given up first. The arrow
        // between them selects nothing.
        QCOMPARE(log.calls, (QStringList{"select 27", "deselect 27", "select 28"}));
        // The spoken name comes from the label inside the cell; the source sets no accessible
        // name.
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(grid.cellForItemAtIndex(28));
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("28"));
    }

    void slotsStandInCentredRowsBelowTheHeader_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRect>("slot");
        // 768 points hold three 210-point slots, 1024 four; the spare width makes them 256 wide.
        QTest::newRow("portrait first") << 768 << 0 << QRect(0, 20, 256, 210);
        // With three columns index 4 is row 1, column 1: x = 256, y = 20 + 210 = 230.
        QTest::newRow("portrait second row") << 768 << 4 << QRect(256, 230, 256, 210);
        QTest::newRow("landscape end of first row") << 1024 << 3 << QRect(768, 20, 256, 210);
        QTest::newRow("landscape second row") << 1024 << 4 << QRect(0, 230, 256, 210);
        // 701 / 3 = 233 with 2 left over, one point for either edge: x = 1 + 2 * 233 = 467.
        QTest::newRow("what the division leaves goes to the edges") << 701 << 2 << QRect(467, 20, 233, 210);
        // Too narrow for one slot, the grid still has one column, and the slot keeps its 210 and
        // reaches past the edge.
        QTest::newRow("narrower than a slot") << 150 << 1 << QRect(0, 230, 210, 210);
        QTest::newRow("past the last item") << 768 << 10 << QRect();
    }

    void slotsStandInCentredRowsBelowTheHeader()
    {
        QFETCH(int, width);
        QFETCH(int, index);
        QFETCH(QRect, slot);
        ItemSource source(10);
        GridView grid;
        setUp(grid, &source, width, 20);
        QCOMPARE(grid.rectForItemAtIndex(index), slot);
        QCOMPARE(grid.gridHeaderView()->geometry(), QRect(0, 0, width, 20));
        if (!slot.isEmpty()) {
            QCOMPARE(grid.indexForItemAtPoint(slot.center()), index);
            QCOMPARE(grid.indexForItemAtPoint(slot.topLeft()), index);
            // bottomRight() of a QRect is the last point inside it, so this edge still belongs to
            // the item and not to a neighbour.
            QCOMPARE(grid.indexForItemAtPoint(slot.bottomRight()), index);
            QCOMPARE(grid.cellForItemAtIndex(index)->geometry(), cellFrameIn(slot));
        }
        const int columns = std::max(1, width / 210);
        // Rounds up: ten items in four columns take (10 + 3) / 4 = 3 rows.
        const int rows = (10 + columns - 1) / columns;
        QCOMPARE(grid.contentSize(), QSizeF(width, 20 + rows * 210));
    }

    void turningReflowsTheCells()
    {
        ItemSource source(10);
        GridView grid;
        setUp(grid, &source, 768, 20, Shown::Yes);
        GridViewCell *cell = grid.cellForItemAtIndex(4);
        grid.resize(1024, 768);
        QCOMPARE(grid.rectForItemAtIndex(4), QRect(0, 230, 256, 210));
        // Index 4 leaves column 1 of three for column 0 of four; the same cell moves there instead
        // of being fetched anew.
        QCOMPARE(grid.cellForItemAtIndex(4), cell);
        QCOMPARE(cell->geometry(), QRect(28, 235, 200, 200));
        QCOMPARE(grid.contentSize(), QSizeF(1024, 20 + 3 * 210));
        QCOMPARE(grid.gridHeaderView()->width(), 1024);
    }

    void pointsOutsideEveryItem_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::newRow("header") << QPointF(200, 10);
        QTest::newRow("left of the grid") << QPointF(-1, 100);
        // The columns end at x 767, so 768 is the first point outside.
        QTest::newRow("right of the grid") << QPointF(768, 100);
        // Seven items fill three rows down to 650, and y is 750 here.
        QTest::newRow("below the last item") << QPointF(500, 20 + 3 * 210 + 100);
        QTest::newRow("beyond the content") << QPointF(200, 5000);
    }

    void pointsOutsideEveryItem()
    {
        QFETCH(QPointF, point);
        ItemSource source(7);
        GridView grid;
        setUp(grid, &source, 768, 20);
        QCOMPARE(grid.indexForItemAtPoint(point), GridView::NotFound);
        QVERIFY(!grid.cellForItemAtPoint(point));
    }

    void onlyVisibleItemsHaveCellsAndCellsAreReused()
    {
        ItemSource source(100);
        source.moreTile = true;
        GridView grid;
        setUp(grid, &source, 768, 0);
        // Rows 0 to 4 meet the 1024 points (the fifth only partly).
        QCOMPARE(grid.numberOfItems(), 101);
        QCOMPARE(grid.visibleCellIndices(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
        QCOMPARE(shownNames(grid).first(), QStringLiteral("0"));
        QCOMPARE(source.created, 15);

        // Steps of 97 are shorter than a row, so rows are cut at changing heights and none is
        // skipped on the way down.
        for (qreal y = 0; y <= grid.maximumContentOffset().y(); y += 97)
            grid.setContentOffset(QPointF(0, y));
        grid.setContentOffset(grid.maximumContentOffset());
        // Never more item cells than six rows at once; the more tile has its own kind.
        QVERIFY2(source.created <= 18 + 1, qPrintable(QString::number(source.created)));
        const QList<int> indices = grid.visibleCellIndices();
        QCOMPARE(indices.last(), 100);
        QCOMPARE(grid.cellForItemAtIndex(100)->reuseIdentifier(), MoreIdentifier);
        QCOMPARE(grid.cellForItemAtIndex(99)->reuseIdentifier(), ItemIdentifier);
        QCOMPARE(grid.cellForItemAtIndex(99)->objectName(), QStringLiteral("99"));
        QVERIFY(!grid.cellForItemAtIndex(0));
        // The cells out of view wait hidden; those in view show.
        int shown = 0;
        // Pooled cells remain children of the content view and are found here too. The grid itself
        // is not shown, so isVisible() would be false throughout; isVisibleTo() asks whether the
        // cell would show along with the grid.
        for (GridViewCell *cell : grid.contentView()->findChildren<GridViewCell *>())
            shown += cell->isVisibleTo(&grid) ? 1 : 0;
        QCOMPARE(shown, indices.size());

        grid.setContentOffset(QPointF(0, 0));
        QCOMPARE(shownNames(grid).first(), QStringLiteral("0"));
    }

    void cellTheSourceHidesStaysHidden()
    {
        ItemSource source(6);
        source.hiddenItem = QStringLiteral("2");
        GridView grid;
        setUp(grid, &source, 768, 0, Shown::Yes);
        QVERIFY(!grid.cellForItemAtIndex(2)->isVisible());
        QVERIFY(grid.cellForItemAtIndex(1)->isVisible());
        // The gap's cell goes back to the pool and comes out visible for another item.
        source.hiddenItem.clear();
        grid.reloadData();
        for (int index = 0; index < 6; ++index)
            QVERIFY(grid.cellForItemAtIndex(index)->isVisible());
    }

    void headerScrollsWithTheContentAndIsPinnedOnlyWhenPulledDown_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<int>("headerTopInView");
        QTest::newRow("at rest") << true << 0.0 << 0;
        // Pinning has no effect while scrolled: at 30 points down the header's top is 30 above the
        // view.
        QTest::newRow("scrolled, pinned") << true << 30.0 << -30;
        QTest::newRow("scrolled, not pinned") << false << 30.0 << -30;
        // A negative offset pulls the content down by 50; a pinned header is moved back up by the
        // same amount.
        QTest::newRow("pulled down, pinned") << true << -50.0 << 0;
        QTest::newRow("pulled down, not pinned") << false << -50.0 << 50;
    }

    void headerScrollsWithTheContentAndIsPinnedOnlyWhenPulledDown()
    {
        QFETCH(bool, pinned);
        QFETCH(qreal, offset);
        QFETCH(int, headerTopInView);
        ItemSource source(30);
        GridView grid;
        grid.setHeaderPinnedOnPullDown(pinned);
        setUp(grid, &source, 768, 64);
        grid.setContentOffset(QPointF(0, offset));
        QCOMPARE(grid.gridHeaderView()->mapTo(&grid, QPoint(0, 0)).y(), headerTopInView);
        // The first row keeps its place below the header in the content.
        QCOMPARE(grid.cellForItemAtIndex(0)->mapTo(&grid, QPoint(0, 0)).y(), 64 + 5 - qRound(offset));
    }

    void pulledDownByTheUserThePinnedHeaderStays()
    {
        ItemSource source(30);
        GridView grid;
        grid.setHeaderPinnedOnPullDown(true);
        setUp(grid, &source, 768, 64, Shown::Yes);
        QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(&grid, QPoint(300, 300 + 30 * step), 5);
        // How far the content follows the pointer is left open; it need only be past the top.
        QVERIFY(grid.contentOffset().y() < 0);
        QCOMPARE(grid.gridHeaderView()->mapTo(&grid, QPoint(0, 0)).y(), 0);
        QVERIFY(grid.cellForItemAtIndex(0)->mapTo(&grid, QPoint(0, 0)).y() > 64 + 5);
        QTest::mouseRelease(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(300, 480), 200);
        // Let go beyond the edge, the content runs back to the top by itself, so the test waits
        // for it.
        QTRY_COMPARE_WITH_TIMEOUT(grid.contentOffset(), QPointF(0, 0), kTimeout);
        QCOMPARE(grid.gridHeaderView()->mapTo(&grid, QPoint(0, 0)).y(), 0);
    }

    void fewerItemsDoNotLeaveTheGridScrolledPastItsEnd()
    {
        ItemSource source(60);
        GridView grid;
        setUp(grid, &source, 768, 20, Shown::Yes);
        grid.setContentOffset(grid.maximumContentOffset());
        // 60 items are 20 rows, so the last offset is 20 + 4200 - 1024 = 3196.
        QCOMPARE(grid.contentOffset(), QPointF(0, 20 + 20 * 210 - 1024));
        // Twelve items fewer at the end: four rows less.
        for (int i = 0; i < 12; ++i)
            source.items.removeLast();
        grid.beginUpdates();
        // Indices count in the list before the batch, so they run upward from 48 without allowing
        // for the ones already named.
        for (int index = 48; index < 60; ++index)
            grid.deleteItemsAtIndices({index}, GridView::ItemAnimation::Fade);
        grid.endUpdates();
        // Corrected at once, before the animation is waited for: 16 rows give 20 + 3360 - 1024 =
        // 2356.
        QCOMPARE(grid.contentOffset(), QPointF(0, 20 + 16 * 210 - 1024));
        waitForUpdates(grid);
        QCOMPARE(grid.visibleCellIndices().last(), 47);

        source.items = QStringList{"a", "b"};
        grid.reloadData();
        QCOMPARE(grid.contentOffset(), QPointF(0, 0));
        QCOMPARE(shownNames(grid), (QStringList{"a", "b"}));
    }

    void replacedHeaderIsHiddenAndKept()
    {
        GridView grid;
        grid.resize(768, 1024);
        // A QPointer turns null when its object is deleted, so the check below can tell that the
        // grid kept the replaced header.
        QPointer<QWidget> first = new QWidget;
        first->resize(700, 20);
        grid.setGridHeaderView(first);
        auto *second = new QWidget;
        second->resize(700, 44);
        grid.setGridHeaderView(second);
        QVERIFY(first);
        QVERIFY(first->isHidden());
        QCOMPARE(grid.gridHeaderView(), second);
        ItemSource source(3);
        grid.setDataSource(&source);
        grid.reloadData();
        QCOMPARE(grid.rectForItemAtIndex(0).top(), 44);
    }

    void scrollToItem_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("position");
        QTest::addColumn<qreal>("offset");
        // 40 items in 14 rows: content 20 + 2940 points, the view 1024 high.
        QTest::newRow("top") << 12 << int(GridView::ScrollPosition::Top) << 20.0 + 4 * 210;
        // Item 12 is in row 4, which starts at 20 + 840 = 860. Its middle, 965, is put at the
        // view's middle, 512, so the offset is 453.
        QTest::newRow("middle") << 12 << int(GridView::ScrollPosition::Middle) << 20.0 + 4 * 210 + 105 - 512;
        QTest::newRow("middle of the first row stays at the top") << 1 << int(GridView::ScrollPosition::Middle) << 0.0;
        // Row 13 starts at 2750, but the end of the content allows no more than 2960 - 1024 =
        // 1936.
        QTest::newRow("top of the last row stops at the end") << 39 << int(GridView::ScrollPosition::Top)
                                                              << 20.0 + 14 * 210 - 1024;
    }

    void scrollToItem()
    {
        QFETCH(int, index);
        QFETCH(int, position);
        QFETCH(qreal, offset);
        ItemSource source(40);
        GridView grid;
        setUp(grid, &source, 768, 20);
        grid.scrollToItemAtIndex(index, GridView::ScrollPosition(position), false);
        QCOMPARE(grid.contentOffset(), QPointF(0, offset));
        QVERIFY(grid.visibleCellIndices().contains(index));
    }

    void tapSelectsOneItemAndTellsTheDelegate()
    {
        ItemSource source(9);
        SelectionLog log;
        GridView grid;
        grid.setDelegate(&log);
        setUp(grid, &source, 768, 0, Shown::Yes);
        tap(grid, 4);
        tap(grid, 7);
        // Outside editing a second tap on the selected item reports it again instead of
        // deselecting it.
        tap(grid, 7);
        QCOMPARE(log.calls, (QStringList{"select 4", "deselect 4", "select 7", "select 7"}));
        QCOMPARE(grid.indicesOfSelectedItems(), QList<int>{7});
        QVERIFY(grid.cellForItemAtIndex(7)->isSelected());
        QVERIFY(!grid.cellForItemAtIndex(4)->isSelected());
        QCOMPARE(grid.indexOfSelectedItem(), 7);

        // From code: no delegate calls.
        grid.deselectItemAtIndex(7, true);
        QCOMPARE(grid.indexOfSelectedItem(), GridView::NotFound);
        grid.selectItemAtIndex(2);
        QCOMPARE(log.calls.size(), 4);
        // A new load forgets the selection.
        grid.reloadData();
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());
        QVERIFY(!grid.cellForItemAtIndex(2)->isSelected());
    }

    void editingWithMultipleSelection()
    {
        ItemSource source(9);
        SelectionLog log;
        GridView grid;
        grid.setDelegate(&log);
        // Multiple selection needs both this permission and editing mode, and the grid is not
        // editing yet.
        grid.setAllowsMultipleSelectionDuringEditing(true);
        setUp(grid, &source, 768, 0, Shown::Yes);

        // Not editing: one at a time, and select all does nothing.
        grid.selectAllItems();
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());

        grid.setEditing(true);
        tap(grid, 5);
        tap(grid, 1);
        // While editing a tap toggles, so the second one on 5 takes it out again and leaves 1.
        tap(grid, 5);
        QCOMPARE(log.calls, (QStringList{"select 5", "select 1", "deselect 5"}));
        QCOMPARE(grid.indicesOfSelectedItems(), QList<int>{1});
        grid.selectAllItems();
        QCOMPARE(grid.indicesOfSelectedItems().size(), 9);
        for (GridViewCell *cell : grid.visibleCells())
            QVERIFY(cell->isSelected());
        grid.deselectAllItems();
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());

        tap(grid, 3);
        tap(grid, 6);
        // Leaving editing drops the selection, so the cells must lose their marks too.
        grid.setEditing(false);
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());
        QVERIFY(!grid.cellForItemAtIndex(3)->isSelected());
    }

    void litCellsHighlightTheirSubviews()
    {
        ItemSource source(3);
        GridView grid;
        setUp(grid, &source, 768, 0, Shown::Yes);
        GridViewCell *cell = grid.cellForItemAtIndex(1);
        auto *lamp = new Lamp(cell);
        auto *litBefore = new Lamp(cell->contentView());
        // Lit before the cell is, to show that the cell remembers the former value and does not
        // simply write false afterwards.
        litBefore->setHighlighted(true);

        QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(cell->isHighlighted());
        QVERIFY(lamp->isHighlighted());
        QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(50, 50));
        // isHighlighted() follows the press alone, while the lamp also follows the selection.
        QVERIFY(!cell->isHighlighted());
        // Selected, the cell stays lit until it is deselected; then each subview has its own value back.
        QVERIFY(lamp->isHighlighted());
        grid.deselectItemAtIndex(1);
        QVERIFY(!lamp->isHighlighted());
        QVERIFY(litBefore->isHighlighted());

        // Without a selection style nothing lights and a tap selects nothing.
        cell->setSelectionStyle(GridViewCell::SelectionStyle::None);
        tap(grid, 1);
        QVERIFY(!lamp->isHighlighted());
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());
    }

    void dragFromACellSelectsNothing()
    {
        ItemSource source(30);
        SelectionLog log;
        GridView grid;
        grid.setDelegate(&log);
        setUp(grid, &source, 768, 0, Shown::Yes);
        GridViewCell *cell = grid.cellForItemAtIndex(4);
        QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // Lit at the press already, before it is known whether a tap or a drag follows.
        QVERIFY(cell->isHighlighted());
        // The cell moves with the content, so the path is told in the grid's terms.
        const QPoint start = cell->mapTo(&grid, QPoint(100, 100));
        // Five steps of 20 upward, 100 points in all, enough to turn the press into a scroll.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(&grid, start - QPoint(0, 20 * step), 5);
        QTest::mouseRelease(&grid, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 100), 200);
        QVERIFY(grid.contentOffset().y() > 0);
        // The scroll takes the press over, so the cell must go dark without being selected.
        QVERIFY(!cell->isHighlighted());
        QVERIFY(log.calls.isEmpty());
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());
    }

    void batchedUpdates_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QList<int>>("selectedAfter");
        QTest::addColumn<QStringList>("sameCellsAs");
        const QStringList ten{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        // Selected before: 3 and 8. "sameCellsAs" names the items whose cell must be the one they
        // had before (moved, not asked for again).
        QTest::newRow("delete with fade") << QStringList{"0", "1", "2", "4", "5", "6", "7", "8", "9"}
                                          << QStringList{"delete 3 fade"} << QList<int>{7}
                                          << QStringList{"4", "8", "9"};
        // Deletions name indices of the list before the batch. With 9, 5 and 2 gone, item 3 moves
        // from index 3 to 2 and item 8 from 8 to 6.
        QTest::newRow("delete several from the top down")
            << QStringList{"0", "1", "3", "4", "6", "7", "8"} << QStringList{"delete 9 none", "delete 5 none", "delete 2 none"}
            << QList<int>{2, 6} << QStringList{"3", "8"};
        // An insertion names the index in the new list; the selected 3 and 8 slide to 4 and 9.
        QTest::newRow("insert") << QStringList{"0", "new", "1", "2", "3", "4", "5", "6", "7", "8", "9"}
                                << QStringList{"insert 1 fade"} << QList<int>{4, 9} << QStringList{"3", "8"};
        // The drag's batch: the tiles at 6, 5, 4 and 3 move to 5, 4, 3 and 2, item 2 lands on 6.
        QTest::newRow("moves of a drag") << QStringList{"0", "1", "3", "4", "5", "6", "2", "7", "8", "9"}
                                         << QStringList{"move 6 5", "move 5 4", "move 4 3", "move 3 2", "move 2 6"}
                                         << QList<int>{2, 8} << QStringList{"2", "3", "4", "5", "6"};
        // The result equals the drag's although one move is named: items 3 to 6 close the gap by
        // themselves.
        QTest::newRow("one move shifts the rest") << QStringList{"0", "1", "3", "4", "5", "6", "2", "7", "8", "9"}
                                                  << QStringList{"move 2 6"} << QList<int>{2, 8}
                                                  << QStringList{"2", "3", "6"};
        // Reloading 3 drops its selection, so 8 alone is left; the neighbours 2 and 4 keep their
        // cells.
        QTest::newRow("reload without animation") << ten << QStringList{"reload 3 none"} << QList<int>{8}
                                                  << QStringList{"2", "4"};
        // Item 4 was not selected, so 3 and 8 both stay selected.
        QTest::newRow("reload with fade") << ten << QStringList{"reload 4 fade"} << QList<int>{3, 8}
                                          << QStringList{"3"};
    }

    void batchedUpdates()
    {
        QFETCH(QStringList, after);
        QFETCH(QStringList, operations);
        QFETCH(QList<int>, selectedAfter);
        QFETCH(QStringList, sameCellsAs);
        ItemSource source(10);
        GridView grid;
        // The test selects two items below, which the grid allows only in this mode.
        grid.setAllowsMultipleSelectionDuringEditing(true);
        grid.setEditing(true);
        setUp(grid, &source, 768, 0, Shown::Yes);
        grid.selectItemAtIndex(3);
        grid.selectItemAtIndex(8);
        QHash<QString, GridViewCell *> cellsBefore;
        for (GridViewCell *cell : grid.visibleCells())
            cellsBefore.insert(cell->objectName(), cell);

        // The source changes first: when the batch ends, the grid counts and asks by the new list.
        source.items = after;
        source.asked.clear();
        // A move names an index of the old list and one of the new, and the batch takes effect as
        // a whole in endUpdates(). Carried out one after another, the five moves of the drag would
        // put the tiles back in their first order.
        grid.beginUpdates();
        for (const QString &operation : operations) {
            const QStringList parts = operation.split(QLatin1Char(' '));
            const auto animation = parts.last() == QLatin1String("fade") ? GridView::ItemAnimation::Fade
                                                                         : GridView::ItemAnimation::None;
            if (parts[0] == QLatin1String("delete"))
                grid.deleteItemsAtIndices({parts[1].toInt()}, animation);
            else if (parts[0] == QLatin1String("insert"))
                grid.insertItemsAtIndices({parts[1].toInt()}, animation);
            else if (parts[0] == QLatin1String("reload"))
                grid.reloadItemsAtIndices({parts[1].toInt()}, animation);
            else
                grid.moveItemAtIndex(parts[1].toInt(), parts[2].toInt(), GridView::ItemAnimation::Fade);
        }
        QVERIFY(source.asked.isEmpty()); // nothing happens before the batch ends
        grid.endUpdates();
        waitForUpdates(grid);

        QCOMPARE(grid.numberOfItems(), after.size());
        // At most eleven tiles, four rows of 210, fit into 1024 points, so the visible cells are
        // the whole list.
        QCOMPARE(shownNames(grid), after);
        QCOMPARE(grid.indicesOfSelectedItems(), selectedAfter);
        for (int index = 0; index < after.size(); ++index) {
            QCOMPARE(grid.cellForItemAtIndex(index)->isSelected(), selectedAfter.contains(index));
            QCOMPARE(grid.cellForItemAtIndex(index)->geometry(), cellFrameIn(grid.rectForItemAtIndex(index)));
            QVERIFY(grid.cellForItemAtIndex(index)->isVisible());
        }
        for (const QString &name : sameCellsAs)
            QCOMPARE(grid.cellForItemAtIndex(after.indexOf(name)), cellsBefore.value(name));
        // Cells of deleted items are hidden and wait for reuse.
        int shown = 0;
        for (GridViewCell *cell : grid.contentView()->findChildren<GridViewCell *>())
            shown += cell->isVisible() ? 1 : 0;
        QCOMPARE(shown, after.size());
    }

    void batchAnimatesUntilItEnds()
    {
        ItemSource source(10);
        GridView grid;
        setUp(grid, &source, 768, 0, Shown::Yes);
        GridViewCell *deleted = grid.cellForItemAtIndex(0);
        GridViewCell *second = grid.cellForItemAtIndex(1);
        const QRect secondBefore = second->geometry();
        Animator::setDurationsZero(false);
        source.items.removeFirst();
        // Outside beginUpdates() and endUpdates() a single call is a batch of its own and starts
        // at once.
        grid.deleteItemsAtIndices({0}, GridView::ItemAnimation::Fade);
        // The animation under way keeps the duration it began with, so it is still running at the
        // next line.
        Animator::setDurationsZero(true);
        QVERIFY(grid.isAnimatingUpdates());
        // The deleted cell has left at once; its picture fades where it stood.
        QVERIFY(deleted->isHidden());
        QCOMPARE(grid.cellForItemAtIndex(0), second);
        // The cell already answers for index 0 but still stands in its old place, from where it
        // moves.
        QCOMPARE(second->geometry(), secondBefore);
        QTRY_VERIFY_WITH_TIMEOUT(!grid.isAnimatingUpdates(), kTimeout);
        QCOMPARE(second->geometry(), cellFrameIn(grid.rectForItemAtIndex(0)));
        // Equal counts mean that the fading picture is gone: nothing but cells is left in the
        // content view.
        QCOMPARE(grid.contentView()->children().size(), grid.contentView()->findChildren<GridViewCell *>().size());
    }

    void batchDuringAnAnimationEndsItFirst()
    {
        ItemSource source(10);
        GridView grid;
        setUp(grid, &source, 768, 0, Shown::Yes);
        Animator::setDurationsZero(false);
        source.items.move(0, 9);
        // Even with None the cells travel to their new slots, as the next line shows.
        grid.moveItemAtIndex(0, 9, GridView::ItemAnimation::None);
        QVERIFY(grid.isAnimatingUpdates());
        // The source changes again while the first batch still animates; the second batch is
        // numbered from the state after the first.
        source.items.insert(0, QStringLiteral("new"));
        grid.insertItemsAtIndices({0}, GridView::ItemAnimation::Fade);
        Animator::setDurationsZero(true);
        QVERIFY(grid.isAnimatingUpdates());
        QTRY_VERIFY_WITH_TIMEOUT(!grid.isAnimatingUpdates(), kTimeout);
        QCOMPARE(shownNames(grid), (QStringList{"new", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
        for (int index = 0; index < 11; ++index) {
            QVERIFY(grid.cellForItemAtIndex(index)->isVisible());
            QCOMPARE(grid.cellForItemAtIndex(index)->geometry(), cellFrameIn(grid.rectForItemAtIndex(index)));
        }
    }

    void batchThatDoesNotFitReloadsEverything()
    {
        ItemSource source(10);
        GridView grid;
        setUp(grid, &source, 768, 0);
        grid.selectItemAtIndex(2);
        source.items = QStringList{"a", "b", "c"};
        // Three items left, yet only one deletion announced.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("updates do not fit"));
        // 10 - 1 = 9 does not match the source's 3. The grid warns and loads afresh, which also
        // drops the selection and starts no animation.
        grid.deleteItemsAtIndices({9}, GridView::ItemAnimation::Fade);
        QCOMPARE(grid.numberOfItems(), 3);
        QCOMPARE(shownNames(grid), (QStringList{"a", "b", "c"}));
        QVERIFY(grid.indicesOfSelectedItems().isEmpty());
        QVERIFY(!grid.isAnimatingUpdates());

        // Out of range and doubly named moves are refused the same way.
        source.items = QStringList{"c", "a", "b"};
        // The test fails if this warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("updates do not fit"));
        grid.beginUpdates();
        grid.moveItemAtIndex(2, 0, GridView::ItemAnimation::None);
        // Index 2 is named as the origin a second time. The count of 3 still fits, so it is the
        // indices that are refused.
        grid.moveItemAtIndex(2, 1, GridView::ItemAnimation::None);
        grid.endUpdates();
        QCOMPARE(shownNames(grid), (QStringList{"c", "a", "b"}));
    }

    void gridWithoutSourceOrAfterTheSourceWentAway()
    {
        GridView grid;
        grid.resize(768, 1024);
        grid.reloadData();
        QCOMPARE(grid.numberOfItems(), 0);
        QVERIFY(grid.visibleCellIndices().isEmpty());
        QCOMPARE(grid.indexOfSelectedItem(), GridView::NotFound);
        auto *source = new ItemSource(5);
        auto *log = new SelectionLog;
        grid.setDataSource(source);
        grid.setDelegate(log);
        grid.reloadData();
        QCOMPARE(grid.numberOfItems(), 5);
        delete source;
        delete log;
        // Both were QObjects, and the grid answers null once they are deleted, without having been
        // told.
        QVERIFY(!grid.dataSource());
        QVERIFY(!grid.delegate());
        // Scrolling must not reach for the deleted source; the load after it then finds no items.
        grid.setContentOffset(QPointF(0, 10));
        grid.reloadData();
        QCOMPARE(grid.numberOfItems(), 0);
        QVERIFY(grid.visibleCells().isEmpty());
    }

    void firstLayoutLoadsTheItems()
    {
        ItemSource source(5);
        GridView grid;
        grid.setDataSource(&source);
        grid.resize(768, 1024);
        // No reloadData() here: the layout that comes with showing the grid loads the items.
        grid.show();
        QCOMPARE(grid.numberOfItems(), 5);
        QCOMPARE(shownNames(grid), (QStringList{"0", "1", "2", "3", "4"}));
    }

    void drawsToPng()
    {
        ItemSource source(11);
        source.moreTile = true;
        GridView grid;
        // 44 + 4 * 210 = 884 is more than 700, so the picture cuts off the last row.
        grid.resize(768, 700);
        // Fills the background, so that the picture has defined pixels outside the cells too.
        grid.setAutoFillBackground(true);
        auto *header = new QLabel(QStringLiteral("Header"));
        header->setAlignment(Qt::AlignCenter);
        header->resize(700, 44);
        grid.setGridHeaderView(header);
        grid.setDataSource(&source);
        grid.setAllowsMultipleSelectionDuringEditing(true);
        grid.setEditing(true);
        grid.show();
        grid.reloadData();
        grid.selectItemAtIndex(1);
        grid.selectItemAtIndex(5);
        const QImage image = grid.grab().toImage();
        const QString folder = TestFolders::output() + QStringLiteral("/platform");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/grid.png")));
        // The selection box of item 1 shows around its label; item 0 has none.
        const QPoint inside(4, 100);
        // 4 points in from the left lies in the 10-point border beside the label, where the
        // selection box shows. The grid is not scrolled, so cell positions match the picture.
        QVERIFY(image.pixelColor(grid.cellForItemAtIndex(1)->geometry().topLeft() + inside)
                != image.pixelColor(grid.cellForItemAtIndex(0)->geometry().topLeft() + inside));
    }
};

QTEST_MAIN(TestGridView)
#include "tst_GridView.moc"
