/*
 * Runs the screen of random webcams against a directory server that the fixture starts afresh for
 * each test. init builds folders, server, settings, delegate and log sink in that order; a test
 * then puts the screen on a window through Shown, lets the first load end with waitForLoaded, and
 * acts by taps, keys, shakes or direct calls. Results are read from two sides: what the screen
 * shows, and how many requests the server has counted. Server delays hold a request open so that
 * the state in between can be checked. The queues, Reachability, Logger and LocationsList are
 * shared by the whole process, so cleanup lets running requests end and resets what a test
 * changed.
 */
#include <memory>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Details/DetailViewController.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "DataModel/WebcamListType.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "Services/Logger.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/Application.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

// The segments of the screen ask through this one method, so a count covers them together: after
// the first load and one switch to an empty segment it stands at 2.
const QString kRandomMethod = QStringLiteral("wct.webcams.list_random");
// Milliseconds. The QTRY macros go on as soon as their condition holds, so the long limit costs
// time only when a test fails.
constexpr int kTimeout = 20000;

// The random screen at the root of a navigation stack on screen, as the side menu shows it.
struct Shown {
    // navigation takes the address of screen, so screen must be declared before it. Destruction
    // runs the other way: window, navigation, then screen.
    WebcamsRandomViewController screen;
    NavigationController navigation{&screen};
    Window window;

    Shown()
    {
        window.setRootViewController(&navigation);
        window.show();
    }
    // Takes the navigation controller off the window while all three members still live, so the
    // window holds no root when the members go.
    ~Shown() { window.setRootViewController(nullptr); }
    WebcamsTableView *table() { return screen.tableView(); }
    int rows() { return table()->numberOfRowsInSection(0); }
    bool spinning()
    {
        // The button may have no activity view at all; a null one counts as not spinning.
        ActivityIndicatorView *spinner = screen.refreshButton()->activityView();
        return spinner && spinner->isAnimating();
    }
    // A touch on a segment of the control, as the user selects it.
    void tapSegment(int segment)
    {
        SFSegmentedControl *control = screen.sectionSegment();
        // The point is in the control's own coordinates. Press and release both go there, so the
        // switch runs through the control's mouse handling and not through a setter.
        const QPoint centre = control->rectForSegmentAtIndex(segment).center();
        QTest::mousePress(control, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(control, Qt::LeftButton, {}, centre);
    }
};

} // namespace

// Qt Test runs the private slots as tests: initTestCase once, init and cleanup around each
// function and each of its data rows, and a slot ending in _data just before the function it
// feeds.
class tst_WebcamsRandomViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Labels are compared with Bundle::localizedString, so the translations have to be in place
    // before the first screen is built.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void refreshButtonWaitsForTheFirstLoad();
    void appearanceFetchesTenOnlyOnTheRandomTab();
    void refreshKeepsTheOldRowsUntilItsRequestEnds_data();
    void refreshKeepsTheOldRowsUntilItsRequestEnds();
    void refreshOnlyWhileTheScreenIsInFront();
    void noRefreshUnderTheViewer();
    void segmentSwitchFetchesOnlyAnEmptyList();
    void answerForALeftSegmentFillsItsOwnList();
    void offlineShowsTheOfflineTextsAndSendsNothing();
    void goingOfflineEndsARefresh();
    void shakeAndF5ReloadOnTheRandomTab_data();
    void shakeAndF5ReloadOnTheRandomTab();
    void tapsOpenTheViewerOrTheDetails();
    void rendersToPng();

private:
    void waitForLoaded(Shown &shown, int count = 10);

    // Declared first and so destroyed last, which matches cleanup: the test folders outlive the
    // delegate and the server.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<DirectoryFixtureServer> m_server;
    // Shared with the Logger, which gets the same pointer in addSink and again in removeSink.
    std::shared_ptr<RecordingLogSink> m_log;
};

void tst_WebcamsRandomViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    // With durations at zero a test does not have to wait out the length of a transition.
    Animator::setDurationsZero(true);
    m_server = std::make_unique<DirectoryFixtureServer>();
    // A server that does not start fails the test here, before its body runs.
    QVERIFY(m_server->start());
    // The settings of the running server go in before the delegate and the screen exist, so both
    // find them from the start.
    UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    m_delegate = std::make_unique<LocationsAppDelegate>();
    // The screen loads by itself on appearing only while this tab is current. A test that needs
    // the screen without its first load sets another tab before it builds Shown.
    m_delegate->setCurrentViewIndex(MainTabIndexRandom);
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
}

