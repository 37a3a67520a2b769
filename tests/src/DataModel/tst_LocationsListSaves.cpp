#include <atomic>
#include <memory>

#include <QDir>
#include <QSaveFile>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "support/TestPaths.h"

// The model's saves leave the screen free: the list is taken as it stands when the save is asked,
// written on a worker in the order asked, and what follows a write comes back to the main thread.

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Bookmark = std::shared_ptr<WebcamElement>;
const QDateTime kMay2013 = QDateTime(QDate(2013, 5, 1), QTime(12, 0), Qt::UTC);

// The step hook runs where each list file is written; the first one holds the writer until the test
// lets it go.
QSemaphore s_firstWritten;
QSemaphore s_goOn;
std::atomic<bool> s_heldOnce{false};
std::atomic<QThread *> s_writer{nullptr};

void holdFirstWrite()
{
    s_writer = QThread::currentThread();
    if (s_heldOnce.exchange(true))
        return;
    s_firstWritten.release();
    s_goOn.tryAcquire(1, kTimeout);
}

Bookmark directoryWebcam(int id, const QString &title)
{
    Bookmark webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(QString::number(1000000000 + id));
    webcam->setTitle(title);
    return webcam;
}

QString bookmarksFile()
{
    return ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
}

QStringList titlesInFile()
{
    const std::optional<QByteArray> data = ModelFiles::readFile(bookmarksFile());
    const auto bookmarks = data ? ModelFiles::unarchiveBookmarks(*data) : std::nullopt;
    QStringList titles;
    if (bookmarks) {
        for (const Bookmark &webcam : *bookmarks)
            titles.append(webcam->title());
    }
    return titles;
}

} // namespace

class tst_LocationsListSaves : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aLongListIsWrittenOffTheMainThreadAsItStoodWhenAsked();
    void aListReplacedWhileASaveRunsIsTheOneTheFileKeeps();
    void aFailedWriteIsReportedToTheCaller();
    void collectionsReadBeforeTheBookmarksKeepTheirMembers();
    void aListReadAheadIsTakenOnlyWhileItsFileStands_data();
    void aListReadAheadIsTakenOnlyWhileItsFileStands();

private:
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
};

void tst_LocationsListSaves::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
    s_heldOnce = false;
    s_writer = nullptr;
    s_firstWritten.acquire(s_firstWritten.available());
    s_goOn.acquire(s_goOn.available());
}

void tst_LocationsListSaves::cleanup()
{
    s_goOn.release();
    model()->resetForTesting();
    ModelFiles::setStepHook(nullptr);
    m_delegate.reset();
    m_paths.reset();
}

void tst_LocationsListSaves::aLongListIsWrittenOffTheMainThreadAsItStoodWhenAsked()
{
    constexpr int kBookmarks = 2000;
    for (int i = 0; i < kBookmarks; ++i)
        model()->addManualLocation(directoryWebcam(i, QStringLiteral("Cam %1").arg(i)));
    ModelFiles::setStepHook(&holdFirstWrite);
    QList<bool> results;
    model()->saveBookmarks(kMay2013, [&results](bool written) { results.append(written); });
    // Changed after the save was asked: the file that save writes does not show it.
    model()->bookmarkLocations().first()->setTitle(QStringLiteral("Renamed later"));
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), ModelFiles::secondsSince1970(kMay2013));

    QVERIFY(s_firstWritten.tryAcquire(1, kTimeout));
    QVERIFY(s_writer.load() != thread());
    const QStringList written = titlesInFile();
    QCOMPARE(written.size(), kBookmarks);
    QCOMPARE(written.first(), QStringLiteral("Cam 0"));
    QCOMPARE(ModelFiles::modificationDate(bookmarksFile()), kMay2013);
    // The screen's event loop turns while the writer is still busy with that save.
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    ticker.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(turns >= 3, kTimeout);
    QVERIFY(results.isEmpty());

    s_goOn.release();
    QVERIFY(model()->waitForSaves());
    QCOMPARE(results, QList<bool>{true});
}

void tst_LocationsListSaves::aListReplacedWhileASaveRunsIsTheOneTheFileKeeps()
{
    for (int i = 0; i < 3; ++i)
        model()->addManualLocation(directoryWebcam(i, QStringLiteral("Local %1").arg(i)));
    ModelFiles::setStepHook(&holdFirstWrite);
    QStringList order;
    model()->saveBookmarks(std::nullopt, [&order](bool) { order.append(QStringLiteral("local")); });
    QVERIFY(s_firstWritten.tryAcquire(1, kTimeout));

    // The cloud's list replaces the local one and is saved with the cloud's date, while the local
    // save has not ended; a load meanwhile must not bring back the file of the earlier save.
    QVERIFY(model()->mergeBookmarks({directoryWebcam(7, QStringLiteral("Cloud"))}));
    model()->saveBookmarks(kMay2013, [&order](bool) { order.append(QStringLiteral("cloud")); });
    m_delegate->setLastBookmarkChangeTimestamp(1800000000.0);
    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 1);
    QCOMPARE(model()->bookmarkLocations().first()->title(), QStringLiteral("Cloud"));

    s_goOn.release();
    QVERIFY(model()->waitForSaves());
    QCOMPARE(order, (QStringList{QStringLiteral("local"), QStringLiteral("cloud")}));
    QCOMPARE(titlesInFile(), QStringList{QStringLiteral("Cloud")});
    QCOMPARE(ModelFiles::modificationDate(bookmarksFile()), kMay2013);
}

