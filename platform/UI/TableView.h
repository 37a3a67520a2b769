#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include "IndexPath.h"
#include "ScrollView.h"
#include "TableViewCell.h"

class TableRowUpdates;
class TableSectionViews;
class TableView;

// Where a table's rows come from. Counts default to one section of no rows.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSectionsInTableView(TableView *) { return 1; }
    virtual int numberOfRowsInSection(TableView *, int /*section*/) { return 0; }
    // A cell from dequeueReusableCellWithIdentifier, or a new one; the table takes new ones.
    // Null shows an empty row.
    virtual TableViewCell *cellForRowAtIndexPath(TableView *, const IndexPath &) { return nullptr; }
    virtual QString titleForHeaderInSection(TableView *, int /*section*/) { return {}; }
    virtual QString titleForFooterInSection(TableView *, int /*section*/) { return {}; }
    virtual bool canEditRowAtIndexPath(TableView *, const IndexPath &) { return true; }
    // Rows answering true show a reorder handle while the table edits.
    virtual bool canMoveRowAtIndexPath(TableView *, const IndexPath &) { return false; }
    // The user confirmed a delete (or tapped an insert control); the data source changes its data
    // and then tells the table (deleteRowsAtIndexPaths, reloadData).
    virtual void commitEditingStyle(TableView *, TableViewCell::EditingStyle, const IndexPath &) {}
    // The user moved a row; the table already shows it at its new place.
    virtual void moveRowAtIndexPath(TableView *, const IndexPath & /*from*/, const IndexPath & /*to*/) {}
};

// What a table tells about its rows, on top of the scroll calls. Heights default to the table's.
class TableViewDelegate : public ScrollViewDelegate {
public:
    static constexpr qreal AutomaticDimension = -1;

    virtual qreal heightForRowAtIndexPath(TableView *table, const IndexPath &);
    // AutomaticDimension: the style's height when the section has a title or a view, else none.
    virtual qreal heightForHeaderInSection(TableView *, int /*section*/) { return AutomaticDimension; }
    virtual qreal heightForFooterInSection(TableView *, int /*section*/) { return AutomaticDimension; }
    // A view stands in for the title; the table takes it and drops it once no longer shown, so a
    // screen that keeps one keeps it in a guarded pointer.
    virtual QWidget *viewForHeaderInSection(TableView *, int /*section*/) { return nullptr; }
    virtual QWidget *viewForFooterInSection(TableView *, int /*section*/) { return nullptr; }
    virtual void didSelectRowAtIndexPath(TableView *, const IndexPath &) {}
    virtual void didDeselectRowAtIndexPath(TableView *, const IndexPath &) {}
    // While editing; Delete for rows the data source lets edit.
    virtual TableViewCell::EditingStyle editingStyleForRowAtIndexPath(TableView *, const IndexPath &)
    {
        return TableViewCell::EditingStyleDelete;
    }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView *, const IndexPath &) { return true; }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView *, const IndexPath &) {}
};

// A vertical list of rows in sections, plain or grouped, over a scroll view. Only the rows in
// view have cells; cells leaving the view wait for reuse under their identifier. Section titles,
// header and footer views, a table header and footer view; selection (one row, or several while
// editing when allowed); editing with delete and insert controls, swipe-to-delete outside editing
// and reorder handles; animated insertion, deletion and reload of rows and sections.
class TableView : public ScrollView {
    Q_OBJECT

public:
    enum Style { StylePlain = 0, StyleGrouped = 1 };
    enum ScrollPosition { ScrollPositionNone = 0, ScrollPositionTop = 1, ScrollPositionMiddle = 2,
                          ScrollPositionBottom = 3 };
    enum RowAnimation { RowAnimationFade = 0, RowAnimationRight = 1, RowAnimationLeft = 2, RowAnimationTop = 3,
                        RowAnimationBottom = 4, RowAnimationNone = 5, RowAnimationMiddle = 6 };
    enum SeparatorStyle { SeparatorStyleNone = 0, SeparatorStyleSingleLine = 1 };
    // How long rows take to move, fade or slide in and out.
    static constexpr int RowAnimationMs = 300;