void tst_WebcamsRandomViewController::cleanup()
{
    // Takes back a status forced by the offline tests; it would otherwise hold for the tests that
    // follow.
    Reachability::shared().setForcedStatus(std::nullopt);
    // Some tests end with a delayed answer still on its way, such as goingOfflineEndsARefresh. The
    // server has to stay up until those requests are done.
    QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(),
                             kTimeout);
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // Flushed while the sink is still attached, so that what was logged during the test is
    // delivered before the sink goes.
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    // Taken down in the reverse order of init. The folders go last, after the shared list has been
    // reset.
    m_delegate.reset();
    m_server.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

// Polls until the list has count rows, then checks the rest without waiting, so the screen has to
// leave its loading state in the same step that brings the rows. A failed check returns from this
// helper alone; the calling test goes on with its next line.
void tst_WebcamsRandomViewController::waitForLoaded(Shown &shown, int count)
{
    QTRY_COMPARE_WITH_TIMEOUT(shown.rows(), count, kTimeout);
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QVERIFY(!shown.screen.searchingLabel()->isVisible());
    QVERIFY(!shown.screen.isRefreshAction());
}

void tst_WebcamsRandomViewController::refreshButtonWaitsForTheFirstLoad()
{
    // With another tab current, appearing starts no load, which leaves the screen in its state
    // before the first one.
    m_delegate->setCurrentViewIndex(MainTabIndexFeatured);
    Shown shown;
    QTRY_VERIFY_WITH_TIMEOUT(shown.screen.view()->isVisible(), kTimeout);
    QVERIFY(!shown.screen.refreshButton()->isEnabled());
    // Before a first load there is nothing to refresh: the call must neither enter the refresh
    // state nor reach the server.
    shown.screen.reloadList();
    QVERIFY(!shown.screen.isRefreshAction());
    QCOMPARE(m_server->requestCount(kRandomMethod), 0);

    // The tab is still the other one, yet this loads: the tab decides about the load on appearing,
    // not about a direct call. The button is enabled as soon as the load starts, before its
    // answer.
    shown.screen.loadRandom(WebcamsRandomViewController::RandomSegmentRandom);
    QVERIFY(shown.screen.refreshButton()->isEnabled());
    waitForLoaded(shown);
    QCOMPARE(m_server->requestCount(kRandomMethod), 1);
}

void tst_WebcamsRandomViewController::appearanceFetchesTenOnlyOnTheRandomTab()
{
    Shown shown;
    // Loading: the searching views, nothing else.
    QTRY_VERIFY_WITH_TIMEOUT(shown.screen.searchingLabel()->isVisible(), kTimeout);
    QVERIFY(shown.screen.searchingActivity()->isAnimating());
    QVERIFY(!shown.screen.tableViewContainer()->isVisible());
    QVERIFY(!shown.screen.blankView()->isVisible());
    QCOMPARE(shown.screen.searchingLabel()->text(), Bundle::localizedString("LoadingActivity"_tk));
    waitForLoaded(shown);
    // The limit asked for is the number of rows waitForLoaded expects by default. The random list
    // has no pages, so the request carries no page value either.
    QCOMPARE(m_server->lastQuery().queryItemValue(QStringLiteral("limit")), QStringLiteral("10"));
    QVERIFY(!m_server->lastQuery().hasQueryItem(QStringLiteral("page")));
    // The delegate's flag is true while the list is in front and false again once the screen has
    // disappeared, as checked further down.
    QVERIFY(m_delegate->isTableListView());
    Logger::shared().flush();
    QCOMPARE(m_log->messagesWithFlag(LogFlag::Event).count(QStringLiteral("Random")), 1);

    // Appearing again shows the loaded list without a new fetch.
    shown.screen.viewWillDisappear(false);
    // The four appearance calls are made by hand, in the order a navigation controller makes them
    // when another screen covers this one and goes again.
    shown.screen.viewDidDisappear(false);
    QVERIFY(!m_delegate->isTableListView());
    shown.screen.viewWillAppear(false);
    shown.screen.viewDidAppear(false);
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QVERIFY(!shown.screen.searchingLabel()->isVisible());
    QCOMPARE(m_server->requestCount(kRandomMethod), 1);

    // Back from the background: the list is shown again, not fetched again.
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(Application::WillEnterForegroundNotification));
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QVERIFY(!shown.screen.searchingLabel()->isVisible());
    QCOMPARE(shown.rows(), 10);
    // Gives a request that should not be sent time to reach the server. A count compared at once
    // would miss it.
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(kRandomMethod), 1);
}

