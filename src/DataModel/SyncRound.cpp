/*
 * Works out one sync step in memory: it stamps what changed locally, merges it with the states
 * read, and reports what the caller must write. Local changes are recorded into this machine's own
 * state first and only then merged with the rest. The clock observes the merged stamps before it
 * hands out new ones.
 */
#include "SyncRound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A machine's first lists come after what the machines already share, not interleaved with them.
void syncFollowExisting(SyncState &joining, const SyncState &existing)
{
    for (int list = 0; list < SyncState::ListCount; ++list) {
        const SyncState::Elements &there = existing.elements(SyncState::List(list));
        if (there.isEmpty())
            continue;
        double last = -std::numeric_limits<double>::infinity();
        for (const SyncState::Element &e : there)
            last = std::max(last, e.order.value);
        const double base = std::floor(last) + 1.0;
        // Adding a base of zero or less would not move the joining items back. With a last number
        // of 4.5 the base is 5, so items at 0 and 1 go to 5 and 6.
        if (!std::isfinite(base) || base <= 0.0)
            continue;
        for (auto it = joining.elements(SyncState::List(list)).begin(); it != joining.elements(SyncState::List(list)).end(); ++it) {
            if (!there.contains(it.key()) && std::isfinite(it->order.value + base))
                it->order.value += base;
        }
    }
}

} // namespace

SyncRound::Result SyncRound::run(const Input &input, HybridLogicalClock &clock)
{
    Result result;
    SyncState own = input.stored ? input.stored->state : SyncState();
    SyncState merged = own;
    for (const SyncReplica &replica : input.folder)
        merged.merge(replica.state);
    clock.observe(merged.latestStamp());

    const bool listsChanged = !input.stored || input.stored->localFingerprint != input.listsFingerprint;
    const SyncView ownView = own.view(input.readable);
    // An unknown list is replaced by the stored view, so record() finds no removals in it. The
    // comparison with input.lists below still puts the missing list back through takeIn.
    SyncView lists = input.lists;
    if (input.bookmarksUnknown)
        lists.bookmarks = ownView.bookmarks;
    if (input.collectionsUnknown)
        lists.collections = ownView.collections;
    if (input.searchesUnknown)
        lists.searches = ownView.searches;
    // Recorded against own, not merged: items that so far exist only on other machines would
    // otherwise be stamped as removed here.
    if (listsChanged && ownView != lists) {
        // Against the lists the stored replica describes: what differs is the person's doing.
        result.recordedLocalChanges = own.record(lists, clock, input.readable);
        if (!input.stored)
            syncFollowExisting(own, merged);
        merged.merge(own);
    }
    const SyncView shown = merged.view(input.readable);
    if (shown != input.lists)
        result.takeIn = shown;

    result.replica.machineId = input.machineId;
    result.replica.machineName = input.machineName;
    result.replica.localFingerprint = input.listsFingerprint;
    result.replica.state = std::move(merged);
    result.storeReplica = !input.stored || listsChanged || result.takeIn || !(input.stored->state == result.replica.state);
    result.writeOwnFile = true;
    for (const SyncReplica &replica : input.folder) {
        if (replica.machineId == input.machineId && replica.state == result.replica.state) {
            result.writeOwnFile = false;
            break;
        }
    }
    return result;
}
