/*
 * Keeps the synced lists as hashes of stamped elements and turns them into ordered lists and back.
 * view() filters and sorts the elements, record() compares that view with the wanted lists and
 * stamps the differences, and merge() joins two states field by field. Order is kept as floating
 * point numbers, so a move normally restamps few elements, and a longest ordered run decides which
 * numbers stay. Memberships are recorded one collection at a time, but all live in one hash under
 * combined keys.
 */
#include "SyncState.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QSet>

#include <functional>

namespace {

// The first one in a membership key ends the collection id, so an id must not contain it, while a
// bookmark key may.
const QChar kSyncMembershipSeparator(0x1f);

// The pointers borrow from a hash or a list that must stay unchanged while this is in use;
// inserting into the hash could leave them dangling.
struct SyncOrdered {
    double order;
    const QString *key;
    // Where the list was read from a state: the element itself, not looked up again.
    const SyncState::Element *element = nullptr;
};

bool syncBefore(const SyncOrdered &a, const SyncOrdered &b)
{
    return a.order < b.order || (a.order == b.order && *a.key < *b.key);
}

// The keys of the present elements of the list that can be shown, in their order.
QList<SyncOrdered> syncPresentInOrder(const SyncState::Elements &elements, SyncState::List list,
                                      const SyncState::Readable &readable)
{
    QList<SyncOrdered> ordered;
    ordered.reserve(elements.size());
    for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
        // An empty readable counts every record as showable. Presence is tested first, so readable
        // is not asked about the emptied record of a tombstone.
        if (it->present.value && (!readable || readable(list, it->record.value)))
            ordered.append({it->order.value, &it.key(), &it.value()});
    }
    std::sort(ordered.begin(), ordered.end(), syncBefore);
    return ordered;
}

// Indexes into the sequence of a longest run that is already in order (patience sorting).
QList<qsizetype> syncLongestOrderedRun(const QList<SyncOrdered> &sequence)
{
    // For order numbers 0, 3, 1, 2 the tails end as the indexes 0, 2, 3, so the run is 0, 1, 2 and
    // only the item numbered 3 has to move.
    QList<qsizetype> tails;        // index into sequence of the smallest tail of each run length
    QList<qsizetype> previous(sequence.size(), -1);
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        // The tails are themselves in rising order, which the binary search relies on. It finds
        // the shortest run whose tail does not come before this item; the item then becomes that
        // run's tail.
        const auto at = std::lower_bound(tails.begin(), tails.end(), i, [&](qsizetype t, qsizetype j) {
            return syncBefore(sequence[t], sequence[j]);
        });
        // Remembers the tail of the next shorter run at this moment, since that entry of tails may
        // be replaced later.
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QList<qsizetype> run;
    // Walks back from the end of the longest run; -1 marks its first item, and also an empty
    // sequence.
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
        run.prepend(i);
    return run;
}

// Gives the items new order numbers where their order is not the one wanted, keeping as many as
// can stay; true when any changed.
bool syncRecordOrder(SyncState::Elements &elements, const QStringList &wanted, const QSet<QString> &kept, HybridLogicalClock &clock)
{
    // The kept ones (present before, still wanted) that can keep their numbers.
    QList<SyncOrdered> keptSequence;
    // New items are not in keptSequence, so its indexes differ from those of wanted; this maps
    // them back.
    QList<qsizetype> keptPositions;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (kept.contains(wanted[i])) {
            keptSequence.append({elements[wanted[i]].order.value, &wanted[i]});
            keptPositions.append(i);
        }
    }
    QList<bool> anchored(wanted.size(), false);
    for (qsizetype k : syncLongestOrderedRun(keptSequence))
        anchored[keptPositions[k]] = true;

    QList<double> numbers(wanted.size());
    bool fits = true;
    // Minus infinity stands for no anchored item so far; the cases below test for it.
    double low = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < wanted.size() && fits;) {
        if (anchored[i]) {
            low = numbers[i] = elements[wanted[i]].order.value;
            ++i;
            continue;
        }
        // Takes a whole gap of items without an anchor at once, up to the next anchored one or the
        // end of the list.
        qsizetype end = i;
        while (end < wanted.size() && !anchored[end])
            ++end;
        const qsizetype count = end - i;
        const bool hasHigh = end < wanted.size();
        const double high = hasHigh ? elements[wanted[end]].order.value : 0.0;
        for (qsizetype j = 0; j < count; ++j) {
            double number;
            // The four cases by example: with no anchor at all, items get 0, 1, 2; two items
            // before a first anchor at 0 get -2 and -1; two after a last anchor at 4 get 5 and 6;
            // two between anchors at 1 and 2 get about 1.33 and 1.67.
            if (std::isinf(low) && !hasHigh)
                number = double(j);
            else if (std::isinf(low))
                number = high - double(count - j);
            else if (!hasHigh)
                number = low + double(j + 1);
            else
                number = low + (high - low) * double(j + 1) / double(count + 1);
            const double floor = j == 0 ? low : numbers[i + j - 1];
            // Repeated insertions in one place halve the gap until a double has no value left
            // between the neighbours. Two anchors with equal numbers, ordered by their keys alone,
            // leave no room from the start. Large numbers can also absorb the added 1.
            if (!(number > floor) || (hasHigh && !(number < high)) || !std::isfinite(number)) {
                fits = false;
                break;
            }
            numbers[i + j] = number;
        }
        // The anchor that closes the gap is entered here, because the loop goes on behind it.
        if (fits && end < wanted.size())
            low = numbers[end] = elements[wanted[end]].order.value;
        i = end + 1;
    }
    if (!fits) {
        // No room left between two neighbours: number the whole list afresh.
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            numbers[i] = double(i);
            anchored[i] = false;
        }
    }
    bool changed = false;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        SyncState::Element &element = elements[wanted[i]];
        // Untouched items keep their old stamp, so a later move of them on another machine still
        // wins the merge. An item just added is stamped even if a tombstone left it the same
        // number.
        if (anchored[i] || (kept.contains(wanted[i]) && element.order.value == numbers[i]))
            continue;
        element.order = {clock.now(), numbers[i]};
        changed = true;
    }
    return changed;
}

