#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "SyncState.h"

class LocationsList;
class QFileSystemWatcher;
class QTimer;
class SerialQueue;

// The model's cloud side: keeps the lists in step with the other machines that share the folder
// `CloudContainerFolder`. Each machine writes only its own replica file there (under a machine id
// kept in its data folder) and reads everyone's; a round stamps what changed here since the last
// one, merges every replica element by element (SyncRound) and takes the result into the model.
// The package "Bookmarks.qnb" is written after a merge as the merged view, and read once as one
// machine's lists when the folder holds nothing else. Reading, decoding, merging and writing run on
// a worker; the main thread only hands over the lists. Nothing is written to the shared folder
// before the local files it stands for are on disk.
class CloudSync final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudSync)

public:
    // There while a round reads the shared folder.
    static constexpr const char *kReadingMarkerFileName = "sync_reading";
    static constexpr const char *kPackageName = "Bookmarks.qnb";
    static constexpr const char *kReplicaFolderName = "Bookmarks.replicas";
    static constexpr const char *kStoredReplicaFileName = "sync_state.replica";
    static constexpr const char *kMachineIdFileName = "sync_machine_id";
    static constexpr const char *kCorruptFileName = "corrupt_icloud.plist";
    static constexpr const char *kMountCrashesKey = "kiCloudmountCrashes";
    // Posted on the main thread after each round that changed what the status screen shows.
    static constexpr const char *kStatusChangedNotification = "CloudSyncStatusChanged";
    static constexpr double kSettleSeconds = 1.0;
    static constexpr int kPollMilliseconds = 5000;
    // Replica files read at the most in one round (machines and conflict copies).
    static constexpr int kMaximumReplicaFiles = 256;
    // Files looked at in one round at the most, readable or not.
    static constexpr int kMaximumExaminedFiles = 4096;
    static constexpr int kMaximumUnreadListed = 1000;

    struct Machine {
        QString id;
        QString name;
        QDateTime lastWrite;
        bool merged = false; // everything it wrote is in this machine's lists
        bool holdsAll = false; // its file holds everything this machine's lists hold
        bool thisMachine = false;
    };
    // A file in the shared folder that the last round could not take in, and why.
    struct UnreadFile {
        QString name;
        QString reason;
    };

    explicit CloudSync(LocationsList &model);
    ~CloudSync() override;

    // Follows the folder while sync is switched on and the program is not in the background.
    void followActivation();
    void loadiCloudData();
    void iCloudOnFreeze();
    void iCloudOnUnfreeze();
    // A round soon, once changes settled.
    void requestRound();
    bool isRoundRunning() const { return m_roundRunning; }
    // Blocks until no round runs and nothing waits on the worker (tests, quitting).
    bool waitUntilIdle(int timeoutMs);
    // At the program's end: no round starts any more, a running one stops at its next step, and
    // this waits for the worker. False when it still ran after the time given.
    bool endWork(int timeoutMs);

    // A reset of these lists on this machine: the stored replica forgets them, so that the emptied
    // lists are no removals; the shared folder's lists come back with the next round.
    void forgetLists(const QList<SyncState::List> &lists);

    QList<Machine> machines() const { return m_machines; }
    QList<UnreadFile> unreadFiles() const { return m_unreadFiles; }
    // Whether every machine's file is taken in here and this machine's file holds it all: the one
    // answer to "do the devices hold the same lists", from the last round's merge.
    bool allMachinesMerged() const;
    QString lastError() const { return m_lastError; }

    bool didLoadingICloudCrash(bool clear);
    // Whether a round was reading the shared folder when the last run ended (or reads it now).
    static bool isReading();
    static void forgetReading();
    // At start, before the lists can change: a merge whose lists were written before a kill becomes
    // the stored state; one whose lists were not is dropped, to be merged again.
    static void settlePendingMerge();
    // What the three list files hold (bookmarks, collections, search history; nothing for a missing
    // one), as a merge kept aside names the files it writes.
    static QByteArray digestOfListFiles(const QList<std::optional<QByteArray>> &files);
    // This machine's id, made and kept in the data folder on first use.
    static QString machineId();
    // A new id for this machine, kept in place of the old one.
    static QString renewMachineId();

private:
    struct Worker;
    struct Outcome;

    bool isFollowing() const;
    void startWatching(const QString &container);
    void stopWatching();
    void startRound();
    void takeIn(const std::shared_ptr<Outcome> &outcome);
    void roundDone(const std::shared_ptr<Outcome> &outcome);

    LocationsList &m_model;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<Worker> m_worker;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_poll = nullptr;
    QString m_watchedContainer;
    bool m_frozen = false;
    bool m_roundRunning = false;
    bool m_roundAgain = false;
    bool m_applying = false;
    bool m_ending = false;
    bool m_crashedInRead = false;
    QList<Machine> m_machines;
    QList<UnreadFile> m_unreadFiles;
    QString m_lastError;
};