void tst_LocationsListSaves::aFailedWriteIsReportedToTheCaller()
{
    model()->addManualLocation(directoryWebcam(1, QStringLiteral("One")));
    model()->saveBookmarks(kMay2013);
    QVERIFY(model()->waitForSaves());
    // A folder where the file should be cannot be replaced by a file.
    QVERIFY(QFile::remove(bookmarksFile()));
    QVERIFY(QDir().mkpath(bookmarksFile()));

    QList<bool> results;
    model()->saveBookmarks(std::nullopt, [&results](bool written) { results.append(written); });
    model()->saveCustomCollections(std::nullopt, [&results](bool written) { results.append(written); });
    QVERIFY(model()->waitForSaves());
    QCOMPARE(results, (QList<bool>{false, true}));
    // The change time is that of the list the disk still holds.
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), ModelFiles::secondsSince1970(kMay2013));

    // A blocked save says so at once.
    model()->setBlockSaveBookmarks(true);
    model()->saveBookmarks(std::nullopt, [&results](bool written) { results.append(written); });
    QCOMPARE(results.size(), 3);
    QVERIFY(!results.last());
}

// The start reads the collections before the bookmarks. A bookmarks file whose time is the whole
// second stored as its change time (as a take-in's write can leave it) is not yet in memory then:
// its members are no reason to empty the collections.
void tst_LocationsListSaves::collectionsReadBeforeTheBookmarksKeepTheirMembers()
{
    const Bookmark one = directoryWebcam(1, QStringLiteral("One"));
    const Bookmark two = directoryWebcam(2, QStringLiteral("Two"));
    model()->addManualLocation(one);
    model()->addManualLocation(two);
    auto alps = CustomCollectionsElement::initWithTitle(QStringLiteral("Alps"), 0);
    for (const Bookmark &webcam : {one, two})
        alps->webcamElements().append(CustomCollectionWebcamElement::initWithWebcamsTravelID(webcam->webcamtravelid(), 0));
    QVERIFY(model()->mergeCollections({alps}));
    model()->saveBookmarks(kMay2013);
    model()->saveCustomCollections(kMay2013);
    QVERIFY(model()->waitForSaves());

    // The next start.
    model()->resetForTesting();
    m_delegate->setLastBookmarkChangeTimestamp(ModelFiles::secondsSince1970(kMay2013));
    model()->loadCustomCollections();
    QVERIFY(model()->waitForSaves());
    const auto members = [] {
        QStringList ids;
        const auto collections = ModelFiles::unarchiveCollections(
            ModelFiles::readFile(ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName)).value_or(QByteArray()));
        for (const auto &collection : collections.value_or(QList<LocationsList::Collection>())) {
            for (const auto &member : collection->webcamElements())
                ids.append(member->webcamsTravelID());
        }
        return ids;
    };
    const QStringList both{one->webcamtravelid(), two->webcamtravelid()};
    QCOMPARE(model()->bookmarksCustomCollections().size(), 1);
    QCOMPARE(model()->bookmarksCustomCollections().first()->webcamElements().size(), 2);
    QCOMPARE(members(), both);

    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 2);
    QCOMPARE(model()->getBookmarkCountForCustomCollection(0), 2);
    QVERIFY(model()->waitForSaves());
    QCOMPARE(members(), both);
}

void tst_LocationsListSaves::aListReadAheadIsTakenOnlyWhileItsFileStands_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("the same file") << false << QStringList{QStringLiteral("One"), QStringLiteral("Two")};
    // A legacy import or another start wrote the list after it was read ahead.
    QTest::newRow("written again since") << true << QStringList{QStringLiteral("Three")};
}

void tst_LocationsListSaves::aListReadAheadIsTakenOnlyWhileItsFileStands()
{
    QFETCH(bool, replaced);
    QFETCH(QStringList, loaded);
    model()->addManualLocation(directoryWebcam(1, QStringLiteral("One")));
    model()->addManualLocation(directoryWebcam(2, QStringLiteral("Two")));
    model()->saveBookmarks(kMay2013);
    QVERIFY(model()->waitForSaves());

    // The next start reads the file ahead, and is done with it before the load comes.
    model()->resetForTesting();
    model()->prefetchBookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(model()->bookmarksPrefetchDoneForTesting(), kTimeout);
    if (replaced) {
        QSaveFile file(bookmarksFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ModelFiles::archiveBookmarks({directoryWebcam(3, QStringLiteral("Three"))}));
        QVERIFY(file.commit());
        QVERIFY(ModelFiles::setModificationDate(bookmarksFile(), kMay2013));
    }
    model()->loadBookmarks();
    QStringList titles;
    for (const Bookmark &webcam : model()->bookmarkLocations())
        titles.append(webcam->title());
    QCOMPARE(titles, loaded);
}

QTEST_GUILESS_MAIN(tst_LocationsListSaves)
#include "tst_LocationsListSaves.moc"