void tst_WebcamsRandomViewController::refreshKeepsTheOldRowsUntilItsRequestEnds_data()
{
    QTest::addColumn<int>("failureStatus");
    // A status of 0 leaves the server answering normally; 500 makes the refresh fail. The rows
    // must survive both.
    QTest::newRow("answer") << 0;
    QTest::newRow("failure") << 500;
}

void tst_WebcamsRandomViewController::refreshKeepsTheOldRowsUntilItsRequestEnds()
{
    QFETCH(int, failureStatus);

    Shown shown;
    waitForLoaded(shown);
    // Both the old and the new list have ten rows, so the count cannot tell them apart; the id of
    // the first webcam can.
    const QString firstRow = shown.screen.randomDataSource()->getWebcam(0)->webcamtravelid();
    // Set after the first load, so that only the refresh is slow. The checks up to the end of the
    // refresh have to fit into these 600 ms.
    m_server->setDelayMs(600);
    m_server->setFailureStatus(failureStatus);

    shown.screen.refreshButton()->button()->click();
    QVERIFY(shown.screen.isRefreshAction());
    QVERIFY(shown.spinning());
    QVERIFY(!shown.screen.refreshButton()->isEnabled());
    QCOMPARE(shown.rows(), 10);
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QVERIFY(!shown.screen.searchingLabel()->isVisible());
    QCOMPARE(shown.screen.randomDataSource()->getWebcam(0)->webcamtravelid(), firstRow);

    // A second refresh, by the button's action or a shake, while the first runs asks nothing.
    shown.screen.reloadList();
    m_delegate->simulateShake();
    // One request for the first load and one for the refresh. The two extra attempts would make it
    // 3 or 4, and the count is compared again at the end to catch a late one.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kRandomMethod), 2, kTimeout);

    QTRY_VERIFY_WITH_TIMEOUT(!shown.screen.isRefreshAction(), kTimeout);
    QVERIFY(!shown.spinning());
    QVERIFY(shown.screen.refreshButton()->isEnabled());
    // The button has its picture back after the spinner.
    QVERIFY(!shown.screen.refreshButton()->button()->image().isNull());
    // Ten rows either way: the new list after an answer, the old one after a failure.
    QCOMPARE(shown.rows(), 10);
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QCOMPARE(m_server->requestCount(kRandomMethod), 2);
}

void tst_WebcamsRandomViewController::refreshOnlyWhileTheScreenIsInFront()
{
    Shown shown;
    waitForLoaded(shown);
    // Any screen on top will do. It is declared after shown and so destroyed before it, which is
    // why it is popped again at the end.
    ViewController details;
    shown.navigation.pushViewController(&details, false);
    QTRY_COMPARE_WITH_TIMEOUT(shown.navigation.visibleViewController(), &details, kTimeout);

    // Three ways to ask for a refresh, and none may get through while another screen covers the
    // list. The count stays at the 1 of the first load.
    shown.screen.reloadList();
    m_delegate->simulateShake();
    QTest::keyClick(&shown.window, Qt::Key_F5);
    QVERIFY(!shown.screen.isRefreshAction());
    QCOMPARE(m_server->requestCount(kRandomMethod), 1);
    shown.navigation.popViewController(false);
}

