/*
 * Drives a TableView and its cells with Qt Test, by calls and by made-up mouse and key events, and
 * checks places, selection, reuse, updates and painting. Rows plays both data source and delegate:
 * its string lists are the model, and its log records what the table reported. A test usually
 * builds a Rows, hands it to a table, lets the table load by reloadData() or by being shown, acts,
 * then compares the log, the visible texts and the rects. Whoever changes the model must tell the
 * table afterwards, since the table checks announced changes against the model's counts. Animation
 * durations are process-wide and held at zero, apart from the one test that watches fades.
 */
#include <algorithm>

#include <QAccessible>
#include <QDir>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWindow>

#include "Foundation/Clock.h"
#include "UI/Animator.h"
#include "UI/TableView.h"
#include "UI/ElidingLabel.h"
#include "support/TestFolders.h"

namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

// Rows named "s.r" in sections of given sizes; keeps a log of what the table asks and tells.
class Rows : public QObject, public TableViewDataSource, public TableViewDelegate {
public:
    // The model: the outer index is the section, the inner one the row. A text is a row's first
    // place and travels with it, so after a move or deletion the texts show which rows stand
    // where.
    QList<QStringList> sections;
    // Entries give the place at the time of the call, not the row's text, so "select 0.3" means
    // section 0, row 3, whatever that row now says.
    QStringList log;
    // Counts only cells built because the reuse queue had none to give, so an unchanged count
    // proves that an old cell was used again.
    int cellsMade = 0;
    // Keyed by row number alone, so an entry counts in every section: {1, 60} makes row 1 of
    // section 0 and row 1 of section 1 both 60 high.
    QHash<int, qreal> heights;
    QStringList headerTitles;
    QStringList footerTitles;
    // Offered for section 0 only. Rows never deletes it.
    QWidget *footerView = nullptr;
    bool movable = false;
    TableViewCell::EditingStyle editingStyle = TableViewCell::EditingStyleDelete;

    // Sizes {2, 1} give the sections {"0.0", "0.1"} and {"1.0"}; an empty list gives a table
    // without sections.
    explicit Rows(QList<int> sizes)
    {
        for (int s = 0; s < sizes.size(); ++s) {
            QStringList rows;
            for (int r = 0; r < sizes[s]; ++r)
                rows.append(QStringLiteral("%1.%2").arg(s).arg(r));
            sections.append(rows);
        }
    }
    // The text puts the section first while IndexPath's constructor takes the row first:
    // IndexPath(11, 1) is named "1.11".
    static QString name(const IndexPath &path) { return QStringLiteral("%1.%2").arg(path.section()).arg(path.row()); }

    int numberOfSectionsInTableView(TableView *) override { return int(sections.size()); }
    // Indexes the list unchecked, as cellForRowAtIndexPath() does, so the table may ask only about
    // places that the model has at that moment.
    int numberOfRowsInSection(TableView *, int section) override { return int(sections[section].size()); }
    // Takes a cell from the table's reuse queue first and builds one only when the queue is empty.
    // The identifier must be the same in both calls, or no cell would ever come back for reuse.
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Row"));
        if (!cell) {
            cell = new TableViewCell(TableViewCell::StyleDefault, QStringLiteral("Row"));
            ++cellsMade;
        }
        // Set on new and reused cells alike, because a reused one still carries the text of the
        // row it showed before.
        cell->textLabel()->setText(sections[path.section()][path.row()]);
        return cell;
    }
    // value() gives an empty string past the list's end, so a test names titles only for the
    // sections it cares about. An empty title means no header.
    QString titleForHeaderInSection(TableView *, int section) override { return headerTitles.value(section); }
    QString titleForFooterInSection(TableView *, int section) override { return footerTitles.value(section); }
    bool canMoveRowAtIndexPath(TableView *, const IndexPath &) override { return movable; }
    // Plays the part of an application's data source: logs the request, then carries out a
    // deletion itself. Other styles are only logged.
    void commitEditingStyle(TableView *table, TableViewCell::EditingStyle style, const IndexPath &path) override
    {
        log.append(QStringLiteral("commit %1 %2").arg(int(style)).arg(name(path)));
        if (style == TableViewCell::EditingStyleDelete) {
            // The model shrinks before the table is told. The other way round, the table would
            // find one row more than its own sum allows and would read everything again.
            sections[path.section()].removeAt(path.row());
            table->deleteRowsAtIndexPaths({path}, TableView::RowAnimationBottom);
        }
    }
    // The row is taken out before it is put in, so the target counts in the list without it:
    // moving row 0 to 2 turns 0 1 2 3 4 into 1 2 0 3 4.
    void moveRowAtIndexPath(TableView *, const IndexPath &from, const IndexPath &to) override
    {
        log.append(QStringLiteral("move %1 %2").arg(name(from), name(to)));
        sections[to.section()].insert(to.row(), sections[from.section()].takeAt(from.row()));
    }

    // Rows without an entry of their own follow the table's rowHeight(), so setRowHeight() works
    // in tests that have this delegate too.
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        return heights.value(path.row(), table->rowHeight());
    }
    QWidget *viewForFooterInSection(TableView *, int section) override { return section == 0 ? footerView : nullptr; }
    // The fixed 60 goes with footerView in section 0. AutomaticDimension leaves the height to the
    // table elsewhere, which gives no room at all where there is no footer.
    qreal heightForFooterInSection(TableView *, int section) override
    {
        return section == 0 && footerView ? 60 : AutomaticDimension;
    }
    void didSelectRowAtIndexPath(TableView *, const IndexPath &path) override { log.append(QStringLiteral("select ") + name(path)); }
    void didDeselectRowAtIndexPath(TableView *, const IndexPath &path) override
    {
        log.append(QStringLiteral("deselect ") + name(path));
    }
    TableViewCell::EditingStyle editingStyleForRowAtIndexPath(TableView *, const IndexPath &) override { return editingStyle; }
    void accessoryButtonTappedForRowWithIndexPath(TableView *, const IndexPath &path) override
    {
        log.append(QStringLiteral("accessory ") + name(path));
    }
};

// Keeps the order of visibleCells(), which the tests compare with the model read from top to
// bottom.
QStringList visibleTexts(const TableView &table)
{
    QStringList texts;
    for (TableViewCell *cell : table.visibleCells())
        texts.append(cell->textLabel()->text());
    return texts;
}

// Asks isHidden(), the cell's own state, and not isVisible(), which would be false for every cell
// of a table that has not been shown.
int fadingCells(const TableView &table)
{
    const QList<TableViewCell *> cells = table.visibleCells();
    return int(std::count_if(cells.cbegin(), cells.cend(), [](TableViewCell *cell) { return cell->isHidden(); }));
}

