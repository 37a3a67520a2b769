/*
 * Shows sections of rows in a scrolling list, with cells only for the rows in view.
 * rebuildSections asks the data source and delegate for counts and heights and stores each
 * section's position; the rect and hit-test methods work from that stored model. layoutContent
 * then compares the rows in view with m_visibleCells, recycles cells that left and makes those
 * that came in. Taps, swipes, drags and keys are turned into index paths and end in calls to the
 * delegate or data source. Once their answers change, the model is stale until the sections are
 * built again.
 */
#include "TableView.h"

#include <algorithm>

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>

#include "Switch.h"
#include "private/TableRowUpdates.h"
#include "private/TableSectionViews.h"

namespace {

constexpr qreal GroupedEmptySpacing = 10;
constexpr qreal GroupedTitleHeaderHeight = 36;
constexpr int GroupedNarrowMargin = 10;
constexpr int GroupedWideMargin = 45;
constexpr int WideTable = 400;

// Tells whether a listener can still be called. One that is a QObject is tracked by the QPointer,
// which turns null when it is deleted; any other kind cannot be tracked and must outlive its use
// here.
template <class T> bool isGone(T *pointer, const QPointer<QObject> &object, bool isObject)
{
    return !pointer || (isObject && !object);
}

} // namespace

qreal TableViewDelegate::heightForRowAtIndexPath(TableView *table, const IndexPath &)
{
    return table->rowHeight();
}

TableView::TableView(Style style, QWidget *parent)
    : ScrollView(parent)
    , m_rowUpdates(std::make_unique<TableRowUpdates>(*this))
    , m_sectionViews(std::make_unique<TableSectionViews>(*this))
    , m_style(style)
{
    setShowsHorizontalScrollIndicator(false);
    setAlwaysBounceVertical(true);
    if (style == StyleGrouped) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, groupTableViewBackgroundColor());
        setPalette(palette);
        m_separatorColor = QColor(171, 171, 171);
    }
}

// Defined here because the unique_ptrs can only delete complete types, and the private headers are
// included above.
TableView::~TableView() = default;

TableView *TableView::screenTable(Style style, const QSize &size, TableViewDataSource *dataSource,
                                  TableViewDelegate *delegate)
{
    // The table has no parent yet, so the caller owns it until it is put into one.
    auto *table = new TableView(style);
    table->resize(size);
    table->setDataSource(dataSource);
    table->setTableDelegate(delegate);
    table->setAutoFillBackground(true);
    return table;
}

QColor TableView::groupTableViewBackgroundColor()
{
    return QColor(197, 204, 212);
}

TableViewDataSource *TableView::dataSource() const
{
    return isGone(m_dataSource, m_dataSourceObject, m_dataSourceIsObject) ? nullptr : m_dataSource;
}

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    // The cast succeeds only when the data source is also a QObject. The flag remembers that, so a
    // null QPointer later means deleted and not merely untracked.
    m_dataSourceObject = dynamic_cast<QObject *>(dataSource);
    m_dataSourceIsObject = !m_dataSourceObject.isNull();
    // Makes the next layoutContent build the sections again from the new source.
    m_laidOut = false;
}

TableViewDelegate *TableView::tableDelegate() const
{
    return isGone(m_tableDelegate, m_tableDelegateObject, m_tableDelegateIsObject) ? nullptr : m_tableDelegate;
}

void TableView::setTableDelegate(TableViewDelegate *delegate)
{
    m_tableDelegate = delegate;
    m_tableDelegateObject = dynamic_cast<QObject *>(delegate);
    m_tableDelegateIsObject = !m_tableDelegateObject.isNull();
    setDelegate(delegate);
}

void TableView::setRowHeight(qreal height)
{
    // Only stored: section positions take it up when they are next built, and a delegate's own row
    // heights take its place.
    m_rowHeight = height;
}

void TableView::setSeparatorStyle(SeparatorStyle style)
{
    m_separatorStyle = style;
    for (TableViewCell *cell : std::as_const(m_visibleCells))
        cell->update();
}

void TableView::setSeparatorColor(const QColor &color)
{
    m_separatorColor = color;
    for (TableViewCell *cell : std::as_const(m_visibleCells))
        cell->update();
}

void TableView::setTableHeaderView(QWidget *view)
{
    replaceEndView(m_tableHeaderView, view);
}

void TableView::setTableFooterView(QWidget *view)
{
    replaceEndView(m_tableFooterView, view);
}