void tst_WebcamsRandomViewController::noRefreshUnderTheViewer()
{
    Shown shown;
    m_delegate->setWindow(&shown.window);
    m_delegate->setRandomViewController(&shown.screen);
    waitForLoaded(shown);
    // Keyboard input belongs to the active window, so the window has to be active before F5 is
    // sent to it.
    QApplication::setActiveWindow(&shown.window);
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    // IndexPath takes the row first, then the section: this is the second row, which the viewer
    // later reports as page 1.
    auto *cell = qobject_cast<WebcamCell *>(shown.table()->cellForRowAtIndexPath(IndexPath(1, 0)));
    QVERIFY(cell);
    // The point (50, 45) lies on the thumbnail in the cell's coordinates. It is mapped to the
    // window because the click is sent to the native window and finds its own target there.
    const QPoint thumbnail = cell->mapTo(&shown.window, QPoint(50, 45));
    QTest::mouseClick(shown.window.windowHandle(), Qt::LeftButton, {}, thumbnail);
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isAppeared(), kTimeout);
    WebcamsTravelDataSource *list = shown.screen.randomDataSource();
    // Remembered to show that the list under the open viewer was not exchanged.
    const QString shownId = list->getWebcam(1)->webcamtravelid();

    // The viewer the navigation controller presents is in front: its picture and title stay those of
    // the list it was opened on.
    QTest::keyClick(shown.window.windowHandle(), Qt::Key_F5);
    m_delegate->simulateShake();
    QVERIFY(!shown.screen.isRefreshAction());
    QVERIFY(!shown.spinning());
    QCOMPARE(m_server->requestCount(kRandomMethod), 1);
    QCOMPARE(viewer->currentPage(), 1);
    QCOMPARE(list->getWebcam(1)->webcamtravelid(), shownId);

    // Puts the viewer away. The same F5 that did nothing under it now starts a refresh, and the
    // count goes from 1 to 2.
    m_delegate->switchToMainList(1);
    QTRY_VERIFY_WITH_TIMEOUT(shown.screen.isAppeared() && !shown.navigation.presentedViewController(), kTimeout);
    QTest::keyClick(shown.window.windowHandle(), Qt::Key_F5);
    QVERIFY(shown.screen.isRefreshAction());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.screen.isRefreshAction(), kTimeout);
    QCOMPARE(m_server->requestCount(kRandomMethod), 2);
}

void tst_WebcamsRandomViewController::tapsOpenTheViewerOrTheDetails()
{
    Shown shown;
    waitForLoaded(shown);
    // Another segment than the first is used, so that a viewer opened on the wrong list would be
    // noticed.
    shown.tapSegment(WebcamsRandomViewController::RandomSegmentLive);
    QTRY_COMPARE_WITH_TIMEOUT(shown.screen.liveDataSource()->count(), 10, kTimeout);
    auto *cell = qobject_cast<WebcamCell *>(shown.table()->cellForRowAtIndexPath(IndexPath(2, 0)));
    QVERIFY(cell);

    // The thumbnail arms the viewer on the segment's list, with its request (no page).
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(50, 45));
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentPage(), 2);
    QCOMPARE(viewer->dataSource(), shown.screen.liveDataSource());
    QCOMPARE(viewer->loadWebcams()->type, int(WebcamListTypeRandomDirect));
    QVERIFY(!viewer->loadWebcams()->page);

    // The text opens the webcam's details above the list.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 45));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailViewController *>(shown.navigation.topViewController()), kTimeout);
    auto *details = qobject_cast<DetailViewController *>(shown.navigation.topViewController());
    QCOMPARE(details->webcam(), shown.screen.liveDataSource()->getWebcam(2));
    QCOMPARE(details->index(), 2);
}

