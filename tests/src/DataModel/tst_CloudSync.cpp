// The model's sync rounds in one process, over a real shared folder that another machine's replica
// file reaches: a merge waits while a screen edits the lists, a reset is no removal, and a peer's
// change replaces only the bookmarks it changed.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include "Cloud/CloudContainer.h"
#include "Cloud/CloudPackage.h"
#include "DataModel/CloudSync.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SyncLists.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "support/SanitizerBuild.h"
#include "support/TestPaths.h"
#include "support/TestWait.h"

namespace {

constexpr int kWaitMs = 120000;
const QString kPeerId = QStringLiteral("5b0d7c1e-8f2a-4e6b-9c3d-1a2b3c4d5e6f");
const QString kAlpsId = QStringLiteral("0f8c1d4e-2b7a-4c39-9e51-6d2f0a3b8c47");

SyncView::Item bookmark(const QString &id)
{
    return {id, WebcamElement::initNewWebcamTravel(id)->syncRecord()};
}

// This machine's stored state before a merge, still empty.
SyncReplica storedHere()
{
    SyncReplica stored;
    stored.machineId = CloudSync::machineId();
    stored.machineName = QStringLiteral("Here");
    stored.localFingerprint = "before";
    return stored;
}

} // namespace

class tst_CloudSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aMergeWaitsWhileAScreenEditsTheLists();
    void aResetIsNoRemoval();
    void aResetBesideARoundKeepsTheCollections();
    void aMergeLeftForThePersonsSaveIsMergedAgain();
    void oddFilesNeitherBlockNorHide();
    void aCopiedDataFolderTakesANewId();
    void aSharedFolderMadeLaterIsTakenUp();
    void aPeersChangeReplacesOnlyTheChangedBookmarks();
    void aPeersLongListIsWrittenAsAWholeArchiveOfIt();
    void aPeersFileReplacedWithTheSameSizeAndTimeIsReadAgain();
    void aChangeHereThatKeepsTheFilesLengthIsSent();
    void aMergeWhoseListsCouldNotBeWrittenIsNeitherStoredNorSent();
    void theProgramsEndStopsARoundAndWaitsForIt();
    void aMergeKeptAtStartOnlyForTheListsWritten_data();
    void aMergeKeptAtStartOnlyForTheListsWritten();
    void aMergeWrittenFromTheLastFileIsKeptAtStart();
    void aBookmarkTakenOutLeavesItsCollectionsWhenOnlyItsFileWasWritten();

private:
    QString replicas() const { return m_paths->root() + QStringLiteral("/shared/Documents/Bookmarks.replicas"); }
    void writePeer(const QStringList &ids, const QList<SyncView::Collection> &collections = {},
                   const QString &name = kPeerId + QStringLiteral(".replica"));
    void writePeer(const SyncView &lists, const QString &name = kPeerId + QStringLiteral(".replica"));
    // The list file and the package hold the lists, read back, as a whole archive of them holds them,
    // whatever the rounds before kept of the last ones.
    bool filesHold(const SyncView &lists) const;
    std::optional<SyncReplica> ownReplica() const;
    // What a run ended between its merge kept aside and its list files leaves (the state `before`
    // stored, `merged` aside, the two list files as given), settled as the next start does: the
    // stored state then, nothing if it cannot be read.
    static std::optional<SyncReplica> settledAfterAKill(const SyncReplica &before, const SyncReplica &merged,
                                                        const QByteArray &bookmarksFile, const QByteArray &collectionsFile);
    std::unique_ptr<TestPaths> m_paths;
};

std::optional<SyncReplica> tst_CloudSync::settledAfterAKill(const SyncReplica &before, const SyncReplica &merged,
                                                           const QByteArray &bookmarksFile, const QByteArray &collectionsFile)
{
    const QString stored = ModelFiles::pathInDocuments(CloudSync::kStoredReplicaFileName);
    if (!ModelFiles::writeAtomically(stored, SyncReplicaFile::encode(before))
        || !ModelFiles::writeAtomically(stored + QStringLiteral(".pending"), SyncReplicaFile::encode(merged))
        || !ModelFiles::writeAtomically(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName), bookmarksFile)
        || !ModelFiles::writeAtomically(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName), collectionsFile))
        return std::nullopt;
    CloudSync::settlePendingMerge();
    if (QFileInfo::exists(stored + QStringLiteral(".pending")))
        return std::nullopt;
    return SyncReplicaFile::decode(ModelFiles::readFile(stored).value_or(QByteArray()));
}

void tst_CloudSync::init()
{
    m_paths = std::make_unique<TestPaths>();
    LocationsList::sharedLocationsList()->resetForTesting();
    QVERIFY(QDir().mkpath(replicas()));
    UserDefaults::standardUserDefaults().setObject(m_paths->root() + QStringLiteral("/shared"),
                                                   QString::fromLatin1(CloudContainer::kFolderKey));
}