void TableView::replaceEndView(QPointer<QWidget> &slot, QWidget *view)
{
    // Without this, setting the same view again would schedule it for deletion while still in use.
    if (view == slot)
        return;
    // The old view is deleted only while it still sits in the content view; one that was moved
    // elsewhere is no longer the table's to delete.
    if (slot && slot->parent() == contentView())
        slot->deleteLater();
    slot = view;
    if (view) {
        view->setParent(contentView());
        view->show();
    }
    // Before the first layout there is nothing to correct, as rebuildSections will read the new
    // height anyway.
    if (m_laidOut) {
        rebuildSections();
        layoutContent();
    }
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    // A pooled cell comes first and is reset by prepareForReuse. With an empty pool the registered
    // factory makes a new one, and without a factory the result is null, so the data source must
    // make the cell itself.
    auto pool = m_reusableCells.find(identifier);
    if (pool != m_reusableCells.end() && !pool->isEmpty()) {
        TableViewCell *cell = pool->takeLast();
        cell->prepareForReuse();
        return cell;
    }
    const auto factory = m_cellFactories.constFind(identifier);
    if (factory == m_cellFactories.cend())
        return nullptr;
    TableViewCell *cell = (*factory)();
    if (cell)
        cell->setParent(contentView());
    return cell;
}

void TableView::registerCellFactory(const QString &identifier, const std::function<TableViewCell *()> &factory)
{
    m_cellFactories.insert(identifier, factory);
}

// ---- the model of sections and rows

void TableView::reloadData()
{
    // Works on a copy with the hash already emptied, so no row still points to a cell that is
    // being recycled.
    const auto cells = m_visibleCells;
    m_visibleCells.clear();
    for (TableViewCell *cell : cells)
        recycle(cell);
    // Selection, delete confirmation, drag and pending updates all refer to rows by index path,
    // and the new data may have other rows at those paths.
    m_selected.clear();
    m_confirmingRow = IndexPath();
    m_reorderFrom = m_reorderTo = IndexPath();
    m_pendingUpdates.clear();
    m_sectionViews->dropSectionViews();
    rebuildSections();
    layoutContent();
}

void TableView::rebuildSections()
{
    // Set before the data source is asked: if it calls scrollToRowAtIndexPath or
    // selectRowAtIndexPath from a callback, they would otherwise start another rebuild inside this
    // one.
    m_laidOut = true;
    m_sections.clear();
    TableViewDataSource *source = dataSource();
    // No data source, or a negative count, gives a table without sections.
    const int sections = source ? std::max(0, source->numberOfSectionsInTableView(this)) : 0;
    m_sectionsTop = m_tableHeaderView ? m_tableHeaderView->height() : 0;
    qreal top = m_sectionsTop;
    m_sections.reserve(sections);
    for (int section = 0; section < sections; ++section) {
        Section built = buildSection(section);
        // Each section starts where the one before ends. Under a table header 50 high, a first
        // section of 134 puts the second at 184.
        built.top = top;
        top += built.height();
        m_sections.push_back(std::move(built));
    }
    updateContentSize();
}

TableView::Section TableView::buildSection(int section)
{
    Section built;
    TableViewDataSource *source = dataSource();
    TableViewDelegate *listener = tableDelegate();
    const int rows = source ? std::max(0, source->numberOfRowsInSection(this, section)) : 0;
    // One entry more than there are rows, the last being the bottom of the last row. Heights 44
    // and 60 give 0, 44, 104, so a row's height is always the next entry minus its own.
    built.rowTops.resize(rows + 1);
    qreal y = 0;
    for (int row = 0; row < rows; ++row) {
        built.rowTops[row] = y;
        y += rowHeightFor(IndexPath(row, section));
    }
    built.rowTops[rows] = y;

    built.headerTitle = source ? source->titleForHeaderInSection(this, section) : QString();
    built.footerTitle = source ? source->titleForFooterInSection(this, section) : QString();
    const qreal header = listener ? listener->heightForHeaderInSection(this, section) : TableViewDelegate::AutomaticDimension;
    const qreal footer = listener ? listener->heightForFooterInSection(this, section) : TableViewDelegate::AutomaticDimension;
    const bool grouped = m_style == StyleGrouped;
    // A height of zero or more from the delegate wins. Otherwise a title decides, then a
    // delegate's view, and last the empty spacing, which is 10 when grouped and 0 when plain.
    if (header >= 0) {
        built.headerHeight = header;
    } else if (!built.headerTitle.isEmpty()) {
        // The delegate's view is only tested for here; its height does not count, the table's
        // section header height does.
        built.headerHeight = grouped ? GroupedTitleHeaderHeight : m_sectionHeaderHeight;
    } else if (listener && listener->viewForHeaderInSection(this, section)) {
        built.headerHeight = m_sectionHeaderHeight;
    } else {
        built.headerHeight = grouped ? GroupedEmptySpacing : 0;
    }
    // The same order of choice as for the header, except that a grouped footer title is measured,
    // since it may wrap onto several lines.
    if (footer >= 0) {
        built.footerHeight = footer;
    } else if (!built.footerTitle.isEmpty()) {
        if (grouped) {
            QFont font = this->font();
            font.setPixelSize(15);
            // At a table width of 320 the margins take 20 and the text inset another 20, leaving
            // 280 to wrap in. The lower bound of 1 keeps a very narrow table from passing a zero
            // or negative width.
            const int textWidth = std::max(1, width() - 2 * int(groupMargin()) - 20);
            built.footerHeight = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                                                 built.footerTitle).height() + 16;
        } else {
            built.footerHeight = m_sectionFooterHeight;
        }
    } else if (listener && listener->viewForFooterInSection(this, section)) {
        built.footerHeight = m_sectionFooterHeight;
    } else {
        built.footerHeight = grouped ? GroupedEmptySpacing : 0;
    }
    return built;
}

