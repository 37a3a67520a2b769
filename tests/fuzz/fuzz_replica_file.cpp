// A replica file as a peer leaves it in the shared folder: read within its bounds or refused with a
// reason, never hanging; what is read is written again and read back to the same state, and shows
// lists as the rounds would. A file read again after another version of it (the input's first part,
// then the whole) gives what reading it alone gives, whatever the runs kept from the first.
#include <cstddef>
#include <cstdint>

#include "DataModel/SyncLists.h"
#include "DataModel/SyncReplicaFile.h"
#include "FuzzEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<SyncReplica> replica = SyncReplicaFile::decode(file, &error);
    {
        SyncReplicaFile::KeptRuns kept;
        SyncReplicaFile::decode(file.left(file.size() / 2), kept);
        const std::optional<SyncReplica> after = SyncReplicaFile::decode(file, kept);
        FuzzEnvironment::require(after.has_value() == replica.has_value() && (!after || after->state == replica->state),
                                 "a file read after another gives what it gives alone");
        const std::optional<SyncReplica> again = SyncReplicaFile::decode(file, kept);
        FuzzEnvironment::require(again.has_value() == replica.has_value() && (!again || again->state == replica->state),
                                 "a file read again gives what it gave");
    }
    if (!replica) {
        FuzzEnvironment::require(!error.isEmpty(), "a refused replica file says why");
        return 0;
    }
    const std::optional<SyncReplica> again = SyncReplicaFile::decode(SyncReplicaFile::encode(*replica));
    FuzzEnvironment::require(again && again->state == replica->state && again->machineId == replica->machineId,
                             "a replica read is written again as the same state");
    replica->state.view(&SyncLists::isReadable);
    return 0;
}
