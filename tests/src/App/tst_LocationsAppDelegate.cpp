/*
 * Tests LocationsAppDelegate from outside: the state it keeps, the messages it passes between
 * model and screens, and its path through launch, background and quit. Fake screens count the
 * messages that reach them, and a recording LaunchServices writes service calls into a list, so a
 * test can check order as well as number. The model, device, clock, log and settings are shared by
 * the whole process, so init() and cleanup() put them back around every test row. Start-up has two
 * steps: launchApplication() runs at once and schedules the second, which tests await through the
 * event loop or bring on by moving the test clock. Messages to the bookmarks screens are posted,
 * so those tests turn the event loop before they count.
 */
#include <atomic>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QLabel>
#include <QWidget>

#include "DataModel/LocationsList.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Bundle.h"
#include "CamLists/LandscapeNavigation.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/Reachability.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "UI/Animator.h"
#include "App/LocationsAppDelegate.h"
#include "App/MyCLController.h"
#include "App/LaunchServices.h"
#include "App/LaunchViewController.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "Networking/ImageCacheCleaner.h"
#include "Networking/WebcamTravelQueueController.h"
#include "DataModel/Global.h"
#include "DataModel/ModelFiles.h"
#include "UI/Window.h"
#include "ImageBrowsing/MoviePlayerViewController.h"
#include "UI/AlertView.h"
#include "Services/Logger.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Device.h"
#include "Services/MailComposer.h"
#include "support/DirectoryFixtureServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

// The shake table has a column of QList<Acceleration>. QTest stores table cells by meta type, so
// the element type must be known to Qt's type system before that column can be declared.
Q_DECLARE_METATYPE(Acceleration)

using Bookmark = std::shared_ptr<WebcamElement>;

namespace {

// The tablet tab bar as the delegate sees it: a screen with a selected index.
class FakeTabBar final : public ViewController {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex MEMBER m_selectedIndex)

public:
    // Backs the selectedIndex property, so writing the member and calling setProperty() change the
    // same value. It starts at 0, which is also the index of the bookmarks tab, so tests that need
    // to tell the tab bar from another source pick a different number.
    int m_selectedIndex = 0;
};

// Counts the two messages a bookmarks screen can receive. They are Q_INVOKABLE so that they stand
// in the meta-object, where a caller holding just a ViewController pointer can find them by name;
// a plain ViewController lacks them, which messagesToAbsentScreensAreDropped() uses.
class FakeBookmarksScreen final : public ViewController {
    Q_OBJECT

public:
    Q_INVOKABLE void refreshAfterWakeUp()
    {
        // The counter is not atomic. That is enough while the calls arrive on the screen's own
        // thread, which is the very thing the next line records.
        ++refreshes;
        // Compares the running thread with the one this object lives on. The flag can only fall:
        // one call from a wrong thread keeps it false, whatever comes later.
        onMainThread = onMainThread && QThread::currentThread() == thread();
    }
    Q_INVOKABLE void updateWithiCloudData() { ++cloudReloads; }

    int refreshes = 0;
    int cloudReloads = 0;
    // Starts true, so a screen that was never refreshed reads true as well. A test has to check
    // the refresh count before this flag means anything.
    bool onMainThread = true;
};

// Stands in for the random list: it answers whether a refresh is under way with a value the test
// sets, and counts the reloads a shake brings. Its methods are invokable by name for the same
// reason as those of the bookmarks screen.
class FakeRandomScreen final : public ViewController {
    Q_OBJECT

public:
    Q_INVOKABLE bool isRefreshAction() const { return refreshing; }
    Q_INVOKABLE void reloadList() { ++reloads; }

    // Set before the samples are fed in and not changed by reloadList(), so a reload does not by
    // itself make the screen look busy to the next sample.
    bool refreshing = false;
    int reloads = 0;
};

// The shake rule works on the change between two samples, so these constants matter in pairs. From
// rest to jolt x and y change by 1.5 each while z stays at -1.
const Acceleration kRest{0, 0, -1};
const Acceleration kJolt{1.5, 1.5, -1};
// The middle range. From rest to here x and y change by 0.5, which does not start a shake; between
// the two swaying samples they change by 1.0, which does not count as calm once a shake has begun.
const Acceleration kSwayingLeft{0.5, 0.5, -1};
const Acceleration kSwayingRight{-0.5, -0.5, -1};

// Builds a bookmark with an id and a title and nothing else. The result is a shared pointer, so a
// test that keeps it can change the element later and see whether the delegate worked on that same
// object or on a copy.
Bookmark webcam(const QString &id, const QString &title)
{
    Bookmark element = WebcamElement::initNewWebcamTravel();
    element->setWebcamtravelid(id);
    element->setTitle(title);
    return element;
}

// Records the calls start-up and the lifecycle make of the services other parts provide.
class RecordingServices final : public LaunchServices {
public:
    // Not owned. The services object moves into the delegate, so the test cannot ask it for
    // anything afterwards; it reads its own list instead, which this pointer keeps filling.
    QStringList *calls;
    // To be set before the object is handed to setLaunchServices(), while the test still holds it.
    // True makes the launch wait for crashReportSendingEnded() before it schedules the second
    // step.
    bool crashedOnStartup = false;
    // The answer to whether a link is one to act on, the same for whatever link is asked about.
    // launchLinkAnswer() shows it coming back as the launch result when there is a link.
    bool handles = false;
    explicit RecordingServices(QStringList *record) : calls(record) {}

    void startCrashReporter() override { calls->append(QStringLiteral("crash reporter")); }
    bool didCrashInLastSessionOnStartup() const override { return crashedOnStartup; }
    void networkBecameReachable() override { calls->append(QStringLiteral("reachable")); }
    void importLegacyBookmarks() override
    {
        // Writes down how many bookmarks the model holds at this moment, which turns the entry
        // into proof of order. With one bookmark on file, "0 bookmarks loaded" means the import
        // ran before the model read its file.
        calls->append(QStringLiteral("legacy import with %1 bookmarks loaded")
                          .arg(LocationsList::sharedLocationsList()->bookmarkLocations().size()));
    }
    void resetDatabase() override { calls->append(QStringLiteral("reset database")); }
    // The number of days goes into the text, so a test comparing the entry checks the argument
    // too: "ground control 7" fails for any other period.
    void initializeGroundControl(int days) override { calls->append(QStringLiteral("ground control %1").arg(days)); }
    void startAnalyticsSession() override { calls->append(QStringLiteral("analytics start")); }
    void closeAndUploadAnalytics() override { calls->append(QStringLiteral("analytics close")); }
    void resumeAndUploadAnalytics() override { calls->append(QStringLiteral("analytics resume")); }
    void tagAnalyticsEvent(const QString &event) override { calls->append(QStringLiteral("tag ") + event); }
    void logOutSocialNetwork() override { calls->append(QStringLiteral("social log out")); }
    bool handlesLink(const QUrl &) const override { return handles; }
    bool openLink(const QUrl &url) override
    {
        // The bookmark count shows whether the model had been loaded when the link was acted on.
        // linkBeforeSecondStepWaitsForIt() stores one bookmark and expects "with 1 bookmarks
        // loaded" here; a link run too early would record 0.
        calls->append(QStringLiteral("link %1 with %2 bookmarks loaded")
                          .arg(url.toString())
                          .arg(LocationsList::sharedLocationsList()->bookmarkLocations().size()));
        return true;
    }
};

// The idiom belongs to the one Device of the process, so it outlasts the test that sets it. init()
// and cleanup() reset the device, which keeps a tablet row from deciding the layout of the next
// test.
void setIdiom(bool pad)
{
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
}

} // namespace

// QTest calls init() and cleanup() around each data row, not just around each function, so a row
// starts with an empty model, its own folders and its own log record. Nothing one row stores can
// be relied on in the next.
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
    void freezeWaitsForASaveStillBeingWritten();
    void quitDuringLaunchKeepsRememberedTab_data();
    void quitDuringLaunchKeepsRememberedTab();
    void changeTimesAtLaunch();
    void launchPutsTheCacheFolderInPlaceOfALink();

    void scrollTo();
    void onlineFromTheFirstReachabilityReport();
    void viewerBackTitle_data();
    void viewerBackTitle();
    void tappedImageArmsANewViewer();
    void pagerWaitsWhileItsListIsEmpty_data();
    void pagerWaitsWhileItsListIsEmpty();

    void updateBookmarksRunsOneAtATimeInOrderOnCopies();
    void quitDuringABookmarkRefreshEndsAtOnce();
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

    void playMovieThatCannotPlaySaysWhyAndCloses();
    void playMovieWithoutParentOnlyLogs();
    void playMovieRefusedByBusyParent();
    void secondMovieStopsTheRunningOne();

    void reloadSettingsSwitches_data();
    void reloadSettingsSwitches();
    void resetSwitchAtLaunchEmptiesEverything();
    void filterOnACollectionSurvivesTheStart();
    void launchAndSecondStepInOrder();
    void aboutTextsAreDefaultsNotSettings();
    void secondStepRunsOnce();
    void secondStepWaitsForTheLaunchScreensFirstFrame_data();
    void secondStepWaitsForTheLaunchScreensFirstFrame();
    void crashedLastRunWaitsForTheReport();
    void linkBeforeSecondStepWaitsForIt();
    void launchLinkAnswer_data();
    void launchLinkAnswer();
    void reachabilityChanged_data();
    void reachabilityChanged();
    void quitFreezesOnce_data();
    void quitFreezesOnce();
    void quitEndsTheFetchesUnderWay();
    void unfreezeOrder();
    void logEventTagsAnalytics();