qreal TableView::rowHeightFor(const IndexPath &indexPath)
{
    TableViewDelegate *listener = tableDelegate();
    return listener ? listener->heightForRowAtIndexPath(this, indexPath) : m_rowHeight;
}

void TableView::updateContentSize()
{
    // Without sections the height is that of the table header alone; otherwise the bottom of the
    // last section already includes it.
    qreal height = m_sectionsTop;
    if (!m_sections.empty())
        height = m_sections.back().top + m_sections.back().height();
    if (m_tableFooterView)
        height += m_tableFooterView->height();
    // Compared before the new size is set. Only a shorter content can leave the offset beyond the
    // end, so only then is it brought back.
    const bool shrinks = height < contentSize().height();
    setContentSize(QSizeF(width(), height));
    if (shrinks)
        bringOffsetWithinContent();
}

qreal TableView::groupMargin() const
{
    if (m_style != StyleGrouped)
        return 0;
    // A table 400 wide still has the narrow margin of 10; at 401 it becomes 45.
    return width() > WideTable ? GroupedWideMargin : GroupedNarrowMargin;
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return 0;
    return m_sections[section].rows();
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath &indexPath) const
{
    if (indexPath.section() < 0 || indexPath.section() >= numberOfSections())
        return {};
    const Section &section = m_sections[indexPath.section()];
    if (indexPath.row() < 0 || indexPath.row() >= section.rows())
        return {};
    // Row tops count from below the section's header. With the section at 0, a header of 36 and
    // tops 0, 44, 104, row 1 starts at 80 and is 60 high.
    const qreal top = section.top + section.headerHeight + section.rowTops[indexPath.row()];
    return QRectF(0, top, width(), section.rowTops[indexPath.row() + 1] - section.rowTops[indexPath.row()]);
}

QRectF TableView::rectForSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return QRectF(0, m_sections[section].top, width(), m_sections[section].height());
}

QRectF TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return QRectF(0, m_sections[section].top, width(), m_sections[section].headerHeight);
}

QRectF TableView::rectForFooterInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[section];
    return QRectF(0, s.top + s.headerHeight + s.rowsHeight(), width(), s.footerHeight);
}

IndexPath TableView::indexPathForRowAtPoint(const QPointF &point) const
{
    if (point.x() < 0 || point.x() >= width())
        return {};
    // Sections are sorted by top, so the first one that starts below the point is found by
    // halving, and the one before it is the candidate.
    auto after = std::upper_bound(m_sections.begin(), m_sections.end(), point.y(),
                                  [](qreal y, const Section &s) { return y < s.top; });
    if (after == m_sections.begin())
        return {};
    const Section &section = *(after - 1);
    const qreal y = point.y() - section.top - section.headerHeight;
    // Points on a section's header or footer belong to no row.
    if (y < 0 || y >= section.rowsHeight())
        return {};
    // With tops 0, 44, 104 and y = 44, the first greater entry is at index 2, so the row is 1: a
    // shared edge belongs to the lower row.
    const auto row = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), y) - section.rowTops.begin() - 1;
    return IndexPath(int(row), int(after - m_sections.begin() - 1));
}