// Makes the shown items (in their order) into the wanted ones: removals, additions, new records
// and the order.
bool syncRecordItems(SyncState::Elements &elements, const QStringList &shown, const QList<SyncView::Item> &wanted,
                     HybridLogicalClock &clock, const QSet<QString> &hidden = {})
{
    // shown holds the keys visible before the change. Those also in wanted are kept, the others
    // become tombstones, and wanted keys not in shown are additions. The order comes last, when
    // every wanted key has its element.
    bool changed = false;
    QSet<QString> wantedKeys;
    QStringList wantedOrder;
    wantedKeys.reserve(wanted.size());
    wantedOrder.reserve(wanted.size());
    for (const SyncView::Item &item : wanted) {
        // The first of several items with one key counts. The second loop over wanted must skip
        // the same items, or records and order would not match.
        if (wantedKeys.contains(item.key) || hidden.contains(item.key))
            continue; // a list holds a key once; one this version cannot show stays as it is
        wantedKeys.insert(item.key);
        wantedOrder.append(item.key);
    }
    QSet<QString> kept;
    for (const QString &key : shown) {
        if (wantedKeys.contains(key)) {
            kept.insert(key);
        } else {
            // Only the key and the stamps stay: the record of a removed element is nobody's business.
            const HlcStamp removal = clock.now();
            // Both fields get one stamp, so elsewhere they win against the same older values. The
            // order keeps its number and stamp.
            SyncState::Element &element = elements[key];
            element.present = {removal, false};
            element.record = {removal, {}};
            changed = true;
        }
    }
    QSet<QString> done;
    for (const SyncView::Item &item : wanted) {
        if (done.contains(item.key) || hidden.contains(item.key))
            continue;
        done.insert(item.key);
        // Creates the element for a new key, so syncRecordOrder() finds an entry for each key it
        // numbers.
        SyncState::Element &element = elements[item.key];
        if (!kept.contains(item.key)) {
            // An addition brings its record with it, whatever a removal left.
            const HlcStamp addition = clock.now();
            element.present = {addition, true};
            element.record = {addition, item.record};
            changed = true;
        } else if (element.record.value != item.record) {
            // Only the record is stamped here, so a move or removal made elsewhere is merged
            // independently of this edit.
            element.record = {clock.now(), item.record};
            changed = true;
        }
    }
    // The order call must stand first: behind a true changed, the || would skip it and leave new
    // items without their numbers.
    return syncRecordOrder(elements, wantedOrder, kept, clock) || changed;
}

// The present elements this version cannot show.
QSet<QString> syncHidden(const SyncState::Elements &elements, SyncState::List list, const SyncState::Readable &readable)
{
    // Tombstones are left out, so a key that was removed can be added again even when readable
    // would refuse its empty record.
    QSet<QString> hidden;
    if (!readable)
        return hidden;
    for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
        if (it->present.value && !readable(list, it->record.value))
            hidden.insert(it.key());
    }
    return hidden;
}

