/*
 * Checks how the webcam table treats image notices, when it asks for thumbnails and which
 * bookmarks it hands on for a refresh. The tests call the table's scroll callbacks and
 * updateImages directly, then read the cells' success flag, the thumbnailRequested signal and the
 * app delegate. ShownTable supplies a table that is already on screen. Singletons such as the
 * image queue, the locations list and the clock outlive a test, so cleanup has to drain or reset
 * them before the next one starts.
 */
#include <memory>

#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsTableRows.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "UI/Animator.h"
#include "support/TestPaths.h"

namespace {

using Webcam = std::shared_ptr<WebcamElement>;

// Cameras on a closed port: their thumbnails fail at once and never leave the machine.
Webcam directoryWebcam(int index)
{
    // The index makes each id distinct, so index 2 gives 1200000002. Tests that count rows by id
    // depend on this.
    Webcam webcam = WebcamElement::initNewWebcamTravel(QString::number(1200000000 + index));
    webcam->setTitle(QStringLiteral("Webcam %1").arg(index));
    webcam->setCity(QStringLiteral("Norway: Bergen"));
    return webcam;
}

// User and password are taken as given, empty strings included, so that a test can choose which
// value is missing from the thumbnail request.
Webcam userWebcam(const QString &user, const QString &password)
{
    Webcam webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("Garden"));
    webcam->setUrl(QStringLiteral("http://127.0.0.1:1/garden.jpg"));
    webcam->setUser(user);
    webcam->setPassword(password);
    return webcam;
}

// Fills the inherited list directly, so no loading is involved, and reports rows in section 0
// alone.
class ListStandIn final : public WebcamsDataSource {
public:
    explicit ListStandIn(const QList<Webcam> &webcams) { m_webcamsDictionary = webcams; }
    int numberOfRowsInSection(int section) const override { return section == 0 ? count() : 0; }
};

// A 320 by 480 table over twenty directory webcams.
struct ShownTable {
    // An empty list selects the twenty default webcams, so this helper cannot show an empty table.
    explicit ShownTable(QList<Webcam> webcams = {})
        : list(webcams.isEmpty() ? twenty() : webcams), rows(&list)
    {
        table.setRowHeight(WebcamCell::kHeight);
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.reloadData();
        table.show();
        // A QVERIFY here would leave just the constructor and let the test run on. The result is
        // kept instead, and each test checks it first.
        exposed = QTest::qWaitForWindowExposed(&table);
    }
    static QList<Webcam> twenty()
    {
        QList<Webcam> webcams;
        for (int i = 0; i < 20; ++i)
            webcams << directoryWebcam(i);
        return webcams;
    }
    // Null when the table has no cell for the row or the cell is of another type.
    WebcamCell *cell(int row) const { return qobject_cast<WebcamCell *>(table.cellForRowAtIndexPath(IndexPath(row, 0))); }

    // The declaration order matters: rows keeps the address of list, and the table is given the
    // address of rows. Members are destroyed in reverse, so the table goes before what it points
    // to.
    ListStandIn list;
    WebcamsTableRows rows;
    bool exposed = false;
    WebcamsTableView table;
};

Notification imageNotice(const char *name, const QVariant &object)
{
    return {QString::fromLatin1(name), object};
}

} // namespace

class tst_WebcamsTableView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void redrawsRowsForImageNotices_data();
    void redrawsRowsForImageNotices();
    void imageNoticesWaitWhileTheRowsMove();
    void thumbnailRequestEndsAtTheFirstMissingValue_data();
    void thumbnailRequestEndsAtTheFirstMissingValue();
    void requestsThumbnailsOncePerRest_data();
    void requestsThumbnailsOncePerRest();
    void handsEachBookmarkToTheRefreshOnce();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
};

// QtTest calls this before each test function and again before each data row, so every row starts
// with its own paths and delegate.
void tst_WebcamsTableView::init()
{
    m_paths = std::make_unique<TestPaths>();
    Animator::setDurationsZero(true);
    m_delegate = std::make_unique<LocationsAppDelegate>();
    // Thumbnails of directory webcams go to a closed local port: they fail at once, nothing leaves.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{Configuration::kDirectoryImageBaseURL, QStringLiteral("http://127.0.0.1:1")}});
}