IndexPath TableView::indexPathForCell(const TableViewCell *cell) const
{
    // Knows only cells now standing for a row; a recycled cell gives an invalid path, which
    // callers must check.
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return {};
}

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &indexPath) const
{
    return m_visibleCells.value(indexPath);
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> paths = m_visibleCells.keys();
    // The hash has no useful order, so the paths are sorted into list order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

QList<TableViewCell *> TableView::visibleCells() const
{
    QList<TableViewCell *> cells;
    for (const IndexPath &path : indexPathsForVisibleRows())
        cells.append(m_visibleCells.value(path));
    return cells;
}

QWidget *TableView::headerViewForSection(int section) const
{
    return m_headerViews.value(section);
}

QWidget *TableView::footerViewForSection(int section) const
{
    return m_footerViews.value(section);
}

void TableView::scrollToRowAtIndexPath(const IndexPath &indexPath, ScrollPosition position, bool animated)
{
    // Lets callers scroll before the first layout; without sections no row would have a rectangle.
    if (!m_laidOut)
        rebuildSections();
    const QRectF row = rectForRowAtIndexPath(indexPath);
    // Null means there is no such row. A row of zero height still has the table's width, so it is
    // not null and can be scrolled to.
    if (row.isNull())
        return;
    const QMarginsF inset = contentInset();
    const qreal visibleTop = contentOffset().y() + inset.top();
    const qreal visibleBottom = contentOffset().y() + height() - inset.bottom();
    // Moves as little as possible: not at all when the row is wholly visible, else to the edge it
    // is cut by or lies beyond.
    if (position == ScrollPositionNone) {
        if (row.top() >= visibleTop && row.bottom() <= visibleBottom)
            return;
        position = row.top() < visibleTop ? ScrollPositionTop : ScrollPositionBottom;
    }
    qreal y = 0;
    switch (position) {
    case ScrollPositionTop: y = row.top() - inset.top(); break;
    // The row's centre goes to the middle of the area between the insets. With a height of 400, a
    // top inset of 20 and no bottom inset that is 210, so a row centred at 1000 gives an offset of
    // 790.
    case ScrollPositionMiddle: y = row.center().y() - (inset.top() + height() - inset.bottom()) / 2; break;
    default: y = row.bottom() - height() + inset.bottom(); break;
    }
    // Rows near either end cannot reach the asked position, so the offset stops at the limit.
    y = std::clamp(y, minimumContentOffset().y(), maximumContentOffset().y());
    setContentOffset(QPointF(contentOffset().x(), y), animated);
}

// ---- laying out the visible rows

void TableView::resizeEvent(QResizeEvent *event)
{
    // Only the width follows the new size; the height stays as last built, without asking the
    // delegate again.
    if (m_laidOut)
        setContentSize(QSizeF(width(), contentSize().height()));
    ScrollView::resizeEvent(event);
}

void TableView::layoutContent()
{
    // Placing cells and calling the data source can lead back here, and a nested run would change
    // m_visibleCells while it is being walked.
    if (m_layingOut)
        return;
    if (!m_laidOut) {
        // m_laidOut stays false without a source, so the first layout after one is set does the
        // building.
        if (!dataSource())
            return;
        rebuildSections();
    }
    m_layingOut = true;
    const QRectF visible = bounds();

    QSet<IndexPath> wanted;
    int firstSection = -1;
    int lastSection = -1;
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section &section = m_sections[s];
        // A section that only touches an edge of the view is not in it. Sections lie in order, so
        // the first one below the view ends the search.
        if (section.top + section.height() <= visible.top() || section.top >= visible.bottom()) {
            if (section.top >= visible.bottom())
                break;
            continue;
        }
        if (firstSection < 0)
            firstSection = s;
        lastSection = s;
        const qreal rowsTop = section.top + section.headerHeight;
        const qreal from = visible.top() - rowsTop;
        const qreal to = visible.bottom() - rowsTop;
        // The last entry is left out as it is no row. For tops 0, 44, 104 and from = 50 the search
        // runs past 44 and the step back lands on row 1, which holds that point.
        auto first = std::upper_bound(section.rowTops.begin(), section.rowTops.end() - 1, from);
        if (first != section.rowTops.begin())
            --first;
        for (auto it = first; it != section.rowTops.end() - 1 && *it < to; ++it) {
            const int row = int(it - section.rowTops.begin());
            // Leaves out a row that ends exactly at the top of the view.
            if (*(it + 1) > from)
                wanted.insert(IndexPath(row, s));
        }
    }
    // The dragged row stays while it is dragged.
    if (m_reorderFrom.isValid())
        wanted.insert(m_reorderFrom);

    // Cells that left are recycled before new ones are made, so the data source can dequeue them
    // for the rows coming in during the same pass.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (!wanted.contains(it.key())) {
            recycle(it.value());
            it = m_visibleCells.erase(it);
        } else {
            ++it;
        }
    }
    for (const IndexPath &path : std::as_const(wanted)) {
        TableViewCell *cell = m_visibleCells.value(path);
        if (!cell) {
            cell = makeCell(path);
            m_visibleCells.insert(path, cell);
        }
        // Kept cells are placed again too, since a drag or a new model can move them without
        // changing which rows are in view.
        placeCell(cell, path);
    }
    // Both section numbers are still -1 when no section is in view.
    m_sectionViews->layoutSectionViews(firstSection, lastSection);
    m_sectionViews->placeTableViews();
    orderCellControls();
    m_layingOut = false;
}

void TableView::orderCellControls()
{
    // Tab goes from the list to the controls of its rows in the order they stand, whatever order
    // the cells were made or reused in.
    QList<IndexPath> paths = m_visibleCells.keys();
    std::sort(paths.begin(), paths.end());
    // The chain starts at the table itself, and each control found is put behind the one before.
    QWidget *previous = this;
    for (const IndexPath &path : std::as_const(paths)) {
        TableViewCell *cell = m_visibleCells.value(path);
        for (QWidget *control : cell->findChildren<QWidget *>()) {
            // isVisibleTo asks whether the control would show if the cell did, so the order does
            // not depend on the cell itself being on screen.
            if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(cell) && control->isEnabled()) {
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
        }
    }
}

TableViewCell *TableView::makeCell(const IndexPath &indexPath)
{
    TableViewDataSource *source = dataSource();
    TableViewCell *cell = source ? source->cellForRowAtIndexPath(this, indexPath) : nullptr;
    // A missing source or a null answer still gets a plain cell, so m_visibleCells holds no null
    // from here.
    if (!cell)
        cell = new TableViewCell;
    if (cell->parentWidget() != contentView())
        cell->setParent(contentView());
    cell->setTableView(this);
    // A reused cell may carry the state of its former row, so selection, highlight and editing are
    // all set anew from the table's own state.
    cell->setSelected(m_selected.contains(indexPath));
    cell->setHighlighted(false);
    configureEditing(cell, indexPath);
    cell->show();
    return cell;
}