void tst_CloudSync::cleanup()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->cloudSync().waitUntilIdle(kWaitMs);
    model->setIsiCloudActivated(false);
    model->waitForSaves();
    model->resetForTesting();
    m_paths.reset();
}

void tst_CloudSync::writePeer(const QStringList &ids, const QList<SyncView::Collection> &collections, const QString &name)
{
    SyncView lists;
    for (const QString &id : ids)
        lists.bookmarks.append(bookmark(id));
    lists.collections = collections;
    writePeer(lists, name);
}

void tst_CloudSync::writePeer(const SyncView &lists, const QString &name)
{
    HybridLogicalClock clock(QStringLiteral("peer"));
    SyncReplica peer;
    peer.machineId = kPeerId;
    peer.machineName = QStringLiteral("Peer");
    peer.state.record(lists, clock);
    QVERIFY(ModelFiles::writeAtomically(replicas() + QLatin1Char('/') + name, SyncReplicaFile::encode(peer)));
}

bool tst_CloudSync::filesHold(const SyncView &lists) const
{
    const SyncLists::Lists expected = SyncLists::listsOf(lists);
    const auto package = CloudPackage::read(m_paths->root() + QStringLiteral("/shared/Documents/") +
                                            QString::fromLatin1(CloudSync::kPackageName));
    const auto holds = [&](const std::optional<QByteArray> &bytes, const char *rootKey) {
        const auto read = bytes ? ModelFiles::unarchiveBookmarks(*bytes, rootKey) : std::nullopt;
        return read && ModelFiles::archiveBookmarks(*read) == ModelFiles::archiveBookmarks(expected.bookmarks);
    };
    return holds(ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName)), ModelFiles::kBookmarksRootKey) &&
        package && holds(package->value(QStringLiteral("bookmarks.plist")).contents, ModelFiles::kCloudBookmarksRootKey);
}

std::optional<SyncReplica> tst_CloudSync::ownReplica() const
{
    const QString id = CloudSync::machineId();
    return SyncReplicaFile::decode(ModelFiles::readFile(replicas() + QLatin1Char('/') + id + QStringLiteral(".replica"))
                                       .value_or(QByteArray()));
}

void tst_CloudSync::aMergeWaitsWhileAScreenEditsTheLists()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->setBlockiCloud(true); // a screen in edit mode
    writePeer({QStringLiteral("1000000001")});
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    QTest::qWait(3000);
    QVERIFY(!model->isBookmarked(QStringLiteral("1000000001")));
    model->setBlockiCloud(false);
    WAIT_VERIFY(model->isBookmarked(QStringLiteral("1000000001")), kWaitMs);
}

void tst_CloudSync::aResetIsNoRemoval()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    writePeer({QStringLiteral("1000000001"), QStringLiteral("1000000002")});
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 2 && !model->cloudSync().isRoundRunning(), kWaitMs);
    WAIT_VERIFY(ownReplica() && ownReplica()->state.view().bookmarks.size() == 2, kWaitMs);

    // Reset Bookmarks on this machine.
    model->forgetSyncedLists(true, false);
    model->deleteCustomCollections();
    model->removeAllCollections();
    model->removeAllLocations();
    model->deleteBookmarks();
    model->loadiCloudData();
    // The shared lists come back, and the file this machine writes removes nothing.
    WAIT_VERIFY(model->locationsDictionary().size() == 2 && !model->cloudSync().isRoundRunning(), kWaitMs);
    const std::optional<SyncReplica> own = ownReplica();
    QVERIFY(own);
    for (const SyncState::Element &element : own->state.elements(SyncState::Bookmarks))
        QVERIFY(element.present.value);
}

// The reset empties the lists while a round is on its way to read them: no round may take the
// half-reset files for the person's removals, on this machine or any other.
void tst_CloudSync::aResetBesideARoundKeepsTheCollections()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    writePeer({QStringLiteral("1000000001"), QStringLiteral("1000000002")},
              {{kAlpsId, QStringLiteral("Alps"), {QStringLiteral("1000000001")}}});
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->bookmarksCustomCollections().size() == 1 && !model->cloudSync().isRoundRunning(), kWaitMs);
    WAIT_VERIFY(ownReplica() && ownReplica()->state.view().collections.size() == 1, kWaitMs);

    // A round starts and is held before it reads the lists; the reset runs meanwhile.
    qputenv("DEDERU_TEST_CLOUD_LISTS_DELAY_MS", "1500");
    model->loadiCloudData();
    QVERIFY(model->cloudSync().isRoundRunning());
    model->forgetSyncedLists(true, false);
    model->deleteCustomCollections();
    model->removeAllCollections();
    model->removeAllLocations();
    model->saveCustomCollections();
    model->saveBookmarks();
    model->waitForSaves();
    QVERIFY(model->cloudSync().waitUntilIdle(kWaitMs));
    qunsetenv("DEDERU_TEST_CLOUD_LISTS_DELAY_MS");

    // The shared lists come back here, and this machine's file removed nothing.
    WAIT_VERIFY(model->bookmarksCustomCollections().size() == 1 && model->locationsDictionary().size() == 2 &&
                                 !model->cloudSync().isRoundRunning(),
                             kWaitMs);
    QCOMPARE(model->bookmarksCustomCollections().first()->syncID(), kAlpsId);
    const std::optional<SyncReplica> own = ownReplica();
    QVERIFY(own);
    for (int list = 0; list < SyncState::ListCount; ++list) {
        for (const SyncState::Element &element : own->state.elements(SyncState::List(list)))
            QVERIFY(element.present.value);
    }
}

