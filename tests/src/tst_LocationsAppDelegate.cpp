/*
 * Exercises the application delegate from the outside with Qt Test: a test builds a
 * LocationsAppDelegate on the stack, hands it fake screens or a forced device state, calls it and
 * compares what arrives at the other end. The fakes are plain ViewControllers whose messages the
 * delegate finds by name, so they only count calls and report a preset state. Process-wide objects
 * such as Device, Logger, Clock and UserDefaults outlive a test, which is why init and cleanup
 * frame each run. Calls to the bookmarks screen are posted, so those tests must let the event loop
 * turn before they read the counters.
 */
#include <atomic>
#include <memory>

#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QLabel>
#include <QWidget>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "ImageBrowsing/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/Reachability.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "UI/Animator.h"
#include "LocationsAppDelegate.h"
#include "MoviePlaybackLoader.h"
#include "MoviePlayerViewController.h"
#include "Services/Logger.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Device.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

// Test tables carry their columns through the meta-type system. QList<Acceleration> can be a
// column type once its element type is known there, and the declaration has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Acceleration)

using Bookmark = std::shared_ptr<WebcamElement>;

namespace {

// The tablet tab bar as the delegate sees it: a screen with a selected index.
class FakeTabBar final : public ViewController {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex MEMBER m_selectedIndex)

public:
    // Backs the selectedIndex property, so a direct write and setProperty() change the same value.
    // The property has no notify signal: a new selection is seen only by reading it again.
    int m_selectedIndex = 0;
};

// Counts the two bookmark messages separately, so a test can show that one of them does not also
// trigger the other.
class FakeBookmarksScreen final : public ViewController {
    Q_OBJECT

public:
    // Invokable because the delegate sends the message by name. After a rename here the call would
    // find no target and refreshes would stay 0 without a compile error.
    Q_INVOKABLE void refreshAfterWakeUp()
    {
        ++refreshes;
        // Sticky: one call on a wrong thread turns the flag false for good. thread() is the thread
        // this object was created on, the main thread in these tests.
        onMainThread = onMainThread && QThread::currentThread() == thread();
    }
    Q_INVOKABLE void updateWithiCloudData() { ++cloudReloads; }

    int refreshes = 0;
    int cloudReloads = 0;
    // Starts out true, so it says something only together with a refreshes count above 0.
    bool onMainThread = true;
};

// Answers the delegate's question whether a refresh is running from a field the test sets, and
// counts the reloads that get through.
class FakeRandomScreen final : public ViewController {
    Q_OBJECT

public:
    Q_INVOKABLE bool isRefreshAction() const { return refreshing; }
    Q_INVOKABLE void reloadList() { ++reloads; }

    bool refreshing = false;
    int reloads = 0;
};

// What counts is the difference between two successive samples. From rest to jolt, x and y each
// change by 1.5 and z by 0; from rest to a sway they change by 0.5; from one sway to the other by
// 1.0.
const Acceleration kRest{0, 0, -1};
const Acceleration kJolt{1.5, 1.5, -1};
const Acceleration kSwayingLeft{0.5, 0.5, -1};
const Acceleration kSwayingRight{-0.5, -0.5, -1};

// Makes a new record on each call. The caller keeps the shared pointer, which lets a test rename
// the record later or compare its address with what a refresher received.
Bookmark webcam(const QString &id, const QString &title)
{
    Bookmark element = WebcamElement::initNewWebcamTravel();
    element->setWebcamtravelid(id);
    element->setTitle(title);
    return element;
}

// The device is shared by the whole process. Tests call this before they build their delegate, and
// cleanup() resets it so that the idiom does not leak into the next test.
void setIdiom(bool pad)
{
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
}

} // namespace

// Qt Test runs the private slots in the order declared here, not in the order of their
// definitions. initTestCase, init and cleanup are hooks, and a slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. Renaming one of such a pair
// breaks the link.
class tst_LocationsAppDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void installsItselfForTheModel();
    void modelChangesReachTheDelegate();

    void currentTabIndex_data();
    void currentTabIndex();
    void tabletTabFollowsSelection();

    void reloadSettings_data();
    void reloadSettings();
    void freezeThenNewStartRestoresState();
    void freezeOnTabletStoresSelectedTab();
    void changeTimesAtLaunch();

    void scrollTo();
    void onlineFromTheFirstReachabilityReport();
    void viewerBackTitle_data();
    void viewerBackTitle();
    void tappedImageArmsANewViewer();
    void pagerWaitsWhileItsListIsEmpty_data();
    void pagerWaitsWhileItsListIsEmpty();

    void updateBookmarksRunsOneAtATimeInOrderOnCopies();
    void updateBookmarksWithoutRefresherDoesNothing();

    void refreshBookmarks_data();
    void refreshBookmarks();
    void refreshBookmarksFromWorkerReachesMainThread();
    void refreshBookmarksFromiCloudOnAnyTab_data();
    void refreshBookmarksFromiCloudOnAnyTab();
    void messagesToAbsentScreensAreDropped();

    void shakeRule_data();
    void shakeRule();
    void simulatedShakeReloadsOncePerGesture();

    void showHUDTwiceReusesOneHUD();
    void hudCallsBeforeAnyHUD();

    void playMovieClosesWhenItCannotPlay();
    void playMovieWithoutParentOnlyLogs();
    void playMovieRefusedByBusyParent();
    void secondMovieStopsTheRunningOne();

private:
    // Replaced for each run, so files made under its root belong to one test or one data row.
    std::unique_ptr<TestPaths> m_paths;
    // Kept here because removeSink() needs the same pointer that addSink() was given, and the
    // movie tests read the recorded messages from it.
    std::shared_ptr<RecordingLogSink> m_log;
};