private:
    // The folders of the running test, replaced in init() and dropped in cleanup(). Files are
    // written into them by background saves too, so they may go only after the model has finished
    // saving.
    std::unique_ptr<TestPaths> m_paths;
    // Held here and by the logger at the same time. The test reads its messages from this pointer,
    // and cleanup() needs it again to name the sink to remove.
    std::shared_ptr<RecordingLogSink> m_log;
};

// Runs once, ahead of the tests. The movie tests play through a module that is loaded from this
// folder, and playMovieThatCannotPlaySaysWhyAndCloses() checks that its factory is there.
void tst_LocationsAppDelegate::initTestCase()
{
    MoviePlaybackLoader::setModuleDirectory(TestFolders::modules());
}

// Brings the process-wide objects to a known start. A new log sink for each row matters for the
// tests that compare exact counts, such as one "Freeze" or one "Timelapse": lines recorded for an
// earlier row must not be added in.
void tst_LocationsAppDelegate::init()
{
    // The model is a singleton and would still hold the bookmarks, collections and filter of the
    // test before. Tests also call this in their middle to play a new run: memory is empty while
    // the files stay.
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths = std::make_unique<TestPaths>();
    Device::currentDevice().reset();
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

void tst_LocationsAppDelegate::cleanup()
{
    // A save a test set off writes into its folder; not after the folder went. Checked last, so
    // that a save still running does not leave the rest of the cleanup undone.
    const bool saved = LocationsList::sharedLocationsList()->waitForSaves();
    // Flushed while the sink is still registered, so lines that are still on their way reach the
    // record of the test that caused them.
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    Device::currentDevice().reset();
    // Several tests fix the clock, and delayed calls then run only when a test moves it. Left
    // fixed, it would leave the next test waiting for a second step that never comes.
    Clock::useSystemTime();
    m_paths.reset();
    QVERIFY(saved);
}

// ---- Network and modes

void tst_LocationsAppDelegate::onlineFromTheFirstReachabilityReport()
{
    // The forced status outlives the delegate, and a failing QCOMPARE returns from the function at
    // once. The guard takes the status back on that way out as well.
    auto guard = qScopeGuard([] { Reachability::shared().setForcedStatus(std::nullopt); });
    LocationsAppDelegate delegate;
    // Before any report the delegate answers 1, the code reachabilityChanged_data() lists as
    // mobile network, and so counts as online. The first forced report then replaces it: 0 for not
    // reachable, 2 for Wi-Fi.
    QCOMPARE(delegate.isOnline(), 1);
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    QCOMPARE(delegate.isOnline(), 0);
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    QCOMPARE(delegate.isOnline(), 2);
}

// Several list types share a title: 1, 7 and 14 lead back to "Search". Type 13 stands for a number
// with no title of its own and gets the general "Back", so an unexpected type still gives the
// button a text.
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
    // The expected titles are texts a user reads, so the translations are installed before the
    // first lookup. Checking the result here makes a failed installation show up as itself and not
    // as a wrong title.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    QCOMPARE(LocationsAppDelegate::viewerBackTitle(listType), title);
}

void tst_LocationsAppDelegate::tappedImageArmsANewViewer()
{
    LocationsAppDelegate delegate;
    WebcamsDataSource list;
    list.setDataStorage(WebcamListTypeRecent);
    // Set to something other than -1 on purpose. When the getter gives -1 after the viewer has
    // opened, that shows that opening cleared the old position; without this line the check would
    // pass on the initial value.
    delegate.setScrollTo(7);
    delegate.switchToScrollImages(3, &list);
    // A QPointer, because the delegate deletes this viewer later on. It turns null by itself then,
    // which is how the test notices.
    QPointer<PhotoViewController> first = delegate.photoViewController();
    QVERIFY(first);
    QCOMPARE(first->currentPage(), 3);
    QCOMPARE(first->dataSource(), &list);
    QCOMPARE(delegate.getScrollTo(), -1);
    // The request is handed to the delegate after the viewer was opened and must end up in the
    // viewer now shown. Further down, a newly opened viewer has to start without it.
    WebcamListRequest request;
    request.type = WebcamListTypeRecent;
    delegate.setFullscreenLoadWebcamsDictionary(request);
    QCOMPARE(first->loadWebcams()->type, int(WebcamListTypeRecent));

    // A second tap while the viewer is shown opens nothing.
    QVERIFY(delegate.isScrollView());
    // Asks for page 5 while page 3 is shown. The same viewer still on page 3 afterwards means that
    // the call was ignored as a whole, not that it moved the open viewer.
    delegate.switchToScrollImages(5, &list);
    QCOMPARE(delegate.photoViewController(), first.data());
    QCOMPARE(first->currentPage(), 3);

    // Every opening has a viewer of its own, which knows no earlier request.
    first->onDone();
    QVERIFY(!delegate.isScrollView());
    // Closing hands the viewer's page back as the list position: it was opened at page 3 and never
    // turned, so the list scrolls to 3.
    QCOMPARE(delegate.getScrollTo(), 3);
    // Page 0 is a real position and different from -1, which means none. The last check of this
    // test depends on that difference.
    delegate.switchToScrollImages(0, &list);
    // The old viewer survives being closed and goes when the next one is opened. Code that keeps a
    // plain pointer to a viewer must not use it beyond that point.
    QVERIFY(!first);
    QVERIFY(delegate.photoViewController());
    QVERIFY(!delegate.photoViewController()->loadWebcams());

    // Done returns to the list at the viewer's page unless the delegate blocks it.
    delegate.setBlockSwitchFromFullscreen(true);
    // While blocked, closing has no effect at all: no position is stored, so it stays -1, and the
    // viewer still counts as shown. The same call after unblocking stores page 0.
    delegate.photoViewController()->onDone();
    QCOMPARE(delegate.getScrollTo(), -1);
    QVERIFY(delegate.isScrollView());
    delegate.setBlockSwitchFromFullscreen(false);
    delegate.photoViewController()->onDone();
    QCOMPARE(delegate.getScrollTo(), 0);
}

// Six webcams fill one page. The rows with six and seven stand on either side of that limit: 6
// gives one page, 7 needs a second for a single webcam, and 0 gives no page and leaves the pager
// waiting.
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

    // A local subclass, because the list of webcams is filled through a member of the base class.
    // It needs no signals or slots of its own, and a class inside a function could not have
    // Q_OBJECT anyway.
    class List final : public WebcamsDataSource {
    public:
        void fill(int count)
        {
            // Adds the running index to the id, so seven webcams get 1400000000 to 1400000006 and
            // none is a duplicate of another.
            for (int i = 0; i < count; ++i)
                m_webcamsDictionary << WebcamElement::initNewWebcamTravel(QString::number(1400000000 + i));
        }
    };
    List list;
    LandscapeNavigation pager;
    pager.initControllers(&list, WebcamListTypeNew);
    pager.viewWillAppear(false);
    QVERIFY(pager.isWaitingForContent());
    list.fill(webcams);
    QVERIFY(pager.isWaitingForContent());
    // The pager does not watch its list. The check just above shows it still waiting with the
    // webcams already in place; it counts them when this is called, so whoever fills a list has to
    // call it afterwards.
    pager.updateContentSize();
    QCOMPARE(pager.isWaitingForContent(), waiting);
    QCOMPARE(pager.pageCount(), pages);
    // isVisibleTo() asks whether the label would show if the pager's view did. The view is never
    // put on screen here, so isVisible() would be false in every row.
    QCOMPARE(pager.emptyLabel()->isVisibleTo(pager.view()), waiting);
}

// ---- Model hand-over

void tst_LocationsAppDelegate::installsItselfForTheModel()
{
    // Whatever delegate is installed at this point has to be back once the one in the block below
    // is destroyed. The test makes no assumption about which one it is.
    ApplicationDelegate *before = ApplicationDelegate::shared();
    {
        LocationsAppDelegate delegate;
        QCOMPARE(ApplicationDelegate::shared(), &delegate);
        QCOMPARE(LocationsAppDelegate::sharedDelegate(), &delegate);

        // Written through the base class, as the model does it, and read back from the delegate
        // itself. This catches a delegate that is installed but keeps times of its own beside
        // those of the interface.
        ApplicationDelegate::shared()->setLastCollectionsChangeTimestamp(1368000000.5);
        ApplicationDelegate::shared()->setLastSearchHistoryChangeTimestamp(1368000100.25);
        QCOMPARE(delegate.lastCollectionsChangeTimestamp(), 1368000000.5);
        QCOMPARE(delegate.lastSearchHistoryChangeTimestamp(), 1368000100.25);

        delegate.setLastBookmarkChangeTimestamp(1368000200.9);
        QCOMPARE(ApplicationDelegate::shared()->lastBookmarkChangeTimestamp(), 1368000200.9);
        // The two getters differ: one keeps the fraction, the other cuts it off. 1368000200.9
        // becomes 1368000200, not 1368000201.
        QCOMPARE(ApplicationDelegate::shared()->getLastBookmarkChangeTimestamp(), 1368000200);
    }
    QCOMPARE(ApplicationDelegate::shared(), before);
    // With the delegate destroyed, the typed accessor gives null, while the general one above
    // falls back to the earlier delegate. Callers of sharedDelegate() have to expect null outside
    // the delegate's lifetime.
    QVERIFY(LocationsAppDelegate::sharedDelegate() == nullptr);
}

void tst_LocationsAppDelegate::modelChangesReachTheDelegate()
{
    LocationsAppDelegate delegate;
    LocationsList *model = LocationsList::sharedLocationsList();
    model->resetForTesting();
    // With the clock fixed, the change time the model reports can be compared as an exact value;
    // on the system clock it could only be checked against a range.
    Clock::setFixedSeconds(1368000000.75);

    QVERIFY(!delegate.isBookmarkAdded());
    // The test never tells the delegate about this bookmark. The model reaches it through
    // ApplicationDelegate::shared(), so the flag and the time checked next have both travelled
    // that way.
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
    // The two sources hold different numbers, so the result tells which was read: 1 is the side
    // menu's index, 3 the tab bar's selection. On a phone the tab bar is ignored even when there
    // is one.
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
    tabBar.m_selectedIndex = MainTabIndexRandom;
    // The row without a tab bar leaves the delegate's pointer unset, which is the state of a
    // tablet before its interface has been built.
    if (withTabBar)
        delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(MainTabIndexSearch);
    QCOMPARE(delegate.getCurrentTabIndex(), expected);
}

