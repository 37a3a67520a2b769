// The model's sync rounds in one process, over a real shared folder that another machine's replica
// file reaches: a merge waits while a screen edits the lists, and a reset is no removal.
#include <QDir>
#include <QTest>

#include "Cloud/CloudContainer.h"
#include "DataModel/CloudSync.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/UserDefaults.h"
#include "support/TestPaths.h"

namespace {

constexpr int kWaitMs = 120000;

SyncView::Item bookmark(const QString &id)
{
    return {id, WebcamElement::initNewWebcamTravel(id)->syncRecord()};
}

} // namespace

class tst_CloudSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aMergeWaitsWhileAScreenEditsTheLists();
    void aResetIsNoRemoval();

private:
    QString replicas() const { return m_paths->root() + QStringLiteral("/shared/Documents/Bookmarks.replicas"); }
    void writePeer(const QStringList &ids);
    std::optional<SyncReplica> ownReplica() const;
    std::unique_ptr<TestPaths> m_paths;
};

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

void tst_CloudSync::writePeer(const QStringList &ids)
{
    HybridLogicalClock clock(QStringLiteral("peer"));
    SyncReplica peer;
    peer.machineId = QStringLiteral("peer");
    peer.machineName = QStringLiteral("Peer");
    SyncView lists;
    for (const QString &id : ids)
        lists.bookmarks.append(bookmark(id));
    peer.state.record(lists, clock);
    QVERIFY(ModelFiles::writeAtomically(replicas() + QStringLiteral("/peer.replica"), SyncReplicaFile::encode(peer)));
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
    QTRY_VERIFY_WITH_TIMEOUT(model->isBookmarked(QStringLiteral("1000000001")), kWaitMs);
}

void tst_CloudSync::aResetIsNoRemoval()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    writePeer({QStringLiteral("1000000001"), QStringLiteral("1000000002")});
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    QTRY_VERIFY_WITH_TIMEOUT(model->locationsDictionary().size() == 2 && !model->cloudSync().isRoundRunning(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ownReplica() && ownReplica()->state.view().bookmarks.size() == 2, kWaitMs);

    // Reset Bookmarks on this machine.
    model->forgetSyncedLists(true, false);
    model->deleteCustomCollections();
    model->removeAllCollections();
    model->removeAllLocations();
    model->deleteBookmarks();
    model->loadiCloudData();
    // The shared lists come back, and the file this machine writes removes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(model->locationsDictionary().size() == 2 && !model->cloudSync().isRoundRunning(), kWaitMs);
    const std::optional<SyncReplica> own = ownReplica();
    QVERIFY(own);
    for (const SyncState::Element &element : own->state.elements(SyncState::Bookmarks))
        QVERIFY(element.present.value);
}

QTEST_GUILESS_MAIN(tst_CloudSync)
#include "tst_CloudSync.moc"
