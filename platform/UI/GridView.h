#pragma once

#include <limits>

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSize>

#include "DelegatePointer.h"
#include "ScrollView.h"
#include "private/GridLayout.h"
#include "private/GridUpdateBatch.h"

class GridView;
class GridViewCell;
class QVariantAnimation;
class SnapshotView;

// Where a grid's items and their cells come from. The grid never owns its data source.
class GridViewDataSource {
public:
    virtual ~GridViewDataSource() = default;

    virtual int numberOfItemsInGridView(GridView *) { return 0; }
    // A cell from dequeueReusableCellWithIdentifier or a new one; none leaves the slot empty.
    virtual GridViewCell *cellForItemAtIndex(GridView *, int /*index*/) { return nullptr; }
    // The slot of one item, in every orientation; a smaller cell stands in its middle.
    virtual QSize portraitGridCellSizeForGridView(GridView *) { return {96, 128}; }
};

// What a grid tells about the user's selection, besides the scroll-view calls.
class GridViewDelegate : public ScrollViewDelegate {
public:
    virtual void didSelectItemAtIndex(GridView *, int /*index*/) {}
    virtual void didDeselectItemAtIndex(GridView *, int /*index*/) {}
};

// A vertically scrolling grid of cells in rows of equal slots, below an optional header view that
// spans the width. The data source's slot size sets how many columns fit; the width they leave over
// is shared among them, so every point across the grid lies in a column. Only the cells of the
// visible items exist; those that leave the view wait under their reuse identifier for the data
// source to take them again. Points (item rectangles, points
// asked about) are in content coordinates, as the content view's children see them: a point in the
// grid's own coordinates plus contentOffset().
//
// A tap on a cell selects it and tells the delegate; a tap on a selected cell while the grid edits
// with multiple selection deselects it. Selecting from code tells the delegate nothing.
//
// Updates come in batches (begin, inserts, deletes, reloads, moves, end) like a table's: deletions,
// reloads and move sources name indices from before the batch, insertions and move targets indices
// after it. At the end the cells of the remaining items slide to their new slots; with Fade, deleted
// and inserted cells fade out and in, and a reloaded one cross-fades; with None they change at
// once. A batch that does not fit the data source's new count reloads the whole grid instead.
class GridView : public ScrollView {
    Q_OBJECT

public:
    // The platform's not-found index: larger than any count, so "index < count" holds only for items.
    static constexpr int NotFound = std::numeric_limits<int>::max();
    // The platform's animation codes.
    enum class ItemAnimation { Fade = 0, None = 5 };
    enum class ScrollPosition { Top, Middle };
    static constexpr int UpdateAnimationMilliseconds = 300;

    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    GridViewDataSource *dataSource() const;
    void setDataSource(GridViewDataSource *dataSource);
    GridViewDelegate *delegate() const;
    // Also the scroll-view delegate.
    void setDelegate(GridViewDelegate *delegate);

