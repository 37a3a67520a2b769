/*
 * Checks how a bookmark refresh fetches webcam details from a directory server and writes them
 * back into the shared bookmark list. A test fills the list with stale records, hands copies of
 * them to BookmarkUpdateReader on a one-wide queue, and spins the main event loop until the
 * results have been handed over and the redraw was counted. Then it looks at the list, the saved
 * file and the requests that the loopback server recorded on its own thread. The list, the
 * configuration, the logger and the delegate are shared by the whole process, so init sets them up
 * and cleanup undoes them around each test.
 */
#include <memory>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTest>
#include <QUrlQuery>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/UserDefaults.h"
#include "Networking/BookmarkUpdateReader.h"
#include "Networking/WebcamTravelQueueController.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "Services/Logger.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

namespace {

// The offline directory, with the detail requests recorded and scripted: chosen requests fail, ids
// come back as numbers, answers wait.
class ScriptedDirectory final : public OfflineDirectoryServer {
public:
    // Hands out a copy made under the lock, so a test can walk through the list while the server
    // thread still appends to it.
    QList<QStringList> requests() const
    {
        QMutexLocker locker(&m_lock);
        return m_requests;
    }
    // The numbers count requests from 1 in order of arrival, so a set holding 2 makes the second
    // batch fail. The count runs for the life of the server and does not start again with a new
    // refresh.
    void setFailingRequests(const QSet<int> &numbers) { QMutexLocker locker(&m_lock); m_failing = numbers; }
    void setNumericIds(bool numeric) { QMutexLocker locker(&m_lock); m_numericIds = numeric; }
    void setDelayMs(int delay) { QMutexLocker locker(&m_lock); m_delayMs = delay; }
    // Blanks after the answer: still the same list, but larger than any directory answer may be.
    void setPadding(qint64 bytes) { QMutexLocker locker(&m_lock); m_padding = bytes; }
    // The answer a byte at a time, each well within the silence bound.
    void setDripping(bool dripping) { QMutexLocker locker(&m_lock); m_dripping = dripping; }

protected:
    // Lets the real directory build its answer first and then bends it as scripted. It runs on the
    // server's thread while the test thread calls the setters, which is why the base call comes
    // before the lock and everything touching the members after it.
    Route restAnswer(const QUrlQuery &query) override
    {
        Route route = OfflineDirectoryServer::restAnswer(query);
        QMutexLocker locker(&m_lock);
        // Recorded as soon as the request arrives, before any delay is served. A test can
        // therefore see that a request is under way while its answer is still waiting.
        m_requests.append(value(query, "webcamids").split(QLatin1Char(','), Qt::SkipEmptyParts));
        route.delayMs = m_delayMs;
        // The current request is already in the list, so the size is its number: the first request
        // gives 1. The busy answer is a fresh route and carries none of the delay, padding or
        // dripping set here.
        if (m_failing.contains(int(m_requests.size())))
            return Route::text("busy", 503);
        if (m_numericIds) {
            QJsonObject root = QJsonDocument::fromJson(route.body).object();
            QJsonObject webcams = root.value(QStringLiteral("webcams")).toObject();
            QJsonArray list;
            for (const QJsonValue &value : webcams.value(QStringLiteral("webcam")).toArray()) {
                QJsonObject webcam = value.toObject();
                // Turns an id such as "42" into the JSON number 42, with the rest of the record
                // unchanged. A reader that compares only strings would then find none of its
                // bookmarks in the answer.
                webcam.insert(QStringLiteral("webcamid"), webcam.value(QStringLiteral("webcamid")).toString().toDouble());
                list.append(webcam);
            }
            // toObject and toArray return copies, so the changed list has to be put back level by
            // level, first into webcams and then into the root, before the body is written anew.
            webcams.insert(QStringLiteral("webcam"), list);
            root.insert(QStringLiteral("webcams"), webcams);
            route.body = QJsonDocument(root).toJson(QJsonDocument::Compact);
        }
        // JSON allows blanks after the last brace, so the body still parses and nothing but its
        // length can make the reader refuse it. With the default of 0 nothing is added.
        route.body.append(QByteArray(m_padding, ' '));
        if (m_dripping) {
            // One byte every 200 ms: five bytes a second, with no gap long enough to look like a
            // dead connection. Only a limit on the whole answer can end such a request early.
            route.dripChunkSize = 1;
            route.dripIntervalMs = 200;
        }
        return route;
    }

private:
    // Guards the members below, which the test thread and the server thread share. It is mutable
    // because requests() is const and has to lock as well.
    mutable QMutex m_lock;
    QList<QStringList> m_requests;
    QSet<int> m_failing;
    bool m_numericIds = false;
    int m_delayMs = 0;
    qint64 m_padding = 0;
    bool m_dripping = false;
};

// Stands in for the application delegate and counts redraws. refresh() uses the count to tell when
// a refresh is over, and the quit test uses it to show that a cancelled one drew nothing.
class CountingDelegate final : public ApplicationDelegate {
public:
    void updateBookmarkCells() override { ++cellUpdates; }
    int cellUpdates = 0;
};

// Index into the directory's fixed camera list. It must lie within that list, since at() does not
// accept an index past the end.
QString directoryId(int index)
{
    return OfflineDirectory::cameras().at(index).id;
}

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one, and also
// around each row of a data-driven test. The slot ending in _data supplies the rows for the test
// of the same name.
class tst_BookmarkUpdateReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void asksTwentyFiveIdsAtATimeAndNeverUserDefined();
    void updatesChangedRecordsWithoutChangingTheChangeTime();
    void marksWhatTheDirectoryNoLongerReturns();
    void failedBatchesMarkNothing_data();
    void failedBatchesMarkNothing();
    void numericIdsInTheAnswerMatch();
    void anAnswerPastTheSizeBoundMarksNothing();
    void aDrippingAnswerEndsAtTheDeadline();
    void onlyUserDefinedSendsNothingButRedraws();
    void keepsTheCloudBlockAnEditHolds();
    void readsTheFieldTable();
    void quitDuringARefreshEndsAtOnce();
    void everyOfflineWebcamKeepsWhatAListShows();
    void offlineStandInFillsInOnlyItsOwn();
    void importedOfflineExportIsFilledIn();
    void standInsOnTwoPortsGiveOneSyncRecord();

private:
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }
    // Stale directory bookmarks for the webcams of the indexes, then user-defined ones.
    void addBookmarks(const QList<int> &indexes, int userDefined = 0, const QStringList &unknownIds = {});
    // Runs a refresh of all bookmarks on a one-wide queue, as the delegate does, until it is done
    // and its hand-offs have run.
    void refresh();

    // Rebuilt by init for each test. The operations on the queue hold a bare pointer to the
    // reader, so the queue has to be drained before the reader goes; cleanup keeps to that order.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<CountingDelegate> m_delegate;
    std::unique_ptr<ScriptedDirectory> m_server;
    std::unique_ptr<BookmarkUpdateReader> m_reader;
    std::unique_ptr<OperationQueue> m_queue;
    std::shared_ptr<RecordingLogSink> m_log;
};

