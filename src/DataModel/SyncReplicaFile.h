#pragma once

#include <limits>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "SyncState.h"

// One machine's replica as it is stored: its own file in the shared folder, and the same in its data
// folder with what it knew of its local list files. Binary, with a SHA-256 of the whole at its end,
// so that a file cut short by a kill or a sync tool still on its way is refused, never half read.
struct SyncReplica {
    QString machineId;
    QString machineName;
    qint64 writtenMillis = 0;
    // What the local list files were when the state last took them in (the data folder's copy only).
    QByteArray localFingerprint;
    // The computer and data folder that wrote it (none in files of the first format): a copied data
    // folder writing under the same machine id is told by it.
    QByteArray hostId;
    SyncState state;
};

class SyncReplicaFile final {
public:
    SyncReplicaFile() = delete;

    static constexpr const char *kSuffix = ".replica";
    // Room for 1,000,000 bookmarks of records that hardly compress (about 350 bytes each), three
    // times over. Earlier versions refuse files above 256 MiB, with the reason, as any file too large.
    static constexpr qint64 kMaximumSize = qint64(1024) * 1024 * 1024;
    static constexpr quint32 kMaximumElements = 4'000'000;

    // The deflated runs of elements of the last encoding made with it, by what they hold: a run that
    // has not changed since is put back as it was deflated, and only changed runs are deflated again.
    // Runs end where the keys say, not at a position, so one insertion or removal changes one run.
    struct KeptPieces {
        struct Piece {
            QByteArray deflated;
            quint32 adler = 1;
            qsizetype size = 0;
        };
        QHash<QByteArray, Piece> pieces;
    };
    // What the last decoding of one file kept: the file, the state it gave, and each of its deflated
    // runs with the keys it held. Decoding the next version of that file inflates only the runs whose
    // deflated bytes are not among these; the others give again the elements they gave. The state is
    // the one the decoding returned, shared with it: kept while the caller keeps that, it costs
    // nothing more.
    struct KeptRuns {
        struct Item {
            // Empty: the count of elements of the next list.
            QString key;
            quint64 count = 0;
            int list = 0;
        };
        struct Run {
            qsizetype at = 0;
            qsizetype length = 0;
            quint32 adler = 1;
            qsizetype size = 0;
            QList<Item> items;
        };
        QByteArray file;
        SyncState state;
        QStringList nodes;
        // By a hash of the run's deflated bytes.
        QHash<size_t, Run> runs;
        QSet<qsizetype> lengths;
        qsizetype longest = 0;
        // How many runs the last decoding inflated.
        int inflated = 0;
    };

    static QByteArray encode(const SyncReplica &replica);
    // The part of a file that the state alone decides (its nodes and deflated elements): one state
    // written under several heads (the stored copy and the published one) is encoded once. With kept
    // pieces, the same elements as without, in a stream deflated in runs.
    static QByteArray encodeState(const SyncState &state, KeptPieces *kept = nullptr);
    // The file of the replica's head over a state encodeState made; the replica's own state is not
    // read. The same bytes as encode of the replica holding that state.
    static QByteArray encodeWithState(const SyncReplica &head, const QByteArray &encodedState);
    // A file holding any stamp later than maximumMillis is refused.
    static std::optional<SyncReplica> decode(const QByteArray &bytes, QString *error = nullptr,
                                             qint64 maximumMillis = std::numeric_limits<qint64>::max());
    // The same, with what the last decoding of the same file kept, which this one keeps in turn (none
    // after a file it refuses).
    static std::optional<SyncReplica> decode(const QByteArray &bytes, KeptRuns &kept, QString *error = nullptr,
                                             qint64 maximumMillis = std::numeric_limits<qint64>::max());
    // The local fingerprint from the head of a file, without reading the rest.
    static std::optional<QByteArray> peekLocalFingerprint(const QString &path);

private:
    static std::optional<SyncReplica> decodeWith(const QByteArray &bytes, KeptRuns *kept, QString *error, qint64 maximumMillis);
};
