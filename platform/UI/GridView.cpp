/*
 * Shows the items of a data source in slots below an optional header and keeps cells mainly for
 * the slots in view. layoutContent() is the usual path: it loads the count and slot size when a
 * reload is due, sets the content size, recycles cells that left the view and requests those that
 * came in. Batched updates take another path: endUpdates() matches the edits with the old and new
 * counts, renumbers cells and selection and starts an animation, whose end runs a normal layout
 * again. Selection, presses and keys work with item indices, so they also hold for items without a
 * cell.
 */
#include "GridView.h"

#include <algorithm>

#include <QAccessible>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QVariantAnimation>

#include "Animator.h"
#include "GridViewCell.h"
#include "private/SnapshotView.h"

namespace {
Q_LOGGING_CATEGORY(gridLog, "dederu.grid")
}

GridView::GridView(QWidget *parent) : ScrollView(parent)
{
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
    // A data source made on the spot supplies the default slot size, so the layout has one before
    // a real source is set.
    m_slotSize = GridViewDataSource().portraitGridCellSizeForGridView(this);
    m_layout = layoutFor(0);
}

GridView::~GridView() = default;

GridViewDataSource *GridView::dataSource() const
{
    return m_dataSource.get();
}

void GridView::setDataSource(GridViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    // As a table does: the items are asked for at the next layout unless reloadData comes first.
    m_needsReload = true;
}

GridViewDelegate *GridView::delegate() const
{
    // The typed pointer counts only while the base class holds the same delegate. If ScrollView
    // was given another one, this returns null and no item calls are sent.
    return m_gridDelegate && ScrollView::delegate() == m_gridDelegate ? m_gridDelegate : nullptr;
}

void GridView::setDelegate(GridViewDelegate *delegate)
{
    m_gridDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

// ---- items and cells

void GridView::reloadData()
{
    // A running animation is ended first, as it still refers to cells. The cells are recycled
    // before the layout, so the data source can dequeue them for the new items.
    finishUpdateAnimation();
    recycleAll();
    m_selected.clear();
    m_pressedCell = nullptr;
    m_needsReload = true;
    layoutContent();
}

void GridView::loadFromDataSource()
{
    // Cleared before the data source is asked: a reloadData() called from its answers sets the
    // flag again, and the next layout picks it up.
    m_needsReload = false;
    GridViewDataSource *source = dataSource();
    m_slotSize = source ? source->portraitGridCellSizeForGridView(this)
                        : GridViewDataSource().portraitGridCellSizeForGridView(this);
    // A negative count is taken as no items.
    m_layout = layoutFor(source ? std::max(0, source->numberOfItemsInGridView(this)) : 0);
}

GridLayout GridView::layoutFor(int itemCount) const
{
    return GridLayout(width(), m_slotSize, m_header ? m_header->height() : 0, itemCount);
}

GridViewCell *GridView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    // Cells destroyed while they waited come out as null pointers and are dropped on the way. Null
    // is returned when none is left, and the data source then has to make a cell itself.
    auto found = m_reusable.find(identifier);
    while (found != m_reusable.end() && !found->isEmpty()) {
        if (GridViewCell *cell = found->takeLast()) {
            cell->show();
            return cell;
        }
    }
    return nullptr;
}

GridViewCell *GridView::requestCell(int index)
{
    GridViewDataSource *source = dataSource();
    if (!source)
        return nullptr;
    GridViewCell *cell = source->cellForItemAtIndex(this, index);
    if (!cell)
        return nullptr;
    // One cell cannot stand in two slots. The item stays without a cell and is asked for again at
    // the next layout.
    if (indexOfCell(cell) != NotFound) {
        qCWarning(gridLog) << "the data source gave the cell of item" << indexOfCell(cell) << "for item" << index;
        return nullptr;
    }
    // A cell handed back without dequeuing is taken out of the waiting ones all the same.
    if (m_reusable[cell->reuseIdentifier()].removeOne(QPointer<GridViewCell>(cell)))
        cell->show();
    // The data source may hide a cell (a gap); every other cell shows.
    const bool hiddenBySource = cell->isHidden() && cell->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // hiddenBySource had to be read before this, since setParent() hides a widget. isHidden()
    // alone would not tell: a new cell that was never shown is hidden too, but without the
    // attribute that an explicit show() or hide() sets.
    if (cell->parentWidget() != contentView())
        cell->setParent(contentView());
    cell->setVisible(!hiddenBySource);
    cell->setSelected(m_selected.contains(index));
    if (m_header)
        cell->stackUnder(m_header);
    return cell;
}