void tst_WebcamsTableView::cleanup()
{
    // Pending image work is finished first, while the delegate and the test paths it may still
    // need exist.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    m_delegate.reset();
    // Bookmarks added by one test would otherwise still be in the shared list for the next.
    LocationsList::sharedLocationsList()->resetForTesting();
    // Undoes setFixedSeconds, which would otherwise keep time standing still for later tests.
    Clock::useSystemTime();
    m_paths.reset();
}

// "before" is the success flag put on row 1, "after" the flag expected once the notice is handled.
// The first two rows flip it; the other three must leave it true.
void tst_WebcamsTableView::redrawsRowsForImageNotices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("about");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");

    const QString failed = QString::fromLatin1(ImageQueueController::kImageFailed);
    const QString available = QString::fromLatin1(ImageQueueController::kImageAvailable);
    QTest::newRow("failed thumbnail of the row") << failed << "row" << true << false;
    QTest::newRow("thumbnail of the row arrived") << available << "row" << false << true;
    QTest::newRow("another webcam's thumbnail") << failed << "other" << true << true;
    QTest::newRow("the row's full-screen image") << failed << "fullscreen" << true << true;
    QTest::newRow("object that is no dictionary") << failed << "text" << true << true;
}

void tst_WebcamsTableView::redrawsRowsForImageNotices()
{
    QFETCH(QString, name);
    QFETCH(QString, about);
    QFETCH(bool, before);
    QFETCH(bool, after);

    ShownTable shown;
    QVERIFY(shown.exposed);
    WebcamCell *cell = shown.cell(1);
    QVERIFY(cell);
    cell->webcamCellView()->setSuccess(before);
    // "other" takes the request of row 2 while the cell under test stays row 1, so the ids differ.
    QVariantMap request = WebcamsTableView::thumbnailRequest(*shown.list.getWebcam(about == QLatin1String("other") ? 2 : 1));
    // Overwrites the thumbnail size in an otherwise matching request, so the size alone tells the
    // two images apart.
    if (about == QLatin1String("fullscreen"))
        request.insert(QString::fromLatin1(ImageRequest::kSize), int(ImageCacheFullscreen));
    // The "text" case sends the bare URL string. It names the right picture but is no map, so it
    // must be ignored.
    const QVariant object = about == QLatin1String("text") ? QVariant(request.value(QStringLiteral("url"))) : QVariant(request);
    shown.table.updateImages({name, object});
    QCOMPARE(cell->webcamCellView()->isSuccess(), after);
    // Row 0 is never the subject of a notice and must keep its flag in every case.
    QCOMPARE(shown.cell(0)->webcamCellView()->isSuccess(), true);
}

void tst_WebcamsTableView::imageNoticesWaitWhileTheRowsMove()
{
    // With a fixed clock, delayed calls come due when the test advances the time, not by waiting.
    Clock::setFixedSeconds(1'800'000'000);
    ShownTable shown;
    QVERIFY(shown.exposed);
    WebcamCell *cell = shown.cell(0);
    const Notification failed =
        imageNotice(ImageQueueController::kImageFailed, WebcamsTableView::thumbnailRequest(*shown.list.getWebcam(0)));

    // Reports movement with no end following, which keeps the table in its scrolling state.
    shown.table.scrollViewDidScroll(&shown.table);
    QVERIFY(shown.table.isScrolling());
    shown.table.updateImages(failed);
    QVERIFY(cell->webcamCellView()->isSuccess());
    QCOMPARE(DelayedCall::pendingCount(&shown.table), 1);

    // Still moving a tenth of a second later: the notice waits again.
    Clock::advance(0.09);
    QCOMPARE(DelayedCall::pendingCount(&shown.table), 1);
    // 0.09 s leaves the first delayed call waiting; another 0.02 s makes 0.11 s, past the tenth of
    // a second. The call runs, finds the rows still moving and queues itself again, so the count
    // is 1 once more and the cell is unchanged.
    Clock::advance(0.02);
    QVERIFY(cell->webcamCellView()->isSuccess());
    QCOMPARE(DelayedCall::pendingCount(&shown.table), 1);

    shown.table.scrollViewDidEndDecelerating(&shown.table);
    QVERIFY(!shown.table.isScrolling());
    // The rows are at rest now, so when the second delay runs out the notice is applied and
    // nothing is queued again.
    Clock::advance(0.1);
    QVERIFY(!cell->webcamCellView()->isSuccess());
    QCOMPARE(DelayedCall::pendingCount(&shown.table), 0);
}

// The optional keys are added in the order user, password, and the first empty value ends the
// request. In the last row the password is set but still left out, because the user name before it
// is empty.
void tst_WebcamsTableView::thumbnailRequestEndsAtTheFirstMissingValue_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("keys");

    const QStringList base{QStringLiteral("url"), QStringLiteral("webcamtravelid"), QStringLiteral("size")};
    QTest::newRow("user and password") << "anna" << "secret" << (base + QStringList{"user", "password"});
    QTest::newRow("user without password") << "anna" << "" << (base + QStringList{"user"});
    QTest::newRow("no user name") << "" << "secret" << base;
}