void tst_LocationsAppDelegate::tabletTabFollowsSelection()
{
    setIdiom(true);
    LocationsAppDelegate delegate;
    // Created on the heap because the test deletes it while the delegate still points to it. A
    // local object could not be ended in the middle of the function like that.
    auto *tabBar = new FakeTabBar;
    tabBar->m_selectedIndex = MainTabIndexNearby;
    delegate.setTabBarController(tabBar);
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexNearby));
    // Changes the selection behind the delegate's back. The new value is seen at the next
    // question, so the delegate reads the tab bar each time and keeps no copy.
    tabBar->setProperty("selectedIndex", int(MainTabIndexBookmarks));
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexBookmarks));

    // A tab bar without a selection to read, or one that is gone, leaves the side menu's index.
    delegate.setCurrentViewIndex(MainTabIndexSearch);
    ViewController plain;
    delegate.setTabBarController(&plain);
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexSearch));
    delegate.setTabBarController(tabBar);
    // The delegate is not told. It has to notice by itself that the tab bar is gone and use the
    // side menu's index, 1 for search, without touching the deleted object.
    delete tabBar;
    QCOMPARE(delegate.getCurrentTabIndex(), int(MainTabIndexSearch));
}

// ---- Stored state

void tst_LocationsAppDelegate::reloadSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QList<int>>("expected"); // tab, search, nearby, random, featured

    // The values for absent keys: tab 4, featured segment 2, and 0 for the other three. Two of
    // them are not zero, so a missing key cannot be read simply as 0.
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
    // Each segment reads its own key: one stored alone leaves the others at their defaults.
    QTest::newRow("search alone") << QVariantMap{{"LastSearchSegmentIndex", 1}} << QList<int>{4, 1, 0, 0, 2};
    QTest::newRow("nearby alone") << QVariantMap{{"LastNearbySegmentIndex", 1}} << QList<int>{4, 0, 1, 0, 2};
    QTest::newRow("featured alone") << QVariantMap{{"LastFeaturedSegmentIndex", 1}} << QList<int>{4, 0, 0, 0, 1};
    // A text that is no number would turn into 0 in a plain conversion and open the bookmarks tab.
    // Expecting 4 shows that such a value is treated like a missing one.
    QTest::newRow("unreadable counts as absent") << QVariantMap{{"LastMainTabIndex", "bookmarks"}}
                                                 << QList<int>{4, 0, 0, 0, 2};
}

void tst_LocationsAppDelegate::reloadSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QList<int>, expected);

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Stored one by one through the settings object, before the delegate is created, so that
    // reloadSettings() finds them as it would at a start.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        defaults.setObject(it.value(), it.key());

    LocationsAppDelegate delegate;
    delegate.setFeaturedSegmentIndex(1); // overwritten by the store or its absent value
    delegate.reloadSettings();
    QCOMPARE(delegate.startupTabIndex(), expected[0]);
    QCOMPARE(delegate.startupSearchSegmentIndex(), expected[1]);
    QCOMPARE(delegate.startupNearbySegmentIndex(), expected[2]);
    QCOMPARE(delegate.startupRandomSegmentIndex(), expected[3]);
    QCOMPARE(delegate.startupFeaturedSegmentIndex(), expected[4]);
}

// Two lifetimes in one test. The first delegate stores its state with freeze() and is destroyed;
// the settings are then read from file again, so what the second delegate knows can only have come
// from there.
void tst_LocationsAppDelegate::freezeThenNewStartRestoresState()
{
    {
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
    // The bookmark time is stored in whole seconds: 1368000000.75 goes in and 1368000000 comes
    // out. The restored time can therefore be up to a second earlier than the one before the
    // freeze.
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey("BookmarkChange").toLongLong(), 1368000000LL);

    LocationsAppDelegate delegate;
    // The change times have a call of their own, apart from reloadSettings(). The end of this test
    // shows why: settings are reloaded in the middle of a run too, when the stored time is already
    // out of date.
    delegate.restoreChangeTimestamps();
    delegate.reloadSettings();
    QCOMPARE(delegate.startupTabIndex(), int(MainTabIndexRandom));
    QCOMPARE(delegate.startupSearchSegmentIndex(), 1);
    QCOMPARE(delegate.startupNearbySegmentIndex(), 1);
    QCOMPARE(delegate.startupRandomSegmentIndex(), 2);
    QCOMPARE(delegate.startupFeaturedSegmentIndex(), 0);
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1368000000.0);
    // 1368000500 was set before the freeze but does not come back: the collections' time starts
    // each run at the "never changed" value.
    QCOMPARE(delegate.lastCollectionsChangeTimestamp(), ApplicationDelegate::kNeverChangedTimestamp);

    // Closing a settings screen reloads the settings; that must not bring back the stored time.
    delegate.setLastBookmarkChangeTimestamp(1368009999.0);
    delegate.reloadSettings();
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 1368009999.0);
}

namespace {

// Released by the test as soon as freeze() has returned. The save waits for it for a second, so
// getting it there would mean that the freeze ended while the file was still being written.
QSemaphore s_freezeReturned;
// Written in the hook, read by the test. It is atomic because the file may be written on another
// thread than the one the test runs on.
std::atomic<bool> s_freezeReturnedFirst{false};

} // namespace

// Going away while a save is still being written waits for it: no save is lost at quit, and the
// change time stored is that of the list the file holds.
void tst_LocationsAppDelegate::freezeWaitsForASaveStillBeingWritten()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(model->addManualLocation(webcam(QStringLiteral("1200000001"), QStringLiteral("Kept"))));
    // Takes whatever a previous run of the test left in the semaphore. A leftover permit would let
    // the hook succeed at once and blame a freeze that did wait.
    s_freezeReturned.acquire(s_freezeReturned.available());
    s_freezeReturnedFirst = false;
    // Where the file is written: a freeze that does not wait has every chance to end first.
    ModelFiles::setStepHook(+[] { s_freezeReturnedFirst = s_freezeReturned.tryAcquire(1, 1000); });
    // The hook is process-wide and would hold up the saves of later tests by a second each. The
    // guard removes it even when a check fails half-way.
    const auto unhook = qScopeGuard([] { ModelFiles::setStepHook(nullptr); });
    bool written = false;
    // The callback sets a local flag. The check after freeze() needs no event loop in between, so
    // the callback must have run by the time the freeze returns.
    model->saveBookmarks(std::nullopt, [&written](bool ok) { written = ok; });
    // Read before the new delegate is created, because creating it changes what
    // ApplicationDelegate::shared() returns. The value is then copied over, so that the freeze
    // stores the time that belongs to this save.
    const double changeTime = ApplicationDelegate::shared()->lastBookmarkChangeTimestamp();
    {
        LocationsAppDelegate delegate;
        delegate.setLastBookmarkChangeTimestamp(changeTime);
        delegate.freeze();
        // When freeze() waits as it should, the hook has already given up after 1000 ms and left
        // the flag false, and this permit comes too late to matter.
        s_freezeReturned.release();
        QVERIFY(written);
        QVERIFY(!s_freezeReturnedFirst);
    }
    QVERIFY(model->waitForSaves());
    const QDateTime onFile = ModelFiles::modificationDate(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    // The file carries the model's change time as its modification date, not the moment it was
    // written. The stored setting checked next must be the same time cut to whole seconds, so file
    // and setting agree at the next start.
    QCOMPARE(ModelFiles::secondsSince1970(onFile), changeTime);
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey("BookmarkChange").toLongLong(), qint64(changeTime));
}

void tst_LocationsAppDelegate::freezeOnTabletStoresSelectedTab()
{
    setIdiom(true);
    LocationsAppDelegate delegate;
    FakeTabBar tabBar;
    // The tab bar says nearby, 2, and the side menu below says featured, 4. Finding 2 in the
    // settings shows that the freeze asks for the current tab the way getCurrentTabIndex() does.
    tabBar.m_selectedIndex = MainTabIndexNearby;
    delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    delegate.freeze();
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey("LastMainTabIndex"), qint64(MainTabIndexNearby));
}

void tst_LocationsAppDelegate::quitDuringLaunchKeepsRememberedTab_data()
{
    QTest::addColumn<bool>("pad");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet") << true;
}

// A quit while the launch screen is up comes before any tab was selected: the tab bar still sits on
// its first tab and the side menu on its default, neither of them the user's.
void tst_LocationsAppDelegate::quitDuringLaunchKeepsRememberedTab()
{
    QFETCH(bool, pad);
    setIdiom(pad);
    // Nearby, 2, is neither the tab bar's first tab, 0, nor the value for an absent key, 4.
    // Whichever of those a quit might wrongly store, the comparison at the end would notice.
    UserDefaults::standardUserDefaults().setInteger(MainTabIndexNearby, QStringLiteral("LastMainTabIndex"));
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    FakeTabBar tabBar;
    delegate.setTabBarController(&tabBar);
    delegate.reloadSettings();
    // Launch has not run its second step, so no tab has been chosen yet. The quit must leave the
    // stored tab alone and not write the current one over it.
    delegate.applicationWillTerminate();
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("LastMainTabIndex")),
             qint64(MainTabIndexNearby));
}