// The delegate is registered before the list is reset, and the server is running before its
// address goes into the configuration, because the address is known only once it listens. The
// server has a thread of its own, so it can go on answering while a test blocks the main thread.
void tst_BookmarkUpdateReader::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<CountingDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
    m_server = std::make_unique<ScriptedDirectory>();
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    m_reader = std::make_unique<BookmarkUpdateReader>();
    m_queue = std::make_unique<OperationQueue>(QStringLiteral("refresh"), 1);
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

void tst_BookmarkUpdateReader::cleanup()
{
    // Cancelling comes before waiting: a test may leave a request open whose answer is a minute
    // away, and the wait would otherwise last until it arrives or times out.
    m_reader->cancel();
    m_queue->waitUntilAllOperationsAreFinished();
    m_queue.reset();
    m_reader.reset();
    m_server.reset();
    Logger::shared().removeSink(m_log);
    Configuration::setStandInDirectory(QString());
    model()->resetForTesting();
    // The shared pointer is cleared before the delegate is destroyed, so nobody can reach it
    // through the application afterwards.
    ApplicationDelegate::setShared(nullptr);
    m_delegate.reset();
    m_paths.reset();
}

void tst_BookmarkUpdateReader::addBookmarks(const QList<int> &indexes, int userDefined, const QStringList &unknownIds)
{
    // Holds back saving while the list is being filled, so that the records are not written out
    // one at a time. The block is lifted again below, once the list is complete.
    model()->setBlockSaveBookmarks(true);
    QStringList ids;
    for (const int index : indexes)
        ids.append(directoryId(index));
    // The order matters to the tests: known ids first, then unknown ones, then the user-defined
    // bookmarks. Batches are formed in this order, and one test expects the very last bookmark to
    // be a user-defined one.
    ids += unknownIds;
    for (const QString &id : std::as_const(ids)) {
        const auto webcam = WebcamElement::initNewWebcamTravel(id);
        webcam->setTitle(QStringLiteral("Old title"));
        webcam->setUrl(QStringLiteral("http://old.example.com/") + id + QStringLiteral(".jpg"));
        webcam->setGeoRSSPoint(QStringLiteral("1 2"));
        webcam->setViews(5);
        QVERIFY(model()->addManualLocation(webcam));
    }
    for (int i = 0; i < userDefined; ++i) {
        const auto manual = WebcamElement::initNewManual();
        manual->setTitle(QStringLiteral("Own %1").arg(i));
        manual->setUrl(QStringLiteral("http://own.example.com/%1.jpg").arg(i));
        QVERIFY(model()->addManualLocation(manual));
    }
    model()->setBlockSaveBookmarks(false);
    // Adding and filling in a record can leave it marked as changed. Clearing that here means that
    // a mark seen after a refresh was set by the refresh.
    for (const auto &bookmark : model()->bookmarkLocations())
        bookmark->removeDirty();
    // Set last, after the list has been filled, so that it is the value in force when the refresh
    // starts. The tests compare both the delegate's time and the file's modification time with
    // this number.
    m_delegate->setLastBookmarkChangeTimestamp(1700000000.0);
}