// Runs once before all tests, so the module directory is known before a movie is first played.
// DEDERU_MODULE_DIR has to expand to a string literal, since QStringLiteral accepts nothing else.
void tst_LocationsAppDelegate::initTestCase()
{
    MoviePlaybackLoader::setModuleDirectory(QStringLiteral(DEDERU_MODULE_DIR));
}

// Called before each test function and again before each data row, so rows do not share a device
// state or a log.
void tst_LocationsAppDelegate::init()
{
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

// Also runs after a failed check, which makes it the place to undo process-wide changes such as
// the fixed clock of modelChangesReachTheDelegate. The logger is flushed while the sink is still
// attached, and the paths go last.
void tst_LocationsAppDelegate::cleanup()
{
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    Device::currentDevice().reset();
    Clock::useSystemTime();
    m_paths.reset();
}

// ---- Network and modes

void tst_LocationsAppDelegate::onlineFromTheFirstReachabilityReport()
{
    // Declared before the delegate and therefore destroyed after it. The forced status is lifted
    // even when a QCOMPARE fails, because a failed check returns from the function.
    auto guard = qScopeGuard([] { Reachability::shared().setForcedStatus(std::nullopt); });
    LocationsAppDelegate delegate;
    // The result is a state, not a yes or no: 1 before any status is forced, 0 for NotReachable
    // and 2 for ReachableViaWiFi.
    QCOMPARE(delegate.isOnline(), 1);
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QCOMPARE(delegate.isOnline(), 0);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    QCOMPARE(delegate.isOnline(), 2);
}

// The codes are written as plain numbers to pin the mapping. Several list types share one title
// (1, 7 and 14 all give Search), and a code without a title of its own, such as 13, gives Back.
void tst_LocationsAppDelegate::viewerBackTitle_data()
{
    QTest::addColumn<int>("listType");
    QTest::addColumn<QString>("title");

    QTest::newRow("bookmarks") << 0 << "Bookmarks";
    QTest::newRow("near a place") << 1 << "Search";
    QTest::newRow("found places") << 7 << "Search";
    QTest::newRow("country") << 14 << "Search";
    QTest::newRow("near the device") << 2 << "Nearby";
    QTest::newRow("new") << 4 << "New";
    QTest::newRow("popular") << 6 << "Popular";
    QTest::newRow("random with a video stream") << 10 << "Video";
    QTest::newRow("unused code") << 13 << "Back";
}

void tst_LocationsAppDelegate::viewerBackTitle()
{
    QFETCH(int, listType);
    QFETCH(QString, title);
    // The titles are looked up through the translations, so these are installed first. Stopping
    // here keeps a load failure from showing up as a wrong title.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    QCOMPARE(LocationsAppDelegate::viewerBackTitle(listType), title);
}

void tst_LocationsAppDelegate::tappedImageArmsANewViewer()
{
    LocationsAppDelegate delegate;
    WebcamsDataSource list;
    list.setDataStorage(WebcamListTypeRecent);
    // A position other than -1 makes the reset visible: opening the viewer must drop the 7, as the
    // getScrollTo() check below expects.
    delegate.setScrollTo(7);
    delegate.switchToScrollImages(3, &list);
    // A QPointer becomes null when the viewer is destroyed. The check for !first after the next
    // opening depends on that.
    QPointer<PhotoViewController> first = delegate.photoViewController();
    QVERIFY(first);
    QCOMPARE(first->currentPage(), 3);
    QCOMPARE(first->dataSource(), &list);
    QCOMPARE(delegate.getScrollTo(), -1);
    // The request goes to the delegate, which passes it to the viewer now open. The later check
    // that a new viewer has no request needs this one to have had it.
    WebcamListRequest request;
    request.type = WebcamListTypeRecent;
    delegate.setFullscreenLoadWebcamsDictionary(request);
    QCOMPARE(first->loadWebcams()->type, int(WebcamListTypeRecent));

    // A second tap while the viewer is shown opens nothing.
    QVERIFY(delegate.isScrollView());
    delegate.switchToScrollImages(5, &list);
    QCOMPARE(delegate.photoViewController(), first.data());
    QCOMPARE(first->currentPage(), 3);

    // Every opening has a viewer of its own, which knows no earlier request.
    first->onDone();
    QVERIFY(!delegate.isScrollView());
    // Closing hands the viewer's page, 3, to the delegate as the position the list should scroll
    // to.
    QCOMPARE(delegate.getScrollTo(), 3);
    // The first viewer survives onDone() and is gone only once the next one has been opened.
    delegate.switchToScrollImages(0, &list);
    QVERIFY(!first);
    QVERIFY(delegate.photoViewController());
    QVERIFY(!delegate.photoViewController()->loadWebcams());

    // Done returns to the list at the viewer's page unless the delegate blocks it.
    delegate.setBlockSwitchFromFullscreen(true);
    // While blocked, onDone() changes nothing: the position stays at -1 and the viewer stays open.
    // The same viewer can then be closed after unblocking, which gives its page 0.
    delegate.photoViewController()->onDone();
    QCOMPARE(delegate.getScrollTo(), -1);
    QVERIFY(delegate.isScrollView());
    delegate.setBlockSwitchFromFullscreen(false);
    delegate.photoViewController()->onDone();
    QCOMPARE(delegate.getScrollTo(), 0);
}

// A page holds six webcams and a partly filled page counts as a whole one: 6 webcams make 1 page,
// 7 make 2. With no webcams there are 0 pages and the pager goes on waiting.
void tst_LocationsAppDelegate::pagerWaitsWhileItsListIsEmpty_data()
{
    QTest::addColumn<int>("webcams");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<int>("pages");

    QTest::newRow("none") << 0 << true << 0;
    QTest::newRow("one") << 1 << false << 1;
    QTest::newRow("six, one page") << 6 << false << 1;
    QTest::newRow("seven, two pages") << 7 << false << 2;
}

void tst_LocationsAppDelegate::pagerWaitsWhileItsListIsEmpty()
{
    QFETCH(int, webcams);
    QFETCH(bool, waiting);
    QFETCH(int, pages);

    // Derives from the data source to reach its list directly, so the list can grow without a
    // network load or any message to the pager. As a local class it cannot have Q_OBJECT.
    class List final : public WebcamsDataSource {
    public:
        void fill(int count)
        {
            for (int i = 0; i < count; ++i)
                m_webcamsDictionary << WebcamElement::initNewWebcamTravel(QString::number(1400000000 + i));
        }
    };
    List list;
    LandscapeNavigation pager;
    pager.initControllers(&list, WebcamListTypeNew);
    pager.viewWillAppear(false);
    QVERIFY(pager.isWaitingForContent());
    // Filling the list does not wake the pager. It still waits until updateContentSize() makes it
    // count again, so code that changes the list has to call that afterwards.
    list.fill(webcams);
    QVERIFY(pager.isWaitingForContent());
    pager.updateContentSize();
    QCOMPARE(pager.isWaitingForContent(), waiting);
    QCOMPARE(pager.pageCount(), pages);
    // isVisibleTo() asks whether the label would show if the pager's view did. This view is never
    // shown, so isVisible() would be false in every row.
    QCOMPARE(pager.emptyLabel()->isVisibleTo(pager.view()), waiting);
}

// ---- Model hand-over

void tst_LocationsAppDelegate::installsItselfForTheModel()
{
    // Remembers whatever was installed earlier instead of assuming null. The inner block ends the
    // delegate's life, after which the earlier object must be back in place.
    ApplicationDelegate *before = ApplicationDelegate::shared();
    {
        LocationsAppDelegate delegate;
        QCOMPARE(ApplicationDelegate::shared(), &delegate);
        QCOMPARE(LocationsAppDelegate::sharedDelegate(), &delegate);

        // QCOMPARE on doubles tolerates a relative difference of about 1e-12, roughly 0.001
        // seconds at this size, so losing the half second would still fail.
        ApplicationDelegate::shared()->setLastCollectionsChangeTimestamp(1368000000.5);
        ApplicationDelegate::shared()->setLastSearchHistoryChangeTimestamp(1368000100.25);
        QCOMPARE(delegate.lastCollectionsChangeTimestamp(), 1368000000.5);
        QCOMPARE(delegate.lastSearchHistoryChangeTimestamp(), 1368000100.25);

        delegate.setLastBookmarkChangeTimestamp(1368000200.9);
        QCOMPARE(ApplicationDelegate::shared()->lastBookmarkChangeTimestamp(), 1368000200.9);
        // The whole-second getter cuts off and does not round: 1368000200.9 gives 1368000200,
        // where rounding would give 1368000201.
        QCOMPARE(ApplicationDelegate::shared()->getLastBookmarkChangeTimestamp(), 1368000200);
    }
    QCOMPARE(ApplicationDelegate::shared(), before);
    // Holds only if no other LocationsAppDelegate was installed when the test began, so none may
    // be left alive by an earlier test.
    QVERIFY(LocationsAppDelegate::sharedDelegate() == nullptr);
}

void tst_LocationsAppDelegate::modelChangesReachTheDelegate()
{
    LocationsAppDelegate delegate;
    LocationsList *model = LocationsList::sharedLocationsList();
    // The model is one object for the whole process. Emptying it first keeps bookmarks from
    // earlier tests out of the way, and emptying it at the end does the same for later ones.
    model->resetForTesting();
    // With the clock held still, the change time can be compared exactly. cleanup() returns to
    // system time.
    Clock::setFixedSeconds(1368000000.75);

    QVERIFY(!delegate.isBookmarkAdded());
    QVERIFY(model->addLocation(webcam(QStringLiteral("1234567890"), QStringLiteral("Harbour"))));
    QVERIFY(delegate.isBookmarkAdded());
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1368000000.75);

    delegate.resetBookmarkAdded();
    QVERIFY(!ApplicationDelegate::shared()->isBookmarkAdded());
    model->resetForTesting();
}