// The person saves the lists while a round merges a peer's change: the merge is left, for the
// person's save comes first. A save that changed nothing in the files (a row moved to where it was)
// still leaves the peer's change to be merged, by the round that follows.
void tst_CloudSync::aMergeLeftForThePersonsSaveIsMergedAgain()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    writePeer({QStringLiteral("1000000001")});
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->isBookmarked(QStringLiteral("1000000001")) && !model->cloudSync().isRoundRunning(), kWaitMs);
    WAIT_VERIFY(ownReplica() && ownReplica()->state.view().bookmarks.size() == 1, kWaitMs);

    writePeer({QStringLiteral("1000000001"), QStringLiteral("1000000002")});
    qputenv("DEDERU_TEST_CLOUD_LISTS_DELAY_MS", "1500");
    auto noDelay = qScopeGuard([] { qunsetenv("DEDERU_TEST_CLOUD_LISTS_DELAY_MS"); });
    model->loadiCloudData();
    QVERIFY(model->cloudSync().isRoundRunning());
    QTest::qWait(300);
    model->saveBookmarks();
    model->waitForSaves();
    QVERIFY(model->cloudSync().waitUntilIdle(kWaitMs));
    qunsetenv("DEDERU_TEST_CLOUD_LISTS_DELAY_MS");
    noDelay.dismiss();

    WAIT_VERIFY(model->isBookmarked(QStringLiteral("1000000002")), kWaitMs);
    WAIT_VERIFY(ownReplica() && ownReplica()->state.view().bookmarks.size() == 2, kWaitMs);
}

// A FIFO would hold the reading worker for ever; hundreds of files that are no replicas and sort
// first would leave no room for the machines' own; none of them stops sync, and each is reported.
void tst_CloudSync::oddFilesNeitherBlockNorHide()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(::mkfifo(QFile::encodeName(replicas() + QStringLiteral("/0-fifo.replica")).constData(), 0600) == 0);
    // Each undecodable file is logged once; the much slower sanitizer build reads fewer.
    for (int i = 0; i < (SanitizerBuild::kActive ? 40 : 300); ++i) {
        QVERIFY(ModelFiles::writeAtomically(replicas() + QStringLiteral("/0-junk-%1.replica").arg(i, 3, 10, QLatin1Char('0')),
                                            QByteArray("no replica at all")));
    }
    // One byte past the bound (a hole, taking no room): left where it is, unread.
    const QString huge = replicas() + QStringLiteral("/0-huge.replica");
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(SyncReplicaFile::kMaximumSize + 1));
    }
    writePeer({QStringLiteral("1000000001")});
    // A tombstone stamped a hundred years ahead, in a conflict copy.
    {
        SyncReplica future;
        future.machineId = QStringLiteral("6c1e8d2f-9a3b-4f7c-8d4e-2b3c4d5e6f70");
        const HlcStamp ahead{QDateTime::currentMSecsSinceEpoch() + qint64(100) * 365 * 86'400'000, 0xFFFFFFFFu, future.machineId};
        future.state.elements(SyncState::Bookmarks).insert(QStringLiteral("1000000001"), {{ahead, false}, {ahead, {}}, {ahead, 0.0}});
        QVERIFY(ModelFiles::writeAtomically(replicas() + QStringLiteral("/future (conflict).replica"), SyncReplicaFile::encode(future)));
    }
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->isBookmarked(QStringLiteral("1000000001")) && !model->cloudSync().isRoundRunning(), kWaitMs);
    WAIT_VERIFY(ownReplica().has_value(), kWaitMs);
    QVERIFY(ownReplica()->state.latestStamp().millis < QDateTime::currentMSecsSinceEpoch() + 60'000);

    const QList<CloudSync::UnreadFile> unread = model->cloudSync().unreadFiles();
    QHash<QString, QString> reasons;
    for (const CloudSync::UnreadFile &file : unread)
        reasons.insert(file.name, file.reason);
    QCOMPARE(reasons.value(QStringLiteral("0-fifo.replica")), QStringLiteral("not a regular file"));
    QCOMPARE(reasons.value(QStringLiteral("0-junk-000.replica")), QStringLiteral("not a replica file"));
    QCOMPARE(reasons.value(QStringLiteral("0-huge.replica")), QStringLiteral("larger than %1 bytes").arg(SyncReplicaFile::kMaximumSize));
    QCOMPARE(QFileInfo(huge).size(), SyncReplicaFile::kMaximumSize + 1);
    QVERIFY2(reasons.value(QStringLiteral("future (conflict).replica")).contains(QStringLiteral("ahead")),
             qPrintable(reasons.value(QStringLiteral("future (conflict).replica"))));
    QVERIFY(!model->cloudSync().allMachinesMerged());
}