void tst_LocationsAppDelegate::changeTimesAtLaunch()
{
    LocationsAppDelegate delegate;
    // Values that must not survive. Nothing is stored, so restoring replaces them: the bookmark
    // time becomes 0, while the times of collections and search history become 1.
    delegate.setLastBookmarkChangeTimestamp(5.0);
    delegate.setLastSearchHistoryChangeTimestamp(6.0);
    delegate.restoreChangeTimestamps();
    QCOMPARE(delegate.lastBookmarkChangeTimestamp(), 0.0);
    QCOMPARE(delegate.lastCollectionsChangeTimestamp(), 1.0);
    QCOMPARE(delegate.lastSearchHistoryChangeTimestamp(), 1.0);
}

// -1 means that there is no position to scroll to, both at the start and after a reset. Zero could
// not mean that, since it is the first entry of a list.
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

void tst_LocationsAppDelegate::quitDuringABookmarkRefreshEndsAtOnce()
{
    DirectoryFixtureServer server;
    // The server works on a thread of its own. This thread is busy destroying the delegate later
    // on, and a server that needed its event loop would be standing still just then.
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    // Points the program's requests at the test server by way of settings given as arguments. They
    // are process-wide, which is why the test empties them again at its end.
    UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
    server.setDelayMs(60000);
    // A mail attachment left over from an earlier run. The launch below has to delete it, which is
    // checked before the bookmark refresh begins.
    const QString leftAttachment =
        MailComposer::writeAttachment({QByteArray("old"), QStringLiteral("image/jpeg"), QStringLiteral("old.jpg")});
    QVERIFY(QFileInfo::exists(leftAttachment));

    QElapsedTimer quitting;
    {
        QStringList calls;
        Window window;
        LocationsAppDelegate delegate;
        delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
        delegate.setWindow(&window);
        delegate.launchApplication();
        QVERIFY(!QFileInfo::exists(leftAttachment));
        delegate.updateBookmarks({webcam(QStringLiteral("1234500000"), QStringLiteral("Harbour"))});
        // Waits until the request has reached the server. Without this the delegate could be
        // destroyed before the fetch began, and the test would pass without having interrupted
        // anything.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("wct.webcams.get_details_multiple")), 1, 20000);
        // The last statement of the block, so the time measured is that of the destructors: the
        // delegate goes first, as the last one declared, and it has to end the refresh still
        // waiting for its answer.
        quitting.start();
    }
    // The answer would take a minute and the request's time-out ten seconds.
    QVERIFY2(quitting.elapsed() < 5000, qPrintable(QString::number(quitting.elapsed())));
    UserDefaults::standardUserDefaults().setArgumentValues({});
}