// ---- Tab

void tst_LocationsAppDelegate::currentTabIndex_data()
{
    QTest::addColumn<bool>("pad");
    QTest::addColumn<bool>("withTabBar");
    QTest::addColumn<int>("expected");

    // currentViewIndex is 1 and the tab bar selects 3.
    QTest::newRow("phone ignores a tab bar") << false << true << 1;
    QTest::newRow("phone") << false << false << 1;
    QTest::newRow("tablet reads the tab bar") << true << true << 3;
    QTest::newRow("tablet without tab bar yet") << true << false << 1;
}

void tst_LocationsAppDelegate::currentTabIndex()
{
    QFETCH(bool, pad);
    QFETCH(bool, withTabBar);
    QFETCH(int, expected);

    setIdiom(pad);
    LocationsAppDelegate delegate;
    FakeTabBar tabBar;
    // The two sources get different values, 3 from the tab bar and 1 from the view index, so the
    // result tells which one was read.
    tabBar.m_selectedIndex = MainTabIndexRandom;
    if (withTabBar)
        delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(MainTabIndexSearch);
    QCOMPARE(delegate.getCurrentTabIndex(), expected);
}

void tst_LocationsAppDelegate::tabletTabFollowsSelection()
{
    setIdiom(true);
    LocationsAppDelegate delegate;
    // Allocated on the heap because the test deletes it below while the delegate still refers to
    // it.
    auto *tabBar = new FakeTabBar;
    tabBar->m_selectedIndex = MainTabIndexNearby;
    delegate.setTabBarController(tabBar);
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexNearby));
    // No signal goes with this write, so the delegate has to read the property on each call and
    // cannot keep the earlier answer.
    tabBar->setProperty("selectedIndex", int(MainTabIndexBookmarks));
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexBookmarks));

    // A tab bar without a selection to read, or one that is gone, leaves the side menu's index.
    delegate.setCurrentViewIndex(MainTabIndexSearch);
    // A plain ViewController has no selectedIndex property. The missing value must not be read as
    // 0, since that is the bookmarks tab; the expected answer is the view index.
    ViewController plain;
    delegate.setTabBarController(&plain);
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexSearch));
    delegate.setTabBarController(tabBar);
    delete tabBar;
    // The delegate must notice that the tab bar was deleted and fall back to the view index
    // without touching the old pointer.
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexSearch));
}