void tst_BookmarkUpdateReader::refresh()
{
    // The refresh runs on another thread while the list belongs to this one, so it gets copies of
    // the records. The lambda holds them by value and keeps them alive until the operation ends.
    BookmarkUpdateReader::Bookmarks copies;
    for (const auto &bookmark : model()->bookmarkLocations())
        copies.append(WebcamElement::initNewWithCopy(*bookmark));
    // Read before the operation is queued. Taken afterwards, the count might already include the
    // redraw that the wait below is looking for.
    const int redraws = m_delegate->cellUpdates;
    BookmarkUpdateReader *reader = m_reader.get();
    m_queue->addOperation([reader, copies] { reader->updateListElements(copies); });
    // The redraw is the last hand-off of a refresh.
    QTRY_VERIFY_WITH_TIMEOUT(m_queue->operationCount() == 0 && m_delegate->cellUpdates == redraws + 1, 30000);
}

// Sixty directory bookmarks make batches of 25, 25 and 10, and the three user-defined ones add no
// request. Joining the batches must give back the ids in list order, which rules out gaps, repeats
// and reordering in one comparison.
void tst_BookmarkUpdateReader::asksTwentyFiveIdsAtATimeAndNeverUserDefined()
{
    QList<int> indexes;
    for (int i = 0; i < 60; ++i)
        indexes.append(i);
    addBookmarks(indexes, 3);
    refresh();

    const QList<QStringList> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).size(), 25);
    QCOMPARE(requests.at(1).size(), 25);
    QCOMPARE(requests.at(2).size(), 10);
    QStringList asked;
    for (const QStringList &batch : requests)
        asked += batch;
    QStringList expected;
    for (const int index : indexes)
        expected.append(directoryId(index));
    QCOMPARE(asked, expected);
    // The last bookmark is a user-defined one. The reader's position ends there, so it passes over
    // such records as well, although it asks nothing about them.
    QCOMPARE(m_reader->currentLocation()->webcamtravelid(), model()->bookmarkLocations().constLast()->webcamtravelid());
}

void tst_BookmarkUpdateReader::updatesChangedRecordsWithoutChangingTheChangeTime()
{
    addBookmarks({0, 1, 2});
    refresh();

    const OfflineDirectory::Camera &camera = OfflineDirectory::cameras().at(1);
    const auto bookmark = model()->getElementForWebcamsTravelID(camera.id);
    QCOMPARE(bookmark->title(), camera.title);
    // Both checks are needed: an address that was merely cleared would also differ from the old
    // one, so it must be new and not empty.
    QVERIFY(bookmark->url() != QStringLiteral("http://old.example.com/") + camera.id + QStringLiteral(".jpg"));
    QVERIFY(!bookmark->url().isEmpty());
    QVERIFY(bookmark->geoRSSPoint() != QStringLiteral("1 2"));
    QVERIFY(bookmark->active() != WebcamStateRemoved);

    // Saved, with the person's change time kept in the file and the delegate.
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1700000000.0);
    const QString file = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    // Saving may still be going on when the refresh has ended, so the file is looked at only after
    // this wait.
    QVERIFY(model()->waitForSaves());
    QVERIFY(QFileInfo::exists(file));
    // The file carries the time of the person's last change, 1700000000, and not the moment of
    // writing. A refresh must not make the list look newer than the person's own last edit.
    QCOMPARE(QFileInfo(file).lastModified().toSecsSinceEpoch(), 1700000000);
    // Empties the list and reads it back from disk, so the title compared next can come only from
    // the saved file.
    model()->resetForTesting();
    model()->loadBookmarks();
    QCOMPARE(model()->getElementForWebcamsTravelID(camera.id)->title(), camera.title);
}

void tst_BookmarkUpdateReader::marksWhatTheDirectoryNoLongerReturns()
{
    addBookmarks({0, 1}, 1, {QStringLiteral("999999")});
    refresh();

    // The id was asked for and the answer came without it. Such a bookmark stays in the list, but
    // it is marked removed, its views go to 0 and its address and position are emptied.
    const auto removed = model()->getElementForWebcamsTravelID(QStringLiteral("999999"));
    QCOMPARE(removed->active(), std::optional<qint64>(WebcamStateRemoved));
    QCOMPARE(removed->views(), std::optional<qint64>(0));
    QCOMPARE(removed->url(), QString());
    QCOMPARE(removed->geoRSSPoint(), QString());
    // The marking stamps the record with a time later than the start value. A missing time counts
    // as 0 here and fails the check.
    QVERIFY(removed->lastUpdate().value_or(0) > 1700000000.0);
    QVERIFY(model()->getElementForWebcamsTravelID(directoryId(0))->active() != WebcamStateRemoved);
    QCOMPARE(m_delegate->lastBookmarkChangeTimestamp(), 1700000000.0);

    model()->resetForTesting();
    model()->loadBookmarks();
    QCOMPARE(model()->getElementForWebcamsTravelID(QStringLiteral("999999"))->url(), QString());
}

