#include "TableRowUpdates.h"

#include <algorithm>

#include <QPointer>
#include <QSet>

#include "TableSectionViews.h"
#include "UI/Animator.h"
#include "UI/TableViewCell.h"

void TableRowUpdates::reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    for (const IndexPath &path : indexPaths)
        m_table.m_pendingUpdates.append({TableView::PendingUpdate::Reload, path, animation});
    if (m_table.m_updateDepth == 0)
        endUpdatesNow();
}

void TableRowUpdates::insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    for (const IndexPath &path : indexPaths)
        m_table.m_pendingUpdates.append({TableView::PendingUpdate::Insert, path, animation});
    if (m_table.m_updateDepth == 0)
        endUpdatesNow();
}

void TableRowUpdates::deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    for (const IndexPath &path : indexPaths)
        m_table.m_pendingUpdates.append({TableView::PendingUpdate::Delete, path, animation});
    if (m_table.m_updateDepth == 0)
        endUpdatesNow();
}

void TableRowUpdates::beginUpdates()
{
    ++m_table.m_updateDepth;
}

void TableRowUpdates::endUpdates()
{
    if (m_table.m_updateDepth == 0)
        return;
    if (--m_table.m_updateDepth == 0)
        endUpdatesNow();
}

void TableRowUpdates::endUpdatesNow()
{
    const QList<TableView::PendingUpdate> updates = std::exchange(m_table.m_pendingUpdates, {});
    if (!updates.isEmpty())
        applyUpdates(updates);
}

// Deletions and reloads name rows as they were, insertions rows as they will be; a row moves up
// past the deletions before it and down past the insertions at or before its new place.
IndexPath TableRowUpdates::mapThroughUpdates(const IndexPath &old, const QList<PendingUpdate> &updates,
                                             bool *removed) const
{
    *removed = false;
    int row = old.row();
    QList<int> inserted;
    for (const TableView::PendingUpdate &update : updates) {
        if (update.indexPath.section() != old.section())
            continue;
        if (update.kind == TableView::PendingUpdate::Delete) {
            if (update.indexPath.row() == old.row())
                *removed = true;
            else if (update.indexPath.row() < old.row())
                --row;
        } else if (update.kind == TableView::PendingUpdate::Insert) {
            inserted.append(update.indexPath.row());
        }
    }
    std::sort(inserted.begin(), inserted.end());
    for (int insertedRow : std::as_const(inserted)) {
        if (insertedRow <= row)
            ++row;
    }
    return IndexPath(row, old.section());
}

void TableRowUpdates::applyUpdates(const QList<PendingUpdate> &updates)
{
    if (!m_table.m_laidOut) {
        m_table.reloadData();
        return;
    }
    // The data source must now hold what the updates say; otherwise everything is read again.
    TableViewDataSource *source = m_table.dataSource();
    const int sections = source ? source->numberOfSectionsInTableView(&m_table) : 0;
    bool consistent = sections == m_table.numberOfSections();
    for (int s = 0; consistent && s < sections; ++s) {
        int expected = m_table.numberOfRowsInSection(s);
        for (const TableView::PendingUpdate &update : updates) {
            if (update.indexPath.section() != s)
                continue;
            if (update.kind == TableView::PendingUpdate::Insert)
                ++expected;
            else if (update.kind == TableView::PendingUpdate::Delete)
                --expected;
        }
        consistent = source->numberOfRowsInSection(&m_table, s) == expected;
    }
    if (!consistent) {
        m_table.reloadData();
        return;
    }

    QSet<IndexPath> reloaded;
    for (const TableView::PendingUpdate &update : updates) {
        if (update.kind == TableView::PendingUpdate::Reload)
            reloaded.insert(update.indexPath);
    }
    QHash<IndexPath, TableViewCell *> moved;
    QHash<TableViewCell *, QRect> oldFrames;
    QList<std::pair<TableViewCell *, TableView::RowAnimation>> leaving;
    for (auto it = m_table.m_visibleCells.cbegin(); it != m_table.m_visibleCells.cend(); ++it) {
        bool removed = false;
        const IndexPath next = mapThroughUpdates(it.key(), updates, &removed);
        if (removed) {
            TableView::RowAnimation animation = TableView::RowAnimationFade;
            for (const TableView::PendingUpdate &update : updates) {
                if (update.kind == TableView::PendingUpdate::Delete && update.indexPath == it.key())
                    animation = update.animation;
            }
            leaving.append({it.value(), animation});
        } else if (reloaded.contains(it.key())) {
            m_table.recycle(it.value());
        } else {
            moved.insert(next, it.value());
            oldFrames.insert(it.value(), it.value()->geometry());
        }
    }
    QSet<IndexPath> selected;
    for (const IndexPath &path : std::as_const(m_table.m_selected)) {
        bool removed = false;
        const IndexPath next = mapThroughUpdates(path, updates, &removed);
        if (!removed && !reloaded.contains(path))
            selected.insert(next);
    }
    m_table.m_selected = selected;
    m_table.m_visibleCells = moved;
    m_table.m_confirmingRow = IndexPath();
    for (TableViewCell *cell : std::as_const(m_table.m_visibleCells))
        cell->setShowingDeleteConfirmation(false);
    m_table.m_sectionViews->dropSectionViews();
    m_table.rebuildSections();
    m_table.layoutContent();
    animateRowChanges(oldFrames, leaving, updates);
}

// Rows that stay glide from where they stood, new ones fade in, removed ones fade out.
void TableRowUpdates::animateRowChanges(const QHash<TableViewCell *, QRect> &oldFrames,
                                        const QList<std::pair<TableViewCell *, RowAnimation>> &leaving,
                                        const QList<PendingUpdate> &updates)
{
    const double seconds = TableView::RowAnimationMs / 1000.0;
    for (const auto &[cell, animation] : leaving) {
        if (animation == TableView::RowAnimationNone) {
            m_table.recycle(cell);
            continue;
        }
        QPointer<TableViewCell> guard(cell);
        Animator::fade(cell, false, seconds, [this, guard] {
            if (guard && !m_table.m_visibleCells.values().contains(guard.data()))
                m_table.recycle(guard);
        });
    }
    for (auto it = m_table.m_visibleCells.cbegin(); it != m_table.m_visibleCells.cend(); ++it) {
        TableViewCell *cell = it.value();
        const auto old = oldFrames.constFind(cell);
        if (old == oldFrames.cend()) {
            const bool inserted =
                std::any_of(updates.cbegin(), updates.cend(), [&](const TableView::PendingUpdate &update) {
                    return update.kind != TableView::PendingUpdate::Delete && update.indexPath == it.key() &&
                           update.animation != TableView::RowAnimationNone;
                });
            if (inserted) {
                QPointer<TableViewCell> guard(cell);
                Animator::fade(cell, true, seconds, [this, guard] {
                    if (guard && !m_table.m_visibleCells.values().contains(guard.data()))
                        guard->hide();
                });
            }
            continue;
        }
        const QRect from = *old;
        const QRect to = cell->geometry();
        if (from == to)
            continue;
        cell->setGeometry(from);
        QPointer<TableViewCell> guard(cell);
        Animator::drive(cell, seconds, [guard, from, to](qreal progress) {
            if (guard)
                guard->setGeometry(from.translated(QPoint(0, qRound((to.top() - from.top()) * progress))));
        });
    }
}