void tst_LocationsAppDelegate::updateBookmarksRunsOneAtATimeInOrderOnCopies()
{
    LocationsAppDelegate delegate;
    // Two semaphores steer the refreshes: one tells the test that a refresh has begun, the other
    // holds it there until the test lets it go on. This makes the overlap testable without relying
    // on timing alone.
    QSemaphore started;
    QSemaphore gate;
    QMutex mutex;
    QStringList seen;
    QList<const WebcamElement *> seenRecords;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    // Runs on the refresh queue, not on the test's thread. It works on the test's local variables
    // by reference, so the test waits for the queue to finish before it reads the results.
    delegate.setUpdateListElements([&](const LocationsAppDelegate::Bookmarks &copies) {
        // Counts itself in and keeps the highest number seen. Two refreshes at once would make
        // this 2, and counting out at the end of the function does not lower the recorded maximum.
        mostAtOnce = qMax(mostAtOnce.load(), ++running);
        started.release();
        gate.acquire();
        {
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

    QVERIFY(started.tryAcquire(1, 10000));
    // The first refresh holds the queue; the second has not begun.
    QVERIFY(!started.tryAcquire(1, 200));
    // Changed while the first refresh is held and the second has not begun. The old titles must
    // still be seen for both, so the copies are made when updateBookmarks() is called and not when
    // the refresh gets its turn.
    harbour->setTitle(QStringLiteral("Changed"));
    bridge->setTitle(QStringLiteral("Changed too"));
    // Empties the caller's list as well. The refresh under way must not depend on that list once
    // updateBookmarks() has returned.
    first.clear();

    // One permit for each of the two refreshes. With a single one the second would stay at the
    // gate and the wait below would never end.
    gate.release(2);
    delegate.bookmarkUpdateOperationQueue().waitUntilAllOperationsAreFinished();
    QCOMPARE(mostAtOnce.load(), 1);
    // Order holds within a list and between lists: Harbour and Summit from the first call, then
    // Bridge from the second.
    QCOMPARE(seen, (QStringList{QStringLiteral("Harbour"), QStringLiteral("Summit"), QStringLiteral("Bridge")}));
    QCOMPARE(seenRecords.size(), 3);
    // Compares addresses, not contents. The three originals are alive during the whole test, so a
    // copy cannot happen to have been given the address of one of them.
    QVERIFY(!seenRecords.contains(harbour.get()));
    QVERIFY(!seenRecords.contains(summit.get()));
    QVERIFY(!seenRecords.contains(bridge.get()));
}

void tst_LocationsAppDelegate::updateBookmarksWithoutRefresherDoesNothing()
{
    LocationsAppDelegate delegate;
    const Bookmark harbour = webcam(QStringLiteral("1000000001"), QStringLiteral("Harbour"));
    // No refresher has been set, and the list contains a null entry besides. Neither may bring the
    // call down, and no operation may be left in the queue.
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

    // Only tab 0 is the bookmarks screen. On the others the message is dropped and not kept for
    // later, which is why those rows expect no refresh after the event loop has run.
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
    // Sets the tab where the idiom in use looks for it: in the tab bar on a tablet, in the side
    // menu's index on a phone. The other source stays at its initial value.
    if (pad)
        tabBar.m_selectedIndex = tab;
    else
        delegate.setCurrentViewIndex(tab);

    // Both screens are registered in each row. Checking the one that belongs to the other idiom
    // shows that the message goes to one screen and not to both.
    FakeBookmarksScreen &own = pad ? tabletScreen : phoneScreen;
    FakeBookmarksScreen &other = pad ? phoneScreen : tabletScreen;
    ApplicationDelegate::shared()->refreshBookmarks();
    QCOMPARE(own.refreshes, 0); // posted, not called in place
    // Delivers the posted message. The check above this line would fail if the delegate called the
    // screen directly, and the one below if it had not posted at all.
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

    std::unique_ptr<QThread> worker(QThread::create([] { ApplicationDelegate::shared()->refreshBookmarks(); }));
    worker->start();
    // This thread does not run its event loop while it waits. The worker must still finish, so the
    // message has to be posted without waiting for an answer; a blocking call would let these ten
    // seconds run out.
    QVERIFY(worker->wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(screen.refreshes, 1, kTimeout);
    // Meaningful because the count before it is 1: the refresh did happen, and it ran on the
    // thread the screen lives on, although it was asked for on the worker.
    QVERIFY(screen.onMainThread);
}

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
    // The tab is set in the tab bar and in the side menu's index, so the row's tab holds for
    // either idiom. Two of the rows are on a tab other than bookmarks, where refreshBookmarks()
    // would have dropped its message.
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
    // The two messages are separate. News from the cloud reloads the list but must not also start
    // the refresh that follows a wake-up.
    QCOMPARE(own.refreshes, 0);
}

void tst_LocationsAppDelegate::messagesToAbsentScreensAreDropped()
{
    // Goes through both idioms, because each has its own pointers for the bookmarks and random
    // screens, and any of them can be null.
    for (const bool pad : {false, true}) {
        setIdiom(pad);
        LocationsAppDelegate delegate;
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        // No screen has been set so far. The tab is the right one, so the missing screen is the
        // only thing that can stop the message.
        delegate.refreshBookmarks();
        delegate.refreshBookmarksFromiCloud();
        delegate.setCurrentViewIndex(MainTabIndexRandom);
        delegate.simulateShake();

        // Screens that do not declare the messages, and screens that went away.
        ViewController plain;
        // A plain ViewController has none of the invokable methods. Looking them up by name fails,
        // and that has to pass without effect.
        delegate.setBookmarksController(&plain);
        delegate.setBookmarksiPadController(&plain);
        delegate.setRandomViewController(&plain);
        delegate.setRandomiPadViewController(&plain);
        delegate.simulateShake();
        delegate.setCurrentViewIndex(MainTabIndexBookmarks);
        delegate.refreshBookmarks();
        delegate.refreshBookmarksFromiCloud();
        {
            // The screen dies at the end of this block with a refresh still posted to it. Qt
            // discards events waiting for a destroyed object, so the event loop below has nothing
            // left to deliver.
            FakeBookmarksScreen gone;
            delegate.setBookmarksController(&gone);
            delegate.setBookmarksiPadController(&gone);
            delegate.refreshBookmarks();
        }
        QCoreApplication::processEvents();
        // The delegate's pointer has become null by itself, without anyone calling the setter.
        // Later messages then take the same path as when no screen was ever set.
        QVERIFY(delegate.bookmarksController() == nullptr);
    }
}

// ---- Shake

void tst_LocationsAppDelegate::shakeRule_data()
{
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("refreshing");
    QTest::addColumn<QList<Acceleration>>("samples");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<bool>("excited");

    const QList<Acceleration> oneShake{kRest, kJolt};
    // Each step changes x and y by 1.5, in one direction or the other, so no two neighbouring
    // samples are calm. The state stays excited after the first jolt and the whole series counts
    // as one shake.
    const QList<Acceleration> continuous{kRest, kJolt, kRest, kJolt, kRest, kJolt, kRest, kJolt};
    // The two rests in a row are the point: between them nothing changes, so the state falls back.
    // The next jolt then starts a new shake, which makes two reloads in five samples.
    const QList<Acceleration> shakeCalmShake{kRest, kJolt, kRest, kRest, kJolt};

    // On a tab other than random no list reloads, and the state is not left excited even directly
    // after the jolt.
    QTest::newRow("featured: toggles only") << false << 4 << false << oneShake << 0 << false;
    QTest::newRow("featured: continuous") << false << 4 << false << continuous << 0 << false;
    QTest::newRow("tablet bookmarks") << true << 0 << false << continuous << 0 << false;
    QTest::newRow("phone random: one shake") << false << 3 << false << oneShake << 1 << true;
    QTest::newRow("phone random: continuous reloads once") << false << 3 << false << continuous << 1 << true;
    QTest::newRow("phone random: calm between shakes") << false << 3 << false << shakeCalmShake << 2 << true;
    // Same shake, followed by two equal samples: still one reload, but the state ends unexcited.
    // Compare the row with a single shake, which stops at the jolt and ends excited.
    QTest::newRow("phone random: shake then calm") << false << 3 << false << QList<Acceleration>{kRest, kJolt, kRest, kRest}
                                                   << 1 << false;
    // Swaying above the calm threshold keeps the state excited, so it never reloads twice.
    QTest::newRow("phone random: swaying stays excited")
        << false << 3 << false
        << QList<Acceleration>{kRest, kJolt, kSwayingLeft, kSwayingRight, kSwayingLeft, kJolt} << 1 << true;
    // A list that is already refreshing is not reloaded again. The phone ends unexcited here and
    // in the continuous row below, while the tablet row with the same samples ends excited, so the
    // two idioms must be kept apart when the rule changes.
    QTest::newRow("phone random refreshing resets") << false << 3 << true << oneShake << 0 << false;
    QTest::newRow("phone random refreshing, continuous") << false << 3 << true << continuous << 0 << false;
    QTest::newRow("tablet random") << true << 3 << false << continuous << 1 << true;
    QTest::newRow("tablet random refreshing stays excited") << true << 3 << true << oneShake << 0 << true;
    // The rule needs two samples. A jolt that comes first is stored as the value to compare with,
    // nothing more.
    QTest::newRow("first sample has nothing to compare") << false << 3 << false << QList<Acceleration>{kJolt} << 0
                                                         << false;
    // Here x changes by 2.0, more than in a jolt, but y and z do not change. A strong movement
    // along one axis alone does not count; two axes have to change together.
    QTest::newRow("one axis is no shake") << false << 3 << false << QList<Acceleration>{kRest, {2.0, 0, -1}} << 0
                                          << false;
    // Changes of 0.5 on two axes stay below the limit however often they are repeated, so the
    // state never becomes excited.
    QTest::newRow("gentle movement") << false << 3 << false
                                     << QList<Acceleration>{kRest, kSwayingLeft, kRest, kSwayingLeft} << 0
                                     << false;
    // Any two axes will do. From rest y goes from 0 to 1.2 and z from -1 to 0.2, a change of 1.2
    // each, while x stays at 0.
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
    phoneRandom.refreshing = refreshing;
    tabletRandom.refreshing = refreshing;
    delegate.setTabBarController(&tabBar);
    delegate.setCurrentViewIndex(tab);
    delegate.setRandomViewController(&phoneRandom);
    delegate.setRandomiPadViewController(&tabletRandom);

    // Feeds the samples in directly, as the sensor would. The state carries over from one to the
    // next, so their order is what is being tested.
    for (const Acceleration &sample : samples)
        delegate.accelerometer(sample);

    FakeRandomScreen &own = pad ? tabletRandom : phoneRandom;
    QCOMPARE(own.reloads, reloads);
    QCOMPARE((pad ? phoneRandom : tabletRandom).reloads, 0);
    QCOMPARE(delegate.histeresisExcited(), excited);
    // The last sample is remembered in every row, on tabs without a random list too. A change of
    // tab therefore compares with a recent sample and not with an old one.
    QVERIFY(delegate.lastAcceleration().has_value());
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
    // A simulated shake leaves the state calm, unlike one real jolt. That is why the second call
    // reloads again: each call is a complete gesture.
    QVERIFY(!delegate.histeresisExcited());
    delegate.simulateShake();
    QCOMPARE(random.reloads, 2);

    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    delegate.simulateShake();
    QCOMPARE(random.reloads, 2);
}

// ---- Status HUD

void tst_LocationsAppDelegate::showHUDTwiceReusesOneHUD()
{
    LocationsAppDelegate delegate;
    QVERIFY(delegate.hudView() == nullptr);

    delegate.showHUD(QStringLiteral("Loading"), true);
    // Kept as a plain pointer to compare with later. The delegate creates the HUD at the first
    // show and uses it again from then on, so the pointer stays valid as long as the delegate
    // does.
    SPTwitterStatusActivityIndicatorWindow *hud = delegate.hudView();
    QVERIFY(hud);
    QCOMPARE(hud->statusText(), QStringLiteral("Loading"));
    // While something is loading there is no description. The message shown next is not a loading
    // one and puts its text into both places.
    QVERIFY(hud->descriptionText().isEmpty());
    QVERIFY(hud->isVisible());
    // Asks for isHidden(), the widget's own state, which does not depend on whether the windows
    // around it are on screen.
    QVERIFY(!hud->activityIndicatorView()->activityIndicatorView()->isHidden());

    delegate.showHUD(QStringLiteral("Bookmark saved"), false);
    QCOMPARE(delegate.hudView(), hud);
    QCOMPARE(hud->statusText(), QStringLiteral("Bookmark saved"));
    QCOMPARE(hud->descriptionText(), QStringLiteral("Bookmark saved"));
    QVERIFY(hud->isVisible());

    // Showing the HUD leaves it not yet allowed to hide; mayHideHUD() grants that. It is the
    // permission alone: the HUD is not taken down by it.
    QVERIFY(!hud->activityIndicatorView()->mayHide());
    delegate.mayHideHUD();
    QVERIFY(hud->activityIndicatorView()->mayHide());

    delegate.removeHUD();
    // Already not visible while isHiding() is still true: the hide has a second part that takes
    // time, and the event loop has to run until it is over.
    QVERIFY(!hud->isVisible());
    QVERIFY(hud->isHiding());
    QTRY_VERIFY_WITH_TIMEOUT(!hud->isHiding(), kTimeout);
    // Hiding does not delete the HUD. A caller that wants to know whether one is showing must ask
    // for its visibility, not whether the pointer is set.
    QCOMPARE(delegate.hudView(), hud);

    // A new show after a hide brings back the same HUD, spinner hidden when not loading.
    delegate.showHUD(QStringLiteral("Done"), false);
    QCOMPARE(delegate.hudView(), hud);
    QVERIFY(hud->isVisible());
    QVERIFY(hud->activityIndicatorView()->activityIndicatorView()->isHidden());
}

void tst_LocationsAppDelegate::hudCallsBeforeAnyHUD()
{
    LocationsAppDelegate delegate;
    // Neither call may create a HUD just to hide it, so the pointer is still null at the end.
    delegate.mayHideHUD();
    delegate.removeHUD();
    QVERIFY(delegate.hudView() == nullptr);
}

// ---- Movie

void tst_LocationsAppDelegate::playMovieThatCannotPlaySaysWhyAndCloses()
{
    // The player is in its place as soon as it is presented.
    Animator::setDurationsZero(true);
    // Zero durations hold for the whole process, so they are put back even when one of the many
    // checks below returns early.
    const auto restore = qScopeGuard([] { Animator::setDurationsZero(false); });
    LocationsAppDelegate delegate;
    ViewController parent;
    // Gives the parent a size and shows it before the movie is presented. The player must fill
    // exactly this area, 320 by 480, as checked after the call.
    parent.view()->resize(320, 480);
    parent.view()->show();

    // A path inside this test's own folder, where no such file was made. The failure therefore
    // comes from the missing file and not from a network or from a file format.
    const QUrl missing = QUrl::fromLocalFile(QDir(m_paths->root()).filePath(QStringLiteral("missing.mp4")));
    delegate.playMovie(missing, &parent);
    auto *movie = qobject_cast<MoviePlayerViewController *>(delegate.movieController());
    QVERIFY(movie);
    QCOMPARE(parent.presentedViewController(), movie);
    QCOMPARE(movie->url(), missing);
    QCOMPARE(movie->view()->geometry(), parent.view()->rect());
    // Played through the module loaded for the first movie, not the screen's own fall-back.
    QVERIFY(MoviePlaybackLoader::factory());

    // Never in silence: the alert says why, and its Ok leaves.
    QTRY_VERIFY_WITH_TIMEOUT(movie->failureAlert() && movie->failureAlert()->isVisible(), 20000);
    // The failed player stays in place behind its alert until the person has answered. It must not
    // close on its own before the reason has been read.
    QCOMPARE(parent.presentedViewController(), movie);
    movie->failureAlert()->clickButtonAtIndex(movie->failureAlert()->cancelButtonIndex());
    QTRY_VERIFY_WITH_TIMEOUT(parent.presentedViewController() == nullptr, kTimeout);
    // Once dismissed, the player is gone from the delegate too, so the next movie starts without
    // an old one to stop. Both checks wait, because this takes turns of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(delegate.movieController() == nullptr, kTimeout);

    // Log lines may still be on their way to the sink. Reading the record before the flush could
    // miss the event.
    Logger::shared().flush();
    QVERIFY(m_log->messagesWithFlag(LogFlag::Event).contains(QStringLiteral("Timelapse")));
}

void tst_LocationsAppDelegate::playMovieWithoutParentOnlyLogs()
{
    LocationsAppDelegate delegate;
    // Without a parent there is nowhere to present the player, so none is created. The event is
    // logged all the same, and exactly once, which means that it counts requests and not movies
    // shown.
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
    auto *busy = new ViewController(&parent);
    // The parent already shows another screen and cannot present a second one. The refused player
    // must leave neither a delegate pointer nor a child object behind, and the screen on show must
    // stay.
    parent.presentViewController(busy, false);

    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/movie.mp4")), &parent);
    QCOMPARE(parent.presentedViewController(), busy);
    QVERIFY(delegate.movieController() == nullptr);
    QCOMPARE(parent.findChildren<MoviePlayerViewController *>().size(), 0);
}

void tst_LocationsAppDelegate::secondMovieStopsTheRunningOne()
{
    LocationsAppDelegate delegate;
    ViewController parent;
    parent.view()->show();

    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/first.mp4")), &parent);
    // A QPointer, since starting the second movie may delete this player. The last check of the
    // test accepts either outcome: deleted, or alive but not playing.
    QPointer<MoviePlayerViewController> first = qobject_cast<MoviePlayerViewController *>(delegate.movieController());
    QVERIFY(first);
    QSignalSpy firstFinished(first.data(), &MoviePlayerViewController::finished);

    delegate.playMovie(QUrl(QStringLiteral("http://127.0.0.1:9/second.mp4")), &parent);
    // Read directly after the second call, without turning the event loop. The first player must
    // have finished inside playMovie(), before the parent can present the second.
    QCOMPARE(firstFinished.count(), 1);
    auto *second = qobject_cast<MoviePlayerViewController *>(delegate.movieController());
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(second->url(), QUrl(QStringLiteral("http://127.0.0.1:9/second.mp4")));
    QCOMPARE(parent.presentedViewController(), second);
    QVERIFY(!first || !first->isPlaying());
}

// ---- Start-up and lifecycle

void tst_LocationsAppDelegate::reloadSettingsSwitches_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<int>("filterType");
    QTest::addColumn<QString>("filterCountry");
    QTest::addColumn<bool>("historyDeleted");
    QTest::addColumn<bool>("socialLoggedOut");

    // The values without any stored setting: cloud use is on and the filter is 0, which shows all
    // bookmarks. The two resets are off.
    QTest::newRow("first start") << QVariantMap{} << true << 0 << "" << false << false;
    QTest::newRow("cloud off") << QVariantMap{{"ActivateiCloudKey", false}} << false << 0 << "" << false << false;
    QTest::newRow("a country filter") << QVariantMap{{"LastBookmarkCollectionType", 5},
                                                     {"LastBookmarkCollectionCountry", "Norway"}}
                                      << true << 5 << "Norway" << false << false;
    // Type 7 is a custom collection, and this model has none, so number 3 leads nowhere. Keeping
    // the filter would show an empty list; falling back to 0 shows the bookmarks.
    QTest::newRow("an unknown collection falls back to all")
        << QVariantMap{{"LastBookmarkCollectionType", 7}, {"LastBookmarkCollectionCustomID", 3}} << true << 0 << ""
        << false << false;
    QTest::newRow("search history reset") << QVariantMap{{"SettingsResetSearchHistoryKey", true}} << true << 0 << ""
                                          << true << false;
    QTest::newRow("social reset") << QVariantMap{{"FacebookReset", true}} << true << 0 << "" << false << true;
}

void tst_LocationsAppDelegate::reloadSettingsSwitches()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, cloud);
    QFETCH(int, filterType);
    QFETCH(QString, filterCountry);
    QFETCH(bool, historyDeleted);
    QFETCH(bool, socialLoggedOut);

    LocationsList *model = LocationsList::sharedLocationsList();
    // One entry in the history, so that finding it empty afterwards means that the reset switch
    // deleted it. In the rows without that switch it has to stay.
    auto place = std::make_shared<SearchLocationElement>();
    place->setName(QStringLiteral("Bergen"));
    model->addSearchHistoryElement(place);
    auto norway = webcam(QStringLiteral("1200000001"), QStringLiteral("Fjord"));
    norway->setCity(QStringLiteral("Norway, Bergen"));
    QVERIFY(model->addLocation(norway));

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        defaults.setObject(it.value(), it.key());
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.reloadSettings();

    QCOMPARE(model->isiCloudActivated(), cloud);
    QCOMPARE(model->bookmarksCollectionType(), filterType);
    QCOMPARE(model->bookmarksCollectionFilterString(), filterCountry);
    QCOMPARE(model->searchHistory().isEmpty(), historyDeleted);
    QCOMPARE(calls.contains(QStringLiteral("social log out")), socialLoggedOut);
    // The switches act once and turn themselves off.
    for (const QString &key : {QStringLiteral("SettingsResetSearchHistoryKey"), QStringLiteral("FacebookReset"),
                               QStringLiteral("AutoSettingsResetDBFileKey")})
        QVERIFY2(!defaults.boolForKey(key), qPrintable(key));
    QVERIFY(!delegate.forceResetDBFile());
    // None of these settings may cost a bookmark. The one added above is still there in each row,
    // whether the filter or a reset was applied.
    QCOMPARE(model->bookmarkLocations().size(), 1);
}