// A data folder copied to another computer writes under the same id; the first to notice goes on
// under an id of its own, so that neither overwrites the other's file.
void tst_CloudSync::aCopiedDataFolderTakesANewId()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    const QString id = CloudSync::machineId();
    SyncReplica copy;
    copy.machineId = id;
    copy.machineName = QStringLiteral("Copy");
    copy.hostId = QByteArray(20, 'x');
    HybridLogicalClock clock(id);
    SyncView lists;
    lists.bookmarks.append(bookmark(QStringLiteral("1000000007")));
    copy.state.record(lists, clock);
    QVERIFY(ModelFiles::writeAtomically(replicas() + QLatin1Char('/') + id + QStringLiteral(".replica"), SyncReplicaFile::encode(copy)));

    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(CloudSync::machineId() != id, kWaitMs);
    const QString renewed = CloudSync::machineId();
    WAIT_VERIFY(model->isBookmarked(QStringLiteral("1000000007")) && ownReplica().has_value(), kWaitMs);
    QCOMPARE(ownReplica()->machineId, renewed);
    // The other computer's file is left as it wrote it.
    QCOMPARE(SyncReplicaFile::decode(ModelFiles::readFile(replicas() + QLatin1Char('/') + id + QStringLiteral(".replica")).value_or(QByteArray()))
                 ->machineName,
             QStringLiteral("Copy"));
}

// Sync switched on before the shared folder exists (a drive not mounted yet, a folder made later):
// the folder is looked for again, and once there the lists sync without a restart. A whole read
// also tells that earlier runs which ended inside one are no fault of the data.
void tst_CloudSync::aSharedFolderMadeLaterIsTakenUp()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    const QString later = m_paths->root() + QStringLiteral("/later");
    UserDefaults::standardUserDefaults().setObject(later, QString::fromLatin1(CloudContainer::kFolderKey));
    UserDefaults::standardUserDefaults().setInteger(1, QString::fromLatin1(CloudSync::kMountCrashesKey));
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(!model->cloudSync().lastError().isEmpty() && !model->cloudSync().isRoundRunning(), kWaitMs);
    QVERIFY2(model->cloudSync().lastError().contains(later), qPrintable(model->cloudSync().lastError()));

    QVERIFY(QDir().mkpath(later + QStringLiteral("/Documents/Bookmarks.replicas")));
    HybridLogicalClock clock(kPeerId);
    SyncReplica peer;
    peer.machineId = kPeerId;
    SyncView lists;
    lists.bookmarks.append(bookmark(QStringLiteral("1000000003")));
    peer.state.record(lists, clock);
    QVERIFY(ModelFiles::writeAtomically(later + QStringLiteral("/Documents/Bookmarks.replicas/") + kPeerId + QStringLiteral(".replica"),
                                        SyncReplicaFile::encode(peer)));
    WAIT_VERIFY(model->isBookmarked(QStringLiteral("1000000003")), kWaitMs);
    WAIT_VERIFY(model->cloudSync().lastError().isEmpty(), kWaitMs);
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(CloudSync::kMountCrashesKey)), qint64(0));
}