// ---- Stored state

void tst_LocationsAppDelegate::reloadSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QList<int>>("expected"); // tab, search, nearby, random, featured

    // The values used for absent keys are not all 0: the tab falls back to 4 and the featured
    // segment to 2.
    QTest::newRow("first start") << QVariantMap{} << QList<int>{4, 0, 0, 0, 2};
    QTest::newRow("all stored") << QVariantMap{{"LastMainTabIndex", 3},
                                               {"LastSearchSegmentIndex", 1},
                                               {"LastNearbySegmentIndex", 1},
                                               {"LastRandomSegmentIndex", 2},
                                               {"LastFeaturedSegmentIndex", 0}}
                                << QList<int>{3, 1, 1, 2, 0};
    // Zero is a value, not an absent key.
    QTest::newRow("zeros") << QVariantMap{{"LastMainTabIndex", 0}, {"LastFeaturedSegmentIndex", 0}}
                           << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("some stored") << QVariantMap{{"LastRandomSegmentIndex", 1}} << QList<int>{4, 0, 0, 1, 2};
    // A text that is no number must give the fallback 4. A plain conversion to int would give 0
    // and select the bookmarks tab.
    QTest::newRow("unreadable counts as absent") << QVariantMap{{"LastMainTabIndex", "bookmarks"}}
                                                 << QList<int>{4, 0, 0, 0, 2};
}

void tst_LocationsAppDelegate::reloadSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QList<int>, expected);

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Writes only the keys of this row, so each row has to start from an empty store. The row
    // "some stored" expects tab 4 although "zeros" stored 0 just before it.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        defaults.setObject(it.value(), it.key());

    LocationsAppDelegate delegate;
    delegate.setFeaturedSegmentIndex(1); // overwritten by the store or its absent value
    delegate.reloadSettings();
    // The positions follow the order noted at the column: tab, search, nearby, random, featured.
    QCOMPARE(delegate.startupTabIndex(), expected[0]);
    QCOMPARE(delegate.startupSearchSegmentIndex(), expected[1]);
    QCOMPARE(delegate.startupNearbySegmentIndex(), expected[2]);
    QCOMPARE(delegate.startupRandomSegmentIndex(), expected[3]);
    QCOMPARE(delegate.startupFeaturedSegmentIndex(), expected[4]);
}

void tst_LocationsAppDelegate::freezeThenNewStartRestoresState()
{
    {
        // Lives in its own block so that it is gone before the second delegate is made, as at a
        // real restart. Each value differs from the fallback for an absent key, so a value that
        // was not stored would show.
        LocationsAppDelegate delegate;
        delegate.setCurrentViewIndex(MainTabIndexRandom);
        delegate.setSearchSegmentIndex(1);
        delegate.setNearbySegmentIndex(1);
        delegate.setRandomSegmentIndex(2);
        delegate.setFeaturedSegmentIndex(0);
        delegate.setLastBookmarkChangeTimestamp(1368000000.75);
        delegate.setLastCollectionsChangeTimestamp(1368000500.0);
        delegate.freeze();
    }
    // A new start reads the file again.
    UserDefaults::standardUserDefaults().reset();
    // The bookmark time is stored in whole seconds: 1368000000.75 is cut to 1368000000, and that
    // is what the next start gets back.
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey("BookmarkChange").toLongLong(), 1368000000LL);

    LocationsAppDelegate delegate;
    delegate.restoreChangeTimestamps();
    delegate.reloadSettings();
    QCOMPARE(delegate.startupTabIndex(), int(MainTabIndexRandom));
    QCOMPARE(delegate.startupSearchSegmentIndex(), 1);
    QCOMPARE(delegate.startupNearbySegmentIndex(), 1);
    QCOMPARE(delegate.startupRandomSegmentIndex(), 2);
    QCOMPARE(delegate.startupFeaturedSegmentIndex(), 0);
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1368000000.0);
    // Unlike the bookmark time, the collections time does not survive a restart. The 1368000500
    // set above is lost and the constant for "never changed" takes its place.
    QCOMPARE(delegate.lastCollectionsChangeTimestamp(), ApplicationDelegate::kNeverChangedTimestamp);

    // Closing a settings screen reloads the settings; that must not bring back the stored time.
    delegate.setLastBookmarkChangeTimestamp(1368009999.0);
    delegate.reloadSettings();
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1368009999.0);
}

void tst_LocationsAppDelegate::freezeOnTabletStoresSelectedTab()
{
    setIdiom(true);
    LocationsAppDelegate delegate;
    FakeTabBar tabBar;
    // Tab bar and view index disagree on purpose. A tablet has to store the tab bar's selection,
    // so the value read back is Nearby and not Featured.
    tabBar.m_selectedIndex = MainTabIndexNearby;
    delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    delegate.freeze();
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey("LastMainTabIndex"), qint64(MainTabIndexNearby));
}

