/*
 * Runs a round either whole, through SyncRound::run, or in place on m_stored, and keeps its
 * outcome provisional until commit. An in-place round notes in m_undo what each touched element
 * was before, or nullopt if it was absent; drop rolls back from these notes, and the shown lists
 * are updated from them. run begins with drop, so an uncommitted round leaves nothing in the
 * stored state. commit turns the round's view, latest stamp and file tokens into the caches of the
 * next round, and setStored makes them invalid, which forces a whole round.
 */
#include "SyncMerger.h"

#include <algorithm>

namespace {

using SyncUndo = QHash<QString, std::optional<SyncState::Element>>;

// More changes than this share of a list rebuild its shown items whole.
constexpr qsizetype kSyncMergerRebuildShare = 16;

// The sort key of a shown item. The key text is borrowed, so it must outlive the comparison.
struct SyncItemOrder {
    double order;
    const QString *key;
};

// Equal orders are decided by the key, so each element has exactly one place and a binary search
// can find it.
bool syncItemBefore(const SyncItemOrder &a, const SyncItemOrder &b)
{
    return a.order < b.order || (a.order == b.order && *a.key < *b.key);
}

// Moves the changed elements of a list in its shown items: out from where their old order put them,
// in where their new one does. Says whether the items are now other than they were, and whether any
// element came or went.
void syncUpdateItems(QList<SyncView::Item> &items, SyncState::List list, const SyncState &state, const SyncUndo &undo,
                     const SyncState::Readable &readable, bool &changed, bool &presenceChanged)
{
    const SyncState::Elements &elements = state.elements(list);
    // Each erase or insert shifts the list, so many changes cost more than a rebuild. 100 changes
    // rebuild a list of 1500 items (100 * 16 = 1600 is more) but not one of 2000; up to 64 changes
    // never do.
    if (undo.size() > 64 && undo.size() * kSyncMergerRebuildShare > items.size()) {
        QList<SyncView::Item> rebuilt = state.items(list, readable);
        for (auto it = undo.cbegin(); it != undo.cend(); ++it) {
            const bool was = it.value() && SyncState::isShown(list, *it.value(), readable);
            presenceChanged = presenceChanged || was != state.isShown(list, it.key(), readable);
        }
        changed = changed || rebuilt != items;
        items = std::move(rebuilt);
        return;
    }
    bool reordered = false;
    bool differs = false;
    for (auto it = undo.cbegin(); it != undo.cend(); ++it) {
        const bool was = it.value() && SyncState::isShown(list, *it.value(), readable);
        // The lookup needs no check: a merge inserts or overwrites elements but never removes one,
        // so every key in the undo notes is in the state.
        const SyncState::Element &now = *elements.constFind(it.key());
        const bool is = SyncState::isShown(list, now, readable);
        if (was != is) {
            differs = presenceChanged = true;
        } else if (was) {
            // Another record is a visible difference at once. Another order may leave the sequence
            // as it was, so that case is settled by comparing the lists at the end.
            if (it.value()->record.value != now.record.value)
                differs = true;
            else if (it.value()->order.value != now.order.value)
                reordered = true;
        }
    }
    const QList<SyncView::Item> before = reordered && !differs ? items : QList<SyncView::Item>();
    // The shown items are in their order before the round: a changed element by its old number.
    const auto oldOrder = [&](const QString &key) {
        // An element that is new in this round has no old value to read, but it is not among the
        // items during this pass, so the search never asks for it.
        const auto old = undo.constFind(key);
        return old != undo.cend() ? (*old)->order.value : elements.constFind(key)->order.value;
    };
    for (auto it = undo.cbegin(); it != undo.cend(); ++it) {
        if (!it.value() || !SyncState::isShown(list, *it.value(), readable))
            continue;
        const SyncItemOrder wanted{it.value()->order.value, &it.key()};
        const auto at = std::lower_bound(items.begin(), items.end(), wanted, [&](const SyncView::Item &item, const SyncItemOrder &w) {
            return syncItemBefore({oldOrder(item.key), &item.key}, w);
        });
        // The search gives the place where the element belongs; the key is compared so that a
        // neighbour is not erased if the element is not there.
        if (at != items.end() && at->key == it.key())
            items.erase(at);
    }
    // None of the changed elements is among them now.
    for (auto it = undo.cbegin(); it != undo.cend(); ++it) {
        const SyncState::Element &now = *elements.constFind(it.key());
        if (!SyncState::isShown(list, now, readable))
            continue;
        // What is in the list now, unchanged or already inserted again, stands by its present
        // order, so this search compares present orders only.
        const SyncItemOrder wanted{now.order.value, &it.key()};
        const auto at = std::lower_bound(items.begin(), items.end(), wanted, [&](const SyncView::Item &item, const SyncItemOrder &w) {
            return syncItemBefore({elements.constFind(item.key)->order.value, &item.key}, w);
        });
        items.insert(at, {it.key(), now.record.value});
    }
    // With neighbours at 0 and 2, an element moved from 1 to 1.5 keeps its place: it was
    // reordered, yet the items are equal and nothing is reported.
    changed = changed || differs || (reordered && before != items);
}

} // namespace