    explicit TableView(Style style = StylePlain, QWidget *parent = nullptr);
    ~TableView() override;
    // The table a screen shows as its whole view, fed and told by the screen. It paints all its
    // area, so whatever lies beneath never shows below the last row.
    static TableView *screenTable(Style style, const QSize &size, TableViewDataSource *dataSource,
                                  TableViewDelegate *delegate);

    Style style() const { return m_style; }
    // The light grey-blue behind grouped tables.
    static QColor groupTableViewBackgroundColor();

    TableViewDataSource *dataSource() const;
    void setDataSource(TableViewDataSource *dataSource);
    TableViewDelegate *tableDelegate() const;
    // Also the scroll view's delegate.
    void setTableDelegate(TableViewDelegate *delegate);

    qreal rowHeight() const { return m_rowHeight; }
    void setRowHeight(qreal height);
    qreal sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(qreal height) { m_sectionHeaderHeight = height; }
    qreal sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(qreal height) { m_sectionFooterHeight = height; }
    SeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(SeparatorStyle style);
    QColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor &color);

    // Above the first section and below the last; the table takes them as children.
    QWidget *tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(QWidget *view);
    QWidget *tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(QWidget *view);

    // Cells: a free one of the identifier, else one the registered factory makes, else null.
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);
    void registerCellFactory(const QString &identifier, const std::function<TableViewCell *()> &factory);

    // Asks the data source again for everything and lays out the visible rows; clears the
    // selection.
    void reloadData();
    // Asks again for these rows' heights and cells.
    void reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation);
    // The data source already has the rows (or no longer has them): the table follows, moving the
    // rows around them.
    void insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation);
    void deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation);
    // The same for whole sections: deleted and reloaded ones are named as they were, inserted ones
    // as they will be; the rows of new and reloaded sections come in with the animation.
    void reloadSections(const QList<int> &sections, RowAnimation animation);
    void insertSections(const QList<int> &sections, RowAnimation animation);
    void deleteSections(const QList<int> &sections, RowAnimation animation);
    // Changes between the two are applied together at endUpdates; nested pairs count once.
    void beginUpdates();
    void endUpdates();

    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    QRectF rectForRowAtIndexPath(const IndexPath &indexPath) const;
    QRectF rectForSection(int section) const;
    QRectF rectForHeaderInSection(int section) const;
    QRectF rectForFooterInSection(int section) const;
    // A point in content coordinates; invalid outside the rows.
    IndexPath indexPathForRowAtPoint(const QPointF &point) const;
    IndexPath indexPathForCell(const TableViewCell *cell) const;
    // Only rows in view have cells.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    QWidget *headerViewForSection(int section) const;
    QWidget *footerViewForSection(int section) const;

    void scrollToRowAtIndexPath(const IndexPath &indexPath, ScrollPosition position, bool animated);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }
    bool allowsMultipleSelectionDuringEditing() const { return m_allowsMultipleSelectionDuringEditing; }
    void setAllowsMultipleSelectionDuringEditing(bool allows);
    // None of these calls tell the delegate.
    void selectRowAtIndexPath(const IndexPath &indexPath, bool animated, ScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);
    // The first selected row, or invalid.
    IndexPath indexPathForSelectedRow() const;
    // In table order.
    QList<IndexPath> indexPathsForSelectedRows() const;

    // The row the keys act on: Up and Down move it across the sections, Return and Space tap it as
    // a click would. Invalid until a key or a call set it; it stays while its row exists.
    IndexPath currentRow() const { return m_currentRow; }
    void setCurrentRow(const IndexPath &indexPath);
    QRect focusRingRect() const override;

    bool isEditing() const { return m_editing; }
    // Shows or hides the editing controls; leaving editing clears the selection and any delete
    // confirmation.
    virtual void setEditing(bool editing, bool animated = false);
    // The row whose delete button shows (by its control or a swipe), or invalid.
    IndexPath indexPathShowingDeleteConfirmation() const { return m_confirmingRow; }