    // Asks the data source again for the count, the slot size and the visible cells; clears the
    // selection.
    void reloadData();
    int numberOfItems() const { return m_layout.itemCount(); }
    // As the data source gives it; slots are as high and may be wider.
    QSize gridCellSize() const { return m_layout.slotSize(); }
    GridViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);

    // Spans the grid's width above the first row, at its own height; the grid takes it as a child.
    // A replaced header is hidden and stays the grid's child until someone else takes it.
    QWidget *gridHeaderView() const { return m_header; }
    void setGridHeaderView(QWidget *header);
    // Off: the header scrolls with the content. On: while the content is pulled down beyond its
    // top the header stays at the grid's top edge.
    bool isHeaderPinnedOnPullDown() const { return m_headerPinned; }
    void setHeaderPinnedOnPullDown(bool pinned);

    bool isEditing() const { return m_editing; }
    // Leaving editing clears the selection.
    void setEditing(bool editing, bool animated = false);
    bool allowsMultipleSelectionDuringEditing() const { return m_multipleDuringEditing; }
    void setAllowsMultipleSelectionDuringEditing(bool allows) { m_multipleDuringEditing = allows; }
    bool allowsMultipleSelection() const { return m_editing && m_multipleDuringEditing; }

    // The lowest selected index, or NotFound.
    int indexOfSelectedItem() const;
    // Ascending.
    QList<int> indicesOfSelectedItems() const;
    bool isItemSelected(int index) const { return m_selected.contains(index); }
    // Outside multiple selection the item selected before is deselected.
    void selectItemAtIndex(int index, bool animated = false);
    void deselectItemAtIndex(int index, bool animated = false);
    // Every item while multiple selection is allowed, else nothing.
    void selectAllItems();
    void deselectAllItems();

    // The item's slot; empty for an index out of range.
    QRect rectForItemAtIndex(int index) const;
    // NotFound outside every item's slot.
    int indexForItemAtPoint(const QPointF &point) const;
    GridViewCell *cellForItemAtPoint(const QPointF &point) const;
    // The cell while its item is visible, else none.
    GridViewCell *cellForItemAtIndex(int index) const;
    // In index order.
    QList<GridViewCell *> visibleCells() const;
    QList<int> visibleCellIndices() const;
    // Top: the item's slot at the top edge; Middle: in the vertical middle of the view; both as
    // far as the content allows.
    void scrollToItemAtIndex(int index, ScrollPosition position, bool animated);

    // Batches nest; the outermost end applies them.
    void beginUpdates();
    void endUpdates();
    void insertItemsAtIndices(const QList<int> &indices, ItemAnimation animation);
    void deleteItemsAtIndices(const QList<int> &indices, ItemAnimation animation);
    void reloadItemsAtIndices(const QList<int> &indices, ItemAnimation animation);
    void moveItemAtIndex(int from, int to, ItemAnimation animation);
    // The item the keys act on: the arrows move it by tiles and rows, Return and Space select it as
    // a tap would. -1 until a key or a call set it.
    int currentItem() const { return m_currentItem; }
    void setCurrentItem(int index);
    QRect focusRingRect() const override;

    // The cells of the last batch still slide or fade.
    bool isAnimatingUpdates() const { return m_animatingUpdates; }

protected:
    void layoutContent() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class GridViewCell;
    // From a cell's own mouse handling.
    void cellPressed(GridViewCell *cell);
    void cellReleased(GridViewCell *cell, bool inside);
    // Selects the item as a tap on its cell would, and tells the delegate.
    void activateItem(int index);
    int indexOfCell(const GridViewCell *cell) const;

    GridLayout layoutFor(int itemCount) const;
    void loadFromDataSource();
    void updateContentSize();
    void placeHeader();
    void placeVisibleCells();
    QRect cellFrame(GridViewCell *cell, int index) const;
    GridViewCell *requestCell(int index);
    void enqueue(GridViewCell *cell);
    void recycleAll();
    void setSelectedState(int index, bool selected, bool animated);
    struct Slide {
        QPointer<GridViewCell> cell;
        QRect from;
        QRect to;
    };
    struct UpdateAnimation {
        QList<Slide> slides;
        QList<GridViewCell *> fadingIn;
        QList<GridViewCell *> fadingOut;
    };
    void applyBatch(const GridUpdateBatch &batch);
    struct Fade {
        QPointer<SnapshotView> snapshot;
        bool in = false;
    };
    void runUpdateAnimation(const UpdateAnimation &animation);
    SnapshotView *snapshotOf(GridViewCell *cell);
    void stepUpdateAnimation(qreal progress);
    void finishUpdateAnimation();

    DelegatePointer<GridViewDataSource> m_dataSource;
    GridViewDelegate *m_gridDelegate = nullptr;

    bool m_needsReload = false;
    QSize m_slotSize;
    GridLayout m_layout;
    QMap<int, GridViewCell *> m_cells;
    QHash<QString, QList<QPointer<GridViewCell>>> m_reusable;
    QPointer<QWidget> m_header;
    bool m_headerPinned = false;
    bool m_inLayout = false;

    bool m_editing = false;
    bool m_multipleDuringEditing = false;
    int m_currentItem = -1;
    QSet<int> m_selected;
    QPointer<GridViewCell> m_pressedCell;

    int m_updateDepth = 0;
    GridUpdateBatch m_batch;
    bool m_animatingUpdates = false;
    int m_updateGeneration = 0;
    QPointer<QVariantAnimation> m_updateAnimation;
    QList<Slide> m_slides;
    QList<Fade> m_fades;
    QList<QPointer<GridViewCell>> m_fadingIn;
};