// With nothing stored, all three times are overwritten, but not alike: the bookmark time becomes 0
// and the other two become 1, whatever was set before.
void tst_LocationsAppDelegate::changeTimesAtLaunch()
{
    LocationsAppDelegate delegate;
    delegate.setLastBookmarkChangeTimestamp(5.0);
    delegate.setLastSearchHistoryChangeTimestamp(6.0);
    delegate.restoreChangeTimestamps();
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 0.0);
    QCOMPARE(delegate.lastCollectionsChangeTimestamp(), 1.0);
    QCOMPARE(delegate.lastSearchHistoryChangeTimestamp(), 1.0);
}

// -1 means that no position is waiting. 0 cannot serve for that, because it is a valid first page.
void tst_LocationsAppDelegate::scrollTo()
{
    LocationsAppDelegate delegate;
    QCOMPARE(delegate.getScrollTo(), -1);
    delegate.setScrollTo(12);
    QCOMPARE(delegate.getScrollTo(), 12);
    delegate.resetScrollTo();
    QCOMPARE(delegate.getScrollTo(), -1);
}

// ---- Bookmark refresh

void tst_LocationsAppDelegate::updateBookmarksRunsOneAtATimeInOrderOnCopies()
{
    LocationsAppDelegate delegate;
    // The two semaphores steer the refresher: started gets one permit when a run begins, and gate
    // holds that run until the test lets it go on.
    QSemaphore started;
    QSemaphore gate;
    QMutex mutex;
    QStringList seen;
    QList<const WebcamElement *> seenRecords;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    // The refresher captures the test's locals by reference and runs on the queue, so the test
    // waits for the queue to finish before it returns.
    delegate.setUpdateListElements([&](const LocationsAppDelegate::Bookmarks &copies) {
        // Tracks the highest number of runs inside the function at one time. It stays at 1 if the
        // queue runs them one after another.
        mostAtOnce = qMax(mostAtOnce.load(), ++running);
        started.release();
        gate.acquire();
        {
            // The lists are filled by the queue while the test owns them, hence the lock. The test
            // reads them only after the queue has finished.
            QMutexLocker locker(&mutex);
            for (const Bookmark &copy : copies) {
                seen.append(copy->title());
                seenRecords.append(copy.get());
            }
        }
        --running;
    });

    const Bookmark harbour = webcam(QStringLiteral("1000000001"), QStringLiteral("Harbour"));
    const Bookmark summit = webcam(QStringLiteral("1000000002"), QStringLiteral("Summit"));
    const Bookmark bridge = webcam(QStringLiteral("1000000003"), QStringLiteral("Bridge"));
    LocationsAppDelegate::Bookmarks first{harbour, summit};
    delegate.updateBookmarks(first);
    delegate.updateBookmarks({bridge});

    // The long limit only matters on a slow machine, as the wait ends when the first run begins.
    // The check after it has to sit out its full 200 ms to pass.
    QVERIFY(started.tryAcquire(1, 10000));
    // The first refresh holds the queue; the second has not begun.
    QVERIFY(!started.tryAcquire(1, 200));
    // At this point the first run is held before it reads a title and the second has not started.
    // If the old titles still turn up, the copies were made inside updateBookmarks() and not when
    // the refresher ran.
    harbour->setTitle(QStringLiteral("Changed"));
    bridge->setTitle(QStringLiteral("Changed too"));
    first.clear();

    // One permit for each run, given at once. Nothing but the queue then keeps the second run
    // behind the first.
    gate.release(2);
    delegate.bookmarkUpdateOperationQueue().waitUntilAllOperationsAreFinished();
    QCOMPARE(mostAtOnce.load(), 1);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    QCOMPARE(seen, (QStringList{QStringLiteral("Harbour"), QStringLiteral("Summit"), QStringLiteral("Bridge")}));
    QCOMPARE(seenRecords.size(), 3);
    // Equal titles alone would not rule out shared records. Different addresses show that the
    // refresher never got the originals.
    QVERIFY(!seenRecords.contains(harbour.get()));
    QVERIFY(!seenRecords.contains(summit.get()));
    QVERIFY(!seenRecords.contains(bridge.get()));
}

void tst_LocationsAppDelegate::updateBookmarksWithoutRefresherDoesNothing()
{
    LocationsAppDelegate delegate;
    const Bookmark harbour = webcam(QStringLiteral("1000000001"), QStringLiteral("Harbour"));
    // The list also holds a null entry, which must be tolerated when no refresher is set.
    delegate.updateBookmarks({harbour, nullptr});
    delegate.bookmarkUpdateOperationQueue().waitUntilAllOperationsAreFinished();
    QCOMPARE(delegate.bookmarkUpdateOperationQueue().operationCount(), 0);
    QCOMPARE(harbour->title(), QStringLiteral("Harbour"));
}

// ---- Bookmarks screen

void tst_LocationsAppDelegate::refreshBookmarks_data()
{
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("expected");

    // The message gets through only while bookmarks, tab 0, is the current tab.
    QTest::newRow("phone on bookmarks") << false << 0 << 1;
    QTest::newRow("phone on search") << false << 1 << 0;
    QTest::newRow("phone on featured") << false << 4 << 0;
    QTest::newRow("tablet on bookmarks") << true << 0 << 1;
    QTest::newRow("tablet on random") << true << 3 << 0;
}

void tst_LocationsAppDelegate::refreshBookmarks()
{
    QFETCH(bool, pad);
    QFETCH(int, tab);
    QFETCH(int, expected);

    setIdiom(pad);
    LocationsAppDelegate delegate;
    FakeTabBar tabBar;
    FakeBookmarksScreen phoneScreen;
    FakeBookmarksScreen tabletScreen;
    delegate.setBookmarksController(&phoneScreen);
    delegate.setBookmarksiPadController(&tabletScreen);
    delegate.setTabBarController(&tabBar);
    // Sets only the source that counts for the idiom. In "phone on search" the tab bar stays at 0,
    // the bookmarks tab, so a delegate that asked it on a phone would refresh once instead of not
    // at all.
    if (pad)
        tabBar.m_selectedIndex = tab;
    else
        delegate.setCurrentViewIndex(tab);

    FakeBookmarksScreen &own = pad ? tabletScreen : phoneScreen;
    FakeBookmarksScreen &other = pad ? phoneScreen : tabletScreen;
    ApplicationDelegate::shared()->refreshBookmarks();
    QCOMPARE(own.refreshes, 0); // posted, not called in place
    // Delivers the posted call. The counters are compared before and after it to tell a posted
    // call from a direct one.
    QCoreApplication::processEvents();
    QCOMPARE(own.refreshes, expected);
    QCOMPARE(other.refreshes, 0);
    QCOMPARE(own.cloudReloads, 0);
}

