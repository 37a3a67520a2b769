#include "SyncRound.h"

SyncRound::Result SyncRound::run(const Input &input, HybridLogicalClock &clock)
{
    Result result;
    SyncState own = input.stored ? input.stored->state : SyncState();
    SyncState merged = own;
    for (const SyncReplica &replica : input.folder)
        merged.merge(replica.state);
    clock.observe(merged.latestStamp());

    const bool listsChanged = !input.stored || input.stored->localFingerprint != input.listsFingerprint;
    if (listsChanged && own.view() != input.lists) {
        // Against the lists the stored replica describes: what differs is the person's doing.
        result.recordedLocalChanges = own.record(input.lists, clock);
        merged.merge(own);
    }
    const SyncView shown = merged.view();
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