// A directory that drips its answer holds a refresh no longer than the whole answer's deadline: the
// batch fails and marks nothing, and the refresh ends.
void tst_BookmarkUpdateReader::aDrippingAnswerEndsAtTheDeadline()
{
    // The deadline is static and would stay short for the tests that follow. The guard puts it
    // back even when a failing check leaves the function early.
    BookmarkUpdateReader::setDeadlineMs(1500);
    const auto restore = qScopeGuard([] { BookmarkUpdateReader::setDeadlineMs(BookmarkUpdateReader::kDeadlineMs); });
    addBookmarks({0}, 0, {QStringLiteral("999999")});
    m_server->setDripping(true);
    refresh();
    // At one byte per 200 ms, about seven bytes have arrived when the 1500 ms are over. The single
    // request shows that the batch is given up and not tried again.
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(model()->getElementForWebcamsTravelID(QStringLiteral("999999"))->active() != WebcamStateRemoved);
    QCOMPARE(model()->getElementForWebcamsTravelID(directoryId(0))->title(), QStringLiteral("Old title"));
}

void tst_BookmarkUpdateReader::failedBatchesMarkNothing_data()
{
    QTest::addColumn<QSet<int>>("failing");
    QTest::addColumn<QList<bool>>("marked"); // the unknown id of each batch
    // The rows hold a rule that is easy to miss. A failed second batch spares just its own unknown
    // id, and the first and third are still marked. A failed last batch leaves all three unmarked,
    // even though the first two were answered.
    QTest::newRow("all answer") << QSet<int>{} << QList<bool>{true, true, true};
    QTest::newRow("second fails") << QSet<int>{2} << QList<bool>{true, false, true};
    QTest::newRow("last fails") << QSet<int>{3} << QList<bool>{false, false, false};
}

void tst_BookmarkUpdateReader::failedBatchesMarkNothing()
{
    QFETCH(QSet<int>, failing);
    QFETCH(QList<bool>, marked);
    // Three batches, each with one id the directory does not know in its last place.
    QList<int> indexes;
    QStringList unknown;
    for (int batch = 0; batch < 3; ++batch)
        unknown.append(QString::number(900000 + batch));
    model()->setBlockSaveBookmarks(true);
    for (int batch = 0; batch < 3; ++batch) {
        // 24 known ids and one unknown fill a batch of 25 exactly, so the unknown id of round n is
        // asked for in request n + 1. Known ids run from 0 to 23, 24 to 47 and 48 to 71. A
        // different batch size would shift them and break the table.
        for (int i = 0; i < 24; ++i)
            QVERIFY(model()->addManualLocation(WebcamElement::initNewWebcamTravel(directoryId(batch * 24 + i))));
        const auto stale = WebcamElement::initNewWebcamTravel(unknown.at(batch));
        stale->setUrl(QStringLiteral("http://old.example.com/x.jpg"));
        stale->setGeoRSSPoint(QStringLiteral("1 2"));
        QVERIFY(model()->addManualLocation(stale));
    }
    model()->setBlockSaveBookmarks(false);
    m_server->setFailingRequests(failing);
    refresh();

    QCOMPARE(m_server->requests().size(), 3);
    for (int batch = 0; batch < 3; ++batch) {
        const auto bookmark = model()->getElementForWebcamsTravelID(unknown.at(batch));
        QCOMPARE(bookmark->active() == WebcamStateRemoved, marked.at(batch));
        QCOMPARE(bookmark->url().isEmpty(), marked.at(batch));
    }
    // A failed batch keeps its records as they were.
    if (failing.contains(2)) {
        // Index 24 is the first webcam of the second batch (1 * 24 + 0). It was added without a
        // title, so an empty one shows that the failed batch wrote nothing into it.
        const auto kept = model()->getElementForWebcamsTravelID(directoryId(24));
        QCOMPARE(kept->title(), QString());
    }
}

void tst_BookmarkUpdateReader::numericIdsInTheAnswerMatch()
{
    addBookmarks({0, 1, 2});
    m_server->setNumericIds(true);
    refresh();
    // An id that failed to match would show up twice: the record would keep its old title, and it
    // would be marked removed because the answer seemed to lack it.
    for (const int index : {0, 1, 2}) {
        const auto bookmark = model()->getElementForWebcamsTravelID(directoryId(index));
        QCOMPARE(bookmark->title(), OfflineDirectory::cameras().at(index).title);
        QVERIFY(!bookmark->url().isEmpty());
        QVERIFY(bookmark->active() != WebcamStateRemoved);
    }
}