void TableView::recycle(TableViewCell *cell)
{
    cell->hide();
    cell->setHighlighted(false);
    // Without an identifier no dequeue could ask for the cell again, so it is deleted. deleteLater
    // is needed because the data source may reload the table during a call that began in this very
    // cell.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->deleteLater();
        return;
    }
    m_reusableCells[cell->reuseIdentifier()].append(cell);
}

void TableView::placeCell(TableViewCell *cell, const IndexPath &indexPath)
{
    QRectF rect = rectForRowAtIndexPath(indexPath);
    // While a row is dragged by its handle, the rows it passes make room for it.
    if (m_reorderFrom.isValid() && indexPath.section() == m_reorderFrom.section()) {
        // Dragging row 1 to place 3 moves rows 2 and 3 up by its height; dragging it to place 0
        // moves row 0 down. The model is untouched until the drop, so these are shifts of the
        // cells only.
        const qreal dragged = rectForRowAtIndexPath(m_reorderFrom).height();
        const int from = m_reorderFrom.row();
        const int to = m_reorderTo.row();
        if (indexPath == m_reorderFrom)
            rect.moveTop(m_reorderY);
        else if (from < to && indexPath.row() > from && indexPath.row() <= to)
            rect.translate(0, -dragged);
        else if (to < from && indexPath.row() >= to && indexPath.row() < from)
            rect.translate(0, dragged);
    }
    cell->setGeometry(rect.toRect());
    const int rows = numberOfRowsInSection(indexPath.section());
    TableViewCell::GroupPosition position = TableViewCell::GroupMiddle;
    // Checked first because the only row of a section is both its first and its last.
    if (rows == 1)
        position = TableViewCell::GroupSingle;
    else if (indexPath.row() == 0)
        position = TableViewCell::GroupTop;
    else if (indexPath.row() == rows - 1)
        position = TableViewCell::GroupBottom;
    cell->setGroupPosition(position, int(groupMargin()));
    // An invalid colour stands for no separator.
    cell->m_separatorColor = m_separatorStyle == SeparatorStyleNone ? QColor() : m_separatorColor;
    // The dragged cell must lie over the neighbours it passes.
    if (indexPath == m_reorderFrom)
        cell->raise();
}

void TableView::configureEditing(TableViewCell *cell, const IndexPath &indexPath)
{
    TableViewDataSource *source = dataSource();
    TableViewDelegate *listener = tableDelegate();
    const bool editable = source && source->canEditRowAtIndexPath(this, indexPath);
    // The data source's refusal wins over the delegate. An editable row without a delegate gets
    // the delete style.
    const auto style = !editable ? TableViewCell::EditingStyleNone
                       : listener ? listener->editingStyleForRowAtIndexPath(this, indexPath)
                                  : TableViewCell::EditingStyleDelete;
    const bool movable = source && source->canMoveRowAtIndexPath(this, indexPath);
    const bool indent = listener ? listener->shouldIndentWhileEditingRowAtIndexPath(this, indexPath) : true;
    cell->setEditingControls(style, movable, indent, m_allowsMultipleSelectionDuringEditing);
    cell->setEditing(m_editing);
}

// ---- updates of rows and sections

void TableView::reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    // These row and section methods pass straight on to TableRowUpdates, which was given this
    // table at construction.
    m_rowUpdates->reloadRowsAtIndexPaths(indexPaths, animation);
}

void TableView::insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    m_rowUpdates->insertRowsAtIndexPaths(indexPaths, animation);
}

void TableView::deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    m_rowUpdates->deleteRowsAtIndexPaths(indexPaths, animation);
}

void TableView::reloadSections(const QList<int> &sections, RowAnimation animation)
{
    m_rowUpdates->reloadSections(sections, animation);
}

void TableView::insertSections(const QList<int> &sections, RowAnimation animation)
{
    m_rowUpdates->insertSections(sections, animation);
}

void TableView::deleteSections(const QList<int> &sections, RowAnimation animation)
{
    m_rowUpdates->deleteSections(sections, animation);
}

void TableView::beginUpdates()
{
    m_rowUpdates->beginUpdates();
}

void TableView::endUpdates()
{
    m_rowUpdates->endUpdates();
}

// ---- selection

void TableView::setAllowsMultipleSelectionDuringEditing(bool allows)
{
    m_allowsMultipleSelectionDuringEditing = allows;
    // Rows out of view need nothing now, as makeCell configures their cells when they appear.
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        configureEditing(it.value(), it.key());
}