// Rounds after the first keep the model's own records where the peer changed nothing, made and
// handed over beside the main thread; the ids the model answers by follow the list.
void tst_CloudSync::aPeersChangeReplacesOnlyTheChangedBookmarks()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    HybridLogicalClock clock(QStringLiteral("peer"));
    SyncReplica peer;
    peer.machineId = kPeerId;
    peer.machineName = QStringLiteral("Peer");
    SyncView lists;
    const QStringList ids{QStringLiteral("1000000001"), QStringLiteral("1000000002"), QStringLiteral("1000000003")};
    for (const QString &id : ids)
        lists.bookmarks.append(bookmark(id));
    const auto write = [&] {
        peer.state.record(lists, clock);
        return ModelFiles::writeAtomically(replicas() + QLatin1Char('/') + kPeerId + QStringLiteral(".replica"),
                                           SyncReplicaFile::encode(peer));
    };
    const auto settled = [model] {
        return model->cloudSync().waitUntilIdle(kWaitMs) && model->waitForSaves();
    };
    const auto filesHoldTheLists = [&] { return filesHold(lists); };
    QVERIFY(write());
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 3 && !model->cloudSync().isRoundRunning(), kWaitMs);
    QVERIFY(settled());

    // Twice: the second round builds on the list the first one handed over.
    for (int change = 0; change < 2; ++change) {
        const QList<LocationsList::Bookmark> before = model->locationsDictionary();
        auto renamed = WebcamElement::initWithSyncRecord(ids[1], lists.bookmarks[1].record);
        QVERIFY(renamed);
        const QString title = QStringLiteral("Renamed %1").arg(change);
        renamed->setTitle(title);
        lists.bookmarks[1].record = renamed->syncRecord();
        QVERIFY(write());
        model->loadiCloudData();
        WAIT_VERIFY(model->locationsDictionary().size() == 3 && model->locationsDictionary()[1]->title() == title &&
                                     !model->cloudSync().isRoundRunning(), kWaitMs);
        const QList<LocationsList::Bookmark> after = model->locationsDictionary();
        QVERIFY(after[0] == before[0]);
        QVERIFY(after[2] == before[2]);
        QVERIFY(after[1] != before[1]);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(after[i]->webcamtravelid(), ids[i]);
            QCOMPARE(after[i]->position(), i);
            QVERIFY(model->isBookmarked(ids[i]));
        }
        QVERIFY(settled());
        QVERIFY(filesHoldTheLists());
    }

    // One more in front: every other bookmark is a place further down.
    lists.bookmarks.prepend(bookmark(QStringLiteral("1000000000")));
    QVERIFY(write());
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 4 && !model->cloudSync().isRoundRunning(), kWaitMs);
    QVERIFY(settled());
    QCOMPARE(model->locationsDictionary()[3]->webcamtravelid(), ids[2]);
    QVERIFY(filesHoldTheLists());

    // A removal leaves the ids too.
    lists.bookmarks.removeLast();
    QVERIFY(write());
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 3 && !model->cloudSync().isRoundRunning(), kWaitMs);
    QVERIFY(!model->isBookmarked(ids[2]));
    QVERIFY(model->isBookmarked(ids[0]));
    QVERIFY(settled());
    QVERIFY(filesHoldTheLists());
}

// A long list's records are made, and where the machine has the cores encoded, on several threads:
// its files are the whole archive of it all the same, a record that cannot be read moving each one
// after it a place up, and the next round writes only what changed.
void tst_CloudSync::aPeersLongListIsWrittenAsAWholeArchiveOfIt()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    SyncView lists;
    constexpr int kCount = 6000;
    for (int i = 0; i < kCount; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel(QString::number(1000000000 + i));
        webcam->setTitle(QStringLiteral("Webcam %1").arg(i));
        webcam->setCity(i % 3 ? QStringLiteral("Town %1").arg(i % 40) : QString());
        lists.bookmarks.append({webcam->webcamtravelid(), webcam->syncRecord()});
    }
    lists.bookmarks[1500].record = QByteArrayLiteral("no record this version reads");
    writePeer(lists);
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == kCount - 1 && !model->cloudSync().isRoundRunning(), kWaitMs);
    QVERIFY(model->cloudSync().waitUntilIdle(kWaitMs) && model->waitForSaves());
    QCOMPARE(model->locationsDictionary()[1500]->webcamtravelid(), QString::number(1000000000 + 1501));
    QCOMPARE(model->locationsDictionary()[1500]->position(), 1500);
    QVERIFY(filesHold(lists));

    // The peer renames one: the list file is written from the last one, the other encodings kept,
    // not whole again.
    auto renamed = WebcamElement::initWithSyncRecord(lists.bookmarks[3000].key, lists.bookmarks[3000].record);
    QVERIFY(renamed);
    renamed->setTitle(QStringLiteral("Renamed"));
    lists.bookmarks[3000].record = renamed->syncRecord();
    writePeer(lists);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary()[2999]->title() == QStringLiteral("Renamed") && !model->cloudSync().isRoundRunning(),
                kWaitMs);
    QVERIFY(model->cloudSync().waitUntilIdle(kWaitMs) && model->waitForSaves());
    QVERIFY(filesHold(lists));
    const QByteArray whole = ModelFiles::archiveBookmarks(SyncLists::listsOf(lists).bookmarks, ModelFiles::kBookmarksRootKey);
    QVERIFY(ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName)) != whole);
}

