#pragma once

#include <optional>

#include <QList>
#include <QSet>

// The insertions, deletions, moves and reloads of one batch of grid updates, as the caller names
// them: deletions, reloads and move sources by their index before the batch, insertions and move
// targets by their index after it. Resolving tells where every item went.
class GridUpdateBatch {
public:
    static constexpr int Inserted = -1;
    static constexpr int Deleted = -1;

    struct Result {
        // For each index after the batch: the index it had before, or Inserted.
        QList<int> oldIndexOfNew;
        // For each index before the batch: its index after, or Deleted.
        QList<int> newIndexOfOld;
        // Old indices whose cell is asked for again.
        QSet<int> reloaded;
        // Old indices that fade out (deleted) or whose new cell fades in (reloaded); new indices
        // that fade in (inserted).
        QSet<int> fadingOld;
        QSet<int> fadingNew;
    };

    void insertItems(const QList<int> &newIndices, bool fade);
    void deleteItems(const QList<int> &oldIndices, bool fade);
    void reloadItems(const QList<int> &oldIndices, bool fade);
    void moveItem(int from, int to);

    bool isEmpty() const;
    void clear() { *this = {}; }

    // Nothing when the updates do not fit the counts (an index out of range, an item both deleted
    // and moved or reloaded, two items sent to one place, or counts that do not add up).
    std::optional<Result> resolve(int oldCount, int newCount) const;

private:
    QSet<int> m_inserted;
    QSet<int> m_deleted;
    QSet<int> m_reloaded;
    QSet<int> m_fadingOld;
    QSet<int> m_fadingNew;
    QList<std::pair<int, int>> m_moves;
};