// The point is in the cell's own coordinates; the default is about the middle of a row 320 wide
// and 44 high. The event goes straight to the cell, not to the child under the point.
void tapCell(TableViewCell *cell, QPoint at = QPoint(150, 20))
{
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, at);
}

// Paints itself red, leaving its palette (which its children take) as it is.
class RedScreen : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the one of the
// same name. Tests make their own model and table, so they can run alone or in any order. The
// model is declared before the table, so that it outlives it.
class TestTableView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. With no duration to wait for, a test can compare offsets
    // and geometry straight after the call that changed them.
    void initTestCase() { Animator::setDurationsZero(true); }

    void groupedTitlesKeepTheGroupsMargins()
    {
        // A footer's text wraps within the groups' margins, as the header's starts there, and
        // stands whole in the room the table gives it.
        Rows rows({2});
        rows.headerTitles = {QStringLiteral("Reset")};
        // Long enough to need several lines at this width; a text that fits on one line would not
        // test the wrapping.
        rows.footerTitles = {QStringLiteral("A switch turned on deletes its data on this machine once when the settings "
                                            "close, then turns itself off, and nothing is deleted elsewhere.")};
        TableView table(TableView::StyleGrouped);
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        table.reloadData();
        // Lets layout and paint events that are still queued run before the labels are measured.
        QCoreApplication::processEvents();
        // The groups stand 10 in from each side on a phone-wide table.
        const int margin = 10;
        for (const bool header : {true, false}) {
            auto *label = qobject_cast<QLabel *>(header ? table.headerViewForSection(0) : table.footerViewForSection(0));
            QVERIFY(label);
            const QRect text = label->contentsRect();
            // On a label 320 wide the text area has to begin at 15 or later and end at 305 or
            // earlier: the margin of 10 and at least 5 more on either side.
            QVERIFY2(text.left() >= margin + 5 && text.right() <= label->width() - margin - 5,
                     qPrintable(QStringLiteral("%1 to %2 of %3").arg(text.left()).arg(text.right()).arg(label->width())));
            if (!header) {
                // Measures the text with the label's own font, alignment and wrapping. If the
                // result did not fit in the text area, lines would be cut off.
                const QRect wrapped = label->fontMetrics().boundingRect(text, Qt::TextWordWrap | label->alignment(), label->text());
                QVERIFY(text.contains(wrapped));
            }
        }
    }

    // Up and Down move the current row across the sections, keeping it in view; Return and Space
    // tap it as a click would; the row is what a screen reader hears.
    void keysMoveTheCurrentRowAndTapIt()
    {
        // 32 rows of 44 in a view 200 high, so the table has to scroll to follow the keys, and the
        // short first section puts a section boundary close to the start.
        Rows rows({2, 30});
        TableView table;
        table.resize(320, 200);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.reloadData();
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.setFocus(Qt::TabFocusReason);
        // Focus alone chooses no row. The first Down then goes to the first row rather than past
        // it.
        QVERIFY(!table.currentRow().isValid());
        QTest::keyClick(&table, Qt::Key_Down);
        QCOMPARE(table.currentRow(), IndexPath(0, 0));
        QTest::keyClick(&table, Qt::Key_Down);
        QTest::keyClick(&table, Qt::Key_Down);
        // Two more steps from 0.0: to 0.1, the last row of its section, then over the boundary to
        // 1.0.
        QCOMPARE(table.currentRow(), IndexPath(0, 1));
        QTest::keyClick(&table, Qt::Key_Up);
        QCOMPARE(table.currentRow(), IndexPath(1, 0));
        // The first of these reaches 0.0; the second has nowhere to go and must leave the current
        // row there, not wrap round or clear it.
        QTest::keyClick(&table, Qt::Key_Up);
        QTest::keyClick(&table, Qt::Key_Up);
        QCOMPARE(table.currentRow(), IndexPath(0, 0));
        QCOMPARE(table.focusRingRect(), table.rectForRowAtIndexPath(IndexPath(0, 0)).toAlignedRect());
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(&table, Qt::Key_Down);
        // Twelve steps from 0.0: one to 0.1, one to 1.0 and ten more to 1.10.
        const IndexPath far = table.currentRow();
        QCOMPARE(far, IndexPath(10, 1));
        // The part of the content now in view, in the same coordinates as the row rects. The row
        // has to be inside it whole, not just touch it.
        const QRectF shown(table.contentOffset(), QSizeF(table.size()));
        QVERIFY(shown.contains(table.rectForRowAtIndexPath(far)));
        rows.log.clear();
        QTest::keyClick(&table, Qt::Key_Return);
        QTest::keyClick(&table, Qt::Key_Down);
        QTest::keyClick(&table, Qt::Key_Space);
        // Return selects 1.10. Down moves the current row but not the selection, so it logs
        // nothing. Space then selects 1.11, and the old selection is given up first.
        QCOMPARE(rows.log, (QStringList{"select 1.10", "deselect 1.10", "select 1.11"}));
        QCOMPARE(table.indexPathForSelectedRow(), IndexPath(11, 1));
        // Asks for the cell's accessible interface as a screen reader would: the name is the row's
        // text, the role a list item.
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(table.cellForRowAtIndexPath(IndexPath(11, 1)));
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("1.11"));
        QCOMPARE(spoken->role(), QAccessible::ListItem);
    }

    void onlyVisibleRowsHaveCellsAndCellsAreReused()
    {
        Rows rows({1000});
        TableView table;
        table.resize(320, 460);
        table.setRowHeight(90);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.reloadData();
        // 1000 rows of 90. The whole height is known although only the rows in view have cells.
        QCOMPARE(table.contentSize(), QSizeF(320, 90000));
        QCOMPARE(table.indexPathsForVisibleRows().size(), 6); // 460 / 90 rounded up
        QCOMPARE(table.indexPathsForVisibleRows().first(), IndexPath(0, 0));
        QCOMPARE(visibleTexts(table).last(), QStringLiteral("0.5"));

        // Scrolling through the whole list makes no more cells than ever stand in view at once.
        for (int y = 0; y <= 90000 - 460; y += 37)
            table.setContentOffset(QPointF(0, y));
        // At most seven rows touch a view of 460: at offset 85 it spans 85 to 545, from row 0 to
        // the first pixels of row 6. More cells than that would mean that scrolled-out ones were
        // not reused.
        QVERIFY2(rows.cellsMade <= 7, qPrintable(QString::number(rows.cellsMade)));
        // The loop's last offset is 89540, exactly 2420 steps of 37, so it ends at the very bottom
        // with the last row whole in view.
        QCOMPARE(table.indexPathsForVisibleRows().last(), IndexPath(999, 0));
        QCOMPARE(visibleTexts(table).last(), QStringLiteral("0.999"));
        for (TableViewCell *cell : table.visibleCells())
            QCOMPARE(cell->geometry(), table.rectForRowAtIndexPath(table.indexPathForCell(cell)).toRect());
    }

    // The style travels as an int and is cast back in the test, so the enum need not be known to
    // Qt's meta type system.
    void rowMarksKeepClearOfAGroupsEdge_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("imageLeft");
        QTest::newRow("plain: a picture may fill the row's left end") << int(TableView::StylePlain) << 0;
        QTest::newRow("grouped: inside the rounded edge") << int(TableView::StyleGrouped) << 10;
    }

    void rowMarksKeepClearOfAGroupsEdge()
    {
        QFETCH(int, style);
        QFETCH(int, imageLeft);
        Rows rows({1});
        TableView table{TableView::Style(style)};
        table.resize(320, 200);
        table.setDataSource(&rows);
        table.reloadData();
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        TableViewCell *cell = table.cellForRowAtIndexPath(IndexPath(0, 0));
        QVERIFY(cell);
        QImage mark(24, 24, QImage::Format_ARGB32);
        mark.fill(Qt::blue);
        cell->imageView()->setPixmap(QPixmap::fromImage(mark));
        // The extra pixel matters: a resize to the size the cell already has would send no resize
        // event.
        cell->resize(cell->width() + 1, cell->height()); // lays the row out again
        QCOMPARE(cell->imageView()->x(), imageLeft);
        // The text starts 10 after the 24 wide picture: at 34 in a plain table, at 44 in a grouped
        // one.
        QCOMPARE(cell->textLabel()->x(), imageLeft + 24 + 10);
    }

    void sectionsGiveRowsTheirPlaces()
    {
        Rows rows({3, 2});
        // Counts in both sections, as heights are looked up by row number alone.
        rows.heights = {{1, 60}};
        // The second title is empty, which has to give section 1 no header view and no height for
        // one.
        rows.headerTitles = {QStringLiteral("First"), QString()};
        auto *footer = new QLabel(QStringLiteral("footer"));
        rows.footerView = footer;
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.reloadData();

        // Section 0: a 22 header, rows of 44, 60 and 44, the 60 footer; section 1 has neither and
        // rows of 44 and 60.
        QCOMPARE(table.numberOfSections(), 2);
        // From the top: header 0 to 22, rows to 66, 126 and 170, footer to 230, then section 1's
        // rows to 274 and 334, which is the content's height.
        QCOMPARE(table.rectForHeaderInSection(0), QRectF(0, 0, 320, 22));
        QCOMPARE(table.rectForRowAtIndexPath(IndexPath(1, 0)), QRectF(0, 66, 320, 60));
        QCOMPARE(table.rectForFooterInSection(0), QRectF(0, 170, 320, 60));
        QCOMPARE(table.rectForRowAtIndexPath(IndexPath(0, 1)), QRectF(0, 230, 320, 44));
        QCOMPARE(table.contentSize().height(), 334.0);
        // Only rows answer to a point. 100 lies in row 1 (66 to 126) and 300 in section 1's second
        // row (274 to 334), while a header or the empty space past 334 gives an invalid path.
        QCOMPARE(table.indexPathForRowAtPoint(QPointF(10, 100)), IndexPath(1, 0));
        QCOMPARE(table.indexPathForRowAtPoint(QPointF(10, 10)), IndexPath()); // the header
        QCOMPARE(table.indexPathForRowAtPoint(QPointF(10, 300)), IndexPath(1, 1));
        QCOMPARE(table.indexPathForRowAtPoint(QPointF(10, 400)), IndexPath());

        QVERIFY(table.headerViewForSection(0));
        QCOMPARE(table.headerViewForSection(0)->geometry(), QRect(0, 0, 320, 22));
        // The delegate's own widget is placed as it is, not wrapped in or copied to another.
        QCOMPARE(table.footerViewForSection(0), footer);
        QCOMPARE(footer->geometry(), QRect(0, 170, 320, 60));
        QCOMPARE(table.headerViewForSection(1), nullptr);
        QCOMPARE(table.rectForRowAtIndexPath(IndexPath(5, 0)), QRectF()); // no such row
    }

    // Header positions are in content coordinates, so a header held at the top of the view has a y
    // equal to the content offset.
    void plainHeadersStayInViewWhileTheirSectionIs()
    {
        Rows rows({20, 20});
        rows.headerTitles = {QStringLiteral("A"), QStringLiteral("B")};
        TableView table;
        table.resize(320, 200);
        table.setDataSource(&rows);
        table.reloadData();
        table.setContentOffset(QPointF(0, 300));
        // The header's own place is 0. At offset 300 it has moved along with the view to stay at
        // its top edge.
        QCOMPARE(table.headerViewForSection(0)->y(), 300);
        // Near the end of the section the next header pushes it up.
        const QRectF second = table.rectForHeaderInSection(1);
        // Section 0 is a header of 22 and 20 rows of 44, so the second header starts at 902. At
        // offset 892 only 10 are left for the first header, which ends at 902 and so starts at
        // 880, 12 above the view's top.
        table.setContentOffset(QPointF(0, second.top() - 10));
        QCOMPARE(table.headerViewForSection(0)->y(), qRound(second.top() - 22));
        QCOMPARE(table.headerViewForSection(1)->y(), qRound(second.top()));
    }

    void groupedCellsAreRoundedAtTheEndsOfTheirGroup()
    {
        // One section with a single row and one with three: the least that shows all four
        // positions a cell can have in its group.
        Rows rows({1, 3});
        TableView table(TableView::StyleGrouped);
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.reloadData();
        QCOMPARE(table.rectForRowAtIndexPath(IndexPath(0, 0)).top(), 10.0); // the group spacing
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(0, 0))->groupPosition(), TableViewCell::GroupSingle);
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(0, 1))->groupPosition(), TableViewCell::GroupTop);
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(1, 1))->groupPosition(), TableViewCell::GroupMiddle);
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(2, 1))->groupPosition(), TableViewCell::GroupBottom);
        // The content stands inside the group's margins.
        TableViewCell *cell = table.cellForRowAtIndexPath(IndexPath(0, 0));
        QCOMPARE(cell->contentView()->geometry().left(), 10);
        // QRect::right() is the last pixel inside, so 10 to 309 is a width of 300 in a cell of
        // 320.
        QCOMPARE(cell->contentView()->geometry().right(), 309);
    }

    // Goes through the ways a selection changes: taps, calls from code, a reload, and the two
    // settings that turn taps off. The log is cleared between steps, so that each check sees only
    // its own calls.
    void tapsSelectOneRowAndCallsFollow()
    {
        Rows rows({5});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        tapCell(table.cellForRowAtIndexPath(IndexPath(1, 0)));
        tapCell(table.cellForRowAtIndexPath(IndexPath(3, 0)));
        // The old row's deselect comes before the new row's select, so a delegate never hears of
        // two selected rows at once.
        QCOMPARE(rows.log, (QStringList{QStringLiteral("select 0.1"), QStringLiteral("deselect 0.1"),
                                        QStringLiteral("select 0.3")}));
        rows.log.clear();
        QCOMPARE(table.indexPathForSelectedRow(), IndexPath(3, 0));
        QVERIFY(table.cellForRowAtIndexPath(IndexPath(3, 0))->isSelected());
        // Through the window, the press lands on the row's label and reaches the row.
        QTest::mouseClick(table.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 44 * 3 + 20));
        // The click at y 152 is in row 3, which spans 132 to 176. That row was selected already,
        // so it reports another select without a deselect.
        QCOMPARE(rows.log.last(), QStringLiteral("select 0.3"));
        QVERIFY(!table.cellForRowAtIndexPath(IndexPath(1, 0))->isSelected());

        // Selecting and deselecting in code tells nobody; a reload forgets the selection.
        QCOMPARE(rows.log, QStringList{QStringLiteral("select 0.3")}); // tapped again: no deselect
        rows.log.clear();
        // These calls do change the selection, as the checks below show; only the delegate is left
        // out.
        table.deselectRowAtIndexPath(IndexPath(3, 0), true);
        table.selectRowAtIndexPath(IndexPath(2, 0), false, TableView::ScrollPositionNone);
        QVERIFY(rows.log.isEmpty());
        QCOMPARE(table.indexPathsForSelectedRows(), QList<IndexPath>{IndexPath(2, 0)});
        table.reloadData();
        QCOMPARE(table.indexPathForSelectedRow(), IndexPath());

        // Editing without selection during editing: taps select nothing.
        table.setEditing(true);
        tapCell(table.cellForRowAtIndexPath(IndexPath(0, 0)), QPoint(200, 20));
        QVERIFY(rows.log.isEmpty());
        // Editing goes off first, so that the next tap is refused because of
        // setAllowsSelection(false) and nothing else.
        table.setEditing(false);
        table.setAllowsSelection(false);
        tapCell(table.cellForRowAtIndexPath(IndexPath(0, 0)));
        QVERIFY(rows.log.isEmpty());
    }

    void draggingOverRowsScrollsAndSelectsNothing()
    {
        Rows rows({50});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        // Row 5 spans 220 to 264, low enough for the pointer to travel 150 upwards and stay within
        // the table.
        TableViewCell *pressed = table.cellForRowAtIndexPath(IndexPath(5, 0));
        QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
        // The press highlights the row at once, before it is clear whether a tap or a drag will
        // follow.
        QVERIFY(pressed->isHighlighted());
        // Taken in the table's coordinates before anything moves: the cell travels with the
        // content, so a point measured in it would shift with each step.
        const QPoint start = pressed->mapTo(&table, QPoint(150, 20));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(&table, start - QPoint(0, 15 * i), 5);
        QVERIFY(!pressed->isHighlighted()); // the drag took the touch
        QTest::mouseRelease(&table, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 150), 200);
        // Ten steps of 15, released at rest 200 ms after the last one: the offset is the distance
        // dragged and nothing more.
        QCOMPARE(table.contentOffset(), QPointF(0, 150));
        QVERIFY(rows.log.isEmpty());
        // 150 lies within row 3, from 132 to 176, which is now cut by the view's top edge.
        QCOMPARE(table.indexPathsForVisibleRows().first(), IndexPath(3, 0));
        QCOMPARE(table.indexPathForSelectedRow(), IndexPath());
    }

    // With both settings on, taps add and remove rows one by one. Selecting a row then leaves the
    // others selected, unlike the single selection outside editing.
    void multipleSelectionWhileEditing()
    {
        Rows rows({6});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.setAllowsSelectionDuringEditing(true);
        table.setAllowsMultipleSelectionDuringEditing(true);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.setEditing(true, true);

        // x 200 is on the row itself, clear of the check circle at the left end.
        tapCell(table.cellForRowAtIndexPath(IndexPath(4, 0)), QPoint(200, 20));
        tapCell(table.cellForRowAtIndexPath(IndexPath(1, 0)), QPoint(200, 20));
        tapCell(table.cellForRowAtIndexPath(IndexPath(4, 0)), QPoint(200, 20));
        // The check circle toggles as the row does.
        tapCell(table.cellForRowAtIndexPath(IndexPath(2, 0)), QPoint(16, 20));
        // The second tap on row 4 takes only that row out again; row 1 stays selected.
        QCOMPARE(rows.log, (QStringList{QStringLiteral("select 0.4"), QStringLiteral("select 0.1"),
                                        QStringLiteral("deselect 0.4"), QStringLiteral("select 0.2")}));
        QCOMPARE(table.indexPathsForSelectedRows(), (QList<IndexPath>{IndexPath(1, 0), IndexPath(2, 0)}));
        for (int row = 0; row < 6; ++row)
            table.selectRowAtIndexPath(IndexPath(row, 0), false, TableView::ScrollPositionNone);
        // Rows 1 and 2 were selected already and must not be counted twice.
        QCOMPARE(table.indexPathsForSelectedRows().size(), 6);

        // Leaving editing clears the selection.
        table.setEditing(false, true);
        QVERIFY(table.indexPathsForSelectedRows().isEmpty());
    }

    // Deleting takes two clicks: the control at the left only brings up the delete button, and
    // that button makes the table call commitEditingStyle(). Rows then changes the model and
    // announces the deletion from within that call.
    void deleteControlThenDeleteButtonCommits()
    {
        Rows rows({4});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(table.cellForRowAtIndexPath(IndexPath(1, 0))->editingControl()->isHidden());

        table.setEditing(true, true);
        TableViewCell *cell = table.cellForRowAtIndexPath(IndexPath(1, 0));
        QVERIFY(cell->editingControl()->isVisible());
        // The control gets its room from the content, which moves right by the indent.
        QCOMPARE(cell->contentView()->x(), TableViewCell::EditingIndent);
        QTest::mouseClick(cell->editingControl(), Qt::LeftButton);
        QVERIFY(cell->showingDeleteConfirmation());
        QCOMPARE(table.indexPathShowingDeleteConfirmation(), IndexPath(1, 0));
        QTest::mouseClick(cell->deleteConfirmationButton(), Qt::LeftButton);
        // The first 1 is EditingStyleDelete as a number, the rest the row's place before it went.
        // The cell should not be used after this click, as its row is gone.
        QCOMPARE(rows.log, QStringList{QStringLiteral("commit 1 0.1")});
        QCOMPARE(table.numberOfRowsInSection(0), 3);
        QCOMPARE(visibleTexts(table), (QStringList{QStringLiteral("0.0"), QStringLiteral("0.2"), QStringLiteral("0.3")}));
        // The row 0.2 moves up from 88 into the gap at 44. The rect is the table's sum, the
        // geometry below is where the cell really stands.
        QCOMPARE(table.rectForRowAtIndexPath(IndexPath(1, 0)).top(), 44.0);
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(1, 0))->geometry().top(), 44);
    }

    // A mostly level drag to the left, 75 across and 2 down, has to be told apart from a tap and
    // from a scroll, without the table being in editing mode.
    void swipeOutsideEditingOffersDelete()
    {
        Rows rows({4});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        TableViewCell *cell = table.cellForRowAtIndexPath(IndexPath(2, 0));
        QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, QPoint(250, 20));
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(cell, QPoint(250 - 15 * i, 22));
        QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, QPoint(175, 22));
        QVERIFY(cell->showingDeleteConfirmation());
        // The table scrolls vertically only, so a sideways movement must leave the offset alone.
        QCOMPARE(table.contentOffset(), QPointF(0, 0)); // sideways is no scroll
        QVERIFY(rows.log.isEmpty()); // the swipe selects nothing

        // A tap elsewhere only takes the button away.
        tapCell(table.cellForRowAtIndexPath(IndexPath(0, 0)));
        QVERIFY(!cell->showingDeleteConfirmation());
        QVERIFY(rows.log.isEmpty());

        // Rows that do not delete offer nothing.
        rows.editingStyle = TableViewCell::EditingStyleNone;
        // The reload makes the table ask for the rows again under the new style. It may also give
        // the row another cell, hence the new lookup.
        table.reloadData();
        cell = table.cellForRowAtIndexPath(IndexPath(2, 0));
        QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, QPoint(250, 20));
        // One movement of 100, further than the swipe that worked above, so distance cannot be why
        // nothing shows.
        QTest::mouseMove(cell, QPoint(150, 22));
        QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, QPoint(150, 22));
        QVERIFY(!cell->showingDeleteConfirmation());
    }

    void reorderHandleMovesTheRowAndTellsTheDataSource()
    {
        Rows rows({5});
        rows.movable = true;
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.setEditing(true);
        // Selected only to see later that the selection follows the row to its new place. Coming
        // from code, it adds nothing to the log.
        table.selectRowAtIndexPath(IndexPath(0, 0), false, TableView::ScrollPositionNone);

        QWidget *handle = table.cellForRowAtIndexPath(IndexPath(0, 0))->reorderControl();
        QVERIFY(handle->isVisible());
        // Pressed in the handle's own coordinates while the row is still at its first place.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 22));
        // Moves in the table's terms: the handle travels with its row.
        const QPoint start = handle->mapTo(&table, QPoint(10, 22));
        // Four steps of 25 carry the row 100 down, more than two rows of 44 and less than three.
        // The point is mapped into the handle anew for each event, because the handle has moved
        // since the last one.
        for (int i = 1; i <= 4; ++i) {
            QMouseEvent move(QEvent::MouseMove, handle->mapFrom(&table, start + QPoint(0, 25 * i)),
                             table.mapToGlobal(start + QPoint(0, 25 * i)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        QCOMPARE(table.contentOffset(), QPointF(0, 0)); // the handle does not scroll the table
        // Qt's convention for a release: the button that changed is the left one, and none is
        // still held.
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFrom(&table, start + QPoint(0, 100)),
                            table.mapToGlobal(start + QPoint(0, 100)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);

        // Told once, at the release, not for each row passed on the way. The target is the place
        // in the finished list.
        QCOMPARE(rows.log, QStringList{QStringLiteral("move 0.0 0.2")});
        QCOMPARE(visibleTexts(table), (QStringList{QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.0"),
                                                   QStringLiteral("0.3"), QStringLiteral("0.4")}));
        // Once released, every cell has to stand exactly in its slot, the dragged one included.
        for (TableViewCell *cell : table.visibleCells())
            QCOMPARE(cell->geometry(), table.rectForRowAtIndexPath(table.indexPathForCell(cell)).toRect());
        // The selection went with the row.
        QCOMPARE(table.indexPathForSelectedRow(), IndexPath(2, 0));
    }

    // A list scrolled to its end that gets shorter (a smaller filter, its last rows deleted) shows
    // its new end, not the empty space past it.
    void fewerRowsDoNotLeaveTheTableScrolledPastItsEnd()
    {
        Rows rows({40});
        TableView table;
        table.resize(320, 480);
        table.setRowHeight(60);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.reloadData();
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QTest::keyClick(&table, Qt::Key_End);
        // 40 rows of 60 are 2400 high, so the furthest offset in a view of 480 is 1920.
        QCOMPARE(table.contentOffset(), QPointF(0, 40 * 60 - 480));

        // Its last twelve rows deleted, one by one as their delete buttons are pressed.
        for (int i = 0; i < 12; ++i) {
            // With the row already out of the model, the new size is the index that row had: 39
            // the first time, 28 the last.
            rows.sections[0].removeLast();
            table.deleteRowsAtIndexPaths({IndexPath(int(rows.sections[0].size()), 0)}, TableView::RowAnimationBottom);
        }
        // 28 rows are left, 1680 high, which puts the end at 1200. The wait allows for the table
        // settling there a little later.
        QTRY_COMPARE_WITH_TIMEOUT(table.contentOffset(), QPointF(0, 28 * 60 - 480), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(visibleTexts(table).last(), QStringLiteral("0.27"), kTimeout);

        // A smaller list read again whole: its end, or its top when it fits.
        rows.sections[0] = rows.sections[0].mid(0, 10);
        table.reloadData();
        // Ten rows end at 600, so the offset is 120 and rows 2 to 9 fill the view, eight in all.
        QCOMPARE(table.contentOffset(), QPointF(0, 10 * 60 - 480));
        QCOMPARE(visibleTexts(table).size(), 8);
        rows.sections[0] = rows.sections[0].mid(0, 3);
        table.reloadData();
        // Three rows are 180 high, less than the view. The sum of content less view is negative
        // here and must become 0.
        QCOMPARE(table.contentOffset(), QPointF(0, 0));
        QCOMPARE(visibleTexts(table), (QStringList{"0.0", "0.1", "0.2"}));
    }

    void batchedInsertionsAndDeletionsMoveTheOtherRows()
    {
        Rows rows({6});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.reloadData();
        table.selectRowAtIndexPath(IndexPath(5, 0), false, TableView::ScrollPositionNone);
        // Kept to show later that the row still has the very same cell after the batch.
        TableViewCell *last = table.cellForRowAtIndexPath(IndexPath(5, 0));

        // Rows 1 and 3 go, two new rows come at 0 and 4 (of the new list).
        rows.sections[0] = QStringList{QStringLiteral("new A"), QStringLiteral("0.0"), QStringLiteral("0.2"),
                                       QStringLiteral("0.4"), QStringLiteral("new B"), QStringLiteral("0.5")};
        // Deletions count in the old list and insertions in the new one. Without old rows 1 and 3
        // there remain 0.0, 0.2, 0.4 and 0.5; new rows at 0 and 4 then give the list set above.
        table.beginUpdates();
        table.deleteRowsAtIndexPaths({IndexPath(1, 0), IndexPath(3, 0)}, TableView::RowAnimationFade);
        table.insertRowsAtIndexPaths({IndexPath(0, 0), IndexPath(4, 0)}, TableView::RowAnimationFade);
        QCOMPARE(visibleTexts(table).size(), 6); // nothing happens before the end
        table.endUpdates();
        QCOMPARE(visibleTexts(table), rows.sections[0]);
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(5, 0)), last); // moved, not made again
        // Two rows before it went and two came, so the selected row is at 5 again.
        QCOMPARE(table.indexPathForSelectedRow(), IndexPath(5, 0));

        // A reload of one row asks for that row only.
        rows.sections[0][2] = QStringLiteral("changed");
        const int made = rows.cellsMade;
        table.reloadRowsAtIndexPaths({IndexPath(2, 0)}, TableView::RowAnimationFade);
        QCOMPARE(table.cellForRowAtIndexPath(IndexPath(2, 0))->textLabel()->text(), QStringLiteral("changed"));
        // The row's former cell went back to the queue and came out again, so none had to be
        // built.
        QCOMPARE(rows.cellsMade, made); // the old cell was reused

        // A data source whose counts do not add up is read again whole instead of breaking.
        rows.sections[0].append(QStringLiteral("unannounced"));
        // Six rows less the one announced would be five, but the model holds seven, as nothing was
        // removed and one was added.
        table.deleteRowsAtIndexPaths({IndexPath(0, 0)}, TableView::RowAnimationFade);
        QCOMPARE(table.numberOfRowsInSection(0), 7);
        QCOMPARE(visibleTexts(table), rows.sections[0]);
    }

    // Columns: the section sizes at first, the full texts afterwards, the sections announced as
    // reloaded, inserted and deleted, then the rows that must keep their cells and those that must
    // fade in. Where the announcement is wrong the last two are empty, as after a full reload no
    // row is promised its old cell and none fades.
    void sectionUpdatesFollowTheDataSource_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<QStringList>>("after");
        QTest::addColumn<QList<int>>("reloaded");
        QTest::addColumn<QList<int>>("inserted");
        QTest::addColumn<QList<int>>("deleted");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("fadingIn");
        // Names with n and m are for new rows. The others match what the Rows constructor gives,
        // so equal text means the same row before and after.
        const QString n0 = QStringLiteral("n.0"), n1 = QStringLiteral("n.1"), m0 = QStringLiteral("m.0");
        const QString a = QStringLiteral("0.0"), b = QStringLiteral("0.1"), c = QStringLiteral("1.0");

        QTest::newRow("insert at the start") << QList<int>{2, 1} << QList<QStringList>{{n0, n1}, {a, b}, {c}}
                                             << QList<int>{} << QList<int>{0} << QList<int>{}
                                             << QStringList{a, b, c} << QStringList{n0, n1};
        QTest::newRow("insert in the middle") << QList<int>{2, 1} << QList<QStringList>{{a, b}, {n0}, {c}}
                                              << QList<int>{} << QList<int>{1} << QList<int>{}
                                              << QStringList{a, b, c} << QStringList{n0};
        QTest::newRow("insert at the end") << QList<int>{2, 1} << QList<QStringList>{{a, b}, {c}, {n0, n1}}
                                           << QList<int>{} << QList<int>{2} << QList<int>{}
                                           << QStringList{a, b, c} << QStringList{n0, n1};
        QTest::newRow("insert into an empty table") << QList<int>{} << QList<QStringList>{{n0}} << QList<int>{}
                                                    << QList<int>{0} << QList<int>{} << QStringList{}
                                                    << QStringList{n0};
        // Old section 0 goes with both its rows, and 1.0 becomes the only row of the new section
        // 0.
        QTest::newRow("delete") << QList<int>{2, 1} << QList<QStringList>{{c}} << QList<int>{} << QList<int>{}
                                << QList<int>{0} << QStringList{c} << QStringList{};
        // Deletions name sections as they were, insertions as they will be.
        QTest::newRow("delete one, insert two")
            << QList<int>{1, 1, 1} << QList<QStringList>{{n0}, {a}, {QStringLiteral("2.0")}, {m0}} << QList<int>{}
            << QList<int>{0, 3} << QList<int>{1} << QStringList{a, QStringLiteral("2.0")} << QStringList{n0, m0};
        // A reloaded section may change its number of rows.
        QTest::newRow("reload, insert after it")
            << QList<int>{1} << QList<QStringList>{{n0, n1}, {m0}} << QList<int>{0} << QList<int>{1}
            << QList<int>{} << QStringList{} << QStringList{n0, n1, m0};
        // Counts that do not add up, or sections named twice or out of range: the table reads
        // everything again instead of breaking.
        QTest::newRow("one section too many") << QList<int>{2, 1} << QList<QStringList>{{a, b}, {n0}, {c}, {m0}}
                                              << QList<int>{} << QList<int>{1} << QList<int>{}
                                              << QStringList{} << QStringList{};
        // The insertion is right, but old section 0 has one row less without having been named as
        // reloaded.
        QTest::newRow("a kept section changed its rows")
            << QList<int>{2, 1} << QList<QStringList>{{a}, {n0}, {c}} << QList<int>{} << QList<int>{1}
            << QList<int>{} << QStringList{} << QStringList{};
        QTest::newRow("a section inserted twice") << QList<int>{1} << QList<QStringList>{{a}, {n0}} << QList<int>{}
                                                  << QList<int>{1, 1} << QList<int>{} << QStringList{}
                                                  << QStringList{};
        // The table has one section and is told to delete number 3. What counts is the model,
        // which is empty, so no sections remain.
        QTest::newRow("deleting a section that is not there")
            << QList<int>{1} << QList<QStringList>{} << QList<int>{} << QList<int>{} << QList<int>{3}
            << QStringList{} << QStringList{};
        // Two sections afterwards have the indexes 0 and 1, so 2 names no place in the new list.
        QTest::newRow("inserting past the end") << QList<int>{1} << QList<QStringList>{{a}, {n0}} << QList<int>{}
                                                << QList<int>{2} << QList<int>{} << QStringList{}
                                                << QStringList{};
    }

    void sectionUpdatesFollowTheDataSource()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<QStringList>, after);
        QFETCH(QList<int>, reloaded);
        QFETCH(QList<int>, inserted);
        QFETCH(QList<int>, deleted);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, fadingIn);
        Rows rows(before);
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.reloadData();
        // Which cell showed which text before the update, to compare by pointer afterwards.
        QHash<QString, TableViewCell *> cells;
        for (TableViewCell *cell : table.visibleCells())
            cells.insert(cell->textLabel()->text(), cell);

        // A failing QCOMPARE returns from the function at once. The guard puts the durations back
        // in that case too, so later tests do not run with animations on.
        const auto zeroAgain = qScopeGuard([] { Animator::setDurationsZero(true); });
        // With no duration the fades would be over before endUpdates() returned, and no cell could
        // be caught fading in.
        Animator::setDurationsZero(false);
        // The model changes first. The table goes on answering with its old counts until
        // endUpdates() compares them with the new ones.
        rows.sections = after;
        table.beginUpdates();
        table.reloadSections(reloaded, TableView::RowAnimationFade);
        table.insertSections(inserted, TableView::RowAnimationFade);
        table.deleteSections(deleted, TableView::RowAnimationFade);
        QCOMPARE(table.numberOfSections(), before.size()); // nothing happens before the end
        table.endUpdates();

        QCOMPARE(table.numberOfSections(), after.size());
        QStringList texts;
        for (int s = 0; s < after.size(); ++s) {
            QCOMPARE(table.numberOfRowsInSection(s), after[s].size());
            texts += after[s];
        }
        // All rows fit: the largest case has five rows of 44, 220 of the 480 there are. So the
        // visible texts are the whole list.
        QCOMPARE(visibleTexts(table), texts);
        // Rows of kept sections move with their cells; rows of new sections fade in.
        QStringList fading;
        for (TableViewCell *cell : table.visibleCells()) {
            const QString text = cell->textLabel()->text();
            if (kept.contains(text))
                QCOMPARE(cell, cells.value(text));
            // A cell that is still fading in reports itself hidden, and stops doing so when its
            // animation is over.
            if (cell->isHidden())
                fading.append(text);
        }
        QCOMPARE(fading, fadingIn);
        // Also sees to it that no cell stays hidden for good once the animation has run.
        QTRY_VERIFY_WITH_TIMEOUT(fadingCells(table) == 0, kTimeout);
    }

    void scrollToRowPutsItWhereAsked_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<qreal>("offset");
        // Row 50 spans 2200 to 2244; the view is 400 high with 44 of inset at the top.
        QTest::newRow("top") << int(TableView::ScrollPositionTop) << 2156.0;
        // Below the inset 356 are free, with their middle 222 from the view's top. The row's
        // middle is 2222, hence 2000.
        QTest::newRow("middle") << int(TableView::ScrollPositionMiddle) << 2000.0;
        // The row's lower edge meets the view's: 2244 less 400. The top has its 44 of inset taken
        // off instead: 2200 less 44.
        QTest::newRow("bottom") << int(TableView::ScrollPositionBottom) << 1844.0;
        // Scrolls only as far as needed. The row is below the view at first, so it comes in at the
        // bottom edge.
        QTest::newRow("none, below") << int(TableView::ScrollPositionNone) << 1844.0;
    }

    void scrollToRowPutsItWhereAsked()
    {
        QFETCH(int, position);
        QFETCH(qreal, offset);
        Rows rows({100});
        TableView table;
        table.resize(320, 400);
        table.setContentInset(QMarginsF(0, 44, 0, 0));
        table.setDataSource(&rows);
        table.reloadData();
        // Not animated, so the offset can be read straight after the call.
        table.scrollToRowAtIndexPath(IndexPath(50, 0), TableView::ScrollPosition(position), false);
        QCOMPARE(table.contentOffset().y(), offset);
        QVERIFY(table.cellForRowAtIndexPath(IndexPath(50, 0)));
        // The last row cannot come to the top: the offset stays within the content.
        table.scrollToRowAtIndexPath(IndexPath(99, 0), TableView::ScrollPositionTop, false);
        // At the top the last row would need 4356 less 44, which is 4312, but 100 rows of 44 end
        // at 4400 and allow no more than 4000.
        QCOMPARE(table.contentOffset().y(), 4400.0 - 400);
    }

    void accessoryButtonReportsItsRow()
    {
        Rows rows({3});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setTableDelegate(&rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        TableViewCell *cell = table.cellForRowAtIndexPath(IndexPath(2, 0));
        cell->setAccessoryType(TableViewCell::AccessoryDetailDisclosureButton);
        // The button takes its room from the content, which would otherwise have the row's full
        // 320.
        QVERIFY(cell->contentView()->width() < 300);
        // 25 in from the right edge at half height, where the button has to be. childAt() finds
        // the widget there, and the click goes to that widget rather than to the row.
        const QPoint button(cell->width() - 25, cell->height() / 2);
        QTest::mouseClick(cell->childAt(button), Qt::LeftButton);
        // The whole log is this one entry, so the button's click did not also select the row.
        QCOMPARE(rows.log, QStringList{QStringLiteral("accessory 0.2")});
    }

    // A text too long for its row ends in an ellipsis instead of being cut off; callers still read
    // the whole text.
    void longTextsEndInAnEllipsis()
    {
        // A cell on its own, without a table and never shown: the shortened text has to be right
        // from the size alone.
        TableViewCell cell(TableViewCell::StyleSubtitle);
        cell.resize(320, 90);
        cell.setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
        const QString longTitle = QStringLiteral("Lake Geneva harbour with the castle of Chillon");
        cell.textLabel()->setText(longTitle);
        cell.detailTextLabel()->setText(QStringLiteral("Zermatt"));
        auto *title = qobject_cast<ElidingLabel *>(cell.textLabel());
        auto *detail = qobject_cast<ElidingLabel *>(cell.detailTextLabel());
        QVERIFY(title && detail);
        QCOMPARE(title->text(), longTitle);
        // U+2026 is the single ellipsis character, not three full stops.
        QVERIFY(title->shownText().endsWith(QChar(0x2026)));
        QVERIFY(title->fontMetrics().horizontalAdvance(title->shownText()) <= title->contentsRect().width());
        QCOMPARE(detail->shownText(), QStringLiteral("Zermatt"));
    }

    // A value beside a short title or none takes the room there is, beside a long title half the
    // row; a title without a value (a credits line) the whole row.
    void aValueTakesTheRoomItsTitleLeaves_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("whole");
        QTest::newRow("no title") << QString() << true;
        QTest::newRow("a short title") << QStringLiteral("By") << true;
        QTest::newRow("a long title") << QStringLiteral("Lake Geneva harbour with the castle") << false;
    }
    void aValueTakesTheRoomItsTitleLeaves()
    {
        QFETCH(QString, title);
        QFETCH(bool, whole);
        TableViewCell cell(TableViewCell::StyleValue1);
        cell.resize(300, 44);
        const QString value = QStringLiteral("Thanks to all who tried it");
        cell.textLabel()->setText(title);
        cell.detailTextLabel()->setText(value);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        auto *detail = qobject_cast<ElidingLabel *>(cell.detailTextLabel());
        QVERIFY(detail);
        // Works both ways: the whole value must show where there is room, and it must be shortened
        // beside the long title.
        QCOMPARE(detail->shownText() == value, whole);
        // An empty title shows nothing, so there it does not matter if the two labels overlap.
        QVERIFY(!detail->geometry().intersects(cell.textLabel()->geometry()) || title.isEmpty());

        // A line as a title without a value has the whole row, to a few pixels.
        const QString credit = QStringLiteral("Thanks to everyone who tried the test builds");
        cell.detailTextLabel()->setText(QString());
        cell.textLabel()->setText(credit);
        // The text's own width, 10 on either side and 3 to spare. A label given anything less than
        // nearly the whole row would have to shorten the text.
        cell.resize(cell.textLabel()->fontMetrics().horizontalAdvance(credit) + 2 * 10 + 3, 44);
        // Waits, as the new layout may come only once the event loop has run.
        QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<ElidingLabel *>(cell.textLabel())->shownText(), credit, kTimeout);
    }

    // For a person to look at: a plain table with a selected row and accessories, a grouped one
    // editing with a delete button showing.
    void rendersPlainAndGroupedTables()
    {
        const QString dir = TestFolders::output() + QStringLiteral("/platform");
        // mkpath() also succeeds when the folder is there already, so a second run does not fail
        // here.
        QVERIFY(QDir().mkpath(dir));

        Rows plainRows({8, 4});
        plainRows.headerTitles = {QStringLiteral("Europe"), QStringLiteral("Asia")};
        TableView plain;
        plain.resize(320, 480);
        plain.setDataSource(&plainRows);
        plain.setTableDelegate(&plainRows);
        plain.reloadData();
        plain.cellForRowAtIndexPath(IndexPath(1, 0))->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
        plain.cellForRowAtIndexPath(IndexPath(2, 0))->setAccessoryType(TableViewCell::AccessoryCheckmark);
        plain.cellForRowAtIndexPath(IndexPath(3, 0))->setAccessoryType(TableViewCell::AccessoryDetailDisclosureButton);
        plain.selectRowAtIndexPath(IndexPath(4, 0), false, TableView::ScrollPositionNone);
        QImage image(plain.size(), QImage::Format_ARGB32_Premultiplied);
        // render() paints the table into the image without a window on the screen.
        plain.render(&image);
        QVERIFY(image.save(dir + QStringLiteral("/table-plain.png")));
        // The selected row is blue, the others white.
        QCOMPARE(image.pixelColor(160, qRound(plain.rectForRowAtIndexPath(IndexPath(0, 0)).center().y())), QColor(Qt::white));
        // Taken 5 from the left edge, clear of the text. Bounds rather than an exact colour leave
        // room for shades of blue.
        const QColor selected = image.pixelColor(5, qRound(plain.rectForRowAtIndexPath(IndexPath(4, 0)).center().y()));
        QVERIFY(selected.blue() > 200 && selected.red() < 50);

        Rows groupedRows({3, 2});
        groupedRows.headerTitles = {QStringLiteral("Collections"), QStringLiteral("More")};
        groupedRows.movable = true;
        TableView grouped(TableView::StyleGrouped);
        grouped.resize(320, 480);
        grouped.setDataSource(&groupedRows);
        grouped.setTableDelegate(&groupedRows);
        grouped.reloadData();
        grouped.setEditing(true);
        TableViewCell *confirming = grouped.cellForRowAtIndexPath(IndexPath(1, 0));
        // One click only brings up the delete button for the picture; nothing is deleted.
        QTest::mouseClick(confirming->editingControl(), Qt::LeftButton);
        QImage groupedImage(grouped.size(), QImage::Format_ARGB32_Premultiplied);
        grouped.render(&groupedImage);
        QVERIFY(groupedImage.save(dir + QStringLiteral("/table-grouped-editing.png")));
        // Outside the groups the grouped background shows.
        QCOMPARE(groupedImage.pixelColor(3, 200), TableView::groupTableViewBackgroundColor());
    }

    // A screen's table over a red screen beneath: its one short row ends high up, and below it
    // the table's own background shows, never the red.
    void screenTableHidesWhatLiesBeneath_data()
    {
        // An invalid colour stands for the table's own window colour, which is known only once the
        // table exists.
        QTest::addColumn<int>("style");
        QTest::addColumn<QColor>("below");
        QTest::newRow("plain: its window colour") << int(TableView::StylePlain) << QColor();
        QTest::newRow("grouped: the grey-blue") << int(TableView::StyleGrouped) << TableView::groupTableViewBackgroundColor();
    }

    void screenTableHidesWhatLiesBeneath()
    {
        QFETCH(int, style);
        QFETCH(QColor, below);
        Rows rows({1});
        RedScreen beneath;
        beneath.resize(320, 416);
        // The table is made without a parent; setParent() below gives it to the red screen, which
        // deletes it as its child.
        TableView *table = TableView::screenTable(TableView::Style(style), QSize(320, 416), &rows, &rows);
        table->setParent(&beneath);
        table->show();
        if (!below.isValid())
            below = table->palette().color(QPalette::Window);
        // If the expected colour were red itself, the test would pass even with the screen showing
        // through.
        QVERIFY(below != QColor(Qt::red));
        QCOMPARE(table->size(), QSize(320, 416));
        QCOMPARE(table->dataSource(), &rows);
        QCOMPARE(table->tableDelegate(), &rows);
        table->reloadData();
        QCOMPARE(table->visibleCells().size(), 1);

        const QImage image = beneath.grab().toImage();
        // 100 below the only row, well clear of its edge and of any group spacing; the next check
        // keeps the point within the 416 high image.
        const int y = qRound(table->rectForRowAtIndexPath(IndexPath(0, 0)).bottom()) + 100;
        QVERIFY(y < 400);
        QCOMPARE(image.pixelColor(160, y), below);
    }

    void dataSourceThatDiesIsForgotten()
    {
        // On the heap, unlike in the other tests, so that it can die before the table does.
        auto *rows = new Rows({3});
        TableView table;
        table.resize(320, 480);
        table.setDataSource(rows);
        table.setTableDelegate(rows);
        table.reloadData();
        delete rows;
        QCOMPARE(table.dataSource(), nullptr);
        // Must not call the deleted object. Without a data source the table is simply empty, and
        // the cells it had are gone from view.
        table.reloadData();
        QCOMPARE(table.numberOfSections(), 0);
        QVERIFY(table.visibleCells().isEmpty());
    }
};

// Makes the QApplication that widgets need and runs the slots. The include after it is needed
// because a class with Q_OBJECT is defined in a .cpp.
QTEST_MAIN(TestTableView)
#include "tst_TableView.moc"
