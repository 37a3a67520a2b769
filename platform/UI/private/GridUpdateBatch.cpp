/*
 * Records index changes in sets and a move list, then turns them into two matching maps between
 * old and new indices. resolve checks counts and ranges first, writes the named insertions,
 * deletions and moves into the maps, and pairs off what is left in order. It leaves the record as
 * it is, so the batch stays until clear.
 */
#include "GridUpdateBatch.h"

namespace {
// Marks a place not yet decided; it has to differ from Inserted and Deleted, which are both -1.
constexpr int Unset = -2;

bool allWithin(const QSet<int> &indices, int count)
{
    for (int index : indices) {
        if (index < 0 || index >= count)
            return false;
    }
    return true;
}
} // namespace

void GridUpdateBatch::insertItems(const QList<int> &newIndices, bool fade)
{
    for (int index : newIndices) {
        m_inserted.insert(index);
        if (fade)
            m_fadingNew.insert(index);
    }
}

void GridUpdateBatch::deleteItems(const QList<int> &oldIndices, bool fade)
{
    for (int index : oldIndices) {
        m_deleted.insert(index);
        if (fade)
            m_fadingOld.insert(index);
    }
}

void GridUpdateBatch::reloadItems(const QList<int> &oldIndices, bool fade)
{
    for (int index : oldIndices) {
        m_reloaded.insert(index);
        if (fade)
            m_fadingOld.insert(index);
    }
}

void GridUpdateBatch::moveItem(int from, int to)
{
    m_moves.append({from, to});
}

bool GridUpdateBatch::isEmpty() const
{
    return m_inserted.isEmpty() && m_deleted.isEmpty() && m_reloaded.isEmpty() && m_moves.isEmpty();
}

std::optional<GridUpdateBatch::Result> GridUpdateBatch::resolve(int oldCount, int newCount) const
{
    // The sets drop repeated indices, so an item named twice counts once here.
    if (oldCount < 0 || newCount != oldCount - m_deleted.size() + m_inserted.size())
        return std::nullopt;
    if (!allWithin(m_deleted, oldCount) || !allWithin(m_reloaded, oldCount) || !allWithin(m_inserted, newCount))
        return std::nullopt;
    if (m_deleted.intersects(m_reloaded))
        return std::nullopt;

    Result result;
    result.oldIndexOfNew.fill(Unset, newCount);
    result.newIndexOfOld.fill(Unset, oldCount);
    for (int index : m_inserted)
        result.oldIndexOfNew[index] = Inserted;
    for (int index : m_deleted)
        result.newIndexOfOld[index] = Deleted;
    for (const auto &[from, to] : m_moves) {
        if (from < 0 || from >= oldCount || to < 0 || to >= newCount)
            return std::nullopt;
        if (result.newIndexOfOld[from] != Unset || result.oldIndexOfNew[to] != Unset)
            return std::nullopt;
        result.newIndexOfOld[from] = to;
        result.oldIndexOfNew[to] = from;
    }
    // The items nobody named keep their order in the places nobody named.
    int next = 0;
    // Four items with 1 deleted and 0 inserted: old 0 skips the taken place 0 and goes to 1, old 2
    // to 2 and old 3 to 3. The search for a free place cannot run off the end, because the count
    // check and the one-to-one moves leave equally many undecided entries on both sides.
    for (int from = 0; from < oldCount; ++from) {
        if (result.newIndexOfOld[from] != Unset)
            continue;
        while (result.oldIndexOfNew[next] != Unset)
            ++next;
        result.newIndexOfOld[from] = next;
        result.oldIndexOfNew[next] = from;
    }
    result.reloaded = m_reloaded;
    result.fadingOld = m_fadingOld;
    result.fadingNew = m_fadingNew;
    return result;
}