void GridView::enqueue(GridViewCell *cell)
{
    // A recycled cell loses its press, so a release that comes later activates nothing. Callers
    // take the cell out of m_cells themselves.
    if (m_pressedCell == cell)
        m_pressedCell = nullptr;
    cell->hide();
    cell->prepareForReuse();
    // Nobody can ask for a cell without an identifier again.
    if (cell->reuseIdentifier().isEmpty())
        cell->deleteLater();
    else
        m_reusable[cell->reuseIdentifier()].append(cell);
}

void GridView::recycleAll()
{
    const auto cells = m_cells.values();
    // Emptied before the cells are enqueued, so code run by prepareForReuse() finds no item for
    // them.
    m_cells.clear();
    for (GridViewCell *cell : cells)
        enqueue(cell);
}

int GridView::indexOfCell(const GridViewCell *cell) const
{
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return NotFound;
}

QRect GridView::cellFrame(GridViewCell *cell, int index) const
{
    return GridLayout::cellFrame(m_layout.slotRect(index), cell->size());
}

// ---- layout

void GridView::layoutContent()
{
    // The steps below run data source and base class code that may ask for a layout. A nested call
    // returns at once, so that no second pass changes m_cells while this one walks it.
    if (m_inLayout)
        return;
    QScopedValueRollback<bool> guard(m_inLayout, true);
    // Without a reload the item count is kept and only the geometry is worked out again, as the
    // width or the header's height may have changed.
    if (m_needsReload)
        loadFromDataSource();
    else
        m_layout = layoutFor(m_layout.itemCount());
    updateContentSize();
    placeHeader();
    placeVisibleCells();
}

void GridView::updateContentSize()
{
    // Compared before the new size is set, because contentSize() changes with the next line.
    // Content that grows cannot leave the offset beyond its end.
    const bool shrinks = m_layout.contentHeight() < contentSize().height();
    setContentSize(QSizeF(width(), m_layout.contentHeight()));
    if (shrinks)
        bringOffsetWithinContent();
}

void GridView::placeHeader()
{
    if (!m_header)
        return;
    // In content coordinates. With a minimum offset of 0, pulling down to -40 gives a top of -40,
    // so the header stays still on the screen; scrolled to 100, the top is 0 and the header moves
    // away with the content.
    int top = 0;
    // Pulled down beyond the top, a pinned header stays where it rests.
    if (m_headerPinned)
        top = std::min(0, qRound(contentOffset().y() - minimumContentOffset().y()));
    m_header->setGeometry(0, top, width(), m_header->height());
    m_header->raise();
}

void GridView::placeVisibleCells()
{
    const auto [first, last] = m_layout.indicesMeeting(bounds().toAlignedRect());
    // While a batch animates, its cells keep their way and stay until it ends.
    if (!m_animatingUpdates) {
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            if (it.key() < first || it.key() > last) {
                enqueue(it.value());
                it = m_cells.erase(it);
            } else {
                it.value()->setGeometry(cellFrame(it.value(), it.key()));
                ++it;
            }
        }
    }
    // Runs during an animation too: slots uncovered by scrolling get their cells at once, placed
    // where the new layout wants them.
    for (int index = first; index <= last; ++index) {
        if (m_cells.contains(index))
            continue;
        if (GridViewCell *cell = requestCell(index)) {
            cell->setGeometry(cellFrame(cell, index));
            m_cells.insert(index, cell);
        }
    }
}

void GridView::setGridHeaderView(QWidget *header)
{
    if (header == m_header)
        return;
    // The old header is hidden but neither deleted nor given another parent.
    if (m_header)
        m_header->hide();
    m_header = header;
    if (header) {
        // setParent() hides the widget, so show() has to follow it.
        header->setParent(contentView());
        header->show();
    }
    // The height of the header moves all the slots, so the cells are placed anew.
    layoutContent();
}

void GridView::setHeaderPinnedOnPullDown(bool pinned)
{
    m_headerPinned = pinned;
    placeHeader();
}

// ---- geometry

QRect GridView::rectForItemAtIndex(int index) const
{
    return m_layout.slotRect(index);
}

int GridView::indexForItemAtPoint(const QPointF &point) const
{
    const int index = m_layout.indexAt(point.toPoint());
    return index < 0 ? NotFound : index;
}