void tst_LocationsAppDelegate::refreshBookmarksFromWorkerReachesMainThread()
{
    LocationsAppDelegate delegate;
    FakeBookmarksScreen screen;
    delegate.setBookmarksController(&screen);
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);

    // QThread::create() leaves ownership with the caller, so the unique_ptr deletes the thread
    // object at the end of the test.
    std::unique_ptr<QThread> worker(QThread::create([] { ApplicationDelegate::shared()->refreshBookmarks(); }));
    worker->start();
    // The main thread is blocked here and handles no events. A refreshBookmarks() that waited for
    // the main thread would run into the 10 second limit; one that posts lets the worker end at
    // once.
    QVERIFY(worker->wait(10000));
    // Runs the event loop until the posted call has arrived. Only then is the thread flag checked,
    // as it is true from the start.
    QTRY_COMPARE(screen.refreshes, 1);
    QVERIFY(screen.onMainThread);
}

// There is no column for an expected count: after new cloud data the screen must reload exactly
// once whichever tab is current, in contrast to refreshBookmarks.
void tst_LocationsAppDelegate::refreshBookmarksFromiCloudOnAnyTab_data()
{
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("tab");

    QTest::newRow("phone on bookmarks") << false << 0;
    QTest::newRow("phone on nearby") << false << 2;
    QTest::newRow("tablet on featured") << true << 4;
}

void tst_LocationsAppDelegate::refreshBookmarksFromiCloudOnAnyTab()
{
    QFETCH(bool, pad);
    QFETCH(int, tab);

    setIdiom(pad);
    LocationsAppDelegate delegate;
    FakeTabBar tabBar;
    tabBar.m_selectedIndex = tab;
    FakeBookmarksScreen phoneScreen;
    FakeBookmarksScreen tabletScreen;
    // Both sources of the current tab get the same value, so the idiom decides only which of the
    // two screens is addressed.
    delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(tab);
    delegate.setBookmarksController(&phoneScreen);
    delegate.setBookmarksiPadController(&tabletScreen);

    FakeBookmarksScreen &own = pad ? tabletScreen : phoneScreen;
    ApplicationDelegate::shared()->refreshBookmarksFromiCloud();
    QCOMPARE(own.cloudReloads, 0);
    QCoreApplication::processEvents();
    QCOMPARE(own.cloudReloads, 1);
    QCOMPARE((pad ? phoneScreen : tabletScreen).cloudReloads, 0);
    QCOMPARE(own.refreshes, 0);
}

// Most of this test is about getting through without a crash, once for the phone and once for the
// tablet. It goes from no screens at all, to screens without the messages, to a screen destroyed
// while a message to it may still be queued.
void tst_LocationsAppDelegate::messagesToAbsentScreensAreDropped()
{
    for (const bool pad : {false, true}) {
        setIdiom(pad);
        LocationsAppDelegate delegate;
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        // No screen has been set yet, so these calls have no target. Without a tab bar the view
        // index decides on the tablet too.
        delegate.refreshBookmarks();
        delegate.refreshBookmarksFromiCloud();
        delegate.setCurrentViewIndex(MainTabIndexRandom);
        delegate.simulateShake();

        // Screens that do not declare the messages, and screens that went away.
        ViewController plain;
        delegate.setBookmarksController(&plain);
        delegate.setBookmarksiPadController(&plain);
        delegate.setRandomViewController(&plain);
        delegate.setRandomiPadViewController(&plain);
        delegate.simulateShake();
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        delegate.refreshBookmarks();
        delegate.refreshBookmarksFromiCloud();
        {
            FakeBookmarksScreen gone;
            delegate.setBookmarksController(&gone);
            delegate.setBookmarksiPadController(&gone);
            // The call is posted and the screen dies at the end of the block, before any event is
            // handled. Qt discards events queued for a destroyed object, so processEvents() below
            // has nothing to deliver.
            delegate.refreshBookmarks();
        }
        QCoreApplication::processEvents();
        // The delegate does not keep the screen alive and must answer null once it is gone.
        QVERIFY(delegate.bookmarksController() == nullptr);
    }
}

// ---- Shake