void tst_WebcamsTableView::thumbnailRequestEndsAtTheFirstMissingValue()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, keys);

    const Webcam webcam = userWebcam(user, password);
    ShownTable shown({webcam});
    QVERIFY(shown.exposed);
    QSignalSpy requested(&shown.table, &WebcamsTableView::thumbnailRequested);
    shown.table.updateCaches();
    QCOMPARE(requested.size(), 1);
    const QVariantMap request = requested.first().first().toMap();
    // QVariantMap returns its keys in ascending order, so the expected list has to be sorted too:
    // password, size, url, user, webcamtravelid for the full case.
    QStringList sortedKeys = keys;
    sortedKeys.sort();
    QCOMPARE(request.keys(), sortedKeys);
    QCOMPARE(request.value(QStringLiteral("url")).toString(), webcam->getImageURL(ImageCacheThumbnail, false));
    QCOMPARE(request.value(QStringLiteral("webcamtravelid")).toString(), webcam->webcamtravelid());
    QCOMPARE(request.value(QStringLiteral("size")).toInt(), 0);
    if (keys.contains(QStringLiteral("password")))
        QCOMPARE(request.value(QStringLiteral("password")).toString(), password);
}

// "rests" counts how often the table comes to a stop. A deceleration end that follows a stop
// already handled adds nothing: "drag ends", "decelerated" is 1, while a second drag in between
// makes it 2.
void tst_WebcamsTableView::requestsThumbnailsOncePerRest_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("rests");

    QTest::newRow("drag ends at rest") << QStringList{"scroll", "drag ends"} << 1;
    QTest::newRow("drag, then deceleration") << QStringList{"scroll", "drag decelerates", "decelerated"} << 1;
    QTest::newRow("drag ends at rest, deceleration end follows") << QStringList{"drag ends", "decelerated"} << 1;
    QTest::newRow("scroll to top, deceleration end follows") << QStringList{"top", "decelerated"} << 1;
    QTest::newRow("two drags") << QStringList{"drag ends", "drag decelerates", "decelerated"} << 2;
    QTest::newRow("still moving") << QStringList{"scroll", "drag decelerates"} << 0;
}