// The refresh reads the same directory as the lists do, so its answers have the same bound; one past
// it is a failed batch, not a list to mark bookmarks by.
void tst_BookmarkUpdateReader::anAnswerPastTheSizeBoundMarksNothing()
{
    addBookmarks({0, 1}, 0, {QStringLiteral("900001")});
    // The padding alone is one byte over the bound, so the answer is too long whatever the size of
    // the list in front of it.
    m_server->setPadding(WebcamTravelQueueController::kMaxAnswerBytes + 1);
    refresh();

    QCOMPARE(m_server->requests().size(), 1);
    // The id is missing from the directory and would be marked after a good answer. Its address
    // and state have to survive here because an answer that was refused says nothing about what
    // exists.
    const auto unknown = model()->getElementForWebcamsTravelID(QStringLiteral("900001"));
    QVERIFY(unknown->active() != WebcamStateRemoved);
    QVERIFY(!unknown->url().isEmpty());
    QCOMPARE(model()->getElementForWebcamsTravelID(directoryId(0))->title(), QStringLiteral("Old title"));
}

void tst_BookmarkUpdateReader::onlyUserDefinedSendsNothingButRedraws()
{
    addBookmarks({}, 2);
    // The redraw is checked inside refresh(), which waits for exactly one more of them and times
    // out without it. What remains to check is that no request went out and no record was marked.
    refresh();
    QVERIFY(m_server->requests().isEmpty());
    for (const auto &bookmark : model()->bookmarkLocations())
        QVERIFY(bookmark->active() != WebcamStateRemoved);
}

void tst_BookmarkUpdateReader::keepsTheCloudBlockAnEditHolds()
{
    addBookmarks({0}, 0, {QStringLiteral("999999")});
    // Stands for an edit that already holds the block when the refresh starts. The refresh must do
    // its work, marking included, and leave the block in place, since it belongs to someone else.
    model()->setBlockiCloud(true);
    refresh();
    QVERIFY(model()->isBlockingiCloud());
    QCOMPARE(model()->getElementForWebcamsTravelID(QStringLiteral("999999"))->active(),
             std::optional<qint64>(WebcamStateRemoved));
    model()->setBlockiCloud(false);
    // The other direction: a refresh that starts without a block must not leave one behind when it
    // ends.
    addBookmarks({1});
    refresh();
    QVERIFY(!model()->isBlockingiCloud());
}

void tst_BookmarkUpdateReader::readsTheFieldTable()
{
    // Numbers come partly as strings and partly as JSON numbers, even within one pair such as
    // latitude and longitude, and both forms have to be read.
    const QJsonObject webcam = QJsonDocument::fromJson(R"({
        "webcamid": "42", "title": "Pier", "last_update": "1700000123.5", "view_count": 17,
        "rating_avg": "4.7", "rating_count": 12, "latitude": "47.5", "longitude": 8.25,
        "country": "CH", "city": "Basel",
        "timelapse": {"available": 1, "format_mp4": "http://t.example.com/a.mp4"},
        "image_url": "http://i.example.com/a.jpg", "original_url": "http://i.example.com/o.jpg",
        "direct_referer": "http://r.example.com/", "direct_referer_url": "http://d.example.com/r.jpg",
        "direct_referer_interval": 30, "direct_interval": 10,
        "mjpeg_url": "http://m.example.com/v.mjpg", "active": 0})").object();
    const std::optional<BookmarkUpdateReader::Details> details = BookmarkUpdateReader::readDetails(webcam, 99.0);
    QVERIFY(details);
    QCOMPARE(details->title, QStringLiteral("Pier"));
    QCOMPARE(details->lastUpdate, 1700000123.5);
    // This is the time passed in by the caller, while lastUpdate comes from the record itself.
    QCOMPARE(details->lastUpdateCheck, 99.0);
    QCOMPARE(details->views, 17);
    // The average of "4.7" is cut down to 4 and not rounded up to 5.
    QCOMPARE(details->rating, 4);
    QCOMPARE(details->ratingCount, QStringLiteral("12"));
    QCOMPARE(details->geoRSSPoint, QStringLiteral("47.5 8.25"));
    QVERIFY(details->city.endsWith(QStringLiteral(", Basel")));
    QCOMPARE(details->timelapse, QStringLiteral("http://t.example.com/a.mp4"));
    // Three addresses compete for this field, and the one that goes with the referer wins over
    // image_url and original_url. The interval follows the same choice: 30 from the referer's
    // field and not 10 from direct_interval.
    QCOMPARE(details->directURL, QStringLiteral("http://d.example.com/r.jpg"));
    QCOMPARE(details->directInterval, 30);
    QCOMPARE(details->refererURL, QStringLiteral("http://r.example.com/"));
    QCOMPARE(details->videoURL, QStringLiteral("http://m.example.com/v.mjpg"));
    QCOMPARE(details->active, 0);

    // Defaults; a country without city clears the city; no title, no values.
    const auto bare = BookmarkUpdateReader::readDetails(QJsonObject{{"webcamid", 7}, {"title", "T"}, {"country", "CH"}}, 1);
    // The id is a plain number here. A missing active field reads as 1, and a missing rating count
    // stays empty instead of turning into "0".
    QVERIFY(bare);
    QCOMPARE(bare->city, QString());
    QCOMPARE(bare->active, 1);
    QCOMPARE(bare->ratingCount, QString());
    QCOMPARE(bare->geoRSSPoint, QString());
    QCOMPARE(bare->directURL, QString());
    // Without a title there is no result at all, so the caller can tell an unusable record from
    // one with a few fields missing.
    QVERIFY(!BookmarkUpdateReader::readDetails(QJsonObject{{"webcamid", "7"}}, 1));
    // Addresses that are none stay out, and so does a referer that cannot be a header.
    QCOMPARE(BookmarkUpdateReader::readDetails(QJsonObject{{"webcamid", "7"}, {"title", "T"}, {"direct_referer", "a\r\nX: y"},
                                                           {"direct_referer_url", "http://d.example.com/r.jpg"},
                                                           {"direct_referer_interval", 30}}, 1)->refererURL,
             QString());
    // A file address is a well-formed URL too, but it is not one to load a picture from, so the
    // field stays empty.
    QCOMPARE(BookmarkUpdateReader::readDetails(QJsonObject{{"webcamid", "7"}, {"title", "T"},
                                                           {"image_url", "file:///etc/passwd"}}, 1)->directURL,
             QString());

    // Ids are compared as decimal text without an exponent or leading zeros: 1234500037.0 gives
    // "1234500037" and "007" gives "7". Text that is no number, or a fraction such as 1.5, gives
    // no id at all.
    QCOMPARE(BookmarkUpdateReader::normalisedId(QJsonValue(1234500037.0)), std::optional<QString>(QStringLiteral("1234500037")));
    QCOMPARE(BookmarkUpdateReader::normalisedId(QJsonValue(QStringLiteral("007"))), std::optional<QString>(QStringLiteral("7")));
    QCOMPARE(BookmarkUpdateReader::normalisedId(QJsonValue(QStringLiteral("abc"))), std::nullopt);
    QCOMPARE(BookmarkUpdateReader::normalisedId(QJsonValue(1.5)), std::nullopt);
}