void tst_WebcamsRandomViewController::segmentSwitchFetchesOnlyAnEmptyList()
{
    Shown shown;
    waitForLoaded(shown);

    shown.tapSegment(WebcamsRandomViewController::RandomSegmentLive);
    QCOMPARE(shown.screen.getCurrentSegment(), int(WebcamsRandomViewController::RandomSegmentLive));
    // The delegate is told of the choice as well, in its index of the segment to start with.
    QCOMPARE(m_delegate->startupRandomSegmentIndex(), int(WebcamsRandomViewController::RandomSegmentLive));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kRandomMethod), 2, kTimeout);
    QCOMPARE(m_server->lastQuery().queryItemValue(QStringLiteral("type")), QStringLiteral("direct"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.screen.liveDataSource()->count(), 10, kTimeout);
    // Both lists hold ten webcams, so the first cell's webcam is compared with the segment's own
    // list to show which one the table draws.
    QCOMPARE(qobject_cast<WebcamCell *>(shown.table()->cellForRowAtIndexPath(IndexPath(0, 0)))->getWebcam(),
             shown.screen.liveDataSource()->getWebcam(0));

    // Back to a list that holds webcams: shown at once, nothing fetched.
    shown.tapSegment(WebcamsRandomViewController::RandomSegmentRandom);
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QVERIFY(!shown.screen.searchingLabel()->isVisible());
    QCOMPARE(qobject_cast<WebcamCell *>(shown.table()->cellForRowAtIndexPath(IndexPath(0, 0)))->getWebcam(),
             shown.screen.randomDataSource()->getWebcam(0));
    QCOMPARE(m_server->requestCount(kRandomMethod), 2);

    // A switch ends a refresh of the segment left; the new segment's list does not wait for it.
    m_server->setDelayMs(600);
    // Starts a refresh of the Random segment that the delay keeps open while the next tap leaves
    // it.
    shown.screen.reloadList();
    QVERIFY(shown.screen.isRefreshAction());
    shown.tapSegment(WebcamsRandomViewController::RandomSegmentVideo);
    // Checked straight after the tap, before any answer: leaving the segment itself ends the
    // refresh state.
    QVERIFY(!shown.screen.isRefreshAction());
    QVERIFY(!shown.spinning());
    QVERIFY(shown.screen.refreshButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(shown.screen.videoDataSource()->count(), 10, kTimeout);
    Logger::shared().flush();
    const QStringList events = m_log->messagesWithFlag(LogFlag::Event);
    QCOMPARE(events.count(QStringLiteral("RandomLive")), 1);
    QCOMPARE(events.count(QStringLiteral("RandomVideo")), 1);
}

void tst_WebcamsRandomViewController::answerForALeftSegmentFillsItsOwnList()
{
    // Set before the screen exists, so that its very first load is still running when the segment
    // is changed.
    m_server->setDelayMs(600);
    Shown shown;
    // A URL in the data source shows that the Random request has been set up. A tap before that
    // could leave the segment before it asked for anything.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.screen.randomDataSource()->currentURL().isEmpty(), kTimeout);
    shown.tapSegment(WebcamsRandomViewController::RandomSegmentVideo);

    QTRY_COMPARE_WITH_TIMEOUT(shown.screen.randomDataSource()->count(), 10, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(shown.screen.videoDataSource()->count(), 10, kTimeout);
    // The screen shows the segment in front; the other list waits for the user's return.
    QCOMPARE(qobject_cast<WebcamCell *>(shown.table()->cellForRowAtIndexPath(IndexPath(0, 0)))->getWebcam(),
             shown.screen.videoDataSource()->getWebcam(0));
    const int sent = m_server->requestCount(kRandomMethod);
    // One request for Random and one for Video. The late answer went to the list that asked for
    // it, so nothing had to be sent again.
    QCOMPARE(sent, 2);

    shown.tapSegment(WebcamsRandomViewController::RandomSegmentRandom);
    QCOMPARE(shown.rows(), 10);
    QVERIFY(shown.screen.tableViewContainer()->isVisible());
    QCOMPARE(m_server->requestCount(kRandomMethod), sent);
}

void tst_WebcamsRandomViewController::offlineShowsTheOfflineTextsAndSendsNothing()
{
    // Forced before the screen is built, so that its first appearance already finds no network.
    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    Shown shown;
    QTRY_VERIFY_WITH_TIMEOUT(shown.screen.blankView()->isVisible(), kTimeout);
    QVERIFY(!shown.screen.tableViewContainer()->isVisible());
    QCOMPARE(shown.screen.emptyTitle()->text(), Bundle::localizedString("TitleOffline"_tk));
    QCOMPARE(shown.screen.emptyText()->text(), Bundle::localizedString("TextOffline"_tk));
    shown.screen.reloadList();
    QVERIFY(!shown.screen.isRefreshAction());
    QVERIFY(!shown.spinning());
    // The button stays usable although no load has been sent.
    QVERIFY(shown.screen.refreshButton()->isEnabled());
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(kRandomMethod), 0);

    // The network back while the screen shows: the list loads.
    Reachability::shared().setForcedStatus(Reachability::ReachableViaWiFi);
    // No call is made on the screen here: the change of status alone has to start the load.
    waitForLoaded(shown);
    QCOMPARE(m_server->requestCount(kRandomMethod), 1);
}

void tst_WebcamsRandomViewController::goingOfflineEndsARefresh()
{
    Shown shown;
    waitForLoaded(shown);
    m_server->setDelayMs(600);
    shown.screen.reloadList();
    QVERIFY(shown.spinning());

    Reachability::shared().setForcedStatus(Reachability::NotReachable);
    // The refresh ends together with the change of status, while the server still holds its answer
    // back. cleanup waits for that request.
    QVERIFY(!shown.screen.isRefreshAction());
    QVERIFY(!shown.spinning());
    QVERIFY(shown.screen.refreshButton()->isEnabled());
}

void tst_WebcamsRandomViewController::shakeAndF5ReloadOnTheRandomTab_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("reloads");

    // Each row gives the trigger, the current tab and whether a refresh must start.
    QTest::newRow("shake on the random tab") << false << int(MainTabIndexRandom) << true;
    QTest::newRow("F5 on the random tab") << true << int(MainTabIndexRandom) << true;
    QTest::newRow("shake on another tab") << false << int(MainTabIndexFeatured) << false;
}