GridViewCell *GridView::cellForItemAtPoint(const QPointF &point) const
{
    const int index = indexForItemAtPoint(point);
    return index == NotFound ? nullptr : cellForItemAtIndex(index);
}

GridViewCell *GridView::cellForItemAtIndex(int index) const
{
    return m_cells.value(index);
}

QList<int> GridView::visibleCellIndices() const
{
    const auto [first, last] = m_layout.indicesMeeting(bounds().toAlignedRect());
    QList<int> indices;
    // The range comes from the layout and not from the keys of m_cells, which may hold cells
    // outside the view while an update animates. The map is sorted by index, so the walk can stop
    // at the first key past the range.
    for (auto it = m_cells.lowerBound(first); it != m_cells.cend() && it.key() <= last; ++it)
        indices.append(it.key());
    return indices;
}

QList<GridViewCell *> GridView::visibleCells() const
{
    QList<GridViewCell *> cells;
    for (int index : visibleCellIndices())
        cells.append(m_cells.value(index));
    return cells;
}

void GridView::scrollToItemAtIndex(int index, ScrollPosition position, bool animated)
{
    const QRect slot = rectForItemAtIndex(index);
    if (slot.isEmpty())
        return;
    // Any position but Middle puts the slot's top at the top of the view. For Middle, a slot at
    // 900 that is 200 high in a view of 600 gives 900 + 100 - 300 = 700.
    qreal top = slot.top();
    if (position == ScrollPosition::Middle)
        top = slot.top() + slot.height() / 2.0 - height() / 2.0;
    // Near either end of the content the slot cannot reach the wanted place, and the offset stops
    // at the limit.
    top = std::clamp(top, minimumContentOffset().y(), maximumContentOffset().y());
    setContentOffset(QPointF(contentOffset().x(), top), animated);
}

// ---- selection

void GridView::setEditing(bool editing, bool)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    // Leaving the editing mode clears the selection without telling the delegate.
    if (!editing)
        deselectAllItems();
}

int GridView::indexOfSelectedItem() const
{
    const QList<int> indices = indicesOfSelectedItems();
    return indices.isEmpty() ? NotFound : indices.first();
}

QList<int> GridView::indicesOfSelectedItems() const
{
    QList<int> indices(m_selected.cbegin(), m_selected.cend());
    std::sort(indices.begin(), indices.end());
    return indices;
}

void GridView::setSelectedState(int index, bool selected, bool animated)
{
    // The set is what counts. An item without a cell is only noted here, and requestCell() gives
    // its cell the selected look when it comes into view.
    if (selected)
        m_selected.insert(index);
    else
        m_selected.remove(index);
    if (GridViewCell *cell = m_cells.value(index))
        cell->setSelected(selected, animated);
}

// Selecting and deselecting by these calls sends nothing to the delegate; activateItem(), which
// serves presses and keys, does.
void GridView::selectItemAtIndex(int index, bool animated)
{
    if (index < 0 || index >= numberOfItems())
        return;
    if (!allowsMultipleSelection()) {
        for (int other : indicesOfSelectedItems()) {
            if (other != index)
                setSelectedState(other, false, animated);
        }
    }
    setSelectedState(index, true, animated);
}

void GridView::deselectItemAtIndex(int index, bool animated)
{
    if (m_selected.contains(index))
        setSelectedState(index, false, animated);
}

void GridView::selectAllItems()
{
    if (!allowsMultipleSelection())
        return;
    for (int index = 0; index < numberOfItems(); ++index)
        setSelectedState(index, true, false);
}

void GridView::deselectAllItems()
{
    // The loop runs over a sorted copy, so m_selected can lose entries meanwhile.
    for (int index : indicesOfSelectedItems())
        setSelectedState(index, false, false);
}

void GridView::cellPressed(GridViewCell *cell)
{
    if (indexOfCell(cell) == NotFound)
        return;
    m_pressedCell = cell;
    cell->setHighlighted(true);
}

void GridView::cellReleased(GridViewCell *cell, bool inside)
{
    // Only the cell that took the press may end it; if it was recycled since, enqueue() has
    // cleared m_pressedCell.
    if (cell != m_pressedCell)
        return;
    // The press is over before activateItem() calls the delegate, which may reload the grid.
    m_pressedCell = nullptr;
    cell->setHighlighted(false);
    const int index = indexOfCell(cell);
    if (inside)
        activateItem(index);
}

