#pragma once

#include <utility>

#include <QHash>
#include <QList>
#include <QRect>

#include "UI/TableView.h"

// A table's row and section insertions, deletions and reloads: gathered between beginUpdates and endUpdates,
// then applied to the visible cells (rows that stay glide to their new place, others fade), or the
// whole table read again when the data source does not hold what the updates say.
class TableRowUpdates final {
public:
    using RowAnimation = TableView::RowAnimation;
    using PendingUpdate = TableView::PendingUpdate;

    explicit TableRowUpdates(TableView &table)
        : m_table(table)
    {}

    void reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation);
    void insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation);
    void deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation);
    void reloadSections(const QList<int> &sections, RowAnimation animation);
    void insertSections(const QList<int> &sections, RowAnimation animation);
    void deleteSections(const QList<int> &sections, RowAnimation animation);
    void beginUpdates();
    void endUpdates();

private:
    void add(PendingUpdate::Kind kind, const QList<IndexPath> &indexPaths, RowAnimation animation);
    void endUpdatesNow();
    // Where an old section ends up; -1 when it is deleted.
    static int mapSection(int old, const QList<PendingUpdate> &updates);
    // The new sections whose rows are all read anew, with the animation they come in with.
    QHash<int, RowAnimation> freshSections(const QList<PendingUpdate> &updates) const;
    bool isConsistent(const QList<PendingUpdate> &updates, const QHash<int, RowAnimation> &fresh) const;
    IndexPath mapThroughUpdates(const IndexPath &old, const QList<PendingUpdate> &updates, bool *removed) const;
    void applyUpdates(const QList<PendingUpdate> &updates);
    void animateRowChanges(const QHash<TableViewCell *, QRect> &oldFrames,
                           const QList<std::pair<TableViewCell *, RowAnimation>> &leaving,
                           const QList<PendingUpdate> &updates, const QHash<int, RowAnimation> &fresh);

    TableView &m_table;
};