void tst_WebcamsRandomViewController::shakeAndF5ReloadOnTheRandomTab()
{
    QFETCH(bool, key);
    QFETCH(int, tab);
    QFETCH(bool, reloads);

    Shown shown;
    m_delegate->setRandomViewController(&shown.screen);
    waitForLoaded(shown);
    // Changed only after the first load, because on another tab the screen would not have loaded
    // on appearing.
    m_delegate->setCurrentViewIndex(tab);
    // Keeps the refresh open long enough for the two checks right after the trigger to see it.
    m_server->setDelayMs(300);
    if (key) {
        QApplication::setActiveWindow(&shown.window);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QTest::keyClick(&shown.window, Qt::Key_F5);
    } else {
        m_delegate->simulateShake();
    }
    QCOMPARE(shown.screen.isRefreshAction(), reloads);
    QCOMPARE(shown.spinning(), reloads);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.screen.isRefreshAction(), kTimeout);
    // 2 is the first load and the refresh, 1 the first load alone.
    QCOMPARE(m_server->requestCount(kRandomMethod), reloads ? 2 : 1);
}

void tst_WebcamsRandomViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/camlists");
    QVERIFY(QDir().mkpath(dir));
    // The program makes the cache folder at launch.
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    Shown shown;
    waitForLoaded(shown);
    // Every visible row's thumbnail has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The macro evaluates its condition anew on each try, so this whole function runs
            // again until it returns true.
            ImageQueueController::sharedImageQueueController()->waitForPendingWork();
            const QList<TableViewCell *> cells = shown.table()->visibleCells();
            for (TableViewCell *cell : cells) {
                auto *row = qobject_cast<WebcamCell *>(cell);
                // A cell of another kind has no thumbnail to wait for.
                if (!row)
                    continue;
                // The random list may bring a webcam the directory took away (no title or no
                // position): its row shows the placeholder, never a thumbnail.
                const auto webcam = row->webcamCellView()->webcam();
                if (webcam->isRemoved() || webcam->active() == WebcamStateRemoved)
                    continue;
                // Laid out now, because the picture is read on the next line.
                row->webcamCellView()->layoutIfNeeded();
                if (row->webcamCellView()->cachedImage().isNull())
                    return false;
            }
            // A table without cells is not ready either; the loop over nothing would otherwise
            // count as success.
            return !cells.isEmpty();
        }(),
        kTimeout);
    QVERIFY(shown.window.grab().save(dir + QStringLiteral("/random_list.png")));

    // Long enough for the window to be grabbed and saved while the refresh still spins.
    m_server->setDelayMs(2000);
    shown.screen.reloadList();
    QVERIFY(shown.spinning());
    QVERIFY(shown.window.grab().save(dir + QStringLiteral("/random_list_refreshing.png")));
}

// Supplies main with an application object. The moc file is included below because the Q_OBJECT
// class is declared in a source file and not in a header.
QTEST_MAIN(tst_WebcamsRandomViewController)
#include "tst_WebcamsRandomViewController.moc"