void tst_LocationsAppDelegate::shakeRule_data()
{
    // Samples are fed in order; reloads is the total afterwards and excited the state left by the
    // last sample.
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("refreshing");
    QTest::addColumn<QList<Acceleration>>("samples");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<bool>("excited");

    const QList<Acceleration> oneShake{kRest, kJolt};
    // The first jolt reloads and sets the excited state. Each later step again changes x and y by
    // 1.5, so the state never drops and no further reload follows.
    const QList<Acceleration> continuous{kRest, kJolt, kRest, kJolt, kRest, kJolt, kRest, kJolt};
    // Rest after rest is a difference of 0 and ends the excited state, so the second jolt counts
    // as a new shake. That makes two reloads.
    const QList<Acceleration> shakeCalmShake{kRest, kJolt, kRest, kRest, kJolt};

    QTest::newRow("featured: toggles only") << false << 4 << false << oneShake << 0 << false;
    QTest::newRow("featured: continuous") << false << 4 << false << continuous << 0 << false;
    QTest::newRow("tablet bookmarks") << true << 0 << false << continuous << 0 << false;
    QTest::newRow("phone random: one shake") << false << 3 << false << oneShake << 1 << true;
    QTest::newRow("phone random: continuous reloads once") << false << 3 << false << continuous << 1 << true;
    QTest::newRow("phone random: calm between shakes") << false << 3 << false << shakeCalmShake << 2 << true;
    QTest::newRow("phone random: shake then calm") << false << 3 << false << QList<Acceleration>{kRest, kJolt, kRest, kRest}
                                                   << 1 << false;
    // Swaying above the calm threshold keeps the state excited, so it never reloads twice.
    QTest::newRow("phone random: swaying stays excited")
        << false << 3 << false
        << QList<Acceleration>{kRest, kJolt, kSwayingLeft, kSwayingRight, kSwayingLeft, kJolt} << 1 << true;
    // Phone and tablet differ here. With a refresh running neither reloads, but the phone leaves
    // the excited state while the tablet stays in it, as the row "tablet random refreshing stays
    // excited" shows.
    QTest::newRow("phone random refreshing resets") << false << 3 << true << oneShake << 0 << false;
    QTest::newRow("phone random refreshing, continuous") << false << 3 << true << continuous << 0 << false;
    QTest::newRow("tablet random") << true << 3 << false << continuous << 1 << true;
    QTest::newRow("tablet random refreshing stays excited") << true << 3 << true << oneShake << 0 << true;
    QTest::newRow("first sample has nothing to compare") << false << 3 << false << QList<Acceleration>{kJolt} << 0
                                                         << false;
    // Only x changes, by 2.0. However large, a change on a single axis is not a shake.
    QTest::newRow("one axis is no shake") << false << 3 << false << QList<Acceleration>{kRest, {2.0, 0, -1}} << 0
                                          << false;
    // Two axes change, but by 0.5 each, which is too little to start a shake.
    QTest::newRow("gentle movement") << false << 3 << false
                                     << QList<Acceleration>{kRest, kSwayingLeft, kRest, kSwayingLeft} << 0
                                     << false;
    // Here y changes by 1.2 and z by 1.2, from -1 to 0.2, while x stays still. Any two axes will
    // do, including the one that carries gravity.
    QTest::newRow("two axes against gravity") << false << 3 << false << QList<Acceleration>{kRest, {0, 1.2, 0.2}}
                                              << 1 << true;
}

void tst_LocationsAppDelegate::shakeRule()
{
    QFETCH(bool, pad);
    QFETCH(int, tab);
    QFETCH(bool, refreshing);
    QFETCH(QList<Acceleration>, samples);
    QFETCH(int, reloads);
    QFETCH(bool, excited);

    setIdiom(pad);
    LocationsAppDelegate delegate;
    FakeTabBar tabBar;
    tabBar.m_selectedIndex = tab;
    FakeRandomScreen phoneRandom;
    FakeRandomScreen tabletRandom;
    // Both screens get the same refresh state, so a row's result cannot depend on asking the wrong
    // one.
    phoneRandom.refreshing = refreshing;
    tabletRandom.refreshing = refreshing;
    delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(tab);
    delegate.setRandomViewController(&phoneRandom);
    delegate.setRandomiPadViewController(&tabletRandom);

    for (const Acceleration &sample : samples)
        delegate.accelerometer(sample);

    FakeRandomScreen &own = pad ? tabletRandom : phoneRandom;
    QCOMPARE(own.reloads, reloads);
    QCOMPARE((pad ? phoneRandom : tabletRandom).reloads, 0);
    QCOMPARE(delegate.histeresisExcited(), excited);
    QVERIFY(delegate.lastAcceleration().has_value());
    // The last sample is remembered in each row, even if it caused nothing, because the next one
    // is compared with it. last() needs a non-empty list, so a row must have at least one sample.
    QCOMPARE(delegate.lastAcceleration()->x, samples.last().x);
}

void tst_LocationsAppDelegate::simulatedShakeReloadsOncePerGesture()
{
    LocationsAppDelegate delegate;
    FakeRandomScreen random;
    delegate.setRandomViewController(&random);
    delegate.setCurrentViewIndex(MainTabIndexRandom);

    delegate.simulateShake();
    QCOMPARE(random.reloads, 1);
    // A simulated shake leaves the calm state behind, so the next call reloads again. With raw
    // samples, a second jolt without calm in between would not.
    QVERIFY(!delegate.histeresisExcited());
    delegate.simulateShake();
    QCOMPARE(random.reloads, 2);

    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    delegate.simulateShake();
    // Still 2: off the random tab a simulated shake reloads nothing.
    QCOMPARE(random.reloads, 2);
}

// ---- Status HUD