// A reset switched on before the start empties bookmarks, collections and image cache before
// anything is loaded; the next save does not bring the old bookmarks back.
void tst_LocationsAppDelegate::resetSwitchAtLaunchEmptiesEverything()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(model->addLocation(webcam(QStringLiteral("1200000001"), QStringLiteral("Old one"))));
    QVERIFY(model->addLocation(webcam(QStringLiteral("1200000002"), QStringLiteral("Old two"))));
    QCOMPARE(model->createNewCustomCollectionWithTitle(QStringLiteral("Mountains")), 0);
    model->saveBookmarks();
    model->saveCustomCollections();
    // The files must be complete before the test goes on. It relies on them being there, so that
    // their absence after the launch shows a deletion and not a save that had not happened yet.
    QVERIFY(model->waitForSaves());
    const QString bookmarksFile = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    const QString collectionsFile = ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName);
    QVERIFY(QFileInfo::exists(bookmarksFile) && QFileInfo::exists(collectionsFile));
    const QString cache = Global::stringWithCacheDirectory();
    QVERIFY(QDir().mkpath(cache));
    // Two images named after the ids of the two bookmarks. A cleaning that still knew these
    // bookmarks would keep them, so an empty folder at the end shows that the reset came first.
    for (const QString &name : {QStringLiteral("0_1200000001"), QStringLiteral("1_1200000002")}) {
        QFile file(cache + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
    }
    // A new run: nothing in memory, the switch on.
    model->resetForTesting();
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AutoSettingsResetDBFileKey"));
    // Writes the switch to the settings file, as the settings of an earlier run would be found at
    // a start.
    UserDefaults::standardUserDefaults().synchronize();

    QStringList calls;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setWindow(&window);
    delegate.launchApplication();
    // Checked straight after the launch call, with no turn of the event loop: the files are gone
    // before the second step can load them.
    QVERIFY(!QFileInfo::exists(bookmarksFile));
    QVERIFY(!QFileInfo::exists(collectionsFile));
    QVERIFY(calls.contains(QStringLiteral("reset database")));
    // The switch has turned itself off. Left on, it would empty the bookmarks again at every
    // start.
    QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("AutoSettingsResetDBFileKey")));
    QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout);
    QVERIFY(model->bookmarkLocations().isEmpty());
    QVERIFY(model->bookmarksCustomCollections().isEmpty());
    // The cleaning asks this thread for the bookmarks to keep: wait while serving it.
    QTRY_COMPARE_WITH_TIMEOUT(delegate.startupCleaningOperationQueue().operationCount(), 0, kTimeout);
    ImageCacheCleaner::shared().waitForBackgroundCleaning();
    QVERIFY(QDir(cache).entryList(QDir::Files).isEmpty());

    QVERIFY(model->addLocation(webcam(QStringLiteral("1200000003"), QStringLiteral("New one"))));
    // Clears the memory and reads the file again. One bookmark, the new one, means that the save
    // after the reset wrote just the current list and mixed in nothing from before.
    model->resetForTesting();
    model->loadBookmarks();
    QCOMPARE(model->bookmarkLocations().size(), 1);
    QCOMPARE(model->bookmarkLocations().first()->webcamtravelid(), QStringLiteral("1200000003"));
}