// The rounds read again only files that changed since the last one: a peer's file replaced by one of
// the same size and modification time (a coarse clock, a copy that keeps times) is still new.
void tst_CloudSync::aPeersFileReplacedWithTheSameSizeAndTimeIsReadAgain()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    // The files' lengths depend on their stamps: made at one fixed time, the same title of the
    // same length is found on every run, however long each encoding takes.
    Clock::setFixedSeconds(1767225600.0);
    auto systemTime = qScopeGuard([] { Clock::useSystemTime(); });
    HybridLogicalClock clock(QStringLiteral("peer"));
    SyncReplica first;
    first.machineId = kPeerId;
    first.machineName = QStringLiteral("Peer");
    const SyncView::Item item = bookmark(QStringLiteral("1000000001"));
    const auto titled = [&](const SyncReplica &from, const QString &title) {
        auto webcam = WebcamElement::initWithSyncRecord(item.key, item.record);
        webcam->setTitle(title);
        SyncReplica next = from;
        SyncView lists;
        lists.bookmarks.append({item.key, webcam->syncRecord()});
        next.state.record(lists, clock);
        return next;
    };
    first = titled(first, QStringLiteral("First"));
    const QByteArray firstBytes = SyncReplicaFile::encode(first);
    // A later title whose file is exactly as long.
    QByteArray secondBytes;
    QString secondTitle;
    for (int n = 0; n < 4000 && secondBytes.isEmpty(); ++n) {
        const QString title = QStringLiteral("Lakeview Zermatt").left(n % 16) + QString::number(n / 16, 36);
        const QByteArray bytes = SyncReplicaFile::encode(titled(first, title));
        if (bytes.size() == firstBytes.size()) {
            secondBytes = bytes;
            secondTitle = title;
        }
    }
    QVERIFY(!secondBytes.isEmpty());
    QVERIFY(secondBytes != firstBytes);
    Clock::useSystemTime();
    systemTime.dismiss();

    const QString path = replicas() + QLatin1Char('/') + kPeerId + QStringLiteral(".replica");
    QVERIFY(ModelFiles::writeAtomically(path, firstBytes));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 1 && model->locationsDictionary()[0]->title() == QStringLiteral("First") &&
                    !model->cloudSync().isRoundRunning(),
                kWaitMs);
    QVERIFY(model->cloudSync().waitUntilIdle(kWaitMs) && model->waitForSaves());

    QVERIFY(ModelFiles::writeAtomically(path, secondBytes));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 1 && model->locationsDictionary()[0]->title() == secondTitle &&
                    !model->cloudSync().isRoundRunning(),
                kWaitMs);
}

// The rounds tell whether the lists here changed by what their files hold: a change that leaves the
// bookmarks file as long as it was is sent all the same.
void tst_CloudSync::aChangeHereThatKeepsTheFilesLengthIsSent()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    const QString id = QStringLiteral("1000000001");
    writePeer({id});
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    WAIT_VERIFY(model->locationsDictionary().size() == 1 && !model->cloudSync().isRoundRunning(), kWaitMs);
    const QString path = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    const auto sent = [&](const QString &title) {
        const std::optional<SyncReplica> own = ownReplica();
        const auto webcam =
            own ? WebcamElement::initWithSyncRecord(id, own->state.elements(SyncState::Bookmarks).value(id).record.value) : nullptr;
        return webcam && webcam->title() == title;
    };
    qint64 size = -1;
    for (const QString &title : {QStringLiteral("Lake A"), QStringLiteral("Lake B")}) {
        QVERIFY(model->cloudSync().waitUntilIdle(kWaitMs) && model->waitForSaves());
        model->locationsDictionary().first()->setTitle(title);
        model->saveBookmarks();
        QVERIFY(model->waitForSaves());
        if (size >= 0)
            QCOMPARE(QFileInfo(path).size(), size);
        size = QFileInfo(path).size();
        model->loadiCloudData();
        WAIT_VERIFY(sent(title), kWaitMs);
    }
}

// The lists of a take-in could not all be written here (a full disk; here a folder where the
// collections file goes): the merge becomes neither this machine's stored state nor its file in
// the shared folder, so no machine learns of lists that are not on disk here.
void tst_CloudSync::aMergeWhoseListsCouldNotBeWrittenIsNeitherStoredNorSent()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    writePeer({QStringLiteral("1000000001")}, {{kAlpsId, QStringLiteral("Alps"), {QStringLiteral("1000000001")}}});
    // The round holds once it has read the lists, while it reads the shared folder.
    qputenv("DEDERU_TEST_CLOUD_READ_DELAY_MS", "3000");
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    const QString reading = ModelFiles::pathInDocuments(CloudSync::kReadingMarkerFileName);
    WAIT_VERIFY(QFileInfo::exists(reading), kWaitMs);
    qunsetenv("DEDERU_TEST_CLOUD_READ_DELAY_MS");
    const QString collections = ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName);
    QFile::remove(collections);
    QVERIFY(QDir().mkpath(collections));

    WAIT_VERIFY(!model->cloudSync().isRoundRunning() && !model->cloudSync().lastError().isEmpty(), kWaitMs);
    QCOMPARE(model->cloudSync().lastError(), QStringLiteral("The merged lists could not be written here"));
    QVERIFY(!ownReplica());
    const QString stored = ModelFiles::pathInDocuments(CloudSync::kStoredReplicaFileName);
    QVERIFY(!QFileInfo::exists(stored));
    QVERIFY(!QFileInfo::exists(stored + QStringLiteral(".pending")));
}