void tst_BookmarkUpdateReader::quitDuringARefreshEndsAtOnce()
{
    addBookmarks({0, 1, 2});
    m_server->setDelayMs(60000);
    BookmarkUpdateReader::Bookmarks copies;
    for (const auto &bookmark : model()->bookmarkLocations())
        copies.append(WebcamElement::initNewWithCopy(*bookmark));
    BookmarkUpdateReader *reader = m_reader.get();
    m_queue->addOperation([reader, copies] { reader->updateListElements(copies); });
    // Waits until the server has seen the request, so that the cancel below hits a refresh that is
    // waiting for its answer and not one that has yet to begin.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 20000);

    // As the delegate quits: the main thread cancels and waits for the queue, serving nothing.
    QElapsedTimer quitting;
    quitting.start();
    m_reader->cancel();
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
    // Far below the answer's delay and the request's time-out: the wait did not sit them out.
    QVERIFY2(quitting.elapsed() < BookmarkUpdateReader::kTimeoutMs / 2, qPrintable(QString::number(quitting.elapsed())));
    // Lets anything the refresh had already handed to this thread run now. Without this, the
    // unchanged title and the count of 0 could just mean that the work was still queued.
    QCoreApplication::processEvents();
    QCOMPARE(model()->getElementForWebcamsTravelID(directoryId(0))->title(), QStringLiteral("Old title"));
    QCOMPARE(m_delegate->cellUpdates, 0);
}

// A refresh from the offline directory leaves each of its webcams as its lists show it: none of them
// loses its position or comes out removed, whatever the list method.
void tst_BookmarkUpdateReader::everyOfflineWebcamKeepsWhatAListShows()
{
    QList<int> indexes;
    for (int i = 0; i < OfflineDirectory::kWebcamCount; ++i)
        indexes.append(i);
    addBookmarks(indexes);
    refresh();
    const QLocale locale;
    for (const OfflineDirectory::Camera &camera : OfflineDirectory::cameras()) {
        const auto bookmark = model()->getElementForWebcamsTravelID(camera.id);
        QVERIFY(bookmark);
        // The expected record is filled from the same camera by the code that reads list answers,
        // with this server's base address. The two ways of reading the directory are thus compared
        // with each other and not with fixed values.
        const auto listed = WebcamElement::initNewWebcamTravel();
        WebcamTravelAnswer::fillRecord(*listed, OfflineDirectory::webcamObject(camera, m_server->baseURL()), locale);
        const QString row = camera.title + QLatin1Char(' ') + bookmark->geoRSSPoint();
        QVERIFY2(bookmark->geoRSSPoint() == listed->geoRSSPoint(), qPrintable(row + QStringLiteral(" / ") + listed->geoRSSPoint()));
        QVERIFY2(bookmark->isActive() && !bookmark->isRemoved(), qPrintable(row));
        QCOMPARE(bookmark->url(), listed->url());
    }
    // So too in the file.
    model()->resetForTesting();
    model()->loadBookmarks();
    for (const int index : {1, 3}) { // Geneva Old town, Lucerne Summit
        const auto bookmark = model()->getElementForWebcamsTravelID(directoryId(index));
        QVERIFY(bookmark && !bookmark->geoRSSPoint().isEmpty() && bookmark->isActive());
    }
}