// A filter on a collection is as much the person's as the collection: a start keeps both, in
// memory and in the settings file.
void tst_LocationsAppDelegate::filterOnACollectionSurvivesTheStart()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    QCOMPARE(model->createNewCustomCollectionWithTitle(QStringLiteral("Alps")), 0);
    QCOMPARE(model->createNewCustomCollectionWithTitle(QStringLiteral("Cities")), 1);
    model->setBookmarksCollectionType(BookmarkCollectionCustom);
    // Number 1 is the second collection, "Cities". Using 1 and not 0 makes a lost number visible,
    // since a missing one could pass for the first collection.
    model->setBookmarksCustomCollectionID(1);
    model->storeBookmarkFilter();
    // Forgets the collections and the filter in memory. From here on both must come from what was
    // stored, and the filter has to survive the time in which the collections are not loaded yet.
    model->resetForTesting();

    QStringList calls;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setWindow(&window);
    delegate.launchApplication();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout);
    QCOMPARE(model->bookmarksCollectionType(), int(BookmarkCollectionCustom));
    QCOMPARE(model->bookmarksCustomCollectionID(), 1);
    QCOMPARE(model->titleForCollectionType(BookmarkCollectionCustom, QString(), 1), QStringLiteral("Cities"));
    // Reads the file itself and not the settings object. The launch could restore the filter in
    // memory and still have stored the fallback, which would show only at the following start.
    QFile settings(m_paths->root() + QStringLiteral("/Preferences/defaults.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY2(text.contains("LastBookmarkCollectionType=7") && text.contains("LastBookmarkCollectionCustomID=1"), text);
}

void tst_LocationsAppDelegate::launchPutsTheCacheFolderInPlaceOfALink()
{
    const QString elsewhere = m_paths->root() + QStringLiteral("/Pictures");
    QVERIFY(QDir().mkpath(elsewhere));
    QFile picture(elsewhere + QStringLiteral("/0_1200000001"));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("jpeg");
    picture.close();
    const QString cache = Global::stringWithCacheDirectory();
    // A link can be made only in a folder that exists, so the parent of the cache folder is
    // created first. The cache folder itself must not exist, because the link takes its name.
    QVERIFY(QDir().mkpath(Paths::cachesDirectory()));
    QVERIFY(QFile::link(elsewhere, cache));

    QStringList calls;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setWindow(&window);
    delegate.launchApplication();
    QVERIFY(!QFileInfo(cache).isSymLink());
    QVERIFY(QFileInfo(cache).isDir());
    // The new folder is empty and the picture still exists in the other one: the link was removed,
    // and nothing was deleted or moved through it.
    QVERIFY(QDir(cache).isEmpty());
    QVERIFY(picture.exists());
}

void tst_LocationsAppDelegate::launchAndSecondStepInOrder()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(model->addLocation(webcam(QStringLiteral("1200000001"), QStringLiteral("Kept"))));
    model->resetForTesting();

    QStringList calls;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setWindow(&window);
    // False is the answer for a launch without a link to act on, not a sign of failure. That the
    // launch step did run is checked on the next line.
    QVERIFY(!delegate.didFinishLaunchingWithOptions());
    QVERIFY(delegate.isLaunched());
    QVERIFY(delegate.launchViewController());
    QCOMPARE(window.rootViewController(), static_cast<ViewController *>(delegate.launchViewController()));
    QVERIFY(QFileInfo(Global::stringWithCacheDirectory()).isDir());
    QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("versionKey")).isEmpty(), false);
    QVERIFY(!UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("iconDesignKey")).isEmpty());
    // Nothing but the crash reporter has been called when the launch returns. The rest belongs to
    // the second step, which needs the event loop.
    QCOMPARE(calls, QStringList{QStringLiteral("crash reporter")});
    // Not loaded before the second step.
    QVERIFY(model->bookmarkLocations().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout);
    // Compares the whole list, so an extra call would fail as well as a wrong order. The import
    // sees 0 bookmarks although one is on file: it runs before the model loads, and the next check
    // finds that bookmark loaded.
    QCOMPARE(calls, (QStringList{QStringLiteral("crash reporter"), QStringLiteral("legacy import with 0 bookmarks loaded"),
                                 QStringLiteral("ground control 7"), QStringLiteral("analytics start")}));
    QCOMPARE(model->bookmarkLocations().size(), 1);
    // The second step replaces the launch screen and creates the viewer and the pager. Code that
    // uses these must not run before it.
    QVERIFY(delegate.launchViewController() == nullptr);
    QVERIFY(delegate.photoViewController());
    QVERIFY(delegate.landscapePager());
    // The image cleaning started by the second step works in the background and needs this thread
    // now and then, so the wait keeps the event loop turning.
    QTRY_COMPARE_WITH_TIMEOUT(delegate.startupCleaningOperationQueue().operationCount(), 0, kTimeout);

    // A second launch runs nothing again.
    calls.clear();
    delegate.didFinishLaunchingWithOptions();
    QTest::qWait(250); // a quiet period: nothing may come
    QVERIFY(calls.isEmpty());
}

void tst_LocationsAppDelegate::aboutTextsAreDefaultsNotSettings()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // What an earlier version wrote, beside a setting of the person's.
    defaults.setObject(QStringLiteral("0.9 (Build 0.9)"), QStringLiteral("versionKey"));
    defaults.setObject(QStringLiteral("Thanks to the old testers"), QStringLiteral("betaTesterLine1Key"));
    // The counterpart to the two texts above: a choice the person made. It has to be in the file
    // at the end, when the texts are not.
    defaults.setInteger(2, QStringLiteral("LastRandomSegmentIndex"));
    QVERIFY(defaults.synchronize());

    Window window;
    LocationsAppDelegate delegate;
    QStringList calls;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setWindow(&window);
    delegate.didFinishLaunchingWithOptions();
    QVERIFY(delegate.isLaunched());
    delegate.applicationWillTerminate();
    QVERIFY(defaults.synchronize());

    const QString version = QCoreApplication::applicationVersion();
    // The version appears twice because the same string fills both places. The stored "0.9 (Build
    // 0.9)" must not win over it, so the old entry has to go and not merely be given a new default
    // beneath it.
    QCOMPARE(defaults.stringForKey(QStringLiteral("versionKey")), QStringLiteral("%1 (Build %2)").arg(version, version));
    QCOMPARE(defaults.stringForKey(QStringLiteral("betaTesterLine1Key")),
             QStringLiteral("Thanks to everyone who tried the test builds"));
    for (const char *key : {"copyrightKey", "translationSwedishKey", "iconDesignKey"})
        QVERIFY2(!defaults.stringForKey(QString::fromLatin1(key)).isEmpty(), key);

    // Looks into the file, because the settings object answers with defaults as well and cannot
    // show the difference between a stored text and a default one.
    QFile file(Paths::preferencesDirectory() + QStringLiteral("/defaults.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("LastRandomSegmentIndex=2"), text);
    for (const char *word : {"copyright", "version", "translation", "betaTester", "iconDesign"})
        QVERIFY2(!text.contains(word), text);
}

void tst_LocationsAppDelegate::secondStepRunsOnce()
{
    // On the test clock the scheduled calls run when it moves, not when a busy machine gets to them.
    Clock::setFixedSeconds(1368000000);
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    // No crash happened, so this schedules the second step by itself. On the fixed clock it stays
    // pending until the test moves the time.
    delegate.launchApplication();
    // A crash-report callback schedules it a second time, and it is called directly besides.
    delegate.crashReportSendingEnded();
    // One call from the launch and one from the callback. Scheduling does not check for an earlier
    // one, so running once has to be ensured by the step itself.
    QCOMPARE(DelayedCall::pendingCount(&delegate), 2);
    delegate.startupMaintenanceDone();
    delegate.startupMaintenanceDone();
    QCOMPARE(calls.count(QStringLiteral("ground control 7")), 1);
    // Moves past both scheduled calls. They are used up, with none pending, but ground control was
    // started by the direct call before and is not started again.
    Clock::advance(1.0);
    QCOMPARE(DelayedCall::pendingCount(&delegate), 0);
    QCOMPARE(calls.count(QStringLiteral("ground control 7")), 1);
    delegate.crashReportSendingEnded();
    Clock::advance(1.0);
    QCOMPARE(calls.count(QStringLiteral("ground control 7")), 1);
}

// On a busy machine the second step's delay can end before the launch screen's first frame: the
// launch screen stays until it is painted, or for a bounded time when it never is.
void tst_LocationsAppDelegate::secondStepWaitsForTheLaunchScreensFirstFrame_data()
{
    QTest::addColumn<bool>("paintsLater");
    QTest::newRow("painted late") << true;
    QTest::newRow("never painted") << false;
}

void tst_LocationsAppDelegate::secondStepWaitsForTheLaunchScreensFirstFrame()
{
    // Holds back the launch image's paints while `held` is set.
    class PaintHold : public QObject {
    public:
        bool held = true;
        // Returning true from an event filter swallows the event, so the image never sees its
        // paint. Other events pass, which lets the window go through its normal opening.
        bool eventFilter(QObject *, QEvent *event) override { return held && event->type() == QEvent::Paint; }
    };
    QFETCH(bool, paintsLater);
    // Fixed before the launch, so that the delay of the second step and the limit on the wait both
    // run on this clock, while painting still follows the real event loop.
    Clock::setFixedSeconds(1368000000);
    QStringList calls;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setWindow(&window);
    delegate.launchApplication();
    LaunchViewController *launch = delegate.launchViewController();
    QVERIFY(launch && launch->loadingImageView() && window.isVisible());
    PaintHold hold;
    // Installed before the event loop has had a turn. A paint that got through before this line
    // would count as the first frame and leave nothing to wait for.
    launch->loadingImageView()->installEventFilter(&hold);
    QSignalSpy painted(launch, &LaunchViewController::launchScreenPainted);
    QTest::qWait(50); // the window's first turns of the loop, its paints held back
    // Long enough for the second step's delay, as the crash-report test shows with the same 0.2
    // seconds. What holds the step back now is the missing frame alone.
    Clock::advance(0.2);
    QCoreApplication::processEvents();
    QVERIFY(!delegate.isStartupMaintenanceDoneExecuted());
    QCOMPARE(window.rootViewController(), static_cast<ViewController *>(launch));
    if (paintsLater) {
        hold.held = false;
        // The earlier paints were swallowed and do not come back by themselves. This asks for a
        // new one, now that the filter lets it through.
        launch->loadingImageView()->update();
        QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout);
        QCOMPARE(painted.count(), 1);
    } else {
        // Together with the 0.2 above the clock stands at 4.2 seconds, still within the limit, and
        // at 5.2 after the next move, beyond it. The launch screen then gives way without ever
        // having been painted.
        Clock::advance(4.0);
        QVERIFY(!delegate.isStartupMaintenanceDoneExecuted());
        Clock::advance(1.0);
        QVERIFY(delegate.isStartupMaintenanceDoneExecuted());
        QCOMPARE(painted.count(), 0);
    }
    QVERIFY(delegate.launchViewController() == nullptr);
    // The second step ran once (an unfreeze, which a busy machine's focus changes can bring, also
    // starts ground control).
    QCOMPARE(calls.filter(QStringLiteral("legacy import")).size(), 1);
    delegate.applicationWillTerminate();
}