// Copies the keys, so the caller may go on to change the hash that the ordered entries point into.
QStringList syncKeysOf(const QList<SyncOrdered> &ordered)
{
    QStringList keys;
    keys.reserve(ordered.size());
    for (const SyncOrdered &o : ordered)
        keys.append(*o.key);
    return keys;
}

} // namespace

// A tie in stamps is decided by the value alone, so both sides reach the same result whichever
// merges first. For present, false < true means that the element stays.
template <typename T> bool SyncState::Field<T>::merge(const Field &other)
{
    if (other.stamp > stamp || (other.stamp == stamp && value < other.value)) {
        *this = other;
        return true;
    }
    return false;
}

// Merged in three statements on purpose: a single chain with || would stop at the first field that
// changed and leave the rest unmerged.
bool SyncState::Element::merge(const Element &other)
{
    const bool a = present.merge(other.present);
    const bool b = record.merge(other.record);
    const bool c = order.merge(other.order);
    return a || b || c;
}

QString SyncState::membershipKey(const QString &collectionId, const QString &bookmarkKey)
{
    return collectionId + kSyncMembershipSeparator + bookmarkKey;
}

QString SyncState::membershipBookmark(const QString &membershipKey)
{
    // Splits at the first separator, as collections() does, so a bookmark key that contains one
    // comes back whole.
    const qsizetype split = membershipKey.indexOf(kSyncMembershipSeparator);
    return split < 0 ? QString() : membershipKey.mid(split + 1);
}

// Tombstones count as elements, so a state whose items were all removed is not empty.
bool SyncState::isEmpty() const
{
    return std::all_of(std::begin(m_lists), std::end(m_lists), [](const Elements &e) { return e.isEmpty(); });
}

// Counts tombstones and memberships too, so this can be well above the number of items shown.
qsizetype SyncState::elementCount() const
{
    qsizetype count = 0;
    for (const Elements &e : m_lists)
        count += e.size();
    return count;
}

bool SyncState::merge(const SyncState &other)
{
    bool changed = false;
    for (int list = 0; list < ListCount; ++list) {
        Elements &mine = m_lists[list];
        const Elements &theirs = other.m_lists[list];
        // Two hashes that still share their data are equal, so a copy not changed since costs no
        // walk through its elements.
        if (theirs.isEmpty() || mine.isSharedWith(theirs))
            continue;
        if (mine.isEmpty()) {
            // Shared, not copied: a machine joining holds the one file it read only once until
            // either changes.
            mine = theirs;
            changed = true;
            continue;
        }
        // Room for the case that no key is in both; the actual size may be smaller.
        mine.reserve(mine.size() + theirs.size());
        for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
            auto found = mine.find(it.key());
            if (found == mine.end()) {
                mine.insert(it.key(), it.value());
                changed = true;
            } else if (found->merge(it.value())) {
                changed = true;
            }
        }
    }
    return changed;
}

bool SyncState::covers(const SyncState &other) const
{
    // Tries each merge on a copy of the element, so nothing here changes. A key unknown here makes
    // the answer false, even if the other holds only its tombstone.
    for (int list = 0; list < ListCount; ++list) {
        const Elements &mine = m_lists[list];
        for (auto it = other.m_lists[list].cbegin(); it != other.m_lists[list].cend(); ++it) {
            auto found = mine.constFind(it.key());
            if (found == mine.cend())
                return false;
            Element copy = *found;
            if (copy.merge(it.value()))
                return false;
        }
    }
    return true;
}

SyncView SyncState::view(const Readable &readable) const
{
    SyncView view;
    view.bookmarks = items(Bookmarks, readable);
    view.searches = items(Searches, readable);
    view.collections = collections(readable);
    return view;
}

QList<SyncView::Item> SyncState::items(List list, const Readable &readable) const
{
    QList<SyncView::Item> items;
    const Elements &elements = m_lists[list];
    const QList<SyncOrdered> ordered = syncPresentInOrder(elements, list, readable);
    items.reserve(ordered.size());
    // The element pointers stay valid because this method is const and does not touch the hash
    // while it copies the records.
    for (const SyncOrdered &o : ordered)
        items.append({*o.key, o.element->record.value});
    return items;
}

bool SyncState::isShown(List list, const Element &element, const Readable &readable)
{
    return element.present.value && (!readable || readable(list, element.record.value));
}

bool SyncState::isShown(List list, const QString &key, const Readable &readable) const
{
    const auto found = m_lists[list].constFind(key);
    return found != m_lists[list].cend() && isShown(list, *found, readable);
}