void TableView::selectRowAtIndexPath(const IndexPath &indexPath, bool animated, ScrollPosition position)
{
    if (!m_laidOut)
        rebuildSections();
    // A row that does not exist is ignored before the present selection is touched.
    if (rectForRowAtIndexPath(indexPath).isNull())
        return;
    if (!isMultipleSelecting()) {
        // Copied because deselectRowAtIndexPath removes from m_selected during the loop. The
        // delegate is not told of changes made here; tapRow is the path that reports them.
        const auto selected = m_selected;
        for (const IndexPath &other : selected) {
            if (other != indexPath)
                deselectRowAtIndexPath(other, animated);
        }
    }
    m_selected.insert(indexPath);
    if (TableViewCell *cell = m_visibleCells.value(indexPath))
        cell->setSelected(true, animated);
    if (position != ScrollPositionNone)
        scrollToRowAtIndexPath(indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath &indexPath, bool animated)
{
    m_selected.remove(indexPath);
    if (TableViewCell *cell = m_visibleCells.value(indexPath))
        cell->setSelected(false, animated);
}

IndexPath TableView::indexPathForSelectedRow() const
{
    const QList<IndexPath> selected = indexPathsForSelectedRows();
    // With several rows selected this is the first in list order, not the one chosen last.
    return selected.isEmpty() ? IndexPath() : selected.first();
}

QList<IndexPath> TableView::indexPathsForSelectedRows() const
{
    QList<IndexPath> selected(m_selected.cbegin(), m_selected.cend());
    std::sort(selected.begin(), selected.end());
    return selected;
}

bool TableView::isSelectable() const
{
    if (!m_allowsSelection)
        return false;
    // While editing, either of the two flags is enough; outside editing only m_allowsSelection
    // counts.
    return !m_editing || m_allowsSelectionDuringEditing || m_allowsMultipleSelectionDuringEditing;
}

// A tap on a row: one selected row at a time, or a toggle while several may be selected.
void TableView::tapRow(const IndexPath &indexPath)
{
    // A delegate may delete the table in answer to a call, and this pointer then turns null.
    QPointer<TableView> alive(this);
    if (isMultipleSelecting()) {
        if (m_selected.contains(indexPath)) {
            deselectRowAtIndexPath(indexPath, false);
            if (TableViewDelegate *listener = tableDelegate())
                listener->didDeselectRowAtIndexPath(this, indexPath);
        } else {
            m_selected.insert(indexPath);
            if (TableViewCell *cell = m_visibleCells.value(indexPath))
                cell->setSelected(true);
            if (TableViewDelegate *listener = tableDelegate())
                listener->didSelectRowAtIndexPath(this, indexPath);
        }
        return;
    }
    const QList<IndexPath> before = indexPathsForSelectedRows();
    // Earlier rows are deselected and reported before the new one is selected. The tapped row is
    // skipped, so tapping it again sends didSelect without a didDeselect.
    for (const IndexPath &other : before) {
        if (other == indexPath)
            continue;
        deselectRowAtIndexPath(other, false);
        if (TableViewDelegate *listener = tableDelegate())
            listener->didDeselectRowAtIndexPath(this, other);
        // Checked after each call, before the loop or the lines below touch a member.
        if (!alive)
            return;
    }
    m_selected.insert(indexPath);
    if (TableViewCell *cell = m_visibleCells.value(indexPath))
        cell->setSelected(true);
    if (TableViewDelegate *listener = tableDelegate())
        listener->didSelectRowAtIndexPath(this, indexPath);
}

void TableView::cellPressed(TableViewCell *cell)
{
    m_pressedCell = cell;
    // While a delete button shows, the press will only hide it, so the row does not light up.
    if (m_confirmingRow.isValid() || !isSelectable())
        return;
    cell->setHighlighted(true);
}

void TableView::cellPressEnded(TableViewCell *cell, bool tapped)
{
    cell->setHighlighted(false);
    m_pressedCell = nullptr;
    // With a delete button showing, a tap anywhere else only hides it.
    if (m_confirmingRow.isValid()) {
        if (tapped)
            hideDeleteConfirmation();
        return;
    }
    // The path is looked up at release, so a cell that lost its row during the press selects
    // nothing.
    const IndexPath path = indexPathForCell(cell);
    if (!tapped || !path.isValid() || !isSelectable())
        return;
    tapRow(path);
}

void TableView::cellSwiped(TableViewCell *cell)
{
    cell->setHighlighted(false);
    const IndexPath path = indexPathForCell(cell);
    // Swiping counts only outside editing mode and only on rows with the delete style.
    if (m_editing || !path.isValid() || cell->editingStyle() != TableViewCell::EditingStyleDelete)
        return;
    if (m_confirmingRow == path)
        return;
    // Hides the button on another row first, as m_confirmingRow can hold a single row.
    hideDeleteConfirmation();
    m_confirmingRow = path;
    cell->setShowingDeleteConfirmation(true);
}

void TableView::editingControlTapped(TableViewCell *cell)
{
    const IndexPath path = indexPathForCell(cell);
    if (!path.isValid() || !m_editing)
        return;
    // The control's meaning depends on the mode: with multiple selection it toggles the row, with
    // the insert style it commits at once, and otherwise it shows or hides the delete button.
    if (isMultipleSelecting()) {
        tapRow(path);
        return;
    }
    if (cell->editingStyle() == TableViewCell::EditingStyleInsert) {
        if (TableViewDataSource *source = dataSource())
            source->commitEditingStyle(this, TableViewCell::EditingStyleInsert, path);
        return;
    }
    if (m_confirmingRow == path) {
        hideDeleteConfirmation();
        return;
    }
    hideDeleteConfirmation();
    m_confirmingRow = path;
    cell->setShowingDeleteConfirmation(true);
}

void TableView::deleteConfirmed(TableViewCell *cell)
{
    // The path is taken before anything else changes. The table does not remove the row itself;
    // the data source is asked to, and must then tell the table.
    const IndexPath path = indexPathForCell(cell);
    hideDeleteConfirmation();
    if (!path.isValid())
        return;
    if (TableViewDataSource *source = dataSource())
        source->commitEditingStyle(this, TableViewCell::EditingStyleDelete, path);
}

void TableView::accessoryTapped(TableViewCell *cell)
{
    const IndexPath path = indexPathForCell(cell);
    if (path.isValid()) {
        if (TableViewDelegate *listener = tableDelegate())
            listener->accessoryButtonTappedForRowWithIndexPath(this, path);
    }
}

void TableView::hideDeleteConfirmation()
{
    if (!m_confirmingRow.isValid())
        return;
    // The row may have scrolled away and have no cell; the state is still cleared below.
    if (TableViewCell *cell = m_visibleCells.value(m_confirmingRow))
        cell->setShowingDeleteConfirmation(false);
    m_confirmingRow = IndexPath();
}

// ---- editing

void TableView::setEditing(bool editing, bool animated)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    hideDeleteConfirmation();
    // Entering and leaving editing both drop the selection. The loop runs on a copy because each
    // call removes from m_selected.
    const auto selected = m_selected;
    for (const IndexPath &path : selected)
        deselectRowAtIndexPath(path, animated);
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it) {
        configureEditing(it.value(), it.key());
        it.value()->setEditing(editing, animated);
    }
}