void SyncMerger::setStored(std::optional<SyncReplica> stored)
{
    drop();
    m_stored = std::move(stored);
    m_valid = false;
    m_files.clear();
}

void SyncMerger::drop()
{
    // Only an in-place round has written into m_stored; the result of a whole round lies in
    // m_proposal and is simply let go.
    if (m_pending == Pending::InPlace && m_stored) {
        for (int list = 0; list < SyncState::ListCount; ++list) {
            SyncState::Elements &elements = m_stored->state.elements(SyncState::List(list));
            for (auto it = m_undo[list].cbegin(); it != m_undo[list].cend(); ++it) {
                if (it.value())
                    elements[it.key()] = *it.value();
                else
                    elements.remove(it.key());
            }
        }
    }
    for (SyncUndo &undo : m_undo)
        undo.clear();
    m_proposal.reset();
    m_roundView = {};
    m_roundFiles.clear();
    m_pending = Pending::None;
}

void SyncMerger::commit(const SyncReplica &stored)
{
    if (m_pending == Pending::None)
        return;
    if (m_pending == Pending::Whole) {
        m_stored = stored;
    } else {
        // m_stored already holds the merged elements, so the state is moved out and put under the
        // new head fields. The state inside the argument is not looked at in this case.
        SyncState state = std::move(m_stored->state);
        m_stored = SyncReplica{stored.machineId, stored.machineName, stored.writtenMillis, stored.localFingerprint, stored.hostId,
                               std::move(state)};
    }
    for (SyncUndo &undo : m_undo)
        undo.clear();
    m_proposal.reset();
    m_view = std::move(m_roundView);
    m_roundView = {};
    m_latest = m_roundLatest;
    // Replaces the tokens instead of adding to them, so files that have left the folder are
    // forgotten.
    m_files = std::move(m_roundFiles);
    m_roundFiles.clear();
    m_valid = true;
    m_pending = Pending::None;
}

void SyncMerger::knowFile(const QByteArray &token, bool holdsStored)
{
    // With invalid caches or a round still open, the token would be noted against a state that is
    // not settled, so it is ignored.
    if (m_valid && m_pending == Pending::None)
        m_files.insert(token, holdsStored);
}

SyncRound::Result SyncMerger::runWhole(const SyncRound::Input &input, const QList<QByteArray> &tokens, HybridLogicalClock &clock)
{
    SyncRound::Input whole = input;
    whole.stored = m_stored;
    SyncRound::Result result = SyncRound::run(whole, clock);
    m_pending = Pending::Whole;
    m_proposal = result.replica;
    // Without a takeIn the lists given as input already show the result, so they become the view.
    m_roundView = result.takeIn ? *result.takeIn : input.lists;
    m_roundLatest = result.replica.state.latestStamp();
    m_fileHoldsResult.clear();
    for (qsizetype i = 0; i < input.folder.size(); ++i) {
        const bool holds = input.folder[i].state == result.replica.state;
        m_fileHoldsResult.append(holds);
        // There may be fewer tokens than files, since a differing count is one of the reasons for
        // a whole round. A file without a token is not remembered.
        if (i < tokens.size())
            m_roundFiles.insert(tokens[i], holds);
    }
    return result;
}