// The program's end while a round reads the shared folder: the round is waited for (it would go on
// while the program's statics are torn down), stops before it merges or writes, and no new one starts.
void tst_CloudSync::theProgramsEndStopsARoundAndWaitsForIt()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    writePeer({QStringLiteral("1000000001")});
    qputenv("DEDERU_TEST_CLOUD_READ_DELAY_MS", "1500");
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    const QString reading = ModelFiles::pathInDocuments(CloudSync::kReadingMarkerFileName);
    WAIT_VERIFY(QFileInfo::exists(reading), kWaitMs);
    qunsetenv("DEDERU_TEST_CLOUD_READ_DELAY_MS");

    QVERIFY(model->endSync(kWaitMs));
    // The worker left the round: it removes the marker on its way out.
    QVERIFY(!QFileInfo::exists(reading));
    QVERIFY(!model->cloudSync().isRoundRunning());
    QVERIFY(!ownReplica());
    QVERIFY(!QFileInfo::exists(ModelFiles::pathInDocuments(CloudSync::kStoredReplicaFileName) + QStringLiteral(".pending")));
    QVERIFY(!model->isBookmarked(QStringLiteral("1000000001")));

    model->cloudSync().requestRound();
    model->loadiCloudData();
    QTest::qWait(1500);
    QVERIFY(!model->cloudSync().isRoundRunning());
    QVERIFY(!ownReplica());
}

void tst_CloudSync::aMergeKeptAtStartOnlyForTheListsWritten_data()
{
    QTest::addColumn<bool>("bookmarksWritten");
    QTest::newRow("no list written") << false;
    QTest::newRow("the bookmarks written, not the collections") << true;
}

// A run ended between the merge kept aside and its list files: at the next start each list whose
// file holds the merge takes the merge's part, every other keeps the state it had, and the merge
// kept aside goes. A list taken for merged when it was not would be stamped as the person's own
// change at the next round, newer than what the other machines did meanwhile.
void tst_CloudSync::aMergeKeptAtStartOnlyForTheListsWritten()
{
    QFETCH(bool, bookmarksWritten);
    HybridLogicalClock clock(CloudSync::machineId());
    SyncReplica before = storedHere();
    SyncView lists;
    lists.bookmarks.append(bookmark(QStringLiteral("1000000001")));
    before.state.record(lists, clock);

    SyncReplica merged = before;
    lists.bookmarks.append(bookmark(QStringLiteral("1000000002")));
    lists.collections = {{kAlpsId, QStringLiteral("Alps"), {QStringLiteral("1000000002")}}};
    merged.state.record(lists, clock);
    merged.localFingerprint = "the lists once written";

    const SyncLists::Lists mergedLists = SyncLists::listsOf(merged.state.view(&SyncLists::isReadable));
    const SyncLists::Lists beforeLists = SyncLists::listsOf(before.state.view(&SyncLists::isReadable));
    const std::optional<SyncReplica> settled =
        settledAfterAKill(before, merged, ModelFiles::archiveBookmarks(bookmarksWritten ? mergedLists.bookmarks : beforeLists.bookmarks),
                          ModelFiles::archiveCollections(beforeLists.collections));
    QVERIFY(settled);
    QCOMPARE(settled->state.elements(SyncState::Bookmarks),
             (bookmarksWritten ? merged : before).state.elements(SyncState::Bookmarks));
    QCOMPARE(settled->state.elements(SyncState::Collections), before.state.elements(SyncState::Collections));
    QCOMPARE(settled->state.elements(SyncState::Memberships), before.state.elements(SyncState::Memberships));
    QVERIFY(settled->state.view().collections.isEmpty());
}

// A take-in of a few changed bookmarks writes the bookmarks file from the last one's bytes: bytes of its
// own that read back as the merge's list, not a whole archive of it. A run that ended after that file
// and before the collections file keeps the merge's bookmarks at the next start, told by the file's
// digest in the merge; taken for not written, the merged list would be stamped as the person's own.
void tst_CloudSync::aMergeWrittenFromTheLastFileIsKeptAtStart()
{
    HybridLogicalClock clock(CloudSync::machineId());
    SyncReplica before = storedHere();
    SyncView lists;
    lists.bookmarks = {bookmark(QStringLiteral("1000000001")), bookmark(QStringLiteral("1000000002"))};
    before.state.record(lists, clock);

    SyncReplica merged = before;
    auto renamed = WebcamElement::initWithSyncRecord(lists.bookmarks[0].key, lists.bookmarks[0].record);
    QVERIFY(renamed);
    renamed->setTitle(QStringLiteral("Renamed"));
    lists.bookmarks[0].record = renamed->syncRecord();
    lists.collections = {{kAlpsId, QStringLiteral("Alps"), {QStringLiteral("1000000002")}}};
    merged.state.record(lists, clock);
    const SyncLists::Lists beforeLists = SyncLists::listsOf(before.state.view(&SyncLists::isReadable));
    const SyncLists::Lists mergedLists = SyncLists::listsOf(merged.state.view(&SyncLists::isReadable));

    // The earlier take-in's archive kept, the renamed bookmark written into it.
    const QStringList keys{QString::fromLatin1(ModelFiles::kBookmarksRootKey)};
    KeyedArchiver::KeptList kept;
    QList<KeyedObject> encodings;
    ModelFiles::archiveBookmarks(QList<KeyedObject>(beforeLists.bookmarks.cbegin(), beforeLists.bookmarks.cend()), keys,
                                 &encodings, &kept);
    QList<KeyedObject> entries = encodings;
    entries[0] = mergedLists.bookmarks[0];
    const QByteArray bookmarksFile = ModelFiles::archiveBookmarks(entries, keys, &encodings, &kept).first();
    QVERIFY(bookmarksFile != ModelFiles::archiveBookmarks(mergedLists.bookmarks));
    QCOMPARE(ModelFiles::archiveBookmarks(ModelFiles::unarchiveBookmarks(bookmarksFile).value_or(ModelFiles::Bookmarks())),
             ModelFiles::archiveBookmarks(mergedLists.bookmarks));
    merged.localFingerprint = CloudSync::digestOfListFiles({bookmarksFile, ModelFiles::archiveCollections(mergedLists.collections),
                                                            ModelFiles::archiveSearchHistory(mergedLists.searches)});

    const std::optional<SyncReplica> settled =
        settledAfterAKill(before, merged, bookmarksFile, ModelFiles::archiveCollections(beforeLists.collections));
    QVERIFY(settled);
    QCOMPARE(settled->state.elements(SyncState::Bookmarks), merged.state.elements(SyncState::Bookmarks));
    QCOMPARE(settled->state.elements(SyncState::Collections), before.state.elements(SyncState::Collections));
}