void TableView::reorderDragged(TableViewCell *cell, qreal contentY, bool finished)
{
    if (!m_editing)
        return;
    if (!m_reorderFrom.isValid()) {
        m_reorderFrom = indexPathForCell(cell);
        if (!m_reorderFrom.isValid())
            return;
        m_reorderTo = m_reorderFrom;
        // Remembers how far below the row's top it was grabbed. A row at 80 grabbed at 95 gives
        // 15, so with the pointer at 150 its top is at 135 and it does not jump.
        m_reorderGrab = contentY - rectForRowAtIndexPath(m_reorderFrom).top();
    }
    const int section = m_reorderFrom.section();
    const QRectF sectionRows(0, m_sections[section].top + m_sections[section].headerHeight, width(),
                             m_sections[section].rowsHeight());
    const qreal height = rectForRowAtIndexPath(m_reorderFrom).height();
    // Keeps the row within the rows of its own section, so it cannot cross into another.
    m_reorderY = std::clamp(contentY - m_reorderGrab, sectionRows.top(), sectionRows.bottom() - height);
    // The middle of the dragged row picks the target, measured against the unshifted model. A row
    // 60 high with its top at 135 aims at whatever row holds 165.
    IndexPath target = indexPathForRowAtPoint(QPointF(1, m_reorderY + height / 2));
    // When the middle hits no row of this section, the last target stands.
    if (target.isValid() && target.section() == section)
        m_reorderTo = target;
    if (!finished) {
        layoutContent();
        return;
    }
    const IndexPath from = m_reorderFrom;
    const IndexPath to = m_reorderTo;
    // Cleared before moveRow, so that its layout places the cells by the new model and no longer
    // by the drag.
    m_reorderFrom = m_reorderTo = IndexPath();
    moveRow(from, to);
}

// The row is already where the user put it; the table's model follows, then the data source's.
void TableView::moveRow(const IndexPath &from, const IndexPath &to)
{
    if (from != to) {
        Section &section = m_sections[from.section()];
        // Rows may differ in height, so the tops are rebuilt from the reordered heights. Moving
        // row 0 of 44, 60, 30 to the end gives 60, 30, 44 and tops 0, 60, 90, 134. The total stays
        // the same, so later sections need no change.
        std::vector<qreal> heights;
        for (int r = 0; r < section.rows(); ++r)
            heights.push_back(section.rowTops[r + 1] - section.rowTops[r]);
        const qreal moved = heights[from.row()];
        heights.erase(heights.begin() + from.row());
        heights.insert(heights.begin() + to.row(), moved);
        for (int r = 0; r < int(heights.size()); ++r)
            section.rowTops[r + 1] = section.rowTops[r] + heights[r];

        // Maps an old path to its new one. Moving row 1 to 3 turns 2 into 1 and 3 into 2; moving 3
        // to 1 turns 1 into 2 and 2 into 3.
        auto shifted = [&](const IndexPath &path) {
            if (path.section() != from.section())
                return path;
            if (path == from)
                return to;
            int row = path.row();
            if (from.row() < to.row() && row > from.row() && row <= to.row())
                --row;
            else if (to.row() < from.row() && row >= to.row() && row < from.row())
                ++row;
            return IndexPath(row, path.section());
        };
        // Filled into a new hash, as renaming keys in place could overwrite a neighbour's entry.
        // The cells themselves stay, so none is made again.
        QHash<IndexPath, TableViewCell *> cells;
        for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
            cells.insert(shifted(it.key()), it.value());
        m_visibleCells = cells;
        QSet<IndexPath> selected;
        for (const IndexPath &path : std::as_const(m_selected))
            selected.insert(shifted(path));
        m_selected = selected;
    }
    layoutContent();
    // A row dropped where it started is laid out again, but the data source hears nothing.
    if (from != to) {
        if (TableViewDataSource *source = dataSource())
            source->moveRowAtIndexPath(this, from, to);
    }
}