protected:
    void layoutContent() override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The table header or footer view: the old one goes if it was the table's.
    void replaceEndView(QPointer<QWidget> &slot, QWidget *view);
    friend class TableViewCell;
    // The table's pieces: each works on the table's state below.
    friend class TableRowUpdates;
    friend class TableSectionViews;

    struct Section {
        qreal top = 0;
        qreal headerHeight = 0;
        qreal footerHeight = 0;
        // Tops of the rows relative to the end of the header, one more than rows for the end.
        std::vector<qreal> rowTops{0};
        QString headerTitle;
        QString footerTitle;
        int rows() const { return int(rowTops.size()) - 1; }
        qreal rowsHeight() const { return rowTops.back(); }
        qreal height() const { return headerHeight + rowsHeight() + footerHeight; }
    };
    struct PendingUpdate {
        enum Kind { Insert, Delete, Reload, InsertSection, DeleteSection, ReloadSection } kind;
        // For a section update only its section counts.
        IndexPath indexPath;
        RowAnimation animation;
    };

    void rebuildSections();
    Section buildSection(int section);
    void updateContentSize();
    qreal groupMargin() const;
    qreal rowHeightFor(const IndexPath &indexPath);

    void placeCell(TableViewCell *cell, const IndexPath &indexPath);
    void orderCellControls();
    TableViewCell *makeCell(const IndexPath &indexPath);
    void recycle(TableViewCell *cell);
    void configureEditing(TableViewCell *cell, const IndexPath &indexPath);

    // From the cells.
    void cellPressed(TableViewCell *cell);
    void cellPressEnded(TableViewCell *cell, bool tapped);
    void cellSwiped(TableViewCell *cell);
    void editingControlTapped(TableViewCell *cell);
    void deleteConfirmed(TableViewCell *cell);
    void accessoryTapped(TableViewCell *cell);
    void reorderDragged(TableViewCell *cell, qreal contentY, bool finished);
    void hideDeleteConfirmation();
    void moveRow(const IndexPath &from, const IndexPath &to);
    void tapRow(const IndexPath &indexPath);
    bool isSelectable() const;
    bool rowExists(const IndexPath &indexPath) const;
    // The row `step` rows after (or before) the given one, across sections; invalid past the ends.
    IndexPath rowAfter(const IndexPath &indexPath, int step) const;
    bool isMultipleSelecting() const { return m_editing && m_allowsMultipleSelectionDuringEditing; }

    std::unique_ptr<TableRowUpdates> m_rowUpdates;
    std::unique_ptr<TableSectionViews> m_sectionViews;
    Style m_style = StylePlain;
    TableViewDataSource *m_dataSource = nullptr;
    QPointer<QObject> m_dataSourceObject;
    bool m_dataSourceIsObject = false;
    TableViewDelegate *m_tableDelegate = nullptr;
    QPointer<QObject> m_tableDelegateObject;
    bool m_tableDelegateIsObject = false;

    qreal m_rowHeight = 44;
    qreal m_sectionHeaderHeight = 22;
    qreal m_sectionFooterHeight = 22;
    SeparatorStyle m_separatorStyle = SeparatorStyleSingleLine;
    QColor m_separatorColor = QColor(224, 224, 224);
    QPointer<QWidget> m_tableHeaderView;
    QPointer<QWidget> m_tableFooterView;

    std::vector<Section> m_sections;
    qreal m_sectionsTop = 0;
    QHash<IndexPath, TableViewCell *> m_visibleCells;
    QHash<QString, QList<TableViewCell *>> m_reusableCells;
    QHash<QString, std::function<TableViewCell *()>> m_cellFactories;
    QHash<int, QPointer<QWidget>> m_headerViews;
    QHash<int, QPointer<QWidget>> m_footerViews;
    QList<QPointer<QWidget>> m_staleSectionViews;
    QSet<IndexPath> m_selected;
    QList<PendingUpdate> m_pendingUpdates;
    int m_updateDepth = 0;
    bool m_laidOut = false;
    bool m_layingOut = false;

    bool m_allowsSelection = true;
    bool m_allowsSelectionDuringEditing = false;
    bool m_allowsMultipleSelectionDuringEditing = false;
    bool m_editing = false;
    IndexPath m_confirmingRow;
    IndexPath m_currentRow;
    QPointer<TableViewCell> m_pressedCell;

    // A row being dragged by its handle: where it came from, where it would go, where it is drawn.
    IndexPath m_reorderFrom;
    IndexPath m_reorderTo;
    qreal m_reorderY = 0;
    qreal m_reorderGrab = 0;
};
