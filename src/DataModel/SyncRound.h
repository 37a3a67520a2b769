#pragma once

#include <optional>

#include <QList>

#include "SyncReplicaFile.h"

// One sync round of a machine, as a pure function of what it reads: its local lists (and their
// files' fingerprint), the replica it stored in its data folder, and the replicas in the shared
// folder (every machine's, its own and any conflict copies). Local changes since the stored replica
// are stamped against the lists that replica describes, so a list file written just before a kill
// is told from a change of the person's: lists that already show the merge are taken as they are.
// The lists' fingerprint is a digest of their files' contents. With lists to take in, the caller
// keeps the result as pending, with the fingerprint the lists will have, writes the lists, then puts
// the pending replica in place of the stored one; only then does it write its file in the shared
// folder. After a kill, before the person can change anything, a pending replica whose fingerprint
// the lists have replaces the stored one, and any other is dropped. Elements this version cannot show
// pass through every round as they are.
class SyncRound final {
public:
    SyncRound() = delete;

    struct Input {
        QString machineId;
        QString machineName;
        SyncView lists;
        QByteArray listsFingerprint;
        std::optional<SyncReplica> stored;
        QList<SyncReplica> folder;
        // Which records this version can show.
        SyncState::Readable readable;
        // Lists whose file is missing: nothing is known of them here (a reset deleted the file, or
        // none was ever written), which is not the person emptying them.
        bool bookmarksUnknown = false;
        bool collectionsUnknown = false;
        bool searchesUnknown = false;
    };
    struct Result {
        SyncReplica replica;           // localFingerprint: the lists' own, unless takeIn is set
        std::optional<SyncView> takeIn; // the lists this machine must now show
        bool storeReplica = false;      // the data folder's copy is out of date
        bool writeOwnFile = false;      // the shared folder's file of this machine is out of date
        bool recordedLocalChanges = false;
    };

    static Result run(const Input &input, HybridLogicalClock &clock);
};