// The program's own stand-in knows only its own webcams: while it serves the run, a refresh fills
// in those it holds and leaves every other bookmark as it came, never marked removed (one log line
// says why).
void tst_BookmarkUpdateReader::offlineStandInFillsInOnlyItsOwn()
{
    m_server.reset();
    // The notice counted at the end is written at info level, so that level has to be switched on
    // for the recording sink to receive it.
    LogLevel::named(QStringLiteral("BookmarkUpdateReader")).set(LogFlag::Error | LogFlag::Warning | LogFlag::Info);
    QVERIFY(Configuration::setup());
    const std::unique_ptr<OfflineDirectoryServer> standIn = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(standIn);
    QVERIFY(Configuration::isStandInDirectoryInUse());
    const QString service = QStringLiteral("1000000001");
    addBookmarks({1, 3}, 0, {service});
    model()->saveBookmarks();
    QVERIFY(model()->waitForSaves());

    // Two refreshes with the same reader: the records must come through both, and the notice must
    // appear once in total, not once per run.
    for (int run = 0; run < 2; ++run) {
        BookmarkUpdateReader::Bookmarks copies;
        for (const auto &bookmark : model()->bookmarkLocations())
            copies.append(WebcamElement::initNewWithCopy(*bookmark));
        BookmarkUpdateReader *reader = m_reader.get();
        m_queue->addOperation([reader, copies] { reader->updateListElements(copies); });
        // An empty queue means that the worker is done, but what it handed to this thread may
        // still be waiting. The flag set below marks the end of that work.
        QTRY_COMPARE_WITH_TIMEOUT(m_queue->operationCount(), 0, 30000);
        // What the refresh handed to this thread runs before this.
        bool handedOver = false;
        runOnMain([&handedOver] { handedOver = true; });
        QTRY_VERIFY_WITH_TIMEOUT(handedOver, 30000);
    }
    QVERIFY(model()->waitForSaves());
    for (const int index : {1, 3}) {
        const OfflineDirectory::Camera &camera = OfflineDirectory::cameras().at(index);
        const auto bookmark = model()->getElementForWebcamsTravelID(camera.id);
        QCOMPARE(bookmark->title(), camera.title);
        QVERIFY2(bookmark->geoRSSPoint() != QStringLiteral("1 2") && bookmark->isActive(), qPrintable(camera.id));
        QVERIFY(!bookmark->city().isEmpty());
    }
    const auto unknown = model()->getElementForWebcamsTravelID(service);
    QCOMPARE(unknown->title(), QStringLiteral("Old title"));
    QCOMPARE(unknown->geoRSSPoint(), QStringLiteral("1 2"));
    QVERIFY(unknown->active() != WebcamStateRemoved);
    QCOMPARE(unknown->url(), QStringLiteral("http://old.example.com/1000000001.jpg"));
    // So does the file.
    model()->resetForTesting();
    model()->loadBookmarks();
    QCOMPARE(model()->getElementForWebcamsTravelID(service)->geoRSSPoint(), QStringLiteral("1 2"));
    QCOMPARE(model()->getElementForWebcamsTravelID(directoryId(1))->title(), OfflineDirectory::cameras().at(1).title);
    int noticed = 0;
    // Lines reach the sinks on the logging thread, late on a busy machine.
    Logger::shared().flush();
    for (const QString &line : m_log->messagesWithFlag(LogFlag::Info))
        noticed += line.contains(QLatin1String("offline directory is in use: bookmarks it does not hold are left"));
    QCOMPARE(noticed, 1);

    // A directory of the person's own is asked again.
    standIn->stop();
    QVERIFY(Configuration::setup({QStringLiteral("DirectoryServiceBaseURL=http://127.0.0.1:9")}));
    QVERIFY(!Configuration::isStandInDirectoryInUse());
}

