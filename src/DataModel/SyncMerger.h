#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>

#include "SyncRound.h"

// A machine's sync rounds with what they know kept between them: the stored replica, the lists it
// shows and which of the folder's files it already holds. A round where the lists here did not change
// merges only the files that changed since the last round and updates the shown lists by the elements
// that changed, so that a peer's one change costs that change, not the whole list. Its results are
// always those of SyncRound::run over the stored replica and every file: a file the stored state
// already holds adds nothing to a merge, and a file that went away leaves its elements in the stored
// state as it does there. Any round it cannot do so (the lists changed here, nothing stored) is
// SyncRound::run itself. A round's state becomes the stored one only when the caller says it stored
// it; until then, and after the caller gives it another stored replica, the next round starts over.
class SyncMerger final {
public:
    // The stored replica as the caller read it (none: the machine joins anew).
    void setStored(std::optional<SyncReplica> stored);
    const std::optional<SyncReplica> &stored() const { return m_stored; }

    // The round over the folder's files, each with a token that changes whenever its contents do.
    // input.stored is not read: the merger's stored replica stands in its place.
    SyncRound::Result run(const SyncRound::Input &input, const QList<QByteArray> &tokens, HybridLogicalClock &clock);
    // Whether the last round's file (by its place in the folder) holds exactly that round's state.
    bool fileHoldsResult(qsizetype index) const { return m_fileHoldsResult.value(index); }
    // Whether the last round merged only what changed (else it was SyncRound::run).
    bool lastRoundInPlace() const { return m_lastInPlace; }
    // The latest stamp of the last round's state.
    HlcStamp latestStamp() const { return m_roundLatest; }
    // The caller stored the last round's replica (with its own local fingerprint): the next round
    // builds on it. A round not committed is undone by the next call.
    void commit(const SyncReplica &stored);
    void drop();
    // A file the caller wrote itself after the last commit, by its token, and whether it holds
    // exactly the stored state: it is not merged again.
    void knowFile(const QByteArray &token, bool holdsStored);

private:
    SyncRound::Result runWhole(const SyncRound::Input &input, const QList<QByteArray> &tokens, HybridLogicalClock &clock);

    enum class Pending { None, Whole, InPlace };

    std::optional<SyncReplica> m_stored;
    // Whether the caches below describe m_stored.
    bool m_valid = false;
    SyncView m_view;
    HlcStamp m_latest;
    // Tokens of the files the stored state holds, and whether each holds exactly the stored state.
    QHash<QByteArray, bool> m_files;

    // The last round, not yet committed: a whole round's replica, or the elements an in-place round
    // changed in m_stored, as they were.
    Pending m_pending = Pending::None;
    std::optional<SyncReplica> m_proposal;
    QHash<QString, std::optional<SyncState::Element>> m_undo[SyncState::ListCount];
    QHash<QByteArray, bool> m_roundFiles;
    SyncView m_roundView;
    HlcStamp m_roundLatest;
    QList<bool> m_fileHoldsResult;
    bool m_lastInPlace = false;
};