void tst_WebcamsTableView::requestsThumbnailsOncePerRest()
{
    QFETCH(QStringList, calls);
    QFETCH(int, rests);

    ShownTable shown;
    QVERIFY(shown.exposed);
    // Three row heights down puts row 3 at the top, so the remembered row can be told apart from a
    // default of 0.
    shown.table.setContentOffset(QPointF(0, 3 * WebcamCell::kHeight));
    const int visible = shown.table.visibleCells().size();
    QVERIFY(visible >= 5);
    QCOMPARE(shown.table.indexPathsForVisibleRows().first(), IndexPath(3, 0));
    // Clears what the setup may have remembered, so the value read at the end comes from the calls
    // below.
    m_delegate->resetScrollTo();

    QSignalSpy requested(&shown.table, &WebcamsTableView::thumbnailRequested);
    // The flag passed to scrollViewDidEndDragging says whether the rows go on decelerating; with
    // true, the stop is still to come.
    for (const QString &call : calls) {
        if (call == QLatin1String("scroll"))
            shown.table.scrollViewDidScroll(&shown.table);
        else if (call == QLatin1String("drag ends"))
            shown.table.scrollViewDidEndDragging(&shown.table, false);
        else if (call == QLatin1String("drag decelerates"))
            shown.table.scrollViewDidEndDragging(&shown.table, true);
        else if (call == QLatin1String("decelerated"))
            shown.table.scrollViewDidEndDecelerating(&shown.table);
        else if (call == QLatin1String("top"))
            shown.table.scrollViewDidScrollToTop(&shown.table);
    }
    // One request per visible row and rest: with 5 visible rows, two rests give 10 signals but
    // still 5 different ids, which is why the ids are gathered in a set below.
    QCOMPARE(requested.size(), rests * visible);
    for (const QList<QVariant> &arguments : requested)
        QVERIFY(arguments.first().toMap().value(QStringLiteral("url")).toString().startsWith(QLatin1String("http://127.0.0.1:1/")));
    QSet<QString> ids;
    for (const QList<QVariant> &arguments : requested)
        ids.insert(arguments.first().toMap().value(QStringLiteral("webcamtravelid")).toString());
    QCOMPARE(ids.size(), rests ? visible : 0);
    // At rest the table stores its first visible row, 3 here. Without a rest the value stays at
    // -1, meaning none.
    QCOMPARE(m_delegate->getScrollTo(), rests ? 3 : -1);
    // No data row ends with "scroll", so this requires the scrolling state to be off in all of
    // them, even after a drag that goes on decelerating.
    QVERIFY(!shown.table.isScrolling() || calls.last() == QLatin1String("scroll"));
}

void tst_WebcamsTableView::handsEachBookmarkToTheRefreshOnce()
{
    QMutex mutex;
    QStringList refreshed;
    // Stands in for the refresh and records the ids it is given. The updates run as operations of
    // the delegate's queue, hence the mutex around the list.
    m_delegate->setUpdateListElements([&](const LocationsAppDelegate::Bookmarks &bookmarks) {
        QMutexLocker locker(&mutex);
        for (const auto &bookmark : bookmarks)
            refreshed << bookmark->webcamtravelid();
    });
    const Webcam bookmarked = directoryWebcam(1);
    const Webcam notBookmarked = directoryWebcam(2);
    const Webcam userDefined = userWebcam(QString(), QString());
    auto *list = LocationsList::sharedLocationsList();
    QVERIFY(list->addLocationAtGivenPosition(bookmarked, false));
    QVERIFY(list->addLocationAtGivenPosition(userDefined, false));

    // Just the first of the three qualifies: the second is not in the locations list, and the
    // third is there but was entered by hand.
    ShownTable bookmarks({bookmarked, notBookmarked, userDefined});
    QVERIFY(bookmarks.exposed);
    bookmarks.table.setBookmarkTable(true);
    // Three passes over the same rows. A bookmark handed over again would add its id a second time
    // and fail the comparison with a one-element list.
    bookmarks.table.updateCaches();
    bookmarks.table.scrollViewDidEndDecelerating(&bookmarks.table);
    bookmarks.table.updateCaches();

    // The same bookmark shown in a directory list is not the bookmarks table's business.
    const Webcam shownElsewhere = directoryWebcam(3);
    QVERIFY(list->addLocationAtGivenPosition(shownElsewhere, false));
    ShownTable directory({shownElsewhere});
    QVERIFY(directory.exposed);
    directory.table.updateCaches();

    // The queue must be empty before the list is read, since the ids are added by its operations.
    m_delegate->bookmarkUpdateOperationQueue().waitUntilAllOperationsAreFinished();
    QCOMPARE(refreshed, QStringList{bookmarked->webcamtravelid()});
    QVERIFY(bookmarked->serverUpdateDone());
    QVERIFY(!userDefined->serverUpdateDone());
    QVERIFY(!shownElsewhere->serverUpdateDone());
}

QTEST_MAIN(tst_WebcamsTableView)
#include "tst_WebcamsTableView.moc"