void GridView::activateItem(int index)
{
    GridViewCell *cell = cellForItemAtIndex(index);
    // A cell without a selection style cannot be selected.
    if (index == NotFound || !cell || cell->selectionStyle() == GridViewCell::SelectionStyle::None)
        return;
    // The delegate may destroy the grid in any of its calls, so this is checked before the loop
    // goes on. The delegate is also fetched anew for each call, as it may have been replaced.
    QPointer<GridView> alive(this);
    // With multiple selection, activating a selected item takes it out again.
    if (allowsMultipleSelection() && m_selected.contains(index)) {
        setSelectedState(index, false, true);
        if (GridViewDelegate *listener = delegate())
            listener->didDeselectItemAtIndex(this, index);
        return;
    }
    if (!allowsMultipleSelection()) {
        for (int other : indicesOfSelectedItems()) {
            if (other == index)
                continue;
            setSelectedState(other, false, true);
            if (GridViewDelegate *listener = delegate())
                listener->didDeselectItemAtIndex(this, other);
            if (!alive)
                return;
        }
    }
    // With single selection an item already selected also comes here, so the delegate hears of
    // each activation and not only of a change.
    setSelectedState(index, true, true);
    if (GridViewDelegate *listener = delegate())
        listener->didSelectItemAtIndex(this, index);
}

// ---- batched updates

void GridView::beginUpdates()
{
    ++m_updateDepth;
}

void GridView::endUpdates()
{
    if (m_updateDepth == 0) {
        qCWarning(gridLog) << "endUpdates without beginUpdates";
        return;
    }
    // Each edit call opens a pair of its own. Alone it goes from 0 to 1 and back and is applied at
    // once; inside an outer beginUpdates() it goes from 1 to 2 and back to 1, and the batch waits
    // for the outer endUpdates().
    if (--m_updateDepth > 0)
        return;
    // Taken over and cleared first, so edits made by the data source while this batch is applied
    // start a new one.
    const GridUpdateBatch batch = m_batch;
    m_batch.clear();
    applyBatch(batch);
}

void GridView::insertItemsAtIndices(const QList<int> &indices, ItemAnimation animation)
{
    beginUpdates();
    m_batch.insertItems(indices, animation == ItemAnimation::Fade);
    endUpdates();
}

void GridView::deleteItemsAtIndices(const QList<int> &indices, ItemAnimation animation)
{
    beginUpdates();
    m_batch.deleteItems(indices, animation == ItemAnimation::Fade);
    endUpdates();
}

void GridView::reloadItemsAtIndices(const QList<int> &indices, ItemAnimation animation)
{
    beginUpdates();
    m_batch.reloadItems(indices, animation == ItemAnimation::Fade);
    endUpdates();
}

void GridView::moveItemAtIndex(int from, int to, ItemAnimation)
{
    beginUpdates();
    m_batch.moveItem(from, to);
    endUpdates();
}