SyncRound::Result SyncMerger::run(const SyncRound::Input &input, const QList<QByteArray> &tokens, HybridLogicalClock &clock)
{
    drop();
    m_lastInPlace = false;
    // Changes of the lists here are stamped against the whole stored state: a whole round.
    if (!m_valid || !m_stored || m_stored->localFingerprint != input.listsFingerprint || tokens.size() != input.folder.size())
        return runWhole(input, tokens, clock);

    // Set before the first element is touched, because drop rolls back only in this mode.
    m_pending = Pending::InPlace;
    m_lastInPlace = true;
    SyncState &state = m_stored->state;
    HlcStamp latest = m_latest;
    QList<qsizetype> fresh;
    for (qsizetype i = 0; i < input.folder.size(); ++i) {
        // A file whose contents the stored state already took in adds nothing.
        if (m_files.contains(tokens[i]))
            continue;
        fresh.append(i);
        const SyncState &theirs = input.folder[i].state;
        for (int list = 0; list < SyncState::ListCount; ++list) {
            SyncState::Elements &mine = state.elements(SyncState::List(list));
            SyncUndo &undo = m_undo[list];
            const SyncState::Elements &incoming = theirs.elements(SyncState::List(list));
            for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
                // Stamps of elements that lose the merge count too, so the clock is moved past
                // everything the new files hold.
                latest = std::max({latest, it->present.stamp, it->record.stamp, it->order.stamp});
                const auto found = mine.find(it.key());
                if (found == mine.end()) {
                    // Only the first note counts: when two files change the same element, the
                    // second must not replace the value from before the round.
                    if (!undo.contains(it.key()))
                        undo.insert(it.key(), std::nullopt);
                    mine.insert(it.key(), *it);
                    continue;
                }
                // Merged in a copy, so that the old value is still there for the undo note. A
                // merge that changes nothing leaves neither a note nor a write.
                SyncState::Element merged = *found;
                if (!merged.merge(*it))
                    continue;
                if (!undo.contains(it.key()))
                    undo.insert(it.key(), *found);
                *found = std::move(merged);
            }
        }
    }
    clock.observe(latest);
    const bool stateChanged = std::any_of(std::begin(m_undo), std::end(m_undo), [](const SyncUndo &u) { return !u.isEmpty(); });

    // The lists here show the stored state: what changed in it is what changes in them.
    m_roundView = m_view;
    bool viewChanged = false;
    bool bookmarksCameOrWent = false;
    if (!m_undo[SyncState::Bookmarks].isEmpty())
        syncUpdateItems(m_roundView.bookmarks, SyncState::Bookmarks, state, m_undo[SyncState::Bookmarks], input.readable, viewChanged,
                        bookmarksCameOrWent);
    if (!m_undo[SyncState::Searches].isEmpty()) {
        QList<SyncView::Item> searches = state.items(SyncState::Searches, input.readable);
        if (searches != m_roundView.searches) {
            m_roundView.searches = std::move(searches);
            viewChanged = true;
        }
    }
    // Which members are shown can depend on the bookmarks, so a bookmark that came or went
    // rebuilds the collections even when none of their own elements changed.
    if (!m_undo[SyncState::Collections].isEmpty() || !m_undo[SyncState::Memberships].isEmpty() ||
        (bookmarksCameOrWent && !state.elements(SyncState::Memberships).isEmpty())) {
        QList<SyncView::Collection> collections = state.collections(input.readable);
        if (collections != m_roundView.collections) {
            m_roundView.collections = std::move(collections);
            viewChanged = true;
        }
    }
    m_roundLatest = latest;

    SyncRound::Result result;
    result.replica.machineId = input.machineId;
    result.replica.machineName = input.machineName;
    result.replica.localFingerprint = input.listsFingerprint;
    result.replica.state = state;
    if (viewChanged)
        result.takeIn = m_roundView;
    // A change that is not shown here still has to be stored, or the next round would build on an
    // older state.
    result.storeReplica = viewChanged || stateChanged;

    m_fileHoldsResult.clear();
    // Stays true unless this machine's own file is in the folder and already holds exactly the
    // round's state.
    result.writeOwnFile = true;
    for (qsizetype i = 0; i < input.folder.size(); ++i) {
        // A file that held the stored state holds the round's if nothing changed; a new one is compared.
        bool holds;
        if (fresh.contains(i))
            holds = input.folder[i].state == state;
        else
            holds = !stateChanged && m_files.value(tokens[i]);
        m_fileHoldsResult.append(holds);
        m_roundFiles.insert(tokens[i], holds);
        if (holds && input.folder[i].machineId == input.machineId)
            result.writeOwnFile = false;
    }
    return result;
}
