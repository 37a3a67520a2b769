/*
 * Queues row and section changes in the table's m_pendingUpdates and applies them once
 * m_updateDepth is back at zero. Applying compares the data source's new counts with the old ones;
 * a mismatch, or a table not yet laid out, leads to reloadData. Otherwise visible cells and the
 * selection are re-keyed from old paths to new ones, the sections are rebuilt and laid out, and
 * the cells are animated from their old frames. The data source must therefore hold the new
 * contents before the outermost endUpdates, or before a change made outside a batch.
 */
#include "TableRowUpdates.h"

#include <algorithm>

#include <QPointer>
#include <QSet>

#include "TableSectionViews.h"
#include "UI/Animator.h"
#include "UI/TableViewCell.h"

namespace {

using Update = TableRowUpdates::PendingUpdate;

bool isSectionUpdate(const Update &update)
{
    return update.kind == Update::InsertSection || update.kind == Update::DeleteSection ||
           update.kind == Update::ReloadSection;
}

// Section changes share PendingUpdate with row changes; row 0 is a filler, and only the section of
// these paths is read.
QList<IndexPath> sectionPaths(const QList<int> &sections)
{
    QList<IndexPath> paths;
    for (int section : sections)
        paths.append(IndexPath(0, section));
    return paths;
}

} // namespace

void TableRowUpdates::reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    add(Update::Reload, indexPaths, animation);
}

void TableRowUpdates::insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    add(Update::Insert, indexPaths, animation);
}

void TableRowUpdates::deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    add(Update::Delete, indexPaths, animation);
}

void TableRowUpdates::reloadSections(const QList<int> &sections, RowAnimation animation)
{
    add(Update::ReloadSection, sectionPaths(sections), animation);
}

void TableRowUpdates::insertSections(const QList<int> &sections, RowAnimation animation)
{
    add(Update::InsertSection, sectionPaths(sections), animation);
}

void TableRowUpdates::deleteSections(const QList<int> &sections, RowAnimation animation)
{
    add(Update::DeleteSection, sectionPaths(sections), animation);
}

void TableRowUpdates::add(PendingUpdate::Kind kind, const QList<IndexPath> &indexPaths, RowAnimation animation)
{
    for (const IndexPath &path : indexPaths)
        m_table.m_pendingUpdates.append({kind, path, animation});
    // Outside beginUpdates and endUpdates a change is applied, and checked against the data
    // source, at once.
    if (m_table.m_updateDepth == 0)
        endUpdatesNow();
}

void TableRowUpdates::beginUpdates()
{
    ++m_table.m_updateDepth;
}

void TableRowUpdates::endUpdates()
{
    // An endUpdates without its beginUpdates is ignored, so the depth does not go below zero.
    if (m_table.m_updateDepth == 0)
        return;
    if (--m_table.m_updateDepth == 0)
        endUpdatesNow();
}

void TableRowUpdates::endUpdatesNow()
{
    // The queue is emptied before anything is applied, so a change queued by a callback during the
    // work starts a new list.
    const QList<TableView::PendingUpdate> updates = std::exchange(m_table.m_pendingUpdates, {});
    if (!updates.isEmpty())
        applyUpdates(updates);
}

// Deletions and reloads name sections and rows as they were, insertions as they will be; a section
// or row moves up past the deletions before it and down past the insertions at or before its new
// place.
int TableRowUpdates::mapSection(int old, const QList<PendingUpdate> &updates)
{
    // Old section 3 with section 1 deleted and sections 0 and 2 inserted: the deletion gives 2,
    // the insertion at 0 gives 3, the one at 2 gives 4.
    int section = old;
    QList<int> inserted;
    for (const Update &update : updates) {
        if (update.kind == Update::DeleteSection) {
            if (update.indexPath.section() == old)
                return -1;
            if (update.indexPath.section() < old)
                --section;
        } else if (update.kind == Update::InsertSection) {
            inserted.append(update.indexPath.section());
        }
    }
    // Ascending order matters, because each insertion passed can bring the next one within reach:
    // old 1 with insertions at 0 and 2 ends at 3, but taking 2 first would stop at 2, the inserted
    // section's own place.
    std::sort(inserted.begin(), inserted.end());
    for (int insertedSection : std::as_const(inserted)) {
        if (insertedSection <= section)
            ++section;
    }
    return section;
}