void GridView::applyBatch(const GridUpdateBatch &batch)
{
    // Puts the cells of an earlier batch at their final places, from which the new slides start.
    finishUpdateAnimation();
    if (m_needsReload) {
        // Nothing is laid out yet: there is nothing to animate.
        layoutContent();
        return;
    }
    GridViewDataSource *source = dataSource();
    // The data source must already answer with the count after the edits; the count before them
    // comes from the current layout.
    const int newCount = source ? std::max(0, source->numberOfItemsInGridView(this)) : 0;
    const auto result = batch.resolve(m_layout.itemCount(), newCount);
    if (!result) {
        qCWarning(gridLog) << "updates do not fit the items (" << m_layout.itemCount() << "before," << newCount
                           << "after); reloading the grid";
        reloadData();
        return;
    }

    // Holds off layoutContent() while layout, cells and selection are partly in the old numbering
    // and partly in the new one.
    QScopedValueRollback<bool> guard(m_inLayout, true);
    const GridLayout before = m_layout;
    m_layout = layoutFor(newCount);

    UpdateAnimation animation;
    QMap<int, GridViewCell *> kept;
    // Files each cell under its item's new index: with item 1 deleted, the cell of item 2 moves to
    // 1 and that of item 3 to 2. Cells of deleted and reloaded items leave the map, and a reloaded
    // item in view gets a cell from the data source again further down.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const int oldIndex = it.key();
        const int newIndex = result->newIndexOfOld.at(oldIndex);
        if (newIndex == GridUpdateBatch::Deleted || result->reloaded.contains(oldIndex)) {
            // A cell that fades out is not enqueued yet: its picture is still to be taken, so
            // requestCell() must not hand it to another item before that.
            if (result->fadingOld.contains(oldIndex))
                animation.fadingOut.append(it.value());
            else
                enqueue(it.value());
            continue;
        }
        kept.insert(newIndex, it.value());
    }
    m_cells = kept;

    // The selection is renumbered in the same way; deleted and reloaded items lose theirs.
    QSet<int> selected;
    for (int oldIndex : std::as_const(m_selected)) {
        const int newIndex = result->newIndexOfOld.at(oldIndex);
        if (newIndex != GridUpdateBatch::Deleted && !result->reloaded.contains(oldIndex))
            selected.insert(newIndex);
    }
    m_selected = selected;

    // Has to come before the visible range is asked for, because shrinking content can move the
    // offset.
    updateContentSize();
    placeHeader();

    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        it.value()->setSelected(m_selected.contains(it.key()));
        // The cell still stands at its old place, which becomes the start of its slide.
        const QRect target = cellFrame(it.value(), it.key());
        if (it.value()->geometry() != target)
            animation.slides.append({it.value(), it.value()->geometry(), target});
    }
    const auto [first, last] = m_layout.indicesMeeting(bounds().toAlignedRect());
    for (int index = first; index <= last; ++index) {
        if (m_cells.contains(index))
            continue;
        GridViewCell *cell = requestCell(index);
        if (!cell)
            continue;
        m_cells.insert(index, cell);
        const QRect target = cellFrame(cell, index);
        // Negative for an inserted item, which has no old place to come from.
        const int oldIndex = result->oldIndexOfNew.at(index);
        const bool reloaded = oldIndex >= 0 && result->reloaded.contains(oldIndex);
        if (oldIndex >= 0 && !reloaded) {
            // An item that was out of view comes in from where it stood.
            const QRect start = GridLayout::cellFrame(before.slotRect(oldIndex), cell->size());
            cell->setGeometry(start);
            if (start != target)
                animation.slides.append({cell, start, target});
            continue;
        }
        cell->setGeometry(target);
        // A reloaded item is looked up by its old index, an inserted one by its new index. Without
        // a fade the cell simply stands in its slot.
        if (oldIndex >= 0 ? result->fadingOld.contains(oldIndex) : result->fadingNew.contains(index))
            animation.fadingIn.append(cell);
    }
    runUpdateAnimation(animation);
}

void GridView::runUpdateAnimation(const UpdateAnimation &animation)
{
    // A cell that fades out goes back to the pool at once; a picture of it fades in its place.
    for (GridViewCell *cell : animation.fadingOut) {
        // The picture must be taken first, as enqueue() hides the cell and prepares it for another
        // item.
        m_fades.append({snapshotOf(cell), false});
        enqueue(cell);
    }
    // A cell that fades in waits hidden behind its picture; one its data source hid stays hidden.
    for (GridViewCell *cell : animation.fadingIn) {
        if (cell->isHidden())
            continue;
        m_fades.append({snapshotOf(cell), true});
        cell->hide();
        m_fadingIn.append(cell);
    }
    m_slides = animation.slides;
    if (m_slides.isEmpty() && m_fades.isEmpty())
        return;
    // The pictures were added to the content view last and so lie on top; the header goes back
    // above them.
    if (m_header)
        m_header->raise();
    m_animatingUpdates = true;
    // The end call carries this number. If animation 4 is cut short, finishUpdateAnimation()
    // raises the number to 5 and the next batch to 6, so a late end call of 4 changes nothing.
    const int batch = ++m_updateGeneration;
    // Sets the starting state at once, so a picture that fades in is not seen at full strength
    // before the first step.
    stepUpdateAnimation(0);
    m_updateAnimation = Animator::drive(
        this, UpdateAnimationMilliseconds / 1000.0, [this](qreal progress) { stepUpdateAnimation(progress); },
        [this, batch] {
            if (batch == m_updateGeneration)
                finishUpdateAnimation();
        });
}

SnapshotView *GridView::snapshotOf(GridViewCell *cell)
{
    // The picture belongs to the content view until finishUpdateAnimation() deletes it.
    auto *snapshot = new SnapshotView(cell->grab(), contentView());
    snapshot->setGeometry(cell->geometry());
    snapshot->show();
    return snapshot;
}