bool TableView::rowExists(const IndexPath &indexPath) const
{
    // m_currentRow can outlive the row it names, so the keyboard code asks this before each use.
    return indexPath.isValid() && indexPath.section() >= 0 && indexPath.section() < numberOfSections()
           && indexPath.row() >= 0 && indexPath.row() < numberOfRowsInSection(indexPath.section());
}

IndexPath TableView::rowAfter(const IndexPath &indexPath, int step) const
{
    int section = indexPath.section();
    int row = indexPath.row() + step;
    // Passes over empty sections. With 2, 0 and 3 rows, the step down from the last row of section
    // 0 fails in section 1, where row 0 does not exist, and lands on row 0 of section 2. Past
    // either end of the table the result is invalid.
    while (section >= 0 && section < numberOfSections()) {
        if (row >= 0 && row < numberOfRowsInSection(section))
            return IndexPath(row, section);
        section += step;
        if (section < 0 || section >= numberOfSections())
            break;
        row = step > 0 ? 0 : numberOfRowsInSection(section) - 1;
    }
    return {};
}

void TableView::setCurrentRow(const IndexPath &indexPath)
{
    if (!rowExists(indexPath))
        return;
    m_currentRow = indexPath;
    // Scrolls first, without animation, so that a row out of view can have its cell by the time it
    // is looked up for the accessibility event.
    scrollToRowAtIndexPath(indexPath, ScrollPositionNone, false);
    if (TableViewCell *cell = cellForRowAtIndexPath(indexPath); cell && hasFocus()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

QRect TableView::focusRingRect() const
{
    if (!rowExists(m_currentRow))
        return rect();
    // From content coordinates to the widget's own. Only the visible part of the row gets the
    // ring; with the row out of view or gone, the whole table does.
    const QRect row = rectForRowAtIndexPath(m_currentRow).translated(-contentOffset()).toAlignedRect();
    const QRect shown = row.intersected(rect());
    return shown.isEmpty() ? rect() : shown;
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    // Keypad keys carry this modifier and should act like the others.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || numberOfSections() == 0) {
        ScrollView::keyPressEvent(event);
        return;
    }
    const bool current = rowExists(m_currentRow);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        IndexPath next;
        if (current) {
            // Invalid at either end of the table: the current row stays, and the key is still
            // accepted below.
            next = rowAfter(m_currentRow, step);
        } else {
            // The first key takes the first row in view (the last for Up).
            QList<IndexPath> shown = indexPathsForVisibleRows();
            std::sort(shown.begin(), shown.end());
            const QRectF view(contentOffset(), QSizeF(size()));
            for (const IndexPath &path : shown) {
                // Down keeps the first row that is wholly in view; Up lets each later one replace
                // it and so ends with the last.
                if (view.contains(rectForRowAtIndexPath(path)) && (!next.isValid() || step < 0))
                    next = path;
            }
            // No row fits wholly, as when one is taller than the table, so a partly visible row is
            // taken.
            if (!next.isValid() && !shown.isEmpty())
                next = step > 0 ? shown.constFirst() : shown.constLast();
        }
        if (next.isValid())
            setCurrentRow(next);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (TableViewCell *cell = current ? cellForRowAtIndexPath(m_currentRow) : nullptr;
            cell && qobject_cast<Switch *>(cell->accessoryView()) && cell->accessoryView()->isEnabled()) {
            // A row that holds a switch: the key turns the switch.
            event->accept();
            // Return and Enter are passed on as Space too. Sending a key, not calling setOn, makes
            // the switch treat it as the user's act and send valueChanged.
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(cell->accessoryView(), &space);
            return;
        }
        // A pending delete confirmation blocks selection by key, as it does for taps; the key then
        // goes to the scroll view.
        if (current && isSelectable() && !m_confirmingRow.isValid()) {
            event->accept();
            tapRow(m_currentRow);
            return;
        }
        break;
    default:
        break;
    }
    ScrollView::keyPressEvent(event);
}