QHash<int, TableRowUpdates::RowAnimation> TableRowUpdates::freshSections(const QList<PendingUpdate> &updates) const
{
    QHash<int, RowAnimation> fresh;
    for (const Update &update : updates) {
        if (update.kind == Update::InsertSection) {
            fresh.insert(update.indexPath.section(), update.animation);
        } else if (update.kind == Update::ReloadSection) {
            // Reloads name old sections while the result is keyed by new ones; a section that is
            // also deleted maps to -1 and is left out.
            const int section = mapSection(update.indexPath.section(), updates);
            if (section >= 0)
                fresh.insert(section, update.animation);
        }
    }
    return fresh;
}

// The data source must now hold what the updates say: each section named once and in range, the
// section count changed by the sections inserted and deleted, and every kept section's rows by
// the rows inserted and deleted in it.
bool TableRowUpdates::isConsistent(const QList<PendingUpdate> &updates, const QHash<int, RowAnimation> &fresh) const
{
    TableViewDataSource *source = m_table.dataSource();
    const int oldCount = m_table.numberOfSections();
    // Without a data source the new count is 0, so the loop over new sections below does not run
    // and the null pointer is not used.
    const int sections = source ? source->numberOfSectionsInTableView(&m_table) : 0;
    QSet<int> named[3];
    for (const Update &update : updates) {
        if (!isSectionUpdate(update))
            continue;
        const int section = update.indexPath.section();
        // The index relies on the three section kinds being consecutive enumerators that start
        // with InsertSection. Each kind has its own set, since the same number may name both an
        // old and a new section.
        QSet<int> &seen = named[update.kind - Update::InsertSection];
        const int limit = update.kind == Update::InsertSection ? sections : oldCount;
        if (section < 0 || section >= limit || seen.contains(section))
            return false;
        seen.insert(section);
    }
    const QSet<int> &inserted = named[Update::InsertSection - Update::InsertSection];
    const QSet<int> &deleted = named[Update::DeleteSection - Update::InsertSection];
    if (sections != oldCount - deleted.size() + inserted.size())
        return false;
    // The inverse of mapSection: the old section behind each new one, -1 for none. Two old
    // sections in one place, or one on an inserted place, fail the check.
    QList<int> oldOf(sections, -1);
    for (int old = 0; old < oldCount; ++old) {
        const int section = mapSection(old, updates);
        if (section < 0)
            continue;
        if (section >= sections || oldOf[section] != -1 || inserted.contains(section))
            return false;
        oldOf[section] = old;
    }
    for (int s = 0; s < sections; ++s) {
        if (fresh.contains(s))
            continue;
        const int old = oldOf[s];
        if (old < 0)
            return false;
        // Insertions are matched by the new section and deletions by the old one: 5 old rows with
        // 2 inserted and 1 deleted must now be 6.
        int expected = m_table.numberOfRowsInSection(old);
        for (const Update &update : updates) {
            if (update.kind == Update::Insert && update.indexPath.section() == s)
                ++expected;
            else if (update.kind == Update::Delete && update.indexPath.section() == old)
                --expected;
        }
        if (source->numberOfRowsInSection(&m_table, s) != expected)
            return false;
    }
    return true;
}

// Works like mapSection, one level down: old row 4 with row 1 deleted and row 0 inserted becomes
// 3, then 4. Deletions are matched by the old section and insertions by the mapped one. When
// removed is set the returned path means nothing, so callers test the flag first.
IndexPath TableRowUpdates::mapThroughUpdates(const IndexPath &old, const QList<PendingUpdate> &updates,
                                             bool *removed) const
{
    *removed = false;
    const int section = mapSection(old.section(), updates);
    if (section < 0) {
        *removed = true;
        return {};
    }
    int row = old.row();
    QList<int> inserted;
    for (const Update &update : updates) {
        if (update.kind == Update::Delete && update.indexPath.section() == old.section()) {
            if (update.indexPath.row() == old.row())
                *removed = true;
            else if (update.indexPath.row() < old.row())
                --row;
        } else if (update.kind == Update::Insert && update.indexPath.section() == section) {
            inserted.append(update.indexPath.row());
        }
    }
    std::sort(inserted.begin(), inserted.end());
    for (int insertedRow : std::as_const(inserted)) {
        if (insertedRow <= row)
            ++row;
    }
    return IndexPath(row, section);
}