void GridView::stepUpdateAnimation(qreal progress)
{
    // Only the position moves step by step, in whole pixels: from 100 to 40 at 0.25 gives 100 - 15
    // = 85, and 1 gives exactly the target. The size is that of the target from the first step.
    const auto between = [progress](int from, int to) { return from + qRound((to - from) * progress); };
    for (const Slide &slide : std::as_const(m_slides)) {
        if (slide.cell)
            slide.cell->setGeometry(between(slide.from.x(), slide.to.x()), between(slide.from.y(), slide.to.y()),
                                    slide.to.width(), slide.to.height());
    }
    for (const Fade &fade : std::as_const(m_fades)) {
        if (fade.snapshot)
            fade.snapshot->setOpacity(fade.in ? progress : 1 - progress);
    }
}

void GridView::finishUpdateAnimation()
{
    if (!m_animatingUpdates)
        return;
    // Cleared first, so a nested call returns at once and the layout at the end may recycle cells
    // again.
    m_animatingUpdates = false;
    // The end call of an animation cut short must not end a later one.
    ++m_updateGeneration;
    if (m_updateAnimation)
        m_updateAnimation->stop();
    // Brings the cells to their targets even when the animation is cut short.
    stepUpdateAnimation(1);
    for (const Fade &fade : std::as_const(m_fades))
        delete fade.snapshot;
    for (const auto &cell : std::as_const(m_fadingIn)) {
        // A cell that no longer stands for an item waits for reuse and has to stay hidden.
        if (cell && indexOfCell(cell) != NotFound)
            cell->show();
    }
    m_slides.clear();
    m_fades.clear();
    m_fadingIn.clear();
    // Recycles the cells that were kept outside the view while the animation ran.
    layoutContent();
}

void GridView::setCurrentItem(int index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    m_currentItem = index;
    const QRect slot = rectForItemAtIndex(index);
    const QRectF view(contentOffset(), QSizeF(size()));
    // Scrolls only when the slot is not wholly in view: one that starts above the view goes to its
    // top, any other to the middle.
    if (!view.contains(slot))
        scrollToItemAtIndex(index, slot.top() < view.top() ? ScrollPosition::Top : ScrollPosition::Middle, false);
    // The keyboard focus stays with the grid, so assistive tools are told separately which cell is
    // the current one.
    if (GridViewCell *cell = cellForItemAtIndex(index); cell && hasFocus()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

QRect GridView::focusRingRect() const
{
    if (m_currentItem < 0 || m_currentItem >= numberOfItems())
        return rect();
    // From content to grid coordinates: a slot at 500 with an offset of 400 is ringed at 100, cut
    // to the part in view. Without a current item, or with one scrolled out of view, the whole
    // grid is ringed.
    const QRect shown = rectForItemAtIndex(m_currentItem).translated(-contentOffset().toPoint()).intersected(rect());
    return shown.isEmpty() ? rect() : shown;
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys can carry the keypad modifier, on macOS as a rule, and must still count as plain
    // keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int count = numberOfItems();
    if (modifiers != Qt::NoModifier || count == 0) {
        ScrollView::keyPressEvent(event);
        return;
    }
    const bool current = m_currentItem >= 0 && m_currentItem < count;
    // At least 1, so that Up and Down always have a step.
    const int columns = std::max(1, m_layout.columns());
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -columns; break;
    case Qt::Key_Down: step = columns; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current) {
            event->accept();
            activateItem(m_currentItem);
            return;
        }
        ScrollView::keyPressEvent(event);
        return;
    default:
        ScrollView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!current) {
        // The first key takes the first tile in view.
        const QList<int> shown = visibleCellIndices();
        const QRectF view(contentOffset(), QSizeF(size()));
        // A tile wholly in view is preferred; failing that, the first one partly in view is taken,
        // and item 0 when there are no cells. The direction of the key plays no part.
        int first = shown.isEmpty() ? 0 : shown.constFirst();
        for (int index : shown) {
            if (view.contains(rectForItemAtIndex(index))) {
                first = index;
                break;
            }
        }
        setCurrentItem(first);
        return;
    }
    // A step past either end is dropped and not shortened. With 10 items in 4 columns, Down goes
    // from 5 to 9 but leaves 7 where it is, since 11 does not exist. Left and Right run on across
    // row ends, so Left from 4 goes to 3.
    const int next = m_currentItem + step;
    if (next >= 0 && next < count)
        setCurrentItem(next);
}