QList<SyncView::Collection> SyncState::collections(const Readable &readable) const
{
    // The memberships of all collections are walked in one sorted sequence. Appending each to its
    // own collection keeps the members in order, although numbers from different collections may
    // be equal or interleave.
    QList<SyncView::Collection> collections;
    QHash<QString, QStringList> members;
    for (const SyncOrdered &o : syncPresentInOrder(m_lists[Memberships], Memberships, readable)) {
        const qsizetype split = o.key->indexOf(kSyncMembershipSeparator);
        if (split < 0)
            continue;
        const QString bookmark = o.key->mid(split + 1);
        // Only the view leaves the member out; its membership stays present in the state and shows
        // again if the bookmark does.
        if (isShown(Bookmarks, bookmark, readable))
            members[o.key->left(split)].append(bookmark);
    }
    // Members are looked up from the collections shown, so memberships of a removed or unreadable
    // collection drop out, and a collection without members gets an empty list.
    for (const SyncOrdered &o : syncPresentInOrder(m_lists[Collections], Collections, readable))
        collections.append({*o.key, QString::fromUtf8(o.element->record.value), members.value(*o.key)});
    return collections;
}

// The old view must be taken before the bookmarks are recorded. Afterwards a removed bookmark
// would already hide its memberships, and they would never be stamped as removed.
bool SyncState::record(const SyncView &lists, HybridLogicalClock &clock, const Readable &readable)
{
    // Memberships as shown before: a bookmark removed here leaves its collections too.
    const SyncView shown = view(readable);
    bool changed = false;
    const auto recordList = [&](List list, const QList<SyncView::Item> &wanted) {
        // The shown and hidden keys are copied out before syncRecordItems() changes the hash. The
        // |= runs the call even when changed is already true.
        changed |= syncRecordItems(m_lists[list], syncKeysOf(syncPresentInOrder(m_lists[list], list, readable)), wanted, clock,
                                   syncHidden(m_lists[list], list, readable));
    };
    recordList(Bookmarks, lists.bookmarks);
    recordList(Searches, lists.searches);
    // The title is the collection's record, as UTF-8, and the id is its key, so a rename stamps
    // one record and leaves the memberships alone.
    QList<SyncView::Item> collections;
    for (const SyncView::Collection &collection : lists.collections)
        collections.append({collection.id, collection.title.toUtf8()});
    recordList(Collections, collections);

    QHash<QString, QStringList> shownMembers;
    for (const SyncView::Collection &collection : shown.collections)
        shownMembers.insert(collection.id, collection.members);
    QSet<QString> bookmarkKeys;
    for (const SyncView::Item &item : lists.bookmarks)
        bookmarkKeys.insert(item.key);
    QSet<QString> seen;
    // A collection removed here takes its memberships with it: brought back later (an old exported
    // list), it holds only what it is given then.
    QSet<QString> kept;
    for (const SyncView::Collection &collection : lists.collections)
        kept.insert(collection.id);
    for (const SyncView::Collection &collection : shown.collections) {
        if (kept.contains(collection.id))
            continue;
        QStringList shownKeys;
        for (const QString &member : collection.members)
            shownKeys.append(membershipKey(collection.id, member));
        // With nothing wanted, every membership shown in the removed collection becomes a
        // tombstone.
        changed |= syncRecordItems(m_lists[Memberships], shownKeys, {}, clock);
    }
    for (const SyncView::Collection &collection : lists.collections) {
        // Only the first of several collections with one id counts, as in syncRecordItems(). A
        // second pass would compare against shownMembers, which no longer matches the state.
        if (seen.contains(collection.id))
            continue;
        seen.insert(collection.id);
        // A membership whose bookmark is present but cannot be shown is not among these keys, so
        // it is not recorded as removed.
        QStringList shownKeys;
        for (const QString &member : shownMembers.value(collection.id))
            shownKeys.append(membershipKey(collection.id, member));
        QList<SyncView::Item> wanted;
        for (const QString &member : collection.members) {
            // A member that is no bookmark is not shown, so it cannot be kept either.
            if (bookmarkKeys.contains(member))
                wanted.append({membershipKey(collection.id, member), {}});
        }
        // Each call gets the keys of one collection only, so the order numbers are compared and
        // given out within that collection.
        changed |= syncRecordItems(m_lists[Memberships], shownKeys, wanted, clock);
    }
    return changed;
}

// Tombstones are included, since a removal can be the latest change. A state without elements
// gives the default stamp. SyncRound::run() feeds the result to the clock before it records
// anything.
HlcStamp SyncState::latestStamp() const
{
    HlcStamp latest;
    for (const Elements &elements : m_lists) {
        for (const Element &e : elements)
            latest = std::max({latest, e.present.stamp, e.record.stamp, e.order.stamp});
    }
    return latest;
}