// The person took a bookmark out that a collection held; the round that stamped it (with the
// membership) merged a peer's renamed collection too, and the run ended with the bookmarks file the
// merge's and the collections file not. The membership kept from before is hidden beside a bookmark
// that is gone, so no round compares it again: the merge's removal of it must be kept, or it comes
// back with the bookmark (here a peer's import of an older export).
void tst_CloudSync::aBookmarkTakenOutLeavesItsCollectionsWhenOnlyItsFileWasWritten()
{
    const QString lake = QStringLiteral("1000000001");
    const QString membership = SyncState::membershipKey(kAlpsId, lake);
    HybridLogicalClock clock(CloudSync::machineId());
    HybridLogicalClock peerClock(kPeerId);
    SyncReplica before = storedHere();
    SyncView lists;
    lists.bookmarks = {bookmark(lake), bookmark(QStringLiteral("1000000002"))};
    lists.collections = {{kAlpsId, QStringLiteral("Alps"), {lake, QStringLiteral("1000000002")}}};
    before.state.record(lists, clock);

    // The peer renamed the collection; the person took the bookmark out here.
    SyncState peer = before.state;
    peerClock.observe(peer.latestStamp());
    SyncView renamed = lists;
    renamed.collections[0].title = QStringLiteral("Alps in winter");
    peer.record(renamed, peerClock);
    SyncReplica merged = before;
    SyncView personal = lists;
    personal.bookmarks.removeFirst();
    personal.collections[0].members.removeFirst();
    merged.state.record(personal, clock);
    QVERIFY(!merged.state.elements(SyncState::Memberships).value(membership).present.value);
    merged.state.merge(peer);
    merged.localFingerprint = "the lists once written";

    const SyncLists::Lists personalLists = SyncLists::listsOf(personal);
    const std::optional<SyncReplica> settled =
        settledAfterAKill(before, merged, ModelFiles::archiveBookmarks(personalLists.bookmarks),
                          ModelFiles::archiveCollections(personalLists.collections));
    QVERIFY(settled);
    QCOMPARE(settled->state.elements(SyncState::Bookmarks), merged.state.elements(SyncState::Bookmarks));
    QCOMPARE(settled->state.elements(SyncState::Collections), before.state.elements(SyncState::Collections));
    QCOMPARE(settled->state.elements(SyncState::Memberships).value(membership),
             merged.state.elements(SyncState::Memberships).value(membership));

    // The next round finds nothing of the person's to stamp; a peer then brings the bookmark back
    // in another collection only.
    SyncState next = settled->state;
    QVERIFY(!next.record(personal, clock));
    // The peer had learnt of the bookmark's removal only.
    SyncState importer = peer;
    SyncState bookmarksHere;
    bookmarksHere.elements(SyncState::Bookmarks) = settled->state.elements(SyncState::Bookmarks);
    importer.merge(bookmarksHere);
    SyncView imported = importer.view();
    QCOMPARE(imported.bookmarks.size(), 1);
    imported.bookmarks.prepend(bookmark(lake));
    imported.collections.append({QStringLiteral("5e1b2c3d-4f5a-4b6c-8d7e-9f0a1b2c3d4e"), QStringLiteral("Imported"), {lake}});
    importer.record(imported, peerClock);
    next.merge(importer);
    const QList<SyncView::Collection> collections = next.view().collections;
    QCOMPARE(collections.size(), 2);
    QCOMPARE(collections[0].id, kAlpsId);
    QCOMPARE(collections[0].members, QStringList{QStringLiteral("1000000002")});
}

QTEST_GUILESS_MAIN(tst_CloudSync)
#include "tst_CloudSync.moc"