// An export of the offline directory's webcams, ids only, imported into an empty data folder: the
// refresh names and places every webcam the directory holds; an id it does not know stays as it came.
void tst_BookmarkUpdateReader::importedOfflineExportIsFilledIn()
{
    m_server.reset();
    QVERIFY(Configuration::setup());
    const std::unique_ptr<OfflineDirectoryServer> standIn = OfflineDirectorySetup::startIfUnconfigured();
    QVERIFY(standIn);
    const QString unknown = QStringLiteral("1000000001");
    QJsonArray webcams;
    // Thirty known webcams do not fit into one request of 25, so the import is filled in across a
    // batch border. With the unknown id the file holds 31, the number checked below.
    for (int index = 0; index < 30; ++index)
        webcams.append(QJsonObject{{"pos", index}, {"id", OfflineDirectory::cameras().at(index).id}});
    webcams.append(QJsonObject{{"pos", 30}, {"id", unknown}});
    const BookmarkImport import
        = BookmarkImport::read(QJsonDocument(QJsonObject{{"webcams", webcams}}).toJson(QJsonDocument::Compact));
    QCOMPARE(import.newDirectoryWebcamCount(), 31);
    QCOMPARE(import.apply(), BookmarkImport::Outcome::Imported);
    QVERIFY(model()->waitForSaves());
    // A copy taken before the refresh. The record in the list may be changed in place, and
    // comparing it with itself would prove nothing.
    const auto untouched = WebcamElement::initNewWithCopy(*model()->getElementForWebcamsTravelID(unknown));

    refresh();
    QVERIFY(model()->waitForSaves());
    for (int index = 0; index < 30; ++index) {
        const OfflineDirectory::Camera &camera = OfflineDirectory::cameras().at(index);
        const auto bookmark = model()->getElementForWebcamsTravelID(camera.id);
        QCOMPARE(bookmark->title(), camera.title);
        // Both "0 0" and an empty text count as having no position, so a record that was imported
        // but not filled in fails here.
        QVERIFY2(bookmark->geoRSSPoint() != QStringLiteral("0 0") && !bookmark->geoRSSPoint().isEmpty(), qPrintable(camera.id));
        // Contains rather than equals, because the stored text can have more in front of the city,
        // as in the field table test, where it ends with ", Basel".
        QVERIFY2(bookmark->city().contains(camera.city), qPrintable(bookmark->city()));
    }
    const auto stayed = model()->getElementForWebcamsTravelID(unknown);
    QCOMPARE(stayed->title(), untouched->title());
    QCOMPARE(stayed->geoRSSPoint(), untouched->geoRSSPoint());
    QCOMPARE(stayed->url(), untouched->url());
    QCOMPARE(stayed->active(), untouched->active());
    standIn->stop();
}

// Two programs on one computer serve the offline directory each on a port of its own. Their
// refreshes leave each bookmark with addresses of its own directory and with the same sync record;
// a record the other made is taken in with this program's addresses, and the refresh here leaves it
// as it is: nothing goes back.
void tst_BookmarkUpdateReader::standInsOnTwoPortsGiveOneSyncRecord()
{
    // A still image, a live one, one behind a referer, a stream and a time-lapse among them.
    const QList<int> indexes{0, 1, 2, 3, 4, 5, 10, 11};
    QList<QHash<QString, QByteArray>> records;
    QStringList bases;
    for (int run = 0; run < 2; ++run) {
        if (run > 0) {
            m_server = std::make_unique<ScriptedDirectory>();
            QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
        }
        UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
        Configuration::setStandInDirectory(m_server->baseURL());
        QVERIFY(Configuration::isStandInDirectoryInUse());
        model()->resetForTesting();
        addBookmarks(indexes);
        refresh();
        QHash<QString, QByteArray> byId;
        for (const auto &bookmark : model()->bookmarkLocations()) {
            // The slash after the base closes the port number. Without it, a base ending in port
            // 4000 would also match an address on port 40001.
            for (const QString &address : {bookmark->url(), bookmark->liveurl(), bookmark->refererurl(), bookmark->timelapseURL()})
                QVERIFY2(address.isEmpty() || address.startsWith(m_server->baseURL() + QLatin1Char('/')), qPrintable(address));
            // Keyed by id, so the comparison of the two runs does not depend on the order of the
            // list.
            byId.insert(bookmark->webcamtravelid(), bookmark->syncRecord());
        }
        records.append(byId);
        bases.append(m_server->baseURL());
    }
    // The comparison means something only if the two servers had different addresses. The size
    // check below likewise keeps two empty or incomplete results from passing as equal.
    QVERIFY(bases.at(0) != bases.at(1));
    QCOMPARE(records.at(1).size(), indexes.size());
    QCOMPARE(records.at(1), records.at(0));

    model()->resetForTesting();
    model()->setBlockSaveBookmarks(true);
    for (auto it = records.at(0).cbegin(); it != records.at(0).cend(); ++it) {
        // The records come from the first server, but the second one is configured by now. The
        // address check shows that a sync record is completed with the base address in use where
        // it is read.
        const auto taken = WebcamElement::initWithSyncRecord(it.key(), it.value());
        QVERIFY(taken);
        QVERIFY2(taken->url().startsWith(bases.at(1) + QLatin1Char('/')), qPrintable(taken->url()));
        QVERIFY(model()->addManualLocation(taken));
    }
    model()->setBlockSaveBookmarks(false);
    // Taking the records in may have marked them as changed. With the marks cleared, a dirty
    // record after the refresh would mean that the refresh itself found a difference.
    for (const auto &bookmark : model()->bookmarkLocations())
        bookmark->removeDirty();
    refresh();
    for (const auto &bookmark : model()->bookmarkLocations()) {
        QVERIFY2(!bookmark->isDirty(), qPrintable(bookmark->webcamtravelid()));
        QCOMPARE(bookmark->syncRecord(), records.at(0).value(bookmark->webcamtravelid()));
    }
}

// Runs the tests with a QCoreApplication, which provides the event loop that the hand-offs need
// without a window system. The moc output is included after it because the test class, with its
// Q_OBJECT, is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_BookmarkUpdateReader)
#include "tst_BookmarkUpdateReader.moc"