void tst_LocationsAppDelegate::crashedLastRunWaitsForTheReport()
{
    QStringList calls;
    auto services = std::make_unique<RecordingServices>(&calls);
    // Set before the services move into the delegate; the launch asks for it and there is no
    // access to the object afterwards.
    services->crashedOnStartup = true;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::move(services));
    Clock::setFixedSeconds(1368000000);
    delegate.launchApplication();
    // Five times the 0.2 seconds that are enough after the report. Nothing happens, so the second
    // step has not been scheduled at all and is not just late.
    Clock::advance(1.0);
    QVERIFY(!delegate.isStartupMaintenanceDoneExecuted());
    // The end of the report schedules the step, whose usual delay still applies: it runs when the
    // clock moves and not inside this call.
    delegate.crashReportSendingEnded();
    Clock::advance(0.2);
    QVERIFY(delegate.isStartupMaintenanceDoneExecuted());
}

// An import acted on before the model read its files would have them overwritten.
void tst_LocationsAppDelegate::linkBeforeSecondStepWaitsForIt()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(model->addLocation(webcam(QStringLiteral("1200000001"), QStringLiteral("Kept"))));
    model->resetForTesting();

    QStringList calls;
    LocationsAppDelegate delegate;
    auto services = std::make_unique<RecordingServices>(&calls);
    services->handles = true;
    delegate.setLaunchServices(std::move(services));
    delegate.launchApplication();
    const QUrl link(QStringLiteral("dederu://?importfromwct=%7B%7D"));
    // True says that the link is accepted, not that it has been acted on. It waits in the list
    // checked next until the second step has loaded the model.
    QVERIFY(delegate.openURL(link));
    QCOMPARE(delegate.waitingLinks(), QList<QUrl>{link});
    QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout);
    QVERIFY(delegate.waitingLinks().isEmpty());
    QVERIFY2(calls.contains(QStringLiteral("link %1 with 1 bookmarks loaded").arg(link.toString())),
             qPrintable(calls.join('\n')));
    // Afterwards a link runs at once.
    calls.clear();
    delegate.openURL(QUrl(QStringLiteral("dederu://?id=1200000001")));
    QCOMPARE(calls, QStringList{QStringLiteral("link dederu://?id=1200000001 with 1 bookmarks loaded")});
}

void tst_LocationsAppDelegate::launchLinkAnswer_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("expected");
    // The services would accept any link in this row, yet the answer is false: an empty URL is no
    // link, whatever they say.
    QTest::newRow("no link") << QUrl() << true << false;
    QTest::newRow("a link acted on") << QUrl(QStringLiteral("dederu://?id=1200000001")) << true << true;
    QTest::newRow("another link") << QUrl(QStringLiteral("https://example.invalid/")) << false << false;
}

void tst_LocationsAppDelegate::launchLinkAnswer()
{
    QFETCH(QUrl, url);
    QFETCH(bool, handled);
    QFETCH(bool, expected);
    QStringList calls;
    auto services = std::make_unique<RecordingServices>(&calls);
    services->handles = handled;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::move(services));
    // The answer concerns the link alone. A launch with a link that is not acted on returns false
    // and has still run, as the checks below show.
    QCOMPARE(delegate.didFinishLaunchingWithOptions(url), expected);
    // The launch step runs all the same.
    QVERIFY(delegate.isLaunched());
    QCOMPARE(calls.first(), QStringLiteral("crash reporter"));
}

void tst_LocationsAppDelegate::reachabilityChanged_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("reachable");
    // The numbers are the codes isOnline() returns. Only 0 means no network, so the services are
    // told for 1 and 2 and left alone for 0.
    QTest::newRow("none") << 0 << false;
    QTest::newRow("mobile network") << 1 << true;
    QTest::newRow("Wi-Fi") << 2 << true;
}

void tst_LocationsAppDelegate::reachabilityChanged()
{
    QFETCH(int, status);
    QFETCH(bool, reachable);
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.reachabilityChanged(status);
    QCOMPARE(delegate.isOnline(), status);
    QCOMPARE(calls.contains(QStringLiteral("reachable")), reachable);
    Logger::shared().flush();
    QVERIFY(m_log->messagesWithFlag(LogFlag::Info).contains(QStringLiteral("Reachability changed: %1").arg(status)));
}

void tst_LocationsAppDelegate::quitFreezesOnce_data()
{
    QTest::addColumn<bool>("hiddenFirst");
    QTest::newRow("quit") << false;
    QTest::newRow("window closed, then quit") << true;
}

void tst_LocationsAppDelegate::quitFreezesOnce()
{
    QFETCH(bool, hiddenFirst);
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setCurrentViewIndex(MainTabIndexBookmarks);
    // In this row the state has already been stored when the quit comes. The quit must not store
    // it a second time, and the counts below are the same for both rows.
    if (hiddenFirst)
        delegate.applicationDidEnterBackground();
    delegate.applicationWillTerminate();
    Logger::shared().flush();
    QCOMPARE(m_log->messagesWithFlag(LogFlag::Event).count(QStringLiteral("Freeze")), 1);
    // The model closes its cloud side once: its state-change registration is gone.
    QCOMPARE(NotificationCenter::defaultCenter().observerCount(QStringLiteral("CloudDocumentStateChanged")), 0);
    // Two closes are expected with and without the trip to the background, although "Freeze" is
    // logged once. The limit to one freeze does not apply to this call.
    QCOMPARE(calls.count(QStringLiteral("analytics close")), 2);
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("LastMainTabIndex")), qint64(0));

    // Back from the background, a later freeze stores again.
    delegate.unfreeze();
    // A different tab from the first freeze, so the 3 found in the settings can only come from the
    // second. It shows that unfreeze() allows storing again.
    delegate.setCurrentViewIndex(MainTabIndexRandom);
    delegate.freeze();
    QCOMPARE(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("LastMainTabIndex")), qint64(3));
}

// A worker still fetching while the program's statics and the application go crashed the program
// at its end now and then.
void tst_LocationsAppDelegate::quitEndsTheFetchesUnderWay()
{
    DirectoryFixtureServer server;
    QVERIFY(server.start());
    server.setDelayMs(600000); // no answer within the test: only the quit ends the fetches
    WebcamTravelQueueController &lists = WebcamTravelQueueController::sharedWebcamTravelQueueController();
    for (int page = 1; page <= 3; ++page)
        QVERIFY(lists.addDownloadOperation(
            server.baseURL() + QStringLiteral("/rest?method=wct.webcams.list_new&format=json&per_page=5&page=%1").arg(page)));
    // Waits until as many requests are open as the controller permits at a time. The quit then
    // meets fetches that are really waiting for an answer.
    QTRY_COMPARE_WITH_TIMEOUT(server.http().concurrentRequests(), WebcamTravelQueueController::kMaxConcurrentFetches,
                              kTimeout);

    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.applicationWillTerminate();
    // Checked as soon as the quit returns, without turning the event loop: the fetches must be
    // over by then, because nothing would be left running to end them later.
    QVERIFY2(lists.currentlyLoading().isEmpty(), qPrintable(lists.currentlyLoading().join(QLatin1Char(' '))));
    // Ended by the quit, not failed: no error line for the directory.
    Logger::shared().flush();
    for (const QString &error : m_log->messagesWithFlag(LogFlag::Error))
        QVERIFY2(!error.contains(QStringLiteral("Webcam directory")), qPrintable(error));
}

void tst_LocationsAppDelegate::unfreezeOrder()
{
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    delegate.setCurrentLocation(QStringLiteral("60.3900 5.3200"));
    delegate.setCurrentViewIndex(MainTabIndexNearby);
    // Set to 0 so that any later value shows that unfreeze() wrote a new wake-up time.
    LocationsList::sharedLocationsList()->setLastStartupWakeUpTimestamp(0);
    delegate.unfreeze();
    // The model's cloud side comes back: the wake-up time is now.
    QVERIFY(LocationsList::sharedLocationsList()->lastStartupWakeUpTimestamp() > 0);
    // The old position is dropped and, on the nearby tab, a detection starts (or, without location
    // services, the position is known to be none).
    const auto detecting = [&delegate] {
        // Two outcomes are right, depending on the machine: a detection is under way with this
        // delegate as its receiver, or there are no location services and the position is the text
        // "none". The old coordinates satisfy neither.
        return MyCLController::sharedInstance()->delegate() == &delegate ||
               delegate.currentLocation() == QStringLiteral("none");
    };
    QVERIFY(detecting());
    QCOMPARE(calls, (QStringList{QStringLiteral("analytics resume"), QStringLiteral("ground control 7")}));
    delegate.freeze();
    // Going to the background ends the detection and gives up the role of receiver, so no position
    // arrives while the program is frozen.
    QVERIFY(MyCLController::sharedInstance()->delegate() != &delegate);
    calls.clear();
    delegate.setCurrentLocation(QStringLiteral("60.3900 5.3200"));
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    delegate.unfreeze();
    // Null and not "none": away from the nearby tab the old position is dropped, but nobody has
    // tried to find a new one. The next check relies on this difference.
    QVERIFY(delegate.currentLocation().isNull());
    QVERIFY(!detecting());
}

void tst_LocationsAppDelegate::logEventTagsAnalytics()
{
    QStringList calls;
    LocationsAppDelegate delegate;
    delegate.setLaunchServices(std::make_unique<RecordingServices>(&calls));
    // One call reaches two places, the analytics services and the log, and the test looks at both.
    delegate.logEvent(QStringLiteral("Menu"));
    QCOMPARE(calls, QStringList{QStringLiteral("tag Menu")});
    Logger::shared().flush();
    QVERIFY(m_log->messagesWithFlag(LogFlag::Event).contains(QStringLiteral("Menu")));
}

// Supplies main() with an application object, which the widgets, the posted messages and the
// waiting macros need. The include that follows brings in the generated code for the Q_OBJECT
// classes defined in this source and has to come after them.
QTEST_MAIN(tst_LocationsAppDelegate)
#include "tst_LocationsAppDelegate.moc"