void tst_LocationsAppDelegate::showHUDTwiceReusesOneHUD()
{
    LocationsAppDelegate delegate;
    QVERIFY(delegate.hudView() == nullptr);

    delegate.showHUD(QStringLiteral("Loading"), true);
    // Kept to compare addresses later: the same HUD object has to serve all further calls,
    // including those after a hide.
    SPTwitterStatusActivityIndicatorWindow *hud = delegate.hudView();
    QVERIFY(hud);
    QCOMPARE(hud->statusText(), QStringLiteral("Loading"));
    // While loading, the text appears only as the status and the description stays empty. Without
    // loading, the same text fills both, as the second call shows.
    QVERIFY(hud->descriptionText().isEmpty());
    QVERIFY(hud->isVisible());
    QVERIFY(!hud->activityIndicatorView()->activityIndicatorView()->isHidden());

    delegate.showHUD(QStringLiteral("Bookmark saved"), false);
    QCOMPARE(delegate.hudView(), hud);
    QCOMPARE(hud->statusText(), QStringLiteral("Bookmark saved"));
    QCOMPARE(hud->descriptionText(), QStringLiteral("Bookmark saved"));
    QVERIFY(hud->isVisible());

    // Showing the HUD does not allow it to hide; mayHideHUD() has to grant that explicitly.
    QVERIFY(!hud->activityIndicatorView()->mayHide());
    delegate.mayHideHUD();
    QVERIFY(hud->activityIndicatorView()->mayHide());

    delegate.removeHUD();
    // removeHUD() takes effect in two steps: the HUD reports itself as not visible at once, while
    // isHiding() stays true until the animation has ended. The object itself is kept.
    QVERIFY(!hud->isVisible());
    QVERIFY(hud->isHiding());
    QTRY_VERIFY(!hud->isHiding());
    QCOMPARE(delegate.hudView(), hud);

    // A new show after a hide brings back the same HUD, spinner hidden when not loading.
    delegate.showHUD(QStringLiteral("Done"), false);
    QCOMPARE(delegate.hudView(), hud);
    QVERIFY(hud->isVisible());
    QVERIFY(hud->activityIndicatorView()->activityIndicatorView()->isHidden());
}

// Both calls must do nothing while there is no HUD, and must not create one as a side effect.
void tst_LocationsAppDelegate::hudCallsBeforeAnyHUD()
{
    LocationsAppDelegate delegate;
    delegate.mayHideHUD();
    delegate.removeHUD();
    QVERIFY(delegate.hudView() == nullptr);
}

// ---- Movie

void tst_LocationsAppDelegate::playMovieClosesWhenItCannotPlay()
{
    // The player is in its place as soon as it is presented.
    Animator::setDurationsZero(true);
    // The switch acts on the whole process, so the guard turns it back even when a check below
    // fails and returns early.
    const auto restore = qScopeGuard([] { Animator::setDurationsZero(false); });
    LocationsAppDelegate delegate;
    ViewController parent;
    parent.view()->resize(320, 480);
    parent.view()->show();

    // Nothing in the test creates this file, so playback has to fail without any need for a
    // network.
    const QUrl missing = QUrl::fromLocalFile(QDir(m_paths->root()).filePath(QStringLiteral("missing.mp4")));
    delegate.playMovie(missing, &parent);
    auto *movie = qobject_cast<MoviePlayerViewController *>(delegate.movieController());
    QVERIFY(movie);
    QCOMPARE(parent.presentedViewController(), movie);
    QCOMPARE(movie->url(), missing);
    QCOMPARE(movie->view()->geometry(), parent.view()->rect());
    // Played through the module loaded for the first movie, not the screen's own fall-back.
    QVERIFY(MoviePlaybackLoader::factory());

    // The failed player has to close itself. Leaving the parent and being dropped by the delegate
    // are awaited separately, since the second may come later; loading and failing may take up to
    // 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(parent.presentedViewController() == nullptr, 20000);
    QTRY_VERIFY(delegate.movieController() == nullptr);

    Logger::shared().flush();
    // The event is logged for the attempt to play, even though the movie never ran. The flush
    // above makes sure that it has reached the sink.
    QVERIFY(m_log->messagesWithFlag(LogFlag::Event).contains(QStringLiteral("Timelapse")));
}

// Without a parent there is nowhere to present the player, so none is kept, yet the attempt is
// logged exactly once.
void tst_LocationsAppDelegate::playMovieWithoutParentOnlyLogs()
{
    LocationsAppDelegate delegate;
    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/movie.mp4")), nullptr);
    QVERIFY(delegate.movieController() == nullptr);
    Logger::shared().flush();
    QCOMPARE(m_log->messagesWithFlag(LogFlag::Event).count(QStringLiteral("Timelapse")), 1);
}

void tst_LocationsAppDelegate::playMovieRefusedByBusyParent()
{
    LocationsAppDelegate delegate;
    ViewController parent;
    parent.view()->show();
    // A child of the parent, so it is deleted along with it. It occupies the place that the player
    // would need.
    auto *busy = new ViewController(&parent);
    parent.presentViewController(busy, false);

    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/movie.mp4")), &parent);
    QCOMPARE(parent.presentedViewController(), busy);
    QVERIFY(delegate.movieController() == nullptr);
    // The refused player must not linger as a hidden child of the parent, where it would stay
    // until the parent is destroyed.
    QCOMPARE(parent.findChildren<MoviePlayerViewController *>().size(), 0);
}

void tst_LocationsAppDelegate::secondMovieStopsTheRunningOne()
{
    LocationsAppDelegate delegate;
    ViewController parent;
    parent.view()->show();

    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/first.mp4")), &parent);
    // The delegate may delete the first player when the second starts. The QPointer turns such a
    // deletion into null instead of a stale address.
    QPointer<MoviePlayerViewController> first = qobject_cast<MoviePlayerViewController *>(delegate.movieController());
    QVERIFY(first);
    QSignalSpy firstFinished(first.data(), &MoviePlayerViewController::finished);

    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/second.mp4")), &parent);
    // Checked without running the event loop, so the first movie has to finish during the second
    // playMovie() call, and only once.
    QCOMPARE(firstFinished.count(), 1);
    auto *second = qobject_cast<MoviePlayerViewController *>(delegate.movieController());
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(second->url(), QUrl(QStringLiteral("http://127.0.0.1:9/second.mp4")));
    QCOMPARE(parent.presentedViewController(), second);
    // Either outcome is accepted: the first player has been deleted, or it still exists but no
    // longer plays.
    QVERIFY(!first || !first->isPlaying());
}

// Supplies main() with the application object that the views need, and runs the slots. The moc
// output is included after it because classes with Q_OBJECT are defined in this source file and
// not in a header.
QTEST_MAIN(tst_LocationsAppDelegate)
#include "tst_LocationsAppDelegate.moc"