void TableRowUpdates::applyUpdates(const QList<PendingUpdate> &updates)
{
    if (!m_table.m_laidOut) {
        m_table.reloadData();
        return;
    }
    // A data source that does not hold what the updates say is read again whole.
    const QHash<int, RowAnimation> fresh = freshSections(updates);
    if (!isConsistent(updates, fresh)) {
        m_table.reloadData();
        return;
    }

    QSet<IndexPath> reloaded;
    for (const TableView::PendingUpdate &update : updates) {
        if (update.kind == TableView::PendingUpdate::Reload)
            reloaded.insert(update.indexPath);
    }
    // Each visible cell goes one of three ways: set aside to fade out, recycled because its
    // content is read again, or kept under its new path with its present frame remembered for the
    // glide.
    QHash<IndexPath, TableViewCell *> moved;
    QHash<TableViewCell *, QRect> oldFrames;
    QList<std::pair<TableViewCell *, TableView::RowAnimation>> leaving;
    for (auto it = m_table.m_visibleCells.cbegin(); it != m_table.m_visibleCells.cend(); ++it) {
        bool removed = false;
        const IndexPath next = mapThroughUpdates(it.key(), updates, &removed);
        if (removed) {
            TableView::RowAnimation animation = TableView::RowAnimationFade;
            for (const TableView::PendingUpdate &update : updates) {
                if ((update.kind == Update::Delete && update.indexPath == it.key()) ||
                    (update.kind == Update::DeleteSection && update.indexPath.section() == it.key().section()))
                    animation = update.animation;
            }
            leaving.append({it.value(), animation});
        } else if (reloaded.contains(it.key()) || fresh.contains(next.section())) {
            m_table.recycle(it.value());
        } else {
            moved.insert(next, it.value());
            oldFrames.insert(it.value(), it.value()->geometry());
        }
    }
    QSet<IndexPath> selected;
    // The selection follows its rows to their new paths and is dropped for removed and reloaded
    // rows and for fresh sections.
    for (const IndexPath &path : std::as_const(m_table.m_selected)) {
        bool removed = false;
        const IndexPath next = mapThroughUpdates(path, updates, &removed);
        if (!removed && !reloaded.contains(path) && !fresh.contains(next.section()))
            selected.insert(next);
    }
    m_table.m_selected = selected;
    m_table.m_visibleCells = moved;
    m_table.m_confirmingRow = IndexPath();
    for (TableViewCell *cell : std::as_const(m_table.m_visibleCells))
        cell->setShowingDeleteConfirmation(false);
    // The section views go before rebuildSections because they are keyed by old section numbers.
    // layoutContent has to precede the animation, which reads each cell's final geometry and takes
    // a cell without an old frame for a new one.
    m_table.m_sectionViews->dropSectionViews();
    m_table.rebuildSections();
    m_table.layoutContent();
    animateRowChanges(oldFrames, leaving, updates, fresh);
}

// Rows that stay glide from where they stood, new ones (and those of new sections) fade in,
// removed ones fade out.
void TableRowUpdates::animateRowChanges(const QHash<TableViewCell *, QRect> &oldFrames,
                                        const QList<std::pair<TableViewCell *, RowAnimation>> &leaving,
                                        const QList<PendingUpdate> &updates,
                                        const QHash<int, RowAnimation> &fresh)
{
    const double seconds = TableView::RowAnimationMs / 1000.0;
    for (const auto &[cell, animation] : leaving) {
        if (animation == TableView::RowAnimationNone) {
            m_table.recycle(cell);
            continue;
        }
        // The guard turns null if the cell is destroyed during the fade; a cell that is in use
        // among the visible ones again must not be recycled.
        QPointer<TableViewCell> guard(cell);
        Animator::fade(cell, false, seconds, [this, guard] {
            if (guard && !m_table.m_visibleCells.values().contains(guard.data()))
                m_table.recycle(guard);
        });
    }
    for (auto it = m_table.m_visibleCells.cbegin(); it != m_table.m_visibleCells.cend(); ++it) {
        TableViewCell *cell = it.value();
        const auto old = oldFrames.constFind(cell);
        // No old frame means that the cell came in with the last layout; without an animated
        // update for it, it simply appears.
        if (old == oldFrames.cend()) {
            const auto section = fresh.constFind(it.key().section());
            const bool inserted =
                (section != fresh.cend() && *section != TableView::RowAnimationNone) ||
                std::any_of(updates.cbegin(), updates.cend(), [&](const Update &update) {
                    return (update.kind == Update::Insert || update.kind == Update::Reload) &&
                           update.indexPath == it.key() && update.animation != TableView::RowAnimationNone;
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
        // The layout has already put the cell at its end, so it is set back to its start first.
        // Only the vertical position is driven: from 100 to 150, a progress of 0.5 adds 25 and
        // gives 125.
        cell->setGeometry(from);
        QPointer<TableViewCell> guard(cell);
        Animator::drive(cell, seconds, [guard, from, to](qreal progress) {
            if (guard)
                guard->setGeometry(from.translated(QPoint(0, qRound((to.top() - from.top()) * progress))));
        });
    }
}
